#include "page_server.hpp"

#include <httplib.h>
#include <sys/socket.h>

namespace veq {

namespace {

// The body goes out through a content provider of known length: that is the
// one path on which the library sends the bytes as they are. With a plain
// body it would compress text/html whenever the client offers gzip or br.
void answer(httplib::Response &res, std::string_view body, const char *type) {
  res.status = 200;
  res.set_content_provider(body.size(), type,
                           [body](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                             return sink.write(body.data() + offset, length);
                           });
}

} // namespace

PageServer::PageServer(std::string_view page, std::string_view icon)
    : server_(std::make_unique<httplib::Server>()) {
  // The library's default also sets SO_REUSEPORT, which would let a second
  // process listen on the same port and split the connections between the
  // two. SO_REUSEADDR alone only passes over TIME_WAIT of an earlier run.
  server_->set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Requests never fail: whatever the path or method, the page comes back.
  const httplib::Server::Handler icon_handler =
      [icon](const httplib::Request &, httplib::Response &res) { answer(res, icon, "image/png"); };
  const httplib::Server::Handler page_handler = [page](const httplib::Request &,
                                                       httplib::Response &res) {
    answer(res, page, "text/html; charset=utf-8");
  };
  // Routes are matched against the whole path, query left out; HEAD is
  // answered from the GET routes.
  const std::string icon_path = R"(/icon\.png)";
  const std::string any_path = ".*";
  auto &s = *server_;
  s.Get(icon_path, icon_handler).Get(any_path, page_handler);
  s.Post(icon_path, icon_handler).Post(any_path, page_handler);
  s.Put(icon_path, icon_handler).Put(any_path, page_handler);
  s.Patch(icon_path, icon_handler).Patch(any_path, page_handler);
  s.Delete(icon_path, icon_handler).Delete(any_path, page_handler);
  s.Options(icon_path, icon_handler).Options(any_path, page_handler);
}

PageServer::~PageServer() = default;

int PageServer::bind(int port) {
  if (port == 0)
    return server_->bind_to_any_port("127.0.0.1");
  return server_->bind_to_port("127.0.0.1", port) ? port : -1;
}

bool PageServer::serve() { return server_->listen_after_bind(); }

bool PageServer::listen(int port) { return bind(port) >= 0 && serve(); }

bool PageServer::running() const { return server_->is_running(); }

void PageServer::stop() { server_->stop(); }

} // namespace veq
