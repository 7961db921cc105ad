// print_check: the Linux window printing a page of the test's own through the
// print routes, as veqwin does with the shop's page: the same routes, the
// same window, the system's printers (whichever CUPS server CUPS_SERVER
// names).
//
//   print_check PAGE TOKEN    serves the HTML file PAGE at "/" of a port of
//                             its own, routes under "/.veq/" for TOKEN, and
//                             prints "port N" on stdout; when the page has
//                             been drawn it asks for "/.veq/ready", and
//                             "page ready" is printed on stderr.
//
// The window is titled "Vequora check"; it runs until it is closed.

#include "page_server.hpp"
#include "print_routes.hpp"
#include "printing.hpp"
#include "window.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

class ReadyRoute : public veq::VeqRoutes {
public:
  bool admit(const veq::VeqRequest &request) override { return request.target == "/.veq/ready"; }
  veq::VeqResponse handle(const veq::VeqRequest &) override {
    std::fprintf(stderr, "page ready\n");
    std::fflush(stderr);
    return {};
  }
};

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: print_check PAGE TOKEN\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  if (!in)
    return 1;
  const std::string page = all.str();

  char folder[] = "/tmp/veq-print-check.XXXXXX";
  if (!::mkdtemp(folder))
    return 1;
  const std::filesystem::path dir = folder;

  auto listener = veq::LoopbackListener::open(0);
  if (!listener)
    return 1;
  veq::PageServer server(page, "", std::move(*listener));
  ReadyRoute ready;
  const auto printers = veq::system_printers();
  veq::PrintRoutes routes(argv[2], dir / "printer.json", *printers, &ready);
  server.set_veq_routes(&routes);
  std::printf("port %d\n", server.port());
  std::fflush(stdout);
  std::thread([&server] { server.serve(); }).detach();

  veq::WindowOptions options;
  options.title = "Vequora check";
  options.width = 800;
  options.height = 600;
  options.profile_dir = dir;
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  options.origin = origin;
  std::string why;
  auto window = veq::create_window(options, why);
  if (!window) {
    std::fprintf(stderr, "print_check: no window: %s\n", why.c_str());
    return 1;
  }
  routes.set_document_printer(window->document_printer());
  window->navigate(origin + "/");
  window->run();
  routes.set_document_printer(nullptr);
  window->destroy();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::_Exit(0);
}
