#include "placement.hpp"

#include "data_dir.hpp"

#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace veq {

namespace {

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Only a JSON integer that fits 32 bits is taken; 100.0, "100" and
// 5000000000 leave the field as it was.
void take_int(const nlohmann::ordered_json &v, int &field) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() <= std::uint64_t{INT32_MAX})
      field = static_cast<int>(v.get<std::uint64_t>());
  } else if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= INT32_MIN && n <= INT32_MAX)
      field = static_cast<int>(n);
  }
}

} // namespace

WinState parse_state(std::string_view text) {
  WinState state;
  // Malformed text gives the defaults, as does any top level that is not an
  // object.
  const auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return state;
  // In document order, so a key given twice in two spellings ends as the last.
  for (const auto &[key, value] : doc.items()) {
    if (same_key(key, "X"))
      take_int(value, state.x);
    else if (same_key(key, "Y"))
      take_int(value, state.y);
    else if (same_key(key, "W"))
      take_int(value, state.w);
    else if (same_key(key, "H"))
      take_int(value, state.h);
    else if (same_key(key, "Max") && value.is_boolean())
      state.max = value.get<bool>();
  }
  return state;
}

std::string encode_state(const WinState &s) {
  return "{\"X\":" + std::to_string(s.x) + ",\"Y\":" + std::to_string(s.y) +
         ",\"W\":" + std::to_string(s.w) + ",\"H\":" + std::to_string(s.h) +
         ",\"Max\":" + (s.max ? "true" : "false") + "}";
}

std::filesystem::path state_path(const std::filesystem::path &base) {
  return data_dir(base) / "window.json";
}

WinState load_state(const std::filesystem::path &base) {
  WinState state;
  // Unreadable or missing: the defaults, which open a maximised window.
  if (const auto text = read_file(state_path(base)))
    state = parse_state(*text);
  if (state.w < 1024 || state.h < 680) {
    state.w = 1366;
    state.h = 860;
  }
  return state;
}

std::optional<WinState> PlacementSampler::sample(const Rect &r, bool maximised) {
  const WinState now{r.left, r.top, r.right - r.left, r.bottom - r.top, maximised};
  if (now.w < 400 || now.h < 300 || now == last_)
    return std::nullopt;
  last_ = now;
  return now;
}

} // namespace veq
