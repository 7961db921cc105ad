// libFuzzer target over the reader of window.json.
#include "placement.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const veq::WinState state = veq::parse_state(text);
  // Whatever was taken is written back and read again unchanged.
  if (veq::parse_state(veq::encode_state(state)) != state)
    std::abort();
  return 0;
}
