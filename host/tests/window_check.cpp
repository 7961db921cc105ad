// window_check: the Linux window layer with a small page of the test's own,
// for what the shop page does through the browser control: downloading a
// file and choosing one.
//
//   window_check download   the page saves two files named VEQ-backup-2024-03-07.json
//   window_check chooser    the page is one big <input type=file>
//
// The window is titled "Vequora check"; it runs until it is closed. The window
// is on screen before its page has loaded, so a page says when it is drawn by
// asking for "/.veq/ready", and the program prints "page ready" on stderr: a
// click sent before that lands on an empty window and opens nothing.

#include "page_server.hpp"
#include "window.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const char kDownloadPage[] = R"(<!DOCTYPE html><html><body><script>
function save(text) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([text], {type: 'application/json'}));
  a.download = 'VEQ-backup-2024-03-07.json';
  document.body.appendChild(a);
  a.click();
  a.remove();
}
save('{"first":1}');
setTimeout(() => save('{"second":2}'), 500);
</script></body></html>)";

const char kChooserPage[] = R"(<!DOCTYPE html><html><body style="margin:0">
<input type="file" id="fileImport" accept=".json"
 style="position:fixed;inset:0;width:100vw;height:100vh;opacity:0.5">
<script>
// Two frames after load: the input has been laid out and painted.
addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => fetch('/.veq/ready'))));
</script>
</body></html>)";

// Tells the test that the page is drawn.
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
  if (argc != 2 || (std::strcmp(argv[1], "download") && std::strcmp(argv[1], "chooser"))) {
    std::fprintf(stderr, "usage: window_check download|chooser\n");
    return 2;
  }
  const std::string_view page = std::strcmp(argv[1], "download") ? kChooserPage : kDownloadPage;
  auto listener = veq::LoopbackListener::open(0);
  if (!listener)
    return 1;
  veq::PageServer server(page, "", std::move(*listener));
  ReadyRoute ready;
  server.set_veq_routes(&ready);
  const int port = server.port();
  std::thread([&server] { server.serve(); }).detach();

  char profile[] = "/tmp/veq-window-check.XXXXXX";
  if (!::mkdtemp(profile))
    return 1;
  veq::WindowOptions options;
  options.title = "Vequora check";
  options.width = 800;
  options.height = 600;
  options.profile_dir = profile;
  auto window = veq::create_window(options);
  if (!window)
    return 1;
  window->navigate("http://127.0.0.1:" + std::to_string(port) + "/");
  window->run();
  window->destroy();
  std::error_code ec;
  std::filesystem::remove_all(profile, ec);
  std::_Exit(0);
}
