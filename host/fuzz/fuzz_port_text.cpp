// libFuzzer target over the reader of port.txt.
#include "port.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// The reader alone is fuzzed: the listener is linked (port choice needs it
// and nothing of the server) but never opened here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  if (const auto port = veq::parse_port(text)) {
    // Whatever the file holds, only a port a listener could open comes out.
    if (*port <= 1024 || *port > 65535)
      std::abort();
  }
  return 0;
}
