// The shop's record in SQLite: opening the database, each commit, the
// store's state and the folding of the log into shop.db. See store.hpp for
// how the record is laid out; the record's writer and the backups live in
// store_record.cpp and store_backups.cpp.

#include "store.hpp"

#include "json_nesting.hpp"
#include "platform.hpp"
#include "store_internal.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

namespace veq {
using namespace store_detail;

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


namespace store_detail {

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
  const auto failure = platform::write_failure_of(sys);
  if (failure == platform::WriteFailure::disk_full)
    return StoreError::disk_full;
  if (failure == platform::WriteFailure::not_permitted || (rc & 0xff) == SQLITE_CANTOPEN)
    return StoreError::read_only;
  return StoreError::io;
}


std::string utf8(const fs::path &p) {
  const auto u8 = p.u8string();
  return std::string(reinterpret_cast<const char *>(u8.data()), u8.size());
}

std::string format_time(std::time_t t, const char *format) {
  const std::tm tm = platform::local_time(t);
  char out[32];
  return std::string(out, std::strftime(out, sizeof out, format, &tm));
}

} // namespace store_detail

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

bool is_long_list(std::string_view name) {
  return std::find(std::begin(long_lists), std::end(long_lists), name) != std::end(long_lists);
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

// An invoice number a sale's text holds; nothing when it holds none usable.
std::optional<std::int64_t> invoice_number(std::string_view sale_text) {
  const auto no = top_level_number(sale_text, "no");
  if (!no || !std::isfinite(*no) || *no < 1 || *no > 9e15)
    return std::nullopt;
  return static_cast<std::int64_t>(*no);
}

// The highest invoice number a record's member holds: `counter` is the next number to
// give, so the one before it has been given; `sales`, sent whole, holds its numbers.
std::int64_t highest_number_in_part(const std::string &name, std::string_view text) {
  std::int64_t high = 0;
  if (name == "counter") {
    const json v = json::parse(text, nullptr, false);
    if (v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() > 1 &&
        v.get<double>() < 9e15)
      high = static_cast<std::int64_t>(v.get<double>()) - 1;
  } else if (name == "sales") {
    const json v = json::parse(text, nullptr, false);
    if (v.is_array())
      for (const auto &s : v)
        if (s.is_object())
          high = std::max(high, invoice_number(s.dump()).value_or(0));
  }
  return high;
}

// Whether the record held is the sample a first start shows, its setup never done: its
// numbers were never given to a customer.
bool holds_sample(sqlite3 *db) {
  Stmt s(db, "SELECT json FROM parts WHERE name='settings' AND is_list=0");
  const int rc = s.step();
  check(db, rc);
  if (rc != SQLITE_ROW)
    return false;
  const json v = json::parse(s.text(0), nullptr, false);
  return v.is_object() && v.contains("setup") && v["setup"] == false && v.contains("demo") &&
         v["demo"] == true;
}

// Raises the highest number ever given to at least `high`.
void keep_highest_number(sqlite3 *db, std::int64_t high) {
  if (high > 0 && holds_sample(db))
    high = 0;
  Stmt s(db, "INSERT INTO meta VALUES('last_no', ?) "
             "ON CONFLICT(key) DO UPDATE SET value=max(value, excluded.value)");
  check(db, s.bind(1, high).step());
}

// A store of an earlier version kept no highest number: it is what the record holds.
void count_numbers_once(sqlite3 *db) {
  {
    Stmt has(db, "SELECT 1 FROM meta WHERE key='last_no'");
    const int rc = has.step();
    check(db, rc);
    if (rc == SQLITE_ROW)
      return;
  }
  std::int64_t high = 0;
  Stmt parts(db, "SELECT name, json FROM parts WHERE is_list=0 AND name IN ('counter','sales')");
  int rc;
  while ((rc = parts.step()) == SQLITE_ROW)
    high = std::max(high, highest_number_in_part(std::string(parts.text(0)), parts.text(1)));
  check(db, rc);
  Stmt sales(db, "SELECT json FROM entries WHERE list='sales'");
  while ((rc = sales.step()) == SQLITE_ROW)
    high = std::max(high, invoice_number(sales.text(0)).value_or(0));
  check(db, rc);
  keep_highest_number(db, high);
}

std::int64_t stored_last_number(sqlite3 *db) {
  Stmt s(db, "SELECT value FROM meta WHERE key='last_no'");
  const int rc = s.step();
  check(db, rc);
  return rc == SQLITE_ROW ? s.integer(0) : 0;
}

// The known reasons a replacement gives for the backup made before it.
std::string_view backup_reason(const json &before) {
  const auto &r = before.get_ref<const std::string &>();
  for (const std::string_view known : {"restore", "erase", "import"})
    if (r == known)
      return known;
  return "replace";
}

} // namespace

