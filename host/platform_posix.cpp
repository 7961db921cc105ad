// The platform services on Linux (and any POSIX system). Bringing the first
// copy's window forward talks to the X server through Xlib.

#include "platform.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

WriteFailure write_failure_of(int e) {
  if (e == 0)
    return WriteFailure::none;
  if (e == ENOSPC || e == EDQUOT)
    return WriteFailure::disk_full;
  if (e == EROFS || e == EACCES || e == EPERM)
    return WriteFailure::not_permitted;
  return WriteFailure::other;
}

DurableFile::DurableFile(const fs::path &path) : path_(path), tmp_(path) {
  tmp_ += ".tmp";
  const int fd = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    fail(errno);
  handle_ = fd;
}

DurableFile::~DurableFile() {
  if (handle_ >= 0)
    ::close(static_cast<int>(handle_));
  if (!committed_)
    ::unlink(tmp_.c_str());
}

void DurableFile::fail(int system_error) {
  if (failure_ == WriteFailure::none)
    failure_ = system_error ? write_failure_of(system_error) : WriteFailure::other;
}

bool DurableFile::write(std::string_view bytes) {
  if (failure_ != WriteFailure::none)
    return false;
  if (!write_all(static_cast<int>(handle_), bytes)) {
    fail(errno);
    return false;
  }
  written_ += bytes.size();
  // Sent on to the disk a few megabytes at a time, not all at the flush: the file system
  // writes a file's pending data before any other file's flush is done (ext4 orders them
  // so), and a sale's commit would otherwise wait for a whole backup's worth of it.
  constexpr std::uint64_t kSendEvery = 4u << 20;
  if (written_ - sent_ >= kSendEvery) {
    ::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(sent_),
                      static_cast<off_t>(written_ - sent_),
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    sent_ = written_;
  }
  return true;
}

bool DurableFile::commit() {
  if (failure_ != WriteFailure::none || committed_)
    return false;
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::fsync(fd) != 0) {
    fail(errno);
    ::close(fd);
    return false;
  }
  if (::close(fd) != 0 || ::rename(tmp_.c_str(), path_.c_str()) != 0) {
    fail(errno);
    return false;
  }
  committed_ = true;
  // The rename itself reaches the disk with the folder's entry.
  const fs::path dir = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool random_bytes(void *out, std::size_t size) {
  auto *p = static_cast<unsigned char *>(out);
  while (size > 0) {
    const ssize_t n = ::getrandom(p, size, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool hold_port_alone(std::intptr_t socket) {
  const int one = 1;
  return ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
}

bool keep_socket_from_children(std::intptr_t socket) {
  return ::fcntl(static_cast<int>(socket), F_SETFD, FD_CLOEXEC) == 0;
}

void lower_this_thread_priority() {
  // A thread's nice value is its own on Linux. Failing leaves it as fast as the rest.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

std::tm local_time(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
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
    // Who holds it, for a later copy to find this one's window. The lock is
    // advisory, so the second copy can read it; a read-only file just stays
    // as it was, and the second copy then finds no window to show.
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(fd, 0) == 0)
      (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    return;
  }
  state_ = errno == EWOULDBLOCK ? State::taken : State::unavailable;
  ::close(fd);
}

FileLock::~FileLock() {
  if (handle_ >= 0)
    ::close(static_cast<int>(handle_));
}

namespace {

// The holder's process id, as its FileLock wrote it; 0 when unreadable.
pid_t holder_pid(const fs::path &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  char text[32] = {};
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0)
    return 0;
  char *end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  return end != text && pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

// One 32-bit-format property of a window (X hands them back as longs); empty
// when the window has none or is gone.
std::vector<unsigned long> card32_property(Display *d, ::Window w, Atom name, Atom type) {
  Atom got_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(d, w, name, 0, 4096, False, type, &got_type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (got_type == type && format == 32) {
      const auto *longs = reinterpret_cast<const unsigned long *>(data);
      values.assign(longs, longs + count);
    }
    XFree(data);
  }
  return values;
}

// A top-level window of process pid that is not a dialog (the file chooser
// the page may have open belongs to the main window, which is what to show).
bool owned_by(Display *d, ::Window w, pid_t pid) {
  const auto value = card32_property(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL);
  ::Window owner = None;
  return !value.empty() && value[0] == static_cast<unsigned long>(pid) &&
         !XGetTransientForHint(d, w, &owner);
}

// The holder's top-level window. With a window manager, its list of the
// windows it manages, minimised ones included (they are unmapped, so the
// tree alone would not tell them from GTK's hidden helper windows); without
// one, the mapped children of the root.
::Window find_window(Display *d, pid_t pid) {
  const ::Window root = DefaultRootWindow(d);
  const auto managed =
      card32_property(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW);
  for (const unsigned long w : managed)
    if (owned_by(d, w, pid))
      return w;
  if (!managed.empty())
    return None;
  ::Window root_back = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  ::Window found = None;
  if (XQueryTree(d, root, &root_back, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && found == None; ++i) {
      XWindowAttributes attrs;
      if (XGetWindowAttributes(d, children[i], &attrs) && !attrs.override_redirect &&
          attrs.map_state == IsViewable && owned_by(d, children[i], pid))
        found = children[i];
    }
    if (children)
      XFree(children);
  }
  return found;
}

// X reports a bad window (one that went between the query and the use) as an
// error whose default handler ends the process; here it only means there is
// nothing to show.
int ignore_x_error(Display *, XErrorEvent *) { return 0; }

} // namespace

// On X11 (the window GTK makes there carries its process id as _NET_WM_PID).
// Elsewhere (no display to open) the second copy just ends, with nothing to say.
bool show_lock_holder(const fs::path &path) {
  Display *d = XOpenDisplay(nullptr);
  if (!d)
    return true;
  const auto previous = XSetErrorHandler(ignore_x_error);
  // The holder may still be starting: its process id is written just after
  // it takes the lock, and its window comes a moment later.
  pid_t pid = 0;
  ::Window w = None;
  for (int tries = 0; tries < 50 && w == None; ++tries) {
    if (pid == 0)
      pid = holder_pid(path);
    if (pid != 0)
      w = find_window(d, pid);
    if (w == None)
      ::usleep(100 * 1000);
  }
  if (w != None) {
    // Asked as a pager (source 2) would: the user just started the program
    // to see it, as with a click on its task bar entry, so the window
    // manager's focus-stealing guard has no reason to hold it back. The
    // request also restores a minimised window.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    // Mapping an iconic window asks for it to be shown again (ICCCM); without a
    // window manager this alone maps and raises it.
    XMapRaised(d, w);
    XSync(d, False);
  }
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return w != None;
}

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
