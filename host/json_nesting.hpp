// How deep JSON text nests, counted a piece at a time as the text arrives.
//
// The record the page keeps nests a few levels deep, and so does a change of
// it. Text that nests far deeper is no record of this shop, and parsing it
// costs memory in proportion to its depth (tens of bytes a level in the
// parser here, and a browser's JSON.parse may run out of stack on it), so it
// is refused before it is parsed: counting needs no memory at all.
#pragma once

#include <cstddef>
#include <string_view>

namespace veq {

// Deeper than anything the page writes (a change of the record nests five
// levels, an entry of it three or four), and shallow enough for every parser
// on the way.
inline constexpr std::size_t kJsonDepthLimit = 64;

class JsonNesting {
public:
  explicit JsonNesting(std::size_t limit = kJsonDepthLimit) : limit_(limit) {}

  // Counts on through the next piece of the text; false from the first
  // bracket that opens beyond the limit on. Brackets inside strings do not
  // count; the text is not otherwise checked.
  bool feed(std::string_view piece) {
    for (const char c : piece) {
      if (too_deep_)
        return false;
      if (in_string_) {
        if (escaped_)
          escaped_ = false;
        else if (c == '\\')
          escaped_ = true;
        else if (c == '"')
          in_string_ = false;
      } else if (c == '"') {
        in_string_ = true;
      } else if (c == '[' || c == '{') {
        too_deep_ = ++depth_ > limit_;
      } else if ((c == ']' || c == '}') && depth_ > 0) {
        --depth_;
      }
    }
    return !too_deep_;
  }
  bool too_deep() const { return too_deep_; }

private:
  std::size_t limit_;
  std::size_t depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  bool too_deep_ = false;
};

// Whether the whole text nests no deeper than the limit.
inline bool json_within_depth(std::string_view text, std::size_t limit = kJsonDepthLimit) {
  JsonNesting n(limit);
  return n.feed(text);
}

} // namespace veq
