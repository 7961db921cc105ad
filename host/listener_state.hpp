// What a LoopbackListener holds, for the listener and the server that takes
// it over; nothing else includes Asio through this.
#pragma once

#include "listener.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace veq {

struct LoopbackListener::State {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor{io};
};

} // namespace veq
