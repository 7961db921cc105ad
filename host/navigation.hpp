// Where the window's documents may go: the host's own origin and nothing else.
#pragma once

#include <string_view>

namespace veq {

// Whether a document of the window may be opened at uri, for a window bound
// to origin ("http://127.0.0.1:PORT"; empty: no bound): a page of the origin
// itself (scheme, host and port exactly), a blob: of it (the page's own
// downloads), or an empty document.
bool may_open(std::string_view uri, std::string_view origin);

} // namespace veq
