#include "placement.hpp"

#include "data_dir.hpp"

#include <algorithm>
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
  return state;
}

WinState fit_to_screen(const WinState &remembered, const std::optional<Rect> &area) {
  WinState s = remembered;
  if (s.w < kMinRememberedWidth || s.h < kMinRememberedHeight) {
    s.w = WinState{}.w;
    s.h = WinState{}.h;
  }
  // An empty work area is a system that answered nonsense: as no answer.
  if (!area || area->right <= area->left || area->bottom <= area->top)
    return s;
  // 64-bit sums: a hand-edited position near INT_MAX must not wrap.
  const auto inside = [](int at, int size, int low, int high) {
    const std::int64_t end = std::int64_t{at} + size;
    if (end > high)
      at = static_cast<int>(std::int64_t{high} - size);
    return at < low ? low : at;
  };
  s.w = std::min(s.w, area->right - area->left);
  s.h = std::min(s.h, area->bottom - area->top);
  s.x = inside(s.x, s.w, area->left, area->right);
  s.y = inside(s.y, s.h, area->top, area->bottom);
  return s;
}

Rect covered_rect(const WinState &s) {
  const auto end = [](int at, int size) {
    return static_cast<int>(std::min<std::int64_t>(std::int64_t{at} + size, INT32_MAX));
  };
  return {s.x, s.y, end(s.x, s.w), end(s.y, s.h)};
}

std::optional<WinState> PlacementSampler::sample(const Rect &r, bool maximised) {
  const WinState now{r.left, r.top, r.right - r.left, r.bottom - r.top, maximised};
  if (now.w < kMinRememberedWidth || now.h < kMinRememberedHeight || now == last_)
    return std::nullopt;
  last_ = now;
  return now;
}

} // namespace veq
