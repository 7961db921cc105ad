// The script that hands the window's own page the run's token, the page's
// only key to the store's routes.
#pragma once

#include <string>

namespace veq {

// A script that sets window.veqToken, but only in the top document of the
// host's own origin (scheme, host and port exactly). Browser engines run an
// added script in more documents than its owner means: WebView2 in every
// document the control shows, whatever its origin, frames included; WebKitGTK
// in every page its URL pattern matches, and its patterns cannot name a port,
// so every port of 127.0.0.1 matches. The check inside the script is what
// keeps the token from a page another program serves there.
std::string token_script(const std::string &token, const std::string &origin);

} // namespace veq
