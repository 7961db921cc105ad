// The loopback HTTP server that hands the embedded page and icon to the
// browser control, and the way in for the host's own routes under "/.veq/".
//
// Every request is treated as hostile: it may come from another program on
// this PC or, through a name that resolves to 127.0.0.1, from a web page in
// the user's ordinary browser. So the server
// - serves only on a listening socket this process holds (LoopbackListener):
//   the port the window is pointed at cannot be answered by anyone else;
// - answers only requests whose Host is its own 127.0.0.1:<port> or
//   localhost:<port> (403, no body, otherwise);
// - caps what it reads (head size, header count, a body cap per route) and
//   gives every head, body and answer a deadline, so a slow or swollen
//   request costs a bounded amount of memory and time and never holds up
//   another connection;
// - never sends a byte outside a body: Range is ignored and every page or
//   icon answer is the whole body with 200.
//
// Routes, for any method:
// - "/icon.png" (that exact path, query left out): the icon, "image/png";
// - "/.veq/..." : the installed VeqRoutes, else 403 with no body;
// - every other path: the page, "text/html; charset=utf-8".
// Pipelined requests on one connection are all answered, in order.
//
// The implementation is one translation unit over Boost.Asio and
// Boost.Beast (header-only) and the same source builds for Windows.
#pragma once

#include "listener.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veq {

// A request under "/.veq/", as handed to the installed VeqRoutes.
struct VeqRequest {
  std::string method; // as sent, e.g. "GET", "POST"
  std::string target; // path and query as sent, starting with "/.veq/"
  // The few headers the routes decide on; empty when absent. The server has
  // already refused a request that repeats any of them.
  std::string token;        // X-Veq-Token
  std::string origin;       // Origin (already checked: absent or the server's own origin)
  std::string content_type; // Content-Type
  std::string body;         // empty until the head was admitted
};

struct VeqResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  // When set, the body goes on with what more() appends to its argument, a piece at a
  // time, until it returns false: the answer is sent chunked, each piece as soon as it is
  // there. Called on the server's workers and may block. One that throws ends the
  // connection without the answer's end, so the client sees it cut short.
  std::function<bool(std::string &)> more = nullptr;
};

// The host's own routes under "/.veq/", installed by whoever owns them
// (PageServer::set_veq_routes). By the time either function is called the
// server has checked the Host (its own 127.0.0.1:<port> or
// localhost:<port>) and the Origin (absent, or exactly
// http://127.0.0.1:<port>); a request that fails either gets 403 with no
// body and never reaches the routes.
//
// Both functions are called on the server's worker threads, possibly for
// several connections at once: an implementation does its own locking.
// handle() may block (a commit that waits for the disk); the other
// connections are served meanwhile on the remaining workers.
class VeqRoutes {
public:
  virtual ~VeqRoutes() = default;
  // Called as soon as the head has arrived, before a byte of the body is
  // read (request.body is empty): false answers 403 with no body and closes
  // the connection, so a request without the run's token never makes the
  // host hold its body. Must not block.
  virtual bool admit(const VeqRequest &request) = 0;
  // Called with the whole body (at most ServerLimits::veq_body_bytes; a
  // larger one was answered 413 without calling here). An exception thrown
  // here answers 500 with no body. The answer goes out with the given status,
  // Content-Type (left out when empty) and body, and Cache-Control: no-store.
  virtual VeqResponse handle(const VeqRequest &request) = 0;
};

// What the server reads and how long it waits. The defaults are the
// host's; tests make them smaller.
struct ServerLimits {
  // A request's head: request line and header fields together, and how many
  // fields (431 and close beyond either).
  std::size_t head_bytes = 16 * 1024;
  std::size_t header_fields = 64;
  // Bodies (413 and close beyond): the page's paths take none worth keeping;
  // the routes under "/.veq/" take a whole record restored from a backup (ten
  // years of a busy shop come to about 250 MB), and only once the request's
  // token has been checked.
  std::size_t page_body_bytes = 64 * 1024;
  std::size_t veq_body_bytes = std::size_t{1} << 30;
  // From the moment the server waits for a request (on a new or a kept-alive
  // connection) until its whole head has arrived; then for its body; then
  // for the answer to be taken by the client. Past one, the connection is
  // closed.
  std::chrono::milliseconds head_deadline{10'000};
  std::chrono::milliseconds page_body_deadline{10'000};
  std::chrono::milliseconds veq_body_deadline{120'000};
  std::chrono::milliseconds write_deadline{60'000};
  // Connections open at once; beyond, new ones wait in the listen queue
  // until one ends (at the latest at its deadline).
  int connections = 512;
  // Worker threads: requests are served asynchronously, so a slow client
  // never holds one; more than one lets the page be served while a route
  // under "/.veq/" blocks.
  int threads = 4;
};

class PageServer {
public:
  // page and icon must outlive the server.
  PageServer(std::string_view page, std::string_view icon, LoopbackListener listener,
             ServerLimits limits = {});
  ~PageServer();
  PageServer(const PageServer &) = delete;
  PageServer &operator=(const PageServer &) = delete;

  // The port of the listener this server holds.
  int port() const;

  // Installs the routes under "/.veq/" (nothing: such requests get 403). Call
  // before serve(); routes must outlive the server.
  void set_veq_routes(VeqRoutes *routes);

  // Serves on the calling thread and the other workers until stop().
  void serve();
  // Whether serve() has started; stop() before that is not lost either way.
  bool running() const;
  // Stops serving; serve() returns once the workers have finished.
  void stop();

  struct State;

private:
  std::unique_ptr<State> state_;
};

} // namespace veq
