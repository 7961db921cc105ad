/*
 * Reduces the suggested name to a bare file name, then numbers it until neither `busy` nor the
 * disk has that path.
 */
#include "downloads.hpp"

#include <string>

namespace veq {

std::filesystem::path download_target(const std::filesystem::path &folder,
                                      std::string_view suggested,
                                      const std::set<std::filesystem::path> &busy) {
  std::string name(suggested);
  if (const auto cut = name.find_last_of("/\\"); cut != std::string::npos)
    name = name.substr(cut + 1);
  if (name.empty() || name == "." || name == "..")
    name = "download";
  const auto dot = name.find_last_of('.');
  // A leading dot starts no extension: a taken ".env" becomes ".env (1)", while "a.tar.gz" becomes
  // "a.tar (1).gz".
  const bool has_ext = dot != std::string::npos && dot != 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : std::string();

  std::filesystem::path path = folder / name;
  std::error_code ec;
  // With ec, exists answers false on an error instead of throwing, which ends the search.
  for (int n = 1; busy.count(path) || std::filesystem::exists(path, ec); ++n)
    path = folder / (stem + " (" + std::to_string(n) + ")" + ext);
  return path;
}

} // namespace veq
