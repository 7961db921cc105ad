// The few services of the operating system the host needs outside its window:
// the executable's own path, folders, whole-file replacement, the one-copy
// lock, the environment, and a message to the user. platform_posix.cpp and
// platform_win32.cpp implement them; nothing else in the host includes a
// system header for these.
//
// Paths are std::filesystem::path throughout: UTF-16 on Windows, so a
// program folder whose name holds Arabic letters or spaces works the same as
// any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace veq::platform {

// The running executable's full path; empty when the system cannot say.
std::filesystem::path exe_path();

// Creates dir with any missing parents (0755 on POSIX). False when it is
// not a folder afterwards.
bool make_dirs(const std::filesystem::path &dir);

// Replaces the whole file with text (0644 on POSIX): the text goes to a
// temporary file beside it, is flushed to the disk, and is then renamed over
// the old file, so a crash or a full disk leaves the old file or the new
// one, never a half-written one. False when that failed.
bool replace_file(const std::filesystem::path &path, std::string_view text);

// What a failed write of a file meant, for the user: the disk is full, the
// file or folder may not be written, or anything else.
enum class WriteFailure { none, disk_full, not_permitted, other };
// The same for an error code of the system (errno, or Windows' own codes,
// as SQLite reports the error behind a failed call).
WriteFailure write_failure_of(int system_error);

// A file written in pieces and put in place whole: the bytes go to a
// temporary file beside it (path + ".tmp"), and commit() flushes them to the
// disk, renames the file over path and flushes the folder, so a crash or a
// full disk leaves the old file or the new one, never a half-written one.
// Dropped without a commit, the temporary file is removed.
class DurableFile {
public:
  explicit DurableFile(const std::filesystem::path &path);
  ~DurableFile();
  DurableFile(const DurableFile &) = delete;
  DurableFile &operator=(const DurableFile &) = delete;
  // False once anything has failed; failure() then says what.
  bool write(std::string_view bytes);
  bool commit();
  WriteFailure failure() const { return failure_; }

private:
  void fail(int system_error);
  std::filesystem::path path_, tmp_;
  std::intptr_t handle_ = -1;
  WriteFailure failure_ = WriteFailure::none;
  bool committed_ = false;
  std::uint64_t written_ = 0, sent_ = 0; // bytes written, and sent on to the disk
};

// Fills out with random bytes from the system's generator; false when it
// could not give them.
bool random_bytes(void *out, std::size_t size);

// Makes a socket, before it is bound, the only one that may ever listen on its port
// while it lives: on Windows exclusive use (its SO_REUSEADDR would let another socket
// bind over ours); elsewhere SO_REUSEADDR, which only passes over connections of an
// earlier run still in TIME_WAIT and never lets two sockets listen on one port
// (SO_REUSEPORT, which would, is left off). False when the system refused.
bool hold_port_alone(std::intptr_t socket);

// Keeps a socket from being inherited by processes started after this
// (the browser engine's helpers); false when the system refused.
bool keep_socket_from_children(std::intptr_t socket);

// Lowers the calling thread's share of the processor and the disk, for work that may
// take seconds (a backup) beside work that must not wait for it (a sale's commit).
void lower_this_thread_priority();

// The local calendar time of t.
std::tm local_time(std::time_t t);

// Sets a variable in this process's environment, for the libraries and
// child processes started after it.
void set_env(const char *name, const std::filesystem::path &value);

// An exclusive lock on one file, held for the object's life. The system
// drops it when the process ends in any way, so nothing stale is left.
class FileLock {
public:
  enum class State {
    held,        // this process holds it
    taken,       // another holder has it
    unavailable, // the file could not be opened (e.g. a missing folder)
  };
  explicit FileLock(const std::filesystem::path &path);
  ~FileLock();
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;
  State state() const { return state_; }

private:
  std::intptr_t handle_ = -1;
  State state_ = State::unavailable;
};

// Brings the window of the process holding the lock on path to the front
// (restoring it when minimised); false when no such window turned up within
// 5 seconds. Where the system has no such notion it does nothing and
// answers true.
bool show_lock_holder(const std::filesystem::path &path);

// Why the program must not keep its data in the folder it was started from,
// where it matters: Windows' temporary folder (a zip opened by Explorer is
// run from a copy there that vanishes), folders this user cannot write
// (Program Files) and folders a sync client uploads (OneDrive, which backs up
// Documents and the Desktop by default on many PCs: an open database synced
// without its -wal, duplicated as conflict copies, or made an online-only
// placeholder).
enum class FolderProblem { none, temporary, not_writable, synced };
FolderProblem check_program_folder(const std::filesystem::path &folder);

// Hands memory the process has freed back to the system, where the allocator
// would otherwise keep it for later (after a large request body).
void give_back_memory();

// Tells the user something that ends the program: a message box on Windows,
// standard error elsewhere. Returns once the user has closed it.
void show_message(std::string_view title, std::string_view text_utf8);

#ifdef _WIN32
// UTF-8 text in the UTF-16 the Windows API takes.
std::wstring widen(std::string_view utf8);
#endif

} // namespace veq::platform
