#include "data_dir.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace veq {

namespace fs = std::filesystem;

fs::path base_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path())
    return ".";
  return exe.parent_path();
}

fs::path data_dir(const fs::path &base) {
  const fs::path dir = base / "veq-data";
  // Each missing level is made with 0755 (less the umask). Failure is
  // swallowed here, once: every later read in the folder then fails and
  // falls back to its default, and every write is dropped.
  fs::path level;
  for (const auto &part : dir) {
    level /= part;
    if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST)
      break;
  }
  return dir;
}

std::optional<std::string> read_file(const fs::path &path) {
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
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  const char *p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0;
}

} // namespace veq
