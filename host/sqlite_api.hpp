// The SQLite C API as the store calls it. On Linux that is the system's
// libsqlite3, linked as usual. On Windows it is the system's own
// winsqlite3.dll (every Windows 10 and 11 has it), loaded at run time: the
// program ships no SQLite of its own, and links none, so the functions are
// reached through a table filled when the DLL is loaded. The names below map
// the plain sqlite3_* calls onto that table, so the store's code reads the
// same on both systems.
//
// sqlite3.h gives the types and constants only; which functions the table
// holds is the list below: a function the store starts to use goes there.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
// winsqlite3.dll's 32-bit exports (and the callbacks it calls) are
// __stdcall; on x64 there is one convention.
#define SQLITE_APICALL __stdcall
#define SQLITE_CALLBACK __stdcall
#endif
#include <sqlite3.h>

#define VEQ_SQLITE_FUNCTIONS(X)                                                                    \
  X(sqlite3_bind_int64)                                                                            \
  X(sqlite3_bind_text)                                                                             \
  X(sqlite3_busy_timeout)                                                                          \
  X(sqlite3_changes)                                                                               \
  X(sqlite3_clear_bindings)                                                                        \
  X(sqlite3_close_v2)                                                                              \
  X(sqlite3_column_bytes)                                                                          \
  X(sqlite3_column_int64)                                                                          \
  X(sqlite3_column_text)                                                                           \
  X(sqlite3_column_type)                                                                           \
  X(sqlite3_db_config)                                                                             \
  X(sqlite3_exec)                                                                                  \
  X(sqlite3_extended_result_codes)                                                                 \
  X(sqlite3_finalize)                                                                              \
  X(sqlite3_free)                                                                                  \
  X(sqlite3_get_autocommit)                                                                        \
  X(sqlite3_last_insert_rowid)                                                                     \
  X(sqlite3_libversion_number)                                                                     \
  X(sqlite3_open_v2)                                                                               \
  X(sqlite3_prepare_v2)                                                                            \
  X(sqlite3_reset)                                                                                 \
  X(sqlite3_step)                                                                                  \
  X(sqlite3_system_errno)                                                                          \
  X(sqlite3_threadsafe)

namespace veq {

// The oldest SQLite the store's statements run on: upserts (INSERT … ON
// CONFLICT DO UPDATE) came with 3.24.0.
inline constexpr int sqlite_oldest_version = 3024000;

#ifdef _WIN32
struct SqliteApi {
#define VEQ_SQLITE_MEMBER(name) decltype(&::name) name = nullptr;
  VEQ_SQLITE_FUNCTIONS(VEQ_SQLITE_MEMBER)
#undef VEQ_SQLITE_MEMBER
};
// Filled by sqlite_load(); empty until it has answered true.
extern SqliteApi sqlite_api;

// Loads winsqlite3.dll from the system folder, once; true when it is there,
// has every function above, is thread-safe and new enough.
bool sqlite_load();
#else
inline bool sqlite_load() { return true; }
#endif

} // namespace veq

#if defined(_WIN32) && !defined(VEQ_SQLITE_LOADER)
// Each function of the list, through the table. One left out here is a link
// error (no SQLite is linked on Windows), never a silent wrong call.
#define sqlite3_bind_int64 (::veq::sqlite_api.sqlite3_bind_int64)
#define sqlite3_bind_text (::veq::sqlite_api.sqlite3_bind_text)
#define sqlite3_busy_timeout (::veq::sqlite_api.sqlite3_busy_timeout)
#define sqlite3_changes (::veq::sqlite_api.sqlite3_changes)
#define sqlite3_clear_bindings (::veq::sqlite_api.sqlite3_clear_bindings)
#define sqlite3_close_v2 (::veq::sqlite_api.sqlite3_close_v2)
#define sqlite3_column_bytes (::veq::sqlite_api.sqlite3_column_bytes)
#define sqlite3_column_int64 (::veq::sqlite_api.sqlite3_column_int64)
#define sqlite3_column_text (::veq::sqlite_api.sqlite3_column_text)
#define sqlite3_column_type (::veq::sqlite_api.sqlite3_column_type)
#define sqlite3_db_config (::veq::sqlite_api.sqlite3_db_config)
#define sqlite3_exec (::veq::sqlite_api.sqlite3_exec)
#define sqlite3_extended_result_codes (::veq::sqlite_api.sqlite3_extended_result_codes)
#define sqlite3_finalize (::veq::sqlite_api.sqlite3_finalize)
#define sqlite3_free (::veq::sqlite_api.sqlite3_free)
#define sqlite3_get_autocommit (::veq::sqlite_api.sqlite3_get_autocommit)
#define sqlite3_last_insert_rowid (::veq::sqlite_api.sqlite3_last_insert_rowid)
#define sqlite3_libversion_number (::veq::sqlite_api.sqlite3_libversion_number)
#define sqlite3_open_v2 (::veq::sqlite_api.sqlite3_open_v2)
#define sqlite3_prepare_v2 (::veq::sqlite_api.sqlite3_prepare_v2)
#define sqlite3_reset (::veq::sqlite_api.sqlite3_reset)
#define sqlite3_step (::veq::sqlite_api.sqlite3_step)
#define sqlite3_system_errno (::veq::sqlite_api.sqlite3_system_errno)
#define sqlite3_threadsafe (::veq::sqlite_api.sqlite3_threadsafe)
#endif
