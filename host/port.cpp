#include "port.hpp"

#include "data_dir.hpp"

#include <charconv>
#include <string>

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

std::optional<LoopbackListener> pick_port(const std::filesystem::path &dir, PortRange range) {
  const auto file = dir / "port.txt";
  std::optional<int> remembered;
  if (const auto text = read_file(file))
    remembered = parse_port(*text);
  if (remembered) {
    if (auto held = LoopbackListener::open(*remembered))
      return held;
  }
  for (int port = range.first; port < range.first + range.count; ++port) {
    auto held = LoopbackListener::open(port);
    if (!held)
      continue;
    if (!remembered) {
      // A failed write only means the scan runs again next time.
      write_file(file, std::to_string(port));
    }
    return held;
  }
  return std::nullopt;
}

} // namespace veq
