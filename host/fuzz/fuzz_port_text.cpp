// libFuzzer target over the reader of port.txt.
#include "port.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// The reader alone is fuzzed: port.cpp's choice of a port holds it through
// the server's listener, which this target never opens. A listener that
// holds nothing keeps the server (and its compile under the sanitizers) out.
namespace veq {
struct LoopbackListener::State {};
std::optional<LoopbackListener> LoopbackListener::open(int) { return std::nullopt; }
LoopbackListener::LoopbackListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
LoopbackListener::LoopbackListener(LoopbackListener &&) noexcept = default;
LoopbackListener::~LoopbackListener() = default;
} // namespace veq

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  if (const auto port = veq::parse_port(text)) {
    // Whatever the file holds, only a port a listener could open comes out.
    if (*port <= 1024 || *port > 65535)
      std::abort();
  }
  return 0;
}
