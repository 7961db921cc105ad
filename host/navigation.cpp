// See navigation.hpp.

#include "navigation.hpp"

namespace veq {

namespace {

// uri is origin itself or a path under it: "http://127.0.0.1:47021" must not
// pass "http://127.0.0.1:470210/" or "http://127.0.0.1:47021@evil/".
bool under(std::string_view uri, std::string_view origin) {
  if (uri.substr(0, origin.size()) != origin)
    return false;
  const auto rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

} // namespace

bool may_open(std::string_view uri, std::string_view origin) {
  if (origin.empty())
    return true;
  if (uri == "about:blank" || uri == "about:srcdoc")
    return true;
  if (uri.substr(0, 5) == "blob:")
    return under(uri.substr(5), origin);
  return under(uri, origin);
}

} // namespace veq
