// libFuzzer target over the reader of port.txt.
#include "port.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  if (const auto port = veq::parse_port(text)) {
    // Whatever the file holds, only a port a listener could open comes out.
    if (*port <= 1024 || *port > 65535)
      std::abort();
  }
  return 0;
}
