// The platform services on Windows. Every path goes to the system as UTF-16
// (the ...W functions), never through the ANSI code page, which cannot spell
// an Arabic folder name on most shop PCs.

// Before any header of the C library: rand_s is declared only with it.
#define _CRT_RAND_S

#include "platform.hpp"
#include "window.hpp"

#include <winsock2.h>

#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <stdlib.h>
#include <string>

namespace veq::platform {

namespace fs = std::filesystem;

namespace {

// The lock is taken on one byte far past anything written to the file, so
// the holder's process id at its start stays readable: Windows' locks are
// mandatory, a locked byte could not be read by the second copy.
constexpr DWORD kLockOffsetHigh = 0x7fffffff;

bool write_all(HANDLE h, std::string_view text) {
  const char *p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD done = 0;
    if (!::WriteFile(h, p, chunk, &done, nullptr) || done == 0)
      return false;
    p += done;
    left -= done;
  }
  return true;
}

} // namespace

std::wstring widen(std::string_view utf8) {
  if (utf8.empty())
    return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

fs::path exe_path() {
  // The path can be longer than MAX_PATH: grow the buffer until it fits.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0)
      return {};
    if (n < buf.size()) {
      buf.resize(n);
      return fs::path(buf);
    }
    if (buf.size() >= 32768)
      return {};
    buf.resize(buf.size() * 2);
  }
}

