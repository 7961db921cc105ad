#include "data_dir.hpp"

#include "platform.hpp"

#include <fstream>
#include <sstream>

namespace veq {

namespace fs = std::filesystem;

fs::path base_dir() {
  const fs::path exe = platform::exe_path();
  if (exe.empty() || !exe.has_parent_path())
    return ".";
  return exe.parent_path();
}

fs::path data_dir(const fs::path &base) {
  const fs::path dir = base / "veq-data";
  // Failure is swallowed here, once: every later read in the folder then
  // fails and falls back to its default, and every write is dropped.
  platform::make_dirs(dir);
  return dir;
}

std::optional<std::string> read_file(const fs::path &path) {
  // An fstream opened from a path takes the UTF-16 name on Windows.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad())
    return std::nullopt;
  return s.str();
}

bool write_file(const fs::path &path, std::string_view text) {
  return platform::replace_file(path, text);
}

} // namespace veq
