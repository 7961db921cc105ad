// See navigation.hpp.

#include "navigation.hpp"

#include "own_origin.hpp"

namespace veq {

bool may_open(std::string_view uri, std::string_view origin) {
  // Tested first because is_own_origin answers false for an empty origin, which would refuse
  // ordinary pages.
  if (origin.empty())
    return true;
  if (uri == "about:blank" || uri == "about:srcdoc")
    return true;
  return is_own_origin<char>(uri, origin);
}

} // namespace veq
