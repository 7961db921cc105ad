// The loopback listener over Boost.Asio. See listener.hpp.

#include "listener.hpp"

#include "listener_state.hpp"
#include "platform.hpp"

#include <cstdint>

namespace veq {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

std::optional<LoopbackListener> LoopbackListener::open(int port) {
  if (port < 0 || port > 65535)
    return std::nullopt;
  auto state = std::make_unique<State>();
  auto &a = state->acceptor;
  error_code ec;
  a.open(tcp::v4(), ec);
  if (ec)
    return std::nullopt;
  if (!platform::hold_port_alone(static_cast<std::intptr_t>(a.native_handle())))
    return std::nullopt;
  // The browser engine's helper processes are started after this and would
  // otherwise inherit the listening socket: after a crash they hold the port
  // for a while, answering no one, and the restart has to take another one.
  if (!platform::keep_socket_from_children(static_cast<std::intptr_t>(a.native_handle())))
    return std::nullopt;
  a.bind(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)), ec);
  if (ec)
    return std::nullopt;
  a.listen(tcp::acceptor::max_listen_connections, ec);
  if (ec)
    return std::nullopt;
  return LoopbackListener(std::move(state));
}

LoopbackListener::LoopbackListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
LoopbackListener::LoopbackListener(LoopbackListener &&) noexcept = default;
LoopbackListener &LoopbackListener::operator=(LoopbackListener &&) noexcept = default;
LoopbackListener::~LoopbackListener() = default;

int LoopbackListener::port() const {
  error_code ec;
  const auto endpoint = state_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

} // namespace veq
