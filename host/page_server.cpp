// The loopback server over Boost.Asio and Boost.Beast. Each connection is a
// chain of asynchronous steps on its own strand (head, body, answer, then
// the next head), so a connection that is slow to send or to read holds no
// worker: the workers only run steps that have something to do.

#include "page_server.hpp"

#include "json_nesting.hpp"
#include "listener_state.hpp"
#include "platform.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/span.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <atomic>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace veq {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// ------------------------------------------------------------------ server state

namespace {
class Connection;
}

struct PageServer::State {
  State(std::string_view page, std::string_view icon, LoopbackListener l, ServerLimits lim)
      : page(page), icon(icon), limits(lim), listener(std::move(l)),
        port(listener.port()), own_hosts{"127.0.0.1:" + std::to_string(port),
                                         "localhost:" + std::to_string(port)},
        own_origin("http://127.0.0.1:" + std::to_string(port)) {}

  void start_accepting();
  void accept_next(); // with mu held
  void on_accept(const error_code &ec, tcp::socket socket);
  void connection_ended(bool evicted);
  // Connections waiting for a request's head, oldest first: those that have
  // not yet had an answer, then those kept alive after one. When all the
  // places are taken, the oldest waiting connection is closed to make room
  // for a new one (with mu held).
  using Waiting = std::list<std::weak_ptr<Connection>>;
  bool can_make_room() const;
  void make_room();

  const std::string_view page;
  const std::string_view icon;
  const ServerLimits limits;
  VeqRoutes *routes = nullptr;

  // Declared before the listener, whose io_context destroys the waiting
  // connections when it goes: their ends still count down here.
  std::mutex mu;
  int open_connections = 0; // under mu
  int evicting = 0;         // closed to make room, not yet gone; under mu
  Waiting fresh, kept;      // under mu
  bool accepting = false;   // an accept is outstanding; under mu
  bool stopped = false;     // under mu
  std::atomic<bool> started{false};

  LoopbackListener listener;
  const int port;
  const std::string own_hosts[2];
  const std::string own_origin;
  asio::steady_timer retry{listener.state_->io};
};

// ------------------------------------------------------------------ one connection

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

enum class Route { page, icon, veq };

// What a body whose nesting goes beyond its limit ends its read with.
const error_code kTooDeep = boost::system::errc::make_error_code(boost::system::errc::value_too_large);

// A request's body as text, with its JSON nesting counted as it arrives
// when depth_limit is set (0: not counted).
struct RequestBody {
  struct value_type {
    std::string text;
    std::size_t depth_limit = 0;
  };

  class reader {
  public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields> &, value_type &body) : body_(body), nesting_(body.depth_limit) {}

    void init(const boost::optional<std::uint64_t> &length, error_code &ec) {
      nesting_ = JsonNesting(body_.depth_limit);
      // Room for the declared length at once (the cap was checked against
      // it); memory is only taken as the bytes arrive.
      if (length)
        body_.text.reserve(static_cast<std::size_t>(*length));
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence &buffers, error_code &ec) {
      ec = {};
      std::size_t n = 0;
      for (const auto b : beast::buffers_range_ref(buffers)) {
        const std::string_view piece(static_cast<const char *>(b.data()), b.size());
        if (body_.depth_limit && !nesting_.feed(piece)) {
          ec = kTooDeep;
          return n;
        }
        body_.text.append(piece);
        n += piece.size();
      }
      return n;
    }

    void finish(error_code &ec) { ec = {}; }

