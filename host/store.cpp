// The shop's record in SQLite. See store.hpp for how it is laid out.

#include "store.hpp"

#include "json_nesting.hpp"
#include "sqlite_api.hpp"
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace veq {
namespace fs = std::filesystem;
using json = nlohmann::json;

std::string_view error_name(StoreError error) {
  switch (error) {
  case StoreError::none:
    return "none";
  case StoreError::stale:
    return "stale";
  case StoreError::invalid:
    return "invalid";
  case StoreError::disk_full:
    return "disk_full";
  case StoreError::read_only:
    return "read_only";
  case StoreError::locked:
    return "locked";
  case StoreError::not_a_file:
    return "not_a_file";
  case StoreError::damaged:
    return "damaged";
  case StoreError::io:
    return "io";
  }
  return "io";
}

namespace {

constexpr const char *schema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS parts(name TEXT PRIMARY KEY, pos INTEGER NOT NULL,
                                 is_list INTEGER NOT NULL, json TEXT) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS entries(id INTEGER PRIMARY KEY, list TEXT NOT NULL,
                                   pos INTEGER NOT NULL, json TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS entries_order ON entries(list, pos);
INSERT OR IGNORE INTO meta VALUES('rev', 0);
)sql";

// Room left between neighbouring entries, so that an entry put between two
// others rarely moves the rest.
constexpr std::int64_t pos_step = 1024;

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

bool is_disk_full_errno(int e) {
#ifdef _WIN32
  return e == 112 /* ERROR_DISK_FULL */ || e == 39 /* ERROR_HANDLE_DISK_FULL */;
#else
  return e == ENOSPC || e == EDQUOT;
#endif
}
bool is_not_permitted_errno(int e) {
#ifdef _WIN32
  return e == 5 /* ERROR_ACCESS_DENIED */ || e == 19 /* ERROR_WRITE_PROTECT */;
#else
  return e == EROFS || e == EACCES || e == EPERM;
#endif
}

// What a failed call means for the user: SQLite's code first, then the
// system's error behind it (a full disk may surface as an I/O error).
StoreError classify(sqlite3 *db, int rc) {
  const int sys = db ? sqlite3_system_errno(db) : 0;
  switch (rc & 0xff) {
  case SQLITE_FULL:
    return StoreError::disk_full;
  case SQLITE_READONLY:
  case SQLITE_PERM:
  case SQLITE_AUTH:
    return StoreError::read_only;
  case SQLITE_BUSY:
  case SQLITE_LOCKED:
    return StoreError::locked;
  case SQLITE_CORRUPT:
  case SQLITE_NOTADB:
    return StoreError::damaged;
  default:
    break;
  }
  if (is_disk_full_errno(sys))
    return StoreError::disk_full;
  if (is_not_permitted_errno(sys) || (rc & 0xff) == SQLITE_CANTOPEN)
    return StoreError::read_only;
  return StoreError::io;
}

// SQLite takes file names in UTF-8 on every system; the narrow form of a
// path on Windows is the ANSI code page, which cannot spell an Arabic folder.
std::string utf8(const fs::path &p) {
  const auto u8 = p.u8string();
  return std::string(reinterpret_cast<const char *>(u8.data()), u8.size());
}

std::FILE *open_file(const fs::path &p, const char *mode) {
#ifdef _WIN32
  return ::_wfopen(p.c_str(), fs::path(mode).c_str());
#else
  return std::fopen(p.c_str(), mode);
#endif
}

// What a failed write of the C library means for the user: errno, which
// is the same on both systems.
StoreError from_errno(int e) {
  if (e == ENOSPC
#ifdef EDQUOT
      || e == EDQUOT
#endif
  )
    return StoreError::disk_full;
  if (e == EROFS || e == EACCES || e == EPERM)
    return StoreError::read_only;
  return StoreError::io;
}

std::tm local_time(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

std::string format_time(std::time_t t, const char *format) {
  const std::tm tm = local_time(t);
  char out[32];
  return std::string(out, std::strftime(out, sizeof out, format, &tm));
}

std::string json_string(std::string_view s) { return json(std::string(s)).dump(); }

} // namespace

// JSON text with every character beyond ASCII written as \uXXXX (a pair of them beyond
// U+FFFF), which reads back as the same values. A browser takes an ASCII answer of tens of
// megabytes as a one-byte string, where UTF-8 would be decoded character by character into
// two bytes each: the record of a shop in Arabic is read in little more than half the time,
// though a quarter longer. Bytes that are not UTF-8 (nothing the page wrote) read as U+FFFD.
// A line break is whitespace between tokens (JSON strings cannot hold one unescaped) and
// becomes a space: the page's answer keeps line breaks for its own lines.
void append_ascii_json(std::string &out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  const auto escape = [&](unsigned u) {
    const char e[6] = {'\\', 'u', hex[u >> 12 & 15], hex[u >> 8 & 15], hex[u >> 4 & 15], hex[u & 15]};
    out.append(e, 6);
  };
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const auto *end = p + text.size();
  while (p < end) {
    const auto *run = p;
    while (p < end && *p < 0x80 && *p != '\n')
      ++p;
    out.append(reinterpret_cast<const char *>(run), static_cast<std::size_t>(p - run));
    if (p == end)
      break;
    if (*p == '\n') {
      out += ' ';
      ++p;
      continue;
    }
    const unsigned b = *p;
    const int len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    unsigned cp = len == 4 ? b & 7 : len == 3 ? b & 15 : b & 31;
    bool ok = len != 0 && end - p >= len;
    for (int i = 1; ok && i < len; ++i) {
      ok = (p[i] & 0xC0) == 0x80;
      cp = cp << 6 | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and what lies beyond U+10FFFF are not characters.
    ok = ok && !(len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) &&
         !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
    if (!ok) {
      escape(0xFFFD);
      ++p;
      continue;
    }
    p += len;
    if (cp < 0x10000) {
      escape(cp);
    } else {
      escape(0xD800 + ((cp - 0x10000) >> 10));
      escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
}

namespace {

const std::regex &backup_name_pattern() {
  static const std::regex pattern(R"(VEQ-auto-(\d{4})-(\d{2})-(\d{2})(-\d{6})?\.json)");
  return pattern;
}

// The automatic backups in a folder, oldest first. A day's own file sorts
// before that day's copies kept before a replacement.
std::vector<std::string> backup_names(const fs::path &folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(folder, ec)) {
    auto n = utf8(e.path().filename());
    if (std::regex_match(n, backup_name_pattern()))
      names.push_back(std::move(n));
  }
  auto key = [](const std::string &n) { return n.size() == 24 ? n.substr(0, 19) : n; };
  std::sort(names.begin(), names.end(), [&](auto &a, auto &b) { return key(a) < key(b); });
  return names;
}

bool is_long_list(std::string_view name) {
  return std::find(std::begin(long_lists), std::end(long_lists), name) != std::end(long_lists);
}

// Thrown inside a commit; rolled back and answered by the caller.
struct Refused {
  StoreError error;
};

void check(sqlite3 *db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw Refused{classify(db, rc)};
}

void exec(sqlite3 *db, const char *sql) {
  check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

std::int64_t revision(sqlite3 *db) {
  Stmt s(db, "SELECT value FROM meta WHERE key='rev'");
  const int rc = s.step();
  check(db, rc);
  return rc == SQLITE_ROW ? s.integer(0) : 0;
}

const json &member(const json &object, const char *name) {
  static const json none;
  const auto it = object.find(name);
  return it == object.end() ? none : *it;
}

std::string valid_text(const json &v) {
  // Nested past any record, a text would be stored and then fail the page
  // that reads it back.
  if (!v.is_string() || !json_within_depth(v.get_ref<const std::string &>()) ||
      !json::accept(v.get_ref<const std::string &>()))
    throw Refused{StoreError::invalid};
  return v.get<std::string>();
}

std::int64_t row_id(const json &v) {
  if (!v.is_number_integer())
    throw Refused{StoreError::invalid};
  return v.get<std::int64_t>();
}

// Applies one list's change; appends the new rows' ids to ids.
void apply_list_change(sqlite3 *db, const std::string &list, const json &change, json &ids) {
  if (!change.is_object())
    throw Refused{StoreError::invalid};
  {
    Stmt part(db, "INSERT INTO parts(name,pos,is_list,json) VALUES(?,-1,1,NULL) "
                  "ON CONFLICT(name) DO UPDATE SET is_list=1, json=NULL WHERE is_list=0");
    check(db, part.bind(1, list).step());
    if (sqlite3_changes(db) > 0) // it was written whole until now: no rows of it remain
      check(db, Stmt(db, "DELETE FROM entries WHERE list=?").bind(1, list).step());
  }
  if (const auto &set = member(change, "set"); !set.is_null()) {
    if (!set.is_array())
      throw Refused{StoreError::invalid};
    Stmt s(db, "UPDATE entries SET json=? WHERE id=? AND list=?");
    for (const auto &pair : set) {
      if (!pair.is_array() || pair.size() != 2)
        throw Refused{StoreError::invalid};
      check(db, s.bind(1, valid_text(pair[1])).bind(2, row_id(pair[0])).bind(3, list).step());
      if (sqlite3_changes(db) != 1)
        throw Refused{StoreError::invalid};
      s.reset();
    }
  }
  if (const auto &del = member(change, "del"); !del.is_null()) {
    if (!del.is_array())
      throw Refused{StoreError::invalid};
    Stmt s(db, "DELETE FROM entries WHERE id=? AND list=?");
    for (const auto &id : del) {
      check(db, s.bind(1, row_id(id)).bind(2, list).step());
      if (sqlite3_changes(db) != 1)
        throw Refused{StoreError::invalid};
      s.reset();
    }
  }
  const auto &ins = member(change, "ins");
  if (ins.is_null())
    return;
  if (!ins.is_array())
    throw Refused{StoreError::invalid};
  std::vector<std::string> texts;
  texts.reserve(ins.size());
  for (const auto &t : ins)
    texts.push_back(valid_text(t));
  const auto k = static_cast<std::int64_t>(texts.size());
  if (k == 0)
    return;

  // The positions the new entries take: after the last entry, before the
  // first, or spread over the gap before row `at` (the list is numbered
  // afresh when that gap is too narrow).
  std::vector<std::int64_t> positions(texts.size());
  const auto &at = member(change, "at");
  if (at.is_null()) {
    Stmt last(db, "SELECT max(pos) FROM entries WHERE list=?");
    check(db, last.bind(1, list).step());
    const std::int64_t base = last.is_null(0) ? 0 : last.integer(0);
    for (std::int64_t i = 0; i < k; ++i)
      positions[i] = base + pos_step * (i + 1);
  } else {
    const std::int64_t before = row_id(at);
    auto neighbours = [&](std::int64_t &next, std::optional<std::int64_t> &prev) {
      Stmt here(db, "SELECT pos FROM entries WHERE id=? AND list=?");
      const int rc = here.bind(1, before).bind(2, list).step();
      check(db, rc);
      if (rc != SQLITE_ROW)
        throw Refused{StoreError::invalid};
      next = here.integer(0);
      Stmt p(db, "SELECT max(pos) FROM entries WHERE list=? AND pos<?");
      check(db, p.bind(1, list).bind(2, next).step());
      prev = p.is_null(0) ? std::nullopt : std::optional(p.integer(0));
    };
    std::int64_t next = 0;
    std::optional<std::int64_t> prev;
    neighbours(next, prev);
    if (prev && next - *prev <= k) {
      // Renumber: every entry gets its own step, with k free steps before `at`.
      std::vector<std::int64_t> order;
      {
        Stmt all(db, "SELECT id FROM entries WHERE list=? ORDER BY pos, id");
        all.bind(1, list);
        int rc;
        while ((rc = all.step()) == SQLITE_ROW)
          order.push_back(all.integer(0));
        check(db, rc);
      }
      Stmt move(db, "UPDATE entries SET pos=? WHERE id=?");
      std::int64_t n = 0;
      for (const auto id : order) {
        if (id == before)
          n += k;
        check(db, move.bind(1, ++n * pos_step).bind(2, id).step());
        move.reset();
      }
      neighbours(next, prev);
    }
    for (std::int64_t i = 0; i < k; ++i)
      positions[i] = prev ? *prev + (next - *prev) * (i + 1) / (k + 1) : next - pos_step * (k - i);
  }
  Stmt add(db, "INSERT INTO entries(list,pos,json) VALUES(?,?,?)");
  for (size_t i = 0; i < texts.size(); ++i) {
    check(db, add.bind(1, list).bind(2, positions[i]).bind(3, texts[i]).step());
    ids.push_back(sqlite3_last_insert_rowid(db));
    add.reset();
  }
}

#ifndef _WIN32
// A rename is on the disk once its folder is.
void flush_folder(const fs::path &folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}
#endif

// The one call that pushes a file's bytes past the system's cache.
bool flush_to_disk(std::FILE *f) {
  if (std::fflush(f) != 0)
    return false;
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return ::fsync(fileno(f)) == 0;
#endif
}

} // namespace

bool write_file_durably(const fs::path &path, std::string_view bytes) {
  fs::path temp = path;
  temp += ".tmp";
  std::FILE *f = open_file(temp, "wb");
  if (!f)
    return false;
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && flush_to_disk(f);
  const bool closed = std::fclose(f) == 0;
  std::error_code ec;
  if (!written || !closed) {
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
#ifndef _WIN32
  flush_folder(path.parent_path());
#endif
  return true;
}

std::string indent_json(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 4);
  int depth = 0;
  auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<size_t>(level) * 2, ' ');
  };
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '"') {
      const size_t start = i++;
      while (i < in.size() && in[i] != '"')
        i += in[i] == '\\' ? 2 : 1;
      out.append(in.substr(start, i - start + 1));
    } else if (c == '{' || c == '[') {
      size_t j = i + 1;
      while (j < in.size() && std::isspace(static_cast<unsigned char>(in[j])))
        ++j;
      if (j < in.size() && (in[j] == '}' || in[j] == ']')) { // empty: stays as {} or []
        out += c;
        out += in[j];
        i = j;
      } else {
        out += c;
        newline(++depth);
      }
    } else if (c == '}' || c == ']') {
      newline(--depth);
      out += c;
    } else if (c == ',') {
      out += ',';
      newline(depth);
    } else if (c == ':') {
      out += ": ";
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> backups_to_drop(std::vector<std::string> names) {
  // Oldest first, as backup_names gives them.
  std::set<std::string> days, months;
  std::set<std::string> keep;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const std::string day = it->substr(9, 10); // after "VEQ-auto-"
    if (days.size() < 14 || days.count(day)) {
      days.insert(day);
      keep.insert(*it);
    }
  }
  for (const auto &name : names) { // oldest first: the first of each month
    const std::string month = name.substr(9, 7);
    if (!months.count(month)) {
      months.insert(month);
    }
  }
  // The 12 most recent months, each with its first file.
  std::vector<std::string> recent(months.rbegin(), months.rend());
  recent.resize(std::min<size_t>(recent.size(), 12));
  for (const auto &month : recent)
    for (const auto &name : names)
      if (name.compare(9, 7, month) == 0) {
        keep.insert(name);
        break;
      }
  std::vector<std::string> drop;
  for (const auto &name : names)
    if (!keep.count(name))
      drop.push_back(name);
  return drop;
}

bool store_engine_loaded() { return sqlite_load(); }

// ------------------------------------------------------------------ Store

Store::Store(fs::path dir, Clock now) : dir_(std::move(dir)), now_(std::move(now)) {
  if (!now_)
    now_ = [] { return std::time(nullptr); };
  std::lock_guard lock(mutex_);
  open_error_ = open_locked();
}

Store::~Store() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  checkpoint_wake_.notify_all();
  if (checkpoint_thread_.joinable())
    checkpoint_thread_.join();
  settle();
  std::lock_guard lock(mutex_);
  close_locked();
}

void Store::close_locked() {
  if (db_)
    sqlite3_close_v2(db_);
  db_ = nullptr;
}

StoreError Store::open_locked() {
  std::error_code ec;
  const fs::path file = dir_ / "shop.db";
  const bool existed = fs::exists(file, ec);
  // Shorter than SQLite's own header: nothing SQLite could open, and SQLite
  // would delete the -wal beside such a file, which may hold the record.
  // A folder (or anything else) in the file's place is nothing to set aside
  // or open: the owner is told, and it is left as it is.
  if (existed && !fs::is_regular_file(file, ec))
    return StoreError::not_a_file;
  if (existed && fs::file_size(file, ec) < 100 && !ec)
    return set_aside_and_open();
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (existed ? 0 : SQLITE_OPEN_CREATE);
  int rc = sqlite3_open_v2(utf8(file).c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const StoreError e = classify(db_, rc);
    close_locked();
    return e;
  }
  sqlite3_extended_result_codes(db_, 1);
  // A lock held by someone else is waited for a little before it counts.
  sqlite3_busy_timeout(db_, 2000);

  // Until the file is known sound, closing must not fold its -wal into it.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  bool damaged = false;
  if (existed) {
    Stmt q(db_, "PRAGMA quick_check");
    rc = q.step();
    if (rc == SQLITE_ROW && q.text(0) != "ok")
      damaged = true;
    else if (rc != SQLITE_ROW) {
      const StoreError e = classify(db_, rc);
      if (e != StoreError::damaged) {
        close_locked();
        return e;
      }
      damaged = true;
    }
    if (!damaged) {
      Stmt t(db_, "SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                  "name IN ('meta','parts','entries')");
      rc = t.step();
      if (rc != SQLITE_ROW) {
        const StoreError e = classify(db_, rc);
        close_locked();
        return e;
      }
      damaged = t.integer(0) != 3;
    }
  }
  if (damaged) {
    close_locked();
    return set_aside_and_open();
  }

  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  char *message = nullptr;
  rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; BEGIN IMMEDIATE;",
                    nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db_, schema, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    const StoreError e = classify(db_, rc);
    // A store that can still be read is kept open: the record is shown, and
    // every commit is refused with this error.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    Stmt t(db_, "SELECT count(*) FROM parts");
    if (existed && t.step() == SQLITE_ROW)
      return e;
    close_locked();
    return e;
  }
  return StoreError::none;
}

// A file SQLite calls damaged, or one that holds none of our tables, is set
// aside whole (with its -wal and -shm) and never written over: what it holds
// may still be recovered from it. Only then does a new store begin.
StoreError Store::set_aside_and_open() {
  std::error_code ec;
  const fs::path file = dir_ / "shop.db";
  const std::time_t now = now_();
  std::string name = "shop.db.damaged-" + format_time(now, "%Y%m%d-%H%M%S");
  for (int n = 2; fs::exists(dir_ / name, ec); ++n)
    name = "shop.db.damaged-" + format_time(now, "%Y%m%d-%H%M%S") + "-" + std::to_string(n);
  fs::rename(file, dir_ / name, ec);
  if (ec)
    return StoreError::damaged; // left where it is, and nothing is written over it
  for (const char *side : {"-wal", "-shm"}) {
    fs::path from = file, to = dir_ / name;
    from += side;
    to += side;
    if (fs::exists(from, ec))
      fs::rename(from, to, ec);
  }
  set_aside_ = name;
  return open_locked();
}

namespace {

// The record, written out from one read transaction on db, so one revision: for the page
// as the lines of its answer (see Store::read), in ASCII (see append_ascii_json); for a
// backup as one JSON text. It is written a piece at a time (fill), so that an answer can
// go out while the rest is read.
class RecordWriter {
public:
  RecordWriter(sqlite3 *db, bool for_page)
      : db_(db), for_page_(for_page), parts_(db, "SELECT name, is_list, json FROM parts ORDER BY pos"),
        entries_(db, "SELECT id, json FROM entries WHERE list=? ORDER BY pos, id") {
    exec(db, "BEGIN");
    open_ = true;
    revision_ = revision(db);
  }
  ~RecordWriter() {
    if (open_)
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  RecordWriter(const RecordWriter &) = delete;
  RecordWriter &operator=(const RecordWriter &) = delete;

  // Writes on until out has grown by `bytes` or the record is all written; false once it
  // is. Throws Refused when the database cannot be read.
  bool fill(std::string &out, std::size_t bytes) {
    const std::size_t goal = out.size() + bytes;
    while (!done_ && out.size() < goal) {
      if (!list_.empty()) {
        const int rc = entries_.step();
        if (rc == SQLITE_ROW)
          entry(out);
        else
          end_list(out, rc);
        continue;
      }
      const int rc = parts_.step();
      if (rc == SQLITE_ROW)
        part(out);
      else
        end(out, rc);
    }
    return !done_;
  }

private:
  void put(std::string &out, std::string_view text) {
    if (for_page_)
      append_ascii_json(out, text);
    else
      out += text;
  }
  void head(std::string &out, const std::string &name, bool list) {
    if (for_page_) {
      out += list ? "{\"add\":" : "{\"set\":";
      put(out, json_string(name));
      out += list ? ",\"some\":[" : ",\"to\":";
    } else {
      out += any_ ? "," : "{";
      put(out, json_string(name));
      out += list ? ":[" : ":";
    }
    any_ = true;
  }

  void part(std::string &out) {
    const std::string name(parts_.text(0));
    head(out, name, parts_.integer(1));
    if (!parts_.integer(1)) {
      put(out, parts_.text(2));
      if (for_page_)
        out += "}\n";
      return;
    }
    rows_ += rows_.size() > 1 ? "," : "";
    rows_ += json_string(name) + ":[";
    list_ = name;
    first_ = true;
    run_ = 0;
    entries_.bind(1, list_);
  }

  void entry(std::string &out) {
    const std::size_t at = out.size();
    if (!first_)
      rows_ += ',';
    if (for_page_ && run_ >= kRecordRunBytes) {
      out += "]}\n";
      head(out, list_, true);
      run_ = 0;
    } else if (!first_) {
      out += ',';
    }
    first_ = false;
    rows_ += std::to_string(entries_.integer(0));
    put(out, entries_.text(1));
    run_ += out.size() - at;
  }

  void end_list(std::string &out, int rc) {
    check(db_, rc);
    entries_.reset();
    rows_ += ']';
    out += for_page_ ? "]}\n" : "]";
    list_.clear();
  }

  void end(std::string &out, int rc) {
    check(db_, rc);
    exec(db_, "COMMIT");
    open_ = false;
    rows_ += '}';
    if (for_page_)
      out.append("{\"rev\":").append(std::to_string(revision_)).append(",\"rows\":").append(rows_).append("}\n");
    else
      out += any_ ? "}" : "null";
    done_ = true;
  }

  sqlite3 *db_;
  const bool for_page_;
  Stmt parts_, entries_;
  bool open_ = false;
  std::int64_t revision_ = 0;
  std::string rows_ = "{"; // {"sales":[ids…],…}
  std::string list_;       // the long list whose entries are being written
  bool first_ = false;     // no entry of it written yet
  std::size_t run_ = 0;    // bytes of its run so far, for the page
  bool any_ = false;       // a member written
  bool done_ = false;
};

// A read-only connection of its own to the store's file, for a read that may take a while
// (a backup, the page's answer) while commits go on; null when it cannot be opened.
sqlite3 *open_reader(const fs::path &file) {
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(utf8(file).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 2000);
  return db;
}

// The whole record at once, or nothing with the error.
std::optional<std::string> whole_record(sqlite3 *db, StoreError &error, bool for_page) {
  error = StoreError::none;
  try {
    std::string out;
    // Tens of megabytes in a shop of some years: written once, into room for about the
    // database's own size, never copied whole again.
    {
      Stmt size(db, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size");
      if (size.step() == SQLITE_ROW) {
        auto bytes = static_cast<std::size_t>(size.integer(0));
        out.reserve(for_page ? bytes + bytes / 4 : bytes); // a quarter more for escapes
      }
    }
    RecordWriter writer(db, for_page);
    while (writer.fill(out, std::size_t{1} << 30)) {
    }
    return out;
  } catch (const Refused &r) {
    error = r.error;
    return std::nullopt;
  }
}

} // namespace

std::optional<std::string> Store::read(StoreError &error) {
  std::lock_guard lock(mutex_);
  if (!db_)
    open_error_ = open_locked();
  if (!db_) {
    error = open_error_;
    return std::nullopt;
  }
  return whole_record(db_, error, true);
}

std::function<bool(std::string &)> Store::read_in_pieces(StoreError &error) {
  {
    std::lock_guard lock(mutex_);
    if (!db_)
      open_error_ = open_locked();
    if (!db_) {
      error = open_error_;
      return {};
    }
  }
  // One snapshot, however long the answer takes to go out.
  struct Reading {
    sqlite3 *db = nullptr;
    std::optional<RecordWriter> writer;
    ~Reading() {
      writer.reset();
      sqlite3_close_v2(db);
    }
  };
  auto reading = std::make_shared<Reading>();
  try {
    reading->db = open_reader(dir_ / "shop.db");
    if (!reading->db)
      throw Refused{StoreError::io};
    reading->writer.emplace(reading->db, true);
  } catch (const Refused &) {
    // Where a second connection cannot read (a folder that may not be written, with no
    // index file beside the database yet), the store's own gives the answer whole.
    auto whole = read(error);
    if (!whole)
      return {};
    return [text = std::make_shared<std::string>(std::move(*whole))](std::string &out) {
      out += *text;
      text->clear();
      return false;
    };
  }
  error = StoreError::none;
  return [reading](std::string &out) {
    try {
      return reading->writer->fill(out, kRecordPieceBytes);
    } catch (const Refused &r) {
      throw std::runtime_error("the record could not be read: " + std::string(error_name(r.error)));
    }
  };
}

std::string Store::state() {
  std::lock_guard lock(mutex_);
  if (!db_)
    open_error_ = open_locked();
  json out = json::object();
  std::int64_t rev = 0;
  json imported = json::array();
  if (db_) {
    try {
      rev = revision(db_);
      Stmt s(db_, "SELECT substr(key, 10) FROM meta WHERE key LIKE 'imported:%' ORDER BY key");
      while (s.step() == SQLITE_ROW)
        imported.push_back(std::string(s.text(0)));
    } catch (const Refused &) {
    }
  }
  out["rev"] = rev;
  out["error"] = std::string(error_name(open_error_));
  std::string set_aside = set_aside_;
  if (set_aside.empty() && db_ && rev == 0) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir_, ec)) {
      const auto n = utf8(e.path().filename());
      if (n.rfind("shop.db.damaged-", 0) == 0 && n.find("-wal") == std::string::npos &&
          n.find("-shm") == std::string::npos && n > set_aside)
        set_aside = n;
    }
  }
  out["set_aside"] = set_aside.empty() ? json() : json(set_aside);
  out["file"] = utf8(dir_ / "shop.db");
  out["imported"] = imported;
  const auto names = backup_names(dir_ / "backups");
  out["backup"] = names.empty() ? json() : json(names.back());
  return out.dump();
}

StoreError Store::write_backup(sqlite3 *db, const std::string &name) {
  StoreError error;
  const auto record = whole_record(db, error, false);
  if (!record)
    return error;
  if (*record == "null")
    return StoreError::none; // nothing to keep yet
  std::error_code ec;
  const fs::path folder = dir_ / "backups";
  fs::create_directories(folder, ec);
  if (!write_file_durably(folder / name, indent_json(*record)))
    return from_errno(errno);
  for (const auto &n : backups_to_drop(backup_names(folder)))
    fs::remove(folder / n, ec);
  return StoreError::none;
}

void Store::backup_after_commit() {
  const std::string day = format_time(now_(), "%Y-%m-%d");
  if (day == backed_up_day_)
    return;
  const std::string name = "VEQ-auto-" + day + ".json";
  std::error_code ec;
  if (fs::exists(dir_ / "backups" / name, ec)) {
    backed_up_day_ = day;
    return;
  }
  if (backup_running_)
    return; // one is still being written; the next commit tries again
  if (backup_thread_.joinable())
    backup_thread_.join(); // finished already
  backed_up_day_ = day;
  backup_running_ = true;
  // Off the commit path: a connection of its own reads one snapshot while
  // the next commits go on.
  backup_thread_ = std::thread([this, name, day] {
    sqlite3 *reader = open_reader(dir_ / "shop.db");
    const bool ok = reader && write_backup(reader, name) == StoreError::none;
    sqlite3_close_v2(reader);
    std::lock_guard lock(mutex_);
    if (!ok)
      backed_up_day_.clear(); // the next commit tries again
    backup_running_ = false;
  });
}

void Store::settle() {
  std::thread t;
  bool unfolded = false;
  {
    std::lock_guard lock(mutex_);
    t.swap(backup_thread_);
    unfolded = unfolded_since_.has_value();
  }
  if (t.joinable())
    t.join();
  if (unfolded && checkpoint(true)) {
    std::lock_guard lock(mutex_);
    if (last_commit_ && *last_commit_ <= std::chrono::steady_clock::now())
      unfolded_since_.reset();
  }
}

// With mutex_ held, after a commit that went through.
void Store::checkpoint_after_commit() {
  const auto now = std::chrono::steady_clock::now();
  last_commit_ = now;
  if (!unfolded_since_)
    unfolded_since_ = now;
  if (!checkpoint_thread_.joinable())
    checkpoint_thread_ = std::thread([this] { checkpoints(); });
  checkpoint_wake_.notify_all();
}

// The checkpoint thread: once the commits have paused for kCheckpointIdle
// (or kCheckpointLatest after the first one not yet folded in), what the
// log holds is copied into shop.db. Readers of an older snapshot (a record
// being sent) may keep part of it in the log; it is tried again shortly.
void Store::checkpoints() {
  using clock = std::chrono::steady_clock;
  std::unique_lock lock(mutex_);
  for (;;) {
    checkpoint_wake_.wait(lock, [&] { return stopping_ || unfolded_since_; });
    if (stopping_)
      return;
    // A commit that comes meanwhile wakes the wait and moves the time on.
    const auto due = std::min(*last_commit_ + kCheckpointIdle, *unfolded_since_ + kCheckpointLatest);
    if (clock::now() < due) {
      checkpoint_wake_.wait_until(lock, due);
      continue;
    }
    const auto began = clock::now();
    lock.unlock();
    const bool whole = checkpoint(false);
    lock.lock();
    if (!whole)
      unfolded_since_ = last_commit_ = clock::now(); // tried again after a pause
    else if (*last_commit_ < began)
      unfolded_since_.reset();
  }
}

// Copies the commits in the log into shop.db and flushes it, on a connection
// of its own, so that commits go on meanwhile: true when every commit is in
// shop.db now. At exit (truncate) it waits a little for readers and writers.
bool Store::checkpoint(bool truncate) {
  {
    std::lock_guard lock(mutex_);
    if (!db_ || open_error_ != StoreError::none)
      return false; // nothing of this run's to fold in
  }
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(utf8(dir_ / "shop.db").c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return false;
  }
  // Either way the log is emptied to no bytes once it is all in shop.db, so the next
  // commit asks the disk for room again and a full disk refuses it as it always did.
  // While idle nobody is waited for: a reader or writer there means another try later.
  sqlite3_busy_timeout(db, truncate ? 2000 : 0);
  bool whole = false;
  if (sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) == SQLITE_OK) {
    Stmt s(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    // busy, frames in the log, frames of it copied into shop.db
    whole = s.step() == SQLITE_ROW && s.integer(0) == 0 && s.integer(1) == s.integer(2);
  }
  sqlite3_close_v2(db);
  return whole;
}

CommitResult Store::commit(std::string_view body) {
  CommitResult result;
  // Counted before it is parsed: parsing costs memory with every level.
  if (!json_within_depth(body)) {
    result.error = StoreError::invalid;
    return result;
  }
  const json change = json::parse(body, nullptr, false);
  if (!change.is_object() || !member(change, "base").is_number_integer() ||
      !member(change, "keys").is_array()) {
    result.error = StoreError::invalid;
    return result;
  }
  std::lock_guard lock(mutex_);
  if (!db_ || open_error_ != StoreError::none) { // not open, or open for reading only
    close_locked();
    open_error_ = open_locked();
  }
  if (!db_ || open_error_ != StoreError::none) {
    result.error = open_error_;
    return result;
  }
  try {
    if (revision(db_) != change["base"].get<std::int64_t>())
      throw Refused{StoreError::stale};
    // Before the record is replaced, what it held is kept; the change waits
    // for that copy and is refused without it.
    if (const auto &before = member(change, "before"); before.is_string()) {
      const std::string name = "VEQ-auto-" + format_time(now_(), "%Y-%m-%d-%H%M%S") + ".json";
      if (const StoreError e = write_backup(db_, name); e != StoreError::none)
        throw Refused{e};
    }
    exec(db_, "BEGIN IMMEDIATE");
    const std::int64_t base = revision(db_);
    if (base != change["base"].get<std::int64_t>())
      throw Refused{StoreError::stale};

    json ids = json::object();
    const auto &lists = member(change, "lists");
    if (!lists.is_null() && !lists.is_object())
      throw Refused{StoreError::invalid};
    if (lists.is_object())
      for (const auto &[name, list_change] : lists.items()) {
        if (!is_long_list(name))
          throw Refused{StoreError::invalid};
        json list_ids = json::array();
        apply_list_change(db_, name, list_change, list_ids);
        ids[name] = std::move(list_ids);
      }
    const auto &parts = member(change, "parts");
    if (!parts.is_null() && !parts.is_object())
      throw Refused{StoreError::invalid};
    if (parts.is_object()) {
      Stmt drop(db_, "DELETE FROM entries WHERE list=?");
      Stmt put(db_, "INSERT INTO parts(name,pos,is_list,json) VALUES(?,-1,0,?) "
                    "ON CONFLICT(name) DO UPDATE SET is_list=0, json=excluded.json");
      for (const auto &[name, text] : parts.items()) {
        if (lists.is_object() && lists.contains(name))
          throw Refused{StoreError::invalid};
        check(db_, drop.bind(1, name).step());
        drop.reset();
        check(db_, put.bind(1, name).bind(2, valid_text(text)).step());
        put.reset();
      }
    }
    // The members in the record's order; one that is gone goes with its rows.
    const auto &keys = change["keys"];
    std::set<std::string> seen;
    {
      Stmt order(db_, "UPDATE parts SET pos=? WHERE name=? AND pos<>?");
      std::int64_t pos = 0;
      for (const auto &k : keys) {
        if (!k.is_string() || !seen.insert(k.get<std::string>()).second)
          throw Refused{StoreError::invalid};
        check(db_, order.bind(1, pos).bind(2, k.get<std::string>()).bind(3, pos).step());
        order.reset();
        ++pos;
      }
    }
    {
      std::vector<std::string> gone;
      Stmt all(db_, "SELECT name FROM parts");
      while (all.step() == SQLITE_ROW)
        if (!seen.count(std::string(all.text(0))))
          gone.emplace_back(all.text(0));
      Stmt del_part(db_, "DELETE FROM parts WHERE name=?");
      Stmt del_rows(db_, "DELETE FROM entries WHERE list=?");
      for (const auto &name : gone) {
        check(db_, del_part.bind(1, name).step());
        del_part.reset();
        check(db_, del_rows.bind(1, name).step());
        del_rows.reset();
      }
      Stmt count(db_, "SELECT count(*) FROM parts");
      check(db_, count.step());
      if (static_cast<size_t>(count.integer(0)) != seen.size())
        throw Refused{StoreError::invalid}; // a member named that the store never got
    }
    if (const auto &origin = member(change, "imported"); origin.is_string()) {
      Stmt mark(db_, "INSERT OR REPLACE INTO meta VALUES(?, 1)");
      check(db_, mark.bind(1, "imported:" + origin.get<std::string>()).step());
    }
    Stmt bump(db_, "UPDATE meta SET value=? WHERE key='rev'");
    check(db_, bump.bind(1, base + 1).step());
    // The commit's own wait for the disk, told back for the benchmark.
    const auto flush_start = std::chrono::steady_clock::now();
    exec(db_, "COMMIT");
    const std::chrono::duration<double, std::milli> flush =
        std::chrono::steady_clock::now() - flush_start;
    result.revision = base + 1;
    result.answer =
        json{{"rev", result.revision}, {"ids", ids}, {"flush_ms", std::round(flush.count() * 100) / 100}}
            .dump();
  } catch (const Refused &r) {
    if (!sqlite3_get_autocommit(db_))
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    result.error = r.error;
    return result;
  }
  backup_after_commit();
  checkpoint_after_commit();
  return result;
}

std::vector<BackupFile> Store::backups() {
  std::vector<BackupFile> out;
  std::error_code ec;
  const auto names = backup_names(dir_ / "backups");
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    out.push_back({*it, fs::file_size(dir_ / "backups" / *it, ec)});
  return out;
}

std::optional<std::string> Store::backup(std::string_view name) {
  const std::string n(name);
  if (!std::regex_match(n, backup_name_pattern()))
    return std::nullopt;
  std::FILE *f = open_file(dir_ / "backups" / n, "rb");
  if (!f)
    return std::nullopt;
  std::string out;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, got);
  std::fclose(f);
  return out;
}

} // namespace veq
