// The page and the icon, held in the executable as constant data. The
// definitions are generated at build time by tools/pagepack.
#pragma once

#include <cstddef>
#include <string_view>

namespace veq {

extern const char kPage[];
extern const std::size_t kPageSize;
extern const char kIcon[];
extern const std::size_t kIconSize;

inline std::string_view page_bytes() { return {kPage, kPageSize}; }
inline std::string_view icon_bytes() { return {kIcon, kIconSize}; }

} // namespace veq
