// veqserve: the host's page server alone, for the browser tests.
//
//   veqserve [port]    port 0 (the default) takes any free port
//
// Binds 127.0.0.1, prints "listening <port>" on a line of its own, and
// serves the embedded page and icon until it is killed.

#include "embedded.hpp"
#include "page_server.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  int port = 0;
  if (argc > 2 || (argc == 2 && (port = std::atoi(argv[1])) < 0)) {
    std::fprintf(stderr, "usage: veqserve [port]\n");
    return 2;
  }
  auto listener = veq::LoopbackListener::open(port);
  if (!listener) {
    std::fprintf(stderr, "veqserve: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  veq::PageServer server(veq::page_bytes(), veq::icon_bytes(), std::move(*listener));
  std::printf("listening %d\n", server.port());
  std::fflush(stdout);
  server.serve();
  return 0;
}
