// The platform services on Linux (and any POSIX system).

#include "platform.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veq::platform {

namespace fs = std::filesystem;

fs::path exe_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

bool make_dirs(const fs::path &dir) {
  fs::path level;
  for (const auto &part : dir) {
    level /= part;
    if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST)
      return false;
  }
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

bool write_all(int fd, std::string_view text) {
  const char *p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

} // namespace

bool replace_file(const fs::path &path, std::string_view text) {
  // One writer per file (the one copy per data folder), so a fixed name for
  // the temporary file is enough, and a crash leaves at most that one file.
  fs::path tmp = path;
  tmp += ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  // open() applies the umask; the file's bits are 0644 whatever it is.
  ::fchmod(fd, 0644);
  const bool written = write_all(fd, text) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder's entry.
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void set_env(const char *name, const fs::path &value) { ::setenv(name, value.c_str(), 1); }

FileLock::FileLock(const fs::path &path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // A folder that became read-only still holds the file a running copy
  // locked, and a lock can be taken through a read-only descriptor too.
  if (fd < 0)
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  int rc;
  do
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    handle_ = fd;
    state_ = State::held;
    return;
  }
  state_ = errno == EWOULDBLOCK ? State::taken : State::unavailable;
  ::close(fd);
}

FileLock::~FileLock() {
  if (handle_ >= 0)
    ::close(static_cast<int>(handle_));
}

// The window system is not ours to steer here: the second copy just ends.
void show_lock_holder(const fs::path &) {}

// On Linux the program runs where it was installed; a data folder that
// cannot be made is the silent fallback the rest of the host handles.
FolderProblem check_program_folder(const fs::path &) { return FolderProblem::none; }

#if defined(__GLIBC__)
namespace {
// Blocks of a megabyte or more (a request's body, the parser's buffers for
// it) get mappings of their own, which go back to the system when freed;
// glibc's moving threshold would otherwise keep blocks of up to 32 MB in
// its heaps after the first such body.
const int large_blocks_mapped = ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
} // namespace
#endif

void give_back_memory() {
#if defined(__GLIBC__)
  // glibc keeps freed memory in its arenas, and its dynamic threshold puts
  // blocks of up to 32 MB there rather than in mappings of their own; only a
  // trim returns those pages.
  ::malloc_trim(0);
#endif
}

void show_message(std::string_view title, std::string_view text) {
  std::fprintf(stderr, "%.*s\n\n%.*s\n", static_cast<int>(title.size()), title.data(),
               static_cast<int>(text.size()), text.data());
}

} // namespace veq::platform