bool store_engine_loaded() { return sqlite_load(); }

std::int64_t Store::last_number() {
  std::lock_guard lock(mutex_);
  if (!db_)
    return 0;
  try {
    return stored_last_number(db_);
  } catch (const Refused &) {
    return 0;
  }
}

// ------------------------------------------------------------------ Store

Store::Store(fs::path dir, Clock now) : dir_(std::move(dir)), now_(std::move(now)) {
  if (!now_)
    now_ = [] { return std::time(nullptr); };
  std::lock_guard lock(mutex_);
  open_error_ = open_locked();
  clear_stale_temporaries();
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
  StoreError counting = StoreError::none;
  if (rc == SQLITE_OK) {
    try {
      count_numbers_once(db_);
    } catch (const Refused &r) {
      counting = r.error;
      rc = SQLITE_ERROR;
    }
  }
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    const StoreError e = counting != StoreError::none ? counting : classify(db_, rc);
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
  std::int64_t last_no = 0;
  if (db_) {
    try {
      last_no = stored_last_number(db_);
    } catch (const Refused &) {
    }
  }
  out["last_no"] = last_no;
  out["backup_failed"] = backup_failure_
                             ? json{{"name", backup_failure_->name},
                                    {"error", std::string(error_name(backup_failure_->error))},
                                    {"at", backup_failure_->at}}
                             : json();
  out["file"] = utf8(dir_ / "shop.db");
  out["imported"] = imported;
  const auto names = backup_names(dir_ / "backups");
  out["backup"] = names.empty() ? json() : json(names.back());
  return out.dump();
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
  const auto began = std::chrono::steady_clock::now();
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
      const std::string name =
          "VEQ-auto-" + format_time(now_(), "%Y-%m-%d-%H%M%S") + ".json.gz";
      bool skipped = false;
      const StoreError e = write_backup(db_, name, backup_reason(before), skipped);
      if (!skipped)
        note_backup(name, e);
      if (e != StoreError::none)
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
    {
      // Numbers given once stay given, whatever a later record (an older one restored)
      // says: the page continues after them.
      std::int64_t high = 0;
      if (lists.is_object() && lists.contains("sales")) {
        const auto &sales = lists["sales"];
        for (const auto &pair : member(sales, "set"))
          high = std::max(high, invoice_number(pair[1].get_ref<const std::string &>()).value_or(0));
        for (const auto &t : member(sales, "ins"))
          high = std::max(high, invoice_number(t.get_ref<const std::string &>()).value_or(0));
      }
      if (parts.is_object())
        for (const auto &[name, text] : parts.items())
          high = std::max(high, highest_number_in_part(name, text.get_ref<const std::string &>()));
      keep_highest_number(db_, high);
    }
    if (const auto &origin = member(change, "imported"); origin.is_string()) {
      Stmt mark(db_, "INSERT OR REPLACE INTO meta VALUES(?, 1)");
      check(db_, mark.bind(1, "imported:" + origin.get<std::string>()).step());
    }
    Stmt bump(db_, "UPDATE meta SET value=? WHERE key='rev'");
    check(db_, bump.bind(1, base + 1).step());
    // The commit's own wait for the disk, and its whole time here, told back for the
    // benchmark.
    const auto flush_start = std::chrono::steady_clock::now();
    exec(db_, "COMMIT");
    const std::chrono::duration<double, std::milli> flush =
        std::chrono::steady_clock::now() - flush_start;
    result.revision = base + 1;
    const std::chrono::duration<double, std::milli> whole = std::chrono::steady_clock::now() - began;
    result.answer = json{{"rev", result.revision},
                         {"ids", ids},
                         {"last_no", stored_last_number(db_)},
                         {"flush_ms", std::round(flush.count() * 100) / 100},
                         {"commit_ms", std::round(whole.count() * 100) / 100}}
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


} // namespace veq
