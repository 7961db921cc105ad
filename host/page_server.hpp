// The loopback HTTP server that hands the embedded page and icon to the
// browser control. "/icon.png" answers the icon; every other path, with any
// method, answers the page. Both bodies are constant for the life of the
// process and are served from memory.
#pragma once

#include <memory>
#include <string_view>

namespace httplib {
class Server;
}

namespace veq {

class PageServer {
public:
  // page and icon must outlive the server.
  PageServer(std::string_view page, std::string_view icon);
  ~PageServer();
  PageServer(const PageServer &) = delete;
  PageServer &operator=(const PageServer &) = delete;

  // Binds 127.0.0.1:port exclusively (0 picks a free port). Returns the
  // bound port, or -1 when the port cannot be had.
  int bind(int port);
  // Serves connections until stop(); returns false when it cannot listen.
  bool serve();
  // bind(port) then serve().
  bool listen(int port);
  // Whether serve() is accepting connections; stop() has no effect before.
  bool running() const;
  void stop();

private:
  std::unique_ptr<httplib::Server> server_;
};

} // namespace veq