bool make_dirs(const fs::path &dir) {
  fs::path level;
  for (const auto &part : dir) {
    level /= part;
    // A drive ("C:") or root ("\") level exists already; only real folders
    // are made.
    if (!level.has_relative_path())
      continue;
    if (!::CreateDirectoryW(level.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
  }
  const DWORD attrs = ::GetFileAttributesW(dir.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool replace_file(const fs::path &path, std::string_view text) {
  fs::path tmp = path;
  tmp += L".tmp";
  const HANDLE h = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  const bool written = write_all(h, text) && ::FlushFileBuffers(h);
  ::CloseHandle(h);
  if (!written || !::MoveFileExW(tmp.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ::DeleteFileW(tmp.c_str());
    return false;
  }
  return true;
}

WriteFailure write_failure_of(int e) {
  if (e == 0)
    return WriteFailure::none;
  if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL)
    return WriteFailure::disk_full;
  if (e == ERROR_ACCESS_DENIED || e == ERROR_WRITE_PROTECT)
    return WriteFailure::not_permitted;
  return WriteFailure::other;
}

DurableFile::DurableFile(const fs::path &path) : path_(path), tmp_(path) {
  tmp_ += L".tmp";
  const HANDLE h = ::CreateFileW(tmp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    fail(static_cast<int>(::GetLastError()));
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
}

DurableFile::~DurableFile() {
  if (handle_ != -1)
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  if (!committed_)
    ::DeleteFileW(tmp_.c_str());
}

void DurableFile::fail(int system_error) {
  if (failure_ == WriteFailure::none)
    failure_ = system_error ? write_failure_of(system_error) : WriteFailure::other;
}

bool DurableFile::write(std::string_view bytes) {
  if (failure_ != WriteFailure::none)
    return false;
  if (!write_all(reinterpret_cast<HANDLE>(handle_), bytes)) {
    fail(static_cast<int>(::GetLastError()));
    return false;
  }
  return true;
}

bool DurableFile::commit() {
  if (failure_ != WriteFailure::none || committed_)
    return false;
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  const bool flushed = ::FlushFileBuffers(h);
  const int flush_error = flushed ? 0 : static_cast<int>(::GetLastError());
  ::CloseHandle(h);
  if (!flushed) {
    fail(flush_error);
    return false;
  }
  if (!::MoveFileExW(tmp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail(static_cast<int>(::GetLastError()));
    return false;
  }
  committed_ = true;
  return true;
}

bool random_bytes(void *out, std::size_t size) {
  auto *p = static_cast<unsigned char *>(out);
  while (size > 0) {
    unsigned int v = 0;
    if (rand_s(&v) != 0)
      return false;
    for (int j = 0; j < 4 && size > 0; ++j, --size)
      *p++ = static_cast<unsigned char>(v >> (8 * j));
  }
  return true;
}

bool hold_port_alone(std::intptr_t socket) {
  const BOOL one = TRUE;
  return ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                      reinterpret_cast<const char *>(&one), sizeof one) == 0;
}

// Left to the system on Windows, as the host always has.
bool keep_socket_from_children(std::intptr_t) { return true; }

void lower_this_thread_priority() {
  // Background mode lowers the thread's disk and memory priority with its processor's.
  ::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
}

std::tm local_time(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

void set_env(const char *name, const fs::path &value) {
  ::SetEnvironmentVariableW(widen(name).c_str(), value.c_str());
}

FileLock::FileLock(const fs::path &path) {
  constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  // A folder that became read-only still holds the file a running copy
  // locked; a lock can be taken through a read-only handle too.
  if (h == INVALID_HANDLE_VALUE)
    h = ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return;
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    handle_ = reinterpret_cast<std::intptr_t>(h);
    state_ = State::held;
    // Who holds it, for a later copy to find this one's window.
    const std::string pid = std::to_string(::GetCurrentProcessId());
    DWORD done = 0;
    ::SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    if (::WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &done, nullptr))
      ::SetEndOfFile(h);
    return;
  }
  state_ = ::GetLastError() == ERROR_LOCK_VIOLATION ? State::taken : State::unavailable;
  ::CloseHandle(h);
}

FileLock::~FileLock() {
  if (handle_ != -1)
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

namespace {

struct WindowSearch {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK find_top_window(HWND hwnd, LPARAM param) {
  auto *search = reinterpret_cast<WindowSearch *>(param);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid != search->pid || !::IsWindowVisible(hwnd) || ::GetWindow(hwnd, GW_OWNER))
    return TRUE;
  search->found = hwnd;
  return FALSE;
}

} // namespace

// The holder's process id, from the start of its lock file; 0 while it has
// not written it yet.
DWORD lock_holder_pid(const fs::path &path) {
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return 0;
  char text[32] = {};
  DWORD got = 0;
  const BOOL read = ::ReadFile(h, text, sizeof text - 1, &got, nullptr);
  ::CloseHandle(h);
  return read && got > 0 ? static_cast<DWORD>(std::strtoul(text, nullptr, 10)) : 0;
}

bool show_lock_holder(const fs::path &path) {
  WindowSearch search{0, nullptr};
  // The holder may still be starting: its process id and its window come a
  // moment later.
  for (int tries = 0; tries < 50 && !search.found; ++tries) {
    if (!search.pid)
      search.pid = lock_holder_pid(path);
    if (search.pid)
      ::EnumWindows(find_top_window, reinterpret_cast<LPARAM>(&search));
    if (!search.found)
      ::Sleep(100);
  }
  if (!search.found)
    return false;
  if (::IsIconic(search.found))
    ::ShowWindow(search.found, SW_RESTORE);
  // This copy was just started by the user, so it may hand the foreground on.
  ::AllowSetForegroundWindow(search.pid);
  ::SetForegroundWindow(search.found);
  return true;
}

} // namespace veq::platform

namespace veq {

// Part of the window layer's surface, kept here because it needs no window:
// only the system's monitors.
std::optional<Rect> work_area_at(const Rect &r) {
  const RECT rect{r.left, r.top, r.right, r.bottom};
  const HMONITOR monitor = ::MonitorFromRect(&rect, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !::GetMonitorInfoW(monitor, &info))
    return std::nullopt;
  return Rect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

} // namespace veq

namespace veq::platform {

namespace {

bool inside(const fs::path &path, const fs::path &folder) {
  if (folder.empty())
    return false;
  const std::wstring p = path.lexically_normal().wstring();
  std::wstring f = folder.lexically_normal().wstring();
  while (!f.empty() && (f.back() == L'\\' || f.back() == L'/'))
    f.pop_back();
  if (p.size() < f.size() || ::CompareStringOrdinal(p.data(), static_cast<int>(f.size()), f.data(),
                                                    static_cast<int>(f.size()), TRUE) != CSTR_EQUAL)
    return false;
  return p.size() == f.size() || p[f.size()] == L'\\' || p[f.size()] == L'/';
}

// The long form of a path: GetTempPathW often answers in 8.3 short names
// (C:\Users\SHOPOW~1\...), the executable's own path in long names.
fs::path long_path(const fs::path &p) {
  std::wstring buf(32768, L'\0');
  const DWORD n = ::GetLongPathNameW(p.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size())
    return p;
  buf.resize(n);
  return fs::path(buf);
}

fs::path env_path(const wchar_t *name) {
  wchar_t value[MAX_PATH + 1] = {};
  const DWORD n = ::GetEnvironmentVariableW(name, value, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? fs::path(value) : fs::path();
}

// The attributes a cloud files provider (OneDrive's Files On-Demand and the
// like) puts on what it manages: pinned or not, fetched on open or on first
// read. Spelt out, as older MinGW headers lack some of them.
constexpr DWORD kCloudAttributes = 0x00040000    // FILE_ATTRIBUTE_RECALL_ON_OPEN
                                   | 0x00080000  // FILE_ATTRIBUTE_PINNED
                                   | 0x00100000  // FILE_ATTRIBUTE_UNPINNED
                                   | 0x00400000; // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS

bool cloud_managed(const fs::path &p) {
  const DWORD attrs = ::GetFileAttributesW(p.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & kCloudAttributes);
}

// Under a OneDrive folder (personal or work, as the client names them in the
// environment), or carrying a sync client's attributes itself.
bool synced_folder(const fs::path &folder) {
  const fs::path here = long_path(folder);
  for (const wchar_t *name : {L"OneDrive", L"OneDriveConsumer", L"OneDriveCommercial"}) {
    const fs::path root = env_path(name);
    if (!root.empty() && inside(here, long_path(root)))
      return true;
  }
  return cloud_managed(folder) || cloud_managed(folder / L"veq-data") ||
         cloud_managed(folder / L"veq-data" / L"shop.db");
}

} // namespace

FolderProblem check_program_folder(const fs::path &folder) {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  if (n > 0 && n <= MAX_PATH && inside(long_path(folder), long_path(fs::path(temp))))
    return FolderProblem::temporary;
  if (synced_folder(folder))
    return FolderProblem::synced;

  // Writable is what counts, whatever the reason it is not (Program Files,
  // a read-only share, a CD): a probe file made and removed again.
  const fs::path probe = folder / (L"veq-write-test-" + std::to_wstring(::GetCurrentProcessId()));
  const HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // An existing data folder may still be usable where a new file beside
    // the program is not (an administrator made veq-data writable alone).
    const fs::path inner = folder / L"veq-data" / probe.filename();
    const HANDLE h2 = ::CreateFileW(inner.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h2 == INVALID_HANDLE_VALUE)
      return FolderProblem::not_writable;
    ::CloseHandle(h2);
    return FolderProblem::none;
  }
  ::CloseHandle(h);
  return FolderProblem::none;
}

void give_back_memory() {
  // Large blocks are the system's own allocations and go back when freed;
  // this returns what the C runtime's heap keeps of the rest.
  ::_heapmin();
}

void show_message(std::string_view title, std::string_view text) {
  // Right-to-left reading order for the Arabic first paragraph.
  ::MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_RTLREADING | MB_RIGHT);
}

} // namespace veq::platform
