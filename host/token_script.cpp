// The token's script. See token_script.hpp.

#include "token_script.hpp"

namespace veq {

namespace {

// A JavaScript string literal of text, control characters dropped.
std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20)
      out += c;
  }
  out += '"';
  return out;
}

} // namespace

std::string token_script(const std::string &token, const std::string &origin) {
  // The script runs before any of the page's own, so nothing of the page has
  // had a chance to change window.top or location yet.
  return "if (window === window.top && location.origin === " + quoted(origin) +
         ") {\n  window.veqToken = " + quoted(token) + ";\n}\n";
}

} // namespace veq
