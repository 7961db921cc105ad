// The loopback listening socket the server serves on, held apart from the
// server so that choosing the port (port.hpp) needs nothing of the server.
#pragma once

#include <memory>
#include <optional>

namespace veq {

// A TCP socket listening on 127.0.0.1, held by this process for exclusive
// use: no other socket can listen on its port while it lives (no
// SO_REUSEPORT; on Windows SO_EXCLUSIVEADDRUSE). The port is chosen by
// holding it, and the very socket that was held is the one the server
// serves on, so no other program can take the port in between.
class LoopbackListener {
public:
  // Binds 127.0.0.1:port (0: any free port) and listens; nothing when the
  // port cannot be had (another socket holds it, no such port).
  static std::optional<LoopbackListener> open(int port);

  LoopbackListener(LoopbackListener &&) noexcept;
  LoopbackListener &operator=(LoopbackListener &&) noexcept;
  ~LoopbackListener();

  int port() const;

  struct State;

private:
  explicit LoopbackListener(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  friend class PageServer;
};

} // namespace veq
