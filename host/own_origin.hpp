// Whether the window may show a URI: the one decision behind the Windows
// window's navigation guard, kept apart from the platform so it is tested
// on every build.
#pragma once

#include <string_view>

namespace veq {

// True when uri is at origin ("http://127.0.0.1:PORT") exactly: same scheme,
// host and port, then nothing or a path, query or fragment. A blob: URI
// counts by the origin it is made in (a file the page hands to the download
// folder). Anything spelt otherwise (another case, user info, a longer port
// or host) is not ours: the browser hands URIs over in their normal form, so
// nothing of our own is refused by this, and a lookalike is never let
// through. No origin, nothing is ours.
template <class Char>
bool is_own_origin(std::basic_string_view<Char> uri, std::basic_string_view<Char> origin) {
  if (origin.empty())
    return false;
  constexpr Char blob[] = {'b', 'l', 'o', 'b', ':'};
  if (uri.substr(0, 5) == std::basic_string_view<Char>(blob, 5))
    uri.remove_prefix(5);
  if (uri.substr(0, origin.size()) != origin)
    return false;
  if (uri.size() == origin.size())
    return true;
  const Char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

} // namespace veq
