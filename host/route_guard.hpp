#pragma once
// What every token route checks of a request before it reads its body.

#include <cstddef>
#include <string_view>

namespace veq {

// Compares without stopping at the first difference, so the time taken says
// nothing of how much of a guess was right.
inline bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

inline bool is_json(std::string_view content_type) {
  return content_type.substr(0, content_type.find(';')) == "application/json";
}

} // namespace veq
