// Where a file the page downloads (a backup) is written.
#pragma once

#include <filesystem>
#include <set>
#include <string_view>

namespace veq {

// A path in folder for a download the page named `suggested`: only the last
// component of the name is kept, and when that file exists already " (1)",
// " (2)"... goes before the extension, so no earlier file is replaced.
// `busy` names paths given to downloads still being written: the browser makes the file
// only once a download is done, and another of the same name meanwhile must not take it.
std::filesystem::path download_target(const std::filesystem::path &folder,
                                      std::string_view suggested,
                                      const std::set<std::filesystem::path> &busy = {});

} // namespace veq
