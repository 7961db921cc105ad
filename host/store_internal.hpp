// What the store's three parts share: the database (store.cpp), the record's
// writer (store_record.cpp) and the backups (store_backups.cpp). Nothing
// outside the store includes this.
#pragma once

#include "store.hpp"

#include "sqlite_api.hpp"
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq::store_detail {
namespace fs = std::filesystem;
using json = nlohmann::json;

// One prepared statement, finalised when it goes.
class Stmt {
public:
  Stmt(sqlite3 *db, const char *sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;
  int prepared() const { return rc_; }
  Stmt &bind(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Stmt &bind(int i, std::string_view v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int step() { return rc_ == SQLITE_OK ? sqlite3_step(s_) : rc_; }
  void reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  std::int64_t integer(int col) const { return sqlite3_column_int64(s_, col); }
  std::string_view text(int col) const {
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s_, col));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(s_, col)))
             : std::string_view();
  }
  bool is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

private:
  sqlite3_stmt *s_ = nullptr;
  int rc_ = SQLITE_OK;
};

// What a failed call means for the user: SQLite's code first, then the
// system's error behind it (a full disk may surface as an I/O error).
StoreError classify(sqlite3 *db, int rc);

// SQLite takes file names in UTF-8 on every system; the narrow form of a
// path on Windows is the ANSI code page, which cannot spell an Arabic folder.
std::string utf8(const fs::path &p);

std::string format_time(std::time_t t, const char *format);

inline std::string json_string(std::string_view s) { return json(std::string(s)).dump(); }

// Thrown inside a commit; rolled back and answered by the caller.
struct Refused {
  StoreError error;
};

inline void check(sqlite3 *db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw Refused{classify(db, rc)};
}

inline void exec(sqlite3 *db, const char *sql) {
  check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

inline std::int64_t revision(sqlite3 *db) {
  Stmt s(db, "SELECT value FROM meta WHERE key='rev'");
  const int rc = s.step();
  check(db, rc);
  return rc == SQLITE_ROW ? s.integer(0) : 0;
}

// A read-only connection of its own to the store's file, for a read that may take a while
// (a backup, the page's answer) while commits go on; null when it cannot be opened.
sqlite3 *open_reader(const fs::path &file);

// What a record written for a backup holds, taken from the rows as they were written.
struct RecordSummary {
  BackupSummary holds;
  // The sample record a first start is made from, its setup never done: nothing of the
  // shop's own is in it.
  bool sample = false;
};

// The whole record at once (for_page: as the page's answer, else one JSON text), or
// nothing with the error; summary, when given, is filled from the same read.
std::optional<std::string> whole_record(sqlite3 *db, StoreError &error, bool for_page,
                                        RecordSummary *summary = nullptr);

// The number a JSON object's top-level member `key` holds, read without taking the rest
// of it apart; nothing when it holds no number there (or the text is no object).
std::optional<double> top_level_number(std::string_view object_text, std::string_view key);

// The automatic backups in a folder, oldest first.
std::vector<std::string> backup_names(const fs::path &folder);

} // namespace veq::store_detail
