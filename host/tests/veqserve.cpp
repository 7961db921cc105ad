// veqserve: the host's page server alone, for the browser tests and the benchmark.
//
//   veqserve [--store DIR] [port]    port 0 (the default) takes any free port
//
// Binds 127.0.0.1, prints "listening <port>" on a line of its own, and
// serves the embedded page and icon until it is killed. With --store, the
// shop's record lives in DIR (which must exist) behind the same store and
// routes the program installs, answering only the token in VEQ_TOKEN; without
// it there are no store routes, as on a host whose store could not be
// loaded, and the page keeps its record in local storage.

#include "embedded.hpp"
#include "page_server.hpp"
#include "store.hpp"
#include "store_routes.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

int usage() {
  std::fprintf(stderr, "usage: veqserve [--store DIR] [port]  (VEQ_TOKEN names the store's token)\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  int port = 0;
  const char *store_dir = nullptr;
  bool port_given = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--store") == 0 && i + 1 < argc) {
      store_dir = argv[++i];
    } else if (!port_given && (port = std::atoi(argv[i])) >= 0 && argv[i][0] != '-') {
      port_given = true;
    } else {
      return usage();
    }
  }

  std::optional<veq::Store> store;
  std::optional<veq::StoreRoutes> routes;
  if (store_dir) {
    auto token = veq::token_from(std::getenv("VEQ_TOKEN"));
    if (!token) {
      std::fprintf(stderr, "veqserve: --store needs VEQ_TOKEN (16 to 64 of [A-Za-z0-9_-])\n");
      return 2;
    }
    store.emplace(store_dir);
    routes.emplace(*store, *token);
  }

  auto listener = veq::LoopbackListener::open(port);
  if (!listener) {
    std::fprintf(stderr, "veqserve: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  veq::PageServer server(veq::page_bytes(), veq::icon_bytes(), std::move(*listener));
  if (routes)
    server.set_veq_routes(&*routes);
  std::printf("listening %d\n", server.port());
  std::fflush(stdout);
  server.serve();
  return 0;
}
