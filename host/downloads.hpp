// Where a file the page downloads (a backup) is written.
#pragma once

#include <filesystem>
#include <string_view>

namespace veq {

// A path in folder for a download the page named `suggested`: only the last
// component of the name is kept, and when that file exists already " (1)",
// " (2)"... goes before the extension, so no earlier file is replaced.
std::filesystem::path download_target(const std::filesystem::path &folder,
                                      std::string_view suggested);

} // namespace veq