  private:
    value_type &body_;
    JsonNesting nesting_;
  };
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
  Connection(PageServer::State &server, tcp::socket socket)
      : server_(server), limits_(server.limits), stream_(std::move(socket)),
        // Room for a whole head and a short read beyond it, so that every
        // open connection costs little even when all are filling their
        // heads; bodies move out of the buffer into their parser as they
        // arrive.
        buffer_(limits_.head_bytes + 8 * 1024) {}

  ~Connection() {
    stop_waiting();
    release_body();
    server_.connection_ended(evicted_);
  }

  void start() { read_head(); }

  // Closes the connection to make room for a new one: it is waiting for a
  // head that has not come, so nothing is cut short but an idle wait (a
  // browser that finds a kept connection closed opens another). Called with
  // the server's mu held, so that it leaves the waiting lists at once.
  void evict() {
    evicted_ = true;
    waiting_.reset();
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

private:
  void read_head() {
    {
      std::lock_guard lock(server_.mu);
      auto &list = answered_ ? server_.kept : server_.fresh;
      waiting_ = {&list, list.insert(list.end(), weak_from_this())};
      // A connection that waits again may be the room a new one waits for.
      server_.accept_next();
    }
    head_.emplace();
    head_->header_limit(static_cast<std::uint32_t>(
        std::min<std::size_t>(limits_.head_bytes, std::numeric_limits<std::uint32_t>::max())));
    // The body's length is weighed against the route's cap once the head is
    // known, not against the parser's own default.
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());
    body_.reset();
    stream_.expires_after(limits_.head_deadline);
    http::async_read_header(
        stream_, buffer_, *head_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->on_head(ec); });
  }

  void stop_waiting() {
    std::lock_guard lock(server_.mu);
    if (waiting_)
      waiting_->first->erase(waiting_->second);
    waiting_.reset();
  }

  void on_head(error_code ec) {
    stop_waiting();
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return fail(http::status::request_header_fields_too_large);
    if (ec == http::error::body_limit)
      return fail(http::status::payload_too_large);
    if (ec)
      return fail_read(ec);
    const auto &req = head_->get();
    std::size_t fields = 0;
    for (auto it = req.begin(); it != req.end(); ++it)
      ++fields;
    if (fields > limits_.header_fields)
      return fail(http::status::request_header_fields_too_large);
    if (!own_framing(req))
      return fail(http::status::bad_request);
    if (!own_host(req))
      return fail(http::status::forbidden);

    const std::string_view target(req.target().data(), req.target().size());
    // Only the origin form names a path on this server; an absolute or
    // authority form would name another host than the one checked.
    if (target.empty() || target.front() != '/')
      return fail(http::status::forbidden);
    const std::string_view path = target.substr(0, target.find('?'));
    route_ = path == "/icon.png"              ? Route::icon
             : target.rfind("/.veq/", 0) == 0 ? Route::veq
                                              : Route::page;
    keep_alive_ = req.keep_alive();
    head_only_ = req.method() == http::verb::head;

    std::size_t body_cap = limits_.page_body_bytes;
    auto body_deadline = limits_.page_body_deadline;
    if (route_ == Route::veq) {
      if (!admit_veq(req))
        return fail(http::status::forbidden);
      body_cap = limits_.veq_body_bytes;
      body_deadline = limits_.veq_body_deadline;
    }
    if (head_->is_done())
      return answer();

    // A declared body over the cap is refused before it is sent.
    if (const auto length = head_->content_length(); length && *length > body_cap)
      return fail(http::status::payload_too_large);
    body_.emplace(std::move(*head_));
    head_.reset();
    body_->body_limit(body_cap);
    // The routes take JSON alone: nesting beyond any record's is refused as
    // it arrives, before it costs the parser memory.
    if (route_ == Route::veq)
      body_->get().body().depth_limit = kJsonDepthLimit;
    const auto expect = body_->get()[http::field::expect];
    if (iequals({expect.data(), expect.size()}, "100-continue")) {
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      stream_.expires_after(limits_.write_deadline);
      http::async_write(
          stream_, *cont,
          [self = shared_from_this(), cont, body_deadline](error_code ec, std::size_t) {
            if (ec)
              return self->close();
            self->read_body(body_deadline);
          });
      return;
    }
    read_body(body_deadline);
  }

  void read_body(std::chrono::milliseconds deadline) {
    stream_.expires_after(deadline);
    http::async_read(
        stream_, buffer_, *body_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->on_body(ec); });
  }

  void on_body(error_code ec) {
    if (ec == http::error::body_limit)
      return fail(http::status::payload_too_large);
    if (ec == kTooDeep)
      return fail(http::status::bad_request);
    if (ec)
      return fail_read(ec);
    answer();
  }

  // Whether the body's end is known the one way this server reads it: a
  // Transfer-Encoding must be "chunked" alone, once, in HTTP/1.1, with no
  // Content-Length beside it. Any other coding would be read as no body at
  // all, and whatever the body holds as the next request.
  template <class Request> static bool own_framing(const Request &req) {
    const auto codings = req.count(http::field::transfer_encoding);
    if (codings == 0)
      return true;
    const auto te = req[http::field::transfer_encoding];
    return codings == 1 && req.version() >= 11 && req.count(http::field::content_length) == 0 &&
           iequals({te.data(), te.size()}, "chunked");
  }

  template <class Request> bool own_host(const Request &req) const {
    if (req.count(http::field::host) != 1)
      return false;
    const auto host = req[http::field::host];
    const std::string_view h(host.data(), host.size());
    return h == server_.own_hosts[0] || iequals(h, server_.own_hosts[1]);
  }

  // The server's part of guarding the routes under "/.veq/": routes
  // installed, one of each header they decide on, the Origin its own; then
  // the routes' own word on the head.
  template <class Request> bool admit_veq(const Request &req) {
    if (!server_.routes)
      return false;
    static const char *const once[] = {"X-Veq-Token", "Origin", "Content-Type"};
    for (const char *name : once)
      if (req.count(name) > 1)
        return false;
    const auto field = [&](const char *name) {
      const auto v = req[name];
      return std::string(v.data(), v.size());
    };
    veq_.method = std::string(req.method_string());
    veq_.target = std::string(req.target());
    veq_.token = field("X-Veq-Token");
    veq_.origin = field("Origin");
    veq_.content_type = field("Content-Type");
    veq_.body.clear();
    if (req.count("Origin") && veq_.origin != server_.own_origin)
      return false;
    try {
      return server_.routes->admit(veq_);
    } catch (...) {
      return false;
    }
  }

  void answer() {
    const unsigned version = body_ ? body_->get().version() : head_->get().version();
    if (route_ == Route::veq) {
      if (body_)
        veq_.body = std::move(body_->get().body().text);
      VeqResponse out;
      try {
        out = server_.routes->handle(veq_);
      } catch (...) {
        // What the routes left half done is theirs to know; this connection
        // carries nothing more.
        out = {500, "", ""};
        keep_alive_ = false;
      }
      release_body();
      // A client of HTTP/1.0 cannot take a chunked answer, and a HEAD has no body: the
      // pieces are gathered into one.
      if (out.more && version >= 11 && !head_only_)
        return send_pieces(out, version);
      try {
        while (out.more && out.more(out.body)) {
        }
      } catch (...) {
        out = {500, "", ""};
        keep_alive_ = false;
      }
      auto res = std::make_shared<http::response<http::string_body>>(
          static_cast<http::status>(out.status), version);
      if (!out.content_type.empty())
        res->set(http::field::content_type, out.content_type);
      res->set(http::field::cache_control, "no-store");
      res->body() = std::move(out.body);
      res->prepare_payload();
      if (head_only_)
        res->body().clear();
      return send(res);
    }
    const std::string_view body = route_ == Route::icon ? server_.icon : server_.page;
    auto res =
        std::make_shared<http::response<http::span_body<const char>>>(http::status::ok, version);
    res->set(http::field::content_type,
             route_ == Route::icon ? "image/png" : "text/html; charset=utf-8");
    res->content_length(body.size());
    // The page learns from this that the record is in this server's store: a page
    // without its token then says so and saves nothing, instead of running on local
    // storage beside the real shop.
    if (server_.routes && route_ == Route::page)
      res->set("X-Veq-Store", "1");
    // The whole body, from memory, in one piece; a HEAD gets its length alone.
    if (!head_only_)
      res->body() = beast::span<const char>(body.data(), body.size());
    send(res);
  }

  template <class Response> void send(std::shared_ptr<Response> res) {
    res->keep_alive(keep_alive_);
    stream_.expires_after(limits_.write_deadline);
    http::async_write(stream_, *res, [self = shared_from_this(), res](error_code ec, std::size_t) {
      if (ec)
        return self->close();
      if (!self->keep_alive_)
        return self->finish();
      // Requests sent before this answer (pipelined) are already in the
      // buffer and are read and answered next, in order.
      self->answered_ = true;
      self->read_head();
    });
  }

  // An answer whose body comes in pieces (VeqResponse::more), sent chunked: each piece is
  // made on this connection's strand once the one before is written, so the client takes
  // one in while the next is made.
  struct Pieces {
    http::response<http::buffer_body> res;
    std::optional<http::response_serializer<http::buffer_body>> writer;
    std::function<bool(std::string &)> more;
    std::string piece;
    bool last = false;
  };

  void send_pieces(VeqResponse &out, unsigned version) {
    auto p = std::make_shared<Pieces>();
    p->res = http::response<http::buffer_body>(static_cast<http::status>(out.status), version);
    if (!out.content_type.empty())
      p->res.set(http::field::content_type, out.content_type);
    p->res.set(http::field::cache_control, "no-store");
    p->res.keep_alive(keep_alive_);
    p->res.chunked(true);
    p->more = std::move(out.more);
    p->piece = std::move(out.body);
    p->writer.emplace(p->res);
    stream_.expires_after(limits_.write_deadline);
    http::async_write_header(stream_, *p->writer,
                             [self = shared_from_this(), p](error_code ec, std::size_t) {
                               if (ec)
                                 return self->close();
                               self->next_piece(p);
                             });
  }

  void next_piece(const std::shared_ptr<Pieces> &p) {
    auto &body = p->res.body();
    if (p->last) {
      body.data = nullptr;
      body.size = 0;
      body.more = false;
    } else {
      try {
        while (!p->last && p->piece.empty())
          p->last = !p->more(p->piece);
      } catch (...) {
        // The answer ends here without its last chunk: the client sees it cut short.
        keep_alive_ = false;
        return close();
      }
      if (p->piece.empty())
        return next_piece(p);
      body.data = p->piece.data();
      body.size = p->piece.size();
      body.more = true;
    }
    stream_.expires_after(limits_.write_deadline);
    http::async_write(stream_, *p->writer, [self = shared_from_this(), p](error_code ec, std::size_t) {
      if (ec == http::error::need_buffer)
        ec = {};
      if (ec)
        return self->close();
      if (!p->writer->is_done()) {
        p->piece.clear();
        return self->next_piece(p);
      }
      if (!self->keep_alive_)
        return self->finish();
      self->answered_ = true;
      self->read_head();
    });
  }

  // A refused or unreadable request: a status with no body, then the
  // connection ends (what is left of the request is never read).
  void fail(http::status status) {
    keep_alive_ = false;
    const unsigned version = head_ ? head_->get().version() : body_ ? body_->get().version() : 11;
    release_body();
    auto res = std::make_shared<http::response<http::empty_body>>(status, version);
    res->content_length(0);
    send(res);
  }

  void fail_read(const error_code &ec) {
    // The client went away, or was too slow: nobody to answer.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::connection_reset || ec == asio::error::eof ||
        ec == http::error::partial_message || ec == asio::error::operation_aborted)
      return close();
    fail(http::status::bad_request);
  }

  // Ends the connection after a last answer. Closing a socket with unread
  // bytes in it (the rest of a refused request) resets the connection, and
  // the client may then lose the answer itself; so the sending side is shut
  // first and what still comes is read and dropped, a bounded amount for a
  // bounded time, until the client closes too.
  void finish() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    scratch_.resize(8192);
    drained_ = 0;
    stream_.expires_after(std::chrono::seconds(2));
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](error_code ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ > kDrainBytes)
                                return self->close();
                              self->drain();
                            });
  }

  static constexpr std::size_t kDrainBytes = 1 << 20;

  // A body is let go of as soon as it has been answered, whether taken or
  // refused: the connection may stay open for long. After a large one (a
  // restore, or a hostile flood) the memory is handed back to the system
  // too, so that a refused body leaves the process as it was.
  void release_body() {
    std::size_t held = veq_.body.capacity();
    std::string().swap(veq_.body);
    if (body_) {
      held += body_->get().body().text.capacity();
      body_.reset();
    }
    if (held >= kLargeBody)
      platform::give_back_memory();
  }
  static constexpr std::size_t kLargeBody = 1 << 20;

  void close() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  PageServer::State &server_;
  const ServerLimits &limits_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<RequestBody>> body_;
  Route route_ = Route::page;
  // Its place in the server's waiting lists while it waits for a head; under
  // the server's mu.
  std::optional<std::pair<PageServer::State::Waiting *, PageServer::State::Waiting::iterator>>
      waiting_;
  bool answered_ = false; // an answer went out on it: it is kept alive
  bool evicted_ = false;  // closed to make room; under the server's mu
  bool keep_alive_ = false;
  bool head_only_ = false;
  VeqRequest veq_;
  std::vector<char> scratch_;
  std::size_t drained_ = 0;
};

} // namespace

