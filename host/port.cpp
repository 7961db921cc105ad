#include "port.hpp"

#include "data_dir.hpp"

#include <arpa/inet.h>
#include <charconv>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace veq {

std::optional<int> parse_port(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto b = text.find_first_not_of(blanks);
  if (b == std::string_view::npos)
    return std::nullopt;
  text = text.substr(b, text.find_last_not_of(blanks) - b + 1);
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    return std::nullopt;
  // Above 65535 no listener can open; like any other unusable content, such
  // a file is replaced by the scan's choice.
  if (value <= 1024 || value > 65535)
    return std::nullopt;
  return static_cast<int>(value);
}

bool can_listen(int port) {
  if (port <= 0 || port > 65535)
    return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  // SO_REUSEADDR on Linux only lets the bind pass over connections of an
  // earlier run still in TIME_WAIT; it never lets two sockets listen on one
  // port. SO_REUSEPORT, which would, is deliberately left off.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 &&
                  ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

int pick_port(const std::filesystem::path &dir, PortRange range) {
  const auto file = dir / "port.txt";
  std::optional<int> remembered;
  if (const auto text = read_file(file))
    remembered = parse_port(*text);
  if (remembered && can_listen(*remembered))
    return *remembered;

  for (int port = range.first; port < range.first + range.count; ++port) {
    if (!can_listen(port))
      continue;
    if (!remembered) {
      // A failed write only means the scan runs again next time.
      write_file(file, std::to_string(port));
    }
    return port;
  }
  return range.first;
}

} // namespace veq
