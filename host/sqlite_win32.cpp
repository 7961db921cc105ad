// Loading the system's SQLite on Windows. See sqlite_api.hpp.

#define VEQ_SQLITE_LOADER
#include "sqlite_api.hpp"

#include <windows.h>

namespace veq {

SqliteApi sqlite_api;

namespace {

bool load_once() {
  // From the system folder only: a winsqlite3.dll put beside the program (a
  // downloads folder, a shared folder, a USB stick) must never become the
  // code that writes the shop's record.
  const HMODULE dll = ::LoadLibraryExW(L"winsqlite3.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!dll)
    return false;
  SqliteApi api;
  bool complete = true;
#define VEQ_SQLITE_BIND(name)                                                                      \
  api.name = reinterpret_cast<decltype(api.name)>(                                                 \
      reinterpret_cast<void (*)()>(::GetProcAddress(dll, #name)));                                 \
  complete = complete && api.name != nullptr;
  VEQ_SQLITE_FUNCTIONS(VEQ_SQLITE_BIND)
#undef VEQ_SQLITE_BIND
  // The store's connections are used from two threads (requests and the
  // daily backup), which needs a thread-safe build.
  if (!complete || api.sqlite3_libversion_number() < sqlite_oldest_version ||
      api.sqlite3_threadsafe() == 0) {
    ::FreeLibrary(dll);
    return false;
  }
  sqlite_api = api;
  return true; // kept loaded for the life of the process
}

} // namespace

bool sqlite_load() {
  static const bool loaded = load_once();
  return loaded;
}

} // namespace veq