// ------------------------------------------------------------------ accepting

void PageServer::State::start_accepting() {
  std::lock_guard lock(mu);
  accept_next();
}

bool PageServer::State::can_make_room() const {
  // Connections closed to make room are gone within moments; a bound on them
  // keeps a flood of new ones from outrunning their ends.
  return evicting < 64 && (!fresh.empty() || !kept.empty());
}

void PageServer::State::make_room() {
  for (auto *list : {&fresh, &kept})
    while (!list->empty()) {
      const auto oldest = list->front().lock();
      list->pop_front();
      if (!oldest)
        continue; // ending anyway
      oldest->evict();
      ++evicting;
      return;
    }
}

void PageServer::State::accept_next() {
  // At the cap, a new connection is still taken when an idle one can make
  // room for it: otherwise connections that never send a byte would hold
  // every place until their deadlines, and the window's own requests would
  // wait behind them in the listen queue.
  if (stopped || accepting ||
      (open_connections - evicting >= limits.connections && !can_make_room()))
    return;
  accepting = true;
  auto &io = listener.state_->io;
  listener.state_->acceptor.async_accept(
      asio::make_strand(io),
      [this](const error_code &ec, tcp::socket socket) { on_accept(ec, std::move(socket)); });
}

void PageServer::State::on_accept(const error_code &ec, tcp::socket socket) {
  if (ec == asio::error::operation_aborted)
    return;
  if (ec) {
    // Out of descriptors or a connection gone before it was taken: try again
    // shortly rather than spin, and never stop listening.
    std::lock_guard lock(mu);
    accepting = false;
    retry.expires_after(std::chrono::milliseconds(50));
    retry.async_wait([this](const error_code &e) {
      if (!e)
        start_accepting();
    });
    return;
  }
  // As with the listener: a helper process of the browser engine started
  // while this connection is open would otherwise inherit it, and its end
  // would never reach the client when this process closes it.
  platform::keep_socket_from_children(static_cast<std::intptr_t>(socket.native_handle()));
  {
    std::lock_guard lock(mu);
    accepting = false;
    ++open_connections;
    if (open_connections - evicting > limits.connections)
      make_room();
  }
  std::make_shared<Connection>(*this, std::move(socket))->start();
  start_accepting();
}

void PageServer::State::connection_ended(bool evicted) {
  std::lock_guard lock(mu);
  --open_connections;
  if (evicted)
    --evicting;
  accept_next();
}

// ------------------------------------------------------------------ server

PageServer::PageServer(std::string_view page, std::string_view icon, LoopbackListener listener,
                       ServerLimits limits)
    : state_(std::make_unique<State>(page, icon, std::move(listener), limits)) {}

PageServer::~PageServer() {
  stop();
  // The io_context goes with the state; no accept may start meanwhile.
}

int PageServer::port() const { return state_->port; }

void PageServer::set_veq_routes(VeqRoutes *routes) { state_->routes = routes; }

void PageServer::serve() {
  auto &io = state_->listener.state_->io;
  state_->started = true;
  state_->start_accepting();
  std::vector<std::thread> workers;
  for (int i = 1; i < std::max(1, state_->limits.threads); ++i)
    workers.emplace_back([&io] { io.run(); });
  io.run();
  for (auto &w : workers)
    w.join();
}

bool PageServer::running() const { return state_->started; }

void PageServer::stop() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopped = true;
  }
  state_->listener.state_->io.stop();
}

} // namespace veq
