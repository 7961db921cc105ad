// The shop's record in SQLite (veq-data/shop.db): each commit writes only what
// changed, reading gives back exactly what was committed, and automatic
// backups are kept beside it. Only the plain sqlite3_* C API is used, so the
// same source runs over the system's SQLite on Windows.
//
// How the record is kept: every top-level member of the record is a row of
// `parts`, in the record's own member order. A long list (sales, supplies,
// payments, expenses, returns) is a part whose entries are rows of `entries`,
// one per entry, ordered by `pos` and keyed by a row id the store assigns
// (the page's ids are not unique). Every stored text is the JSON text the
// page sent, byte for byte: re-encoding here would change how numbers are
// written, and the page must read back what it committed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;

namespace veq {

// Why the store refused. Each reaches the page by its name (error_name).
enum class StoreError {
  none,
  stale,     // the commit builds on a revision that is no longer the latest
  invalid,   // the commit is not a well-formed change of this record
  disk_full, // no space left on the disk
  read_only, // the folder or the file may not be written (or opened)
  locked,    // another program holds the database
  not_a_file, // shop.db is there but is no file (a folder of that name)
  damaged,   // the database file is damaged
  io,        // any other failure of the disk
};
std::string_view error_name(StoreError error);

struct CommitResult {
  StoreError error = StoreError::none;
  std::int64_t revision = 0;
  // {"rev":N,"ids":{"sales":[...],...}}: the row ids given to inserted
  // entries, in the order they were sent.
  std::string answer;
};

// What a backup holds, for the owner to choose one by.
struct BackupSummary {
  std::string shop; // the shop's name
  std::int64_t sales = 0, products = 0;
  std::optional<double> last_sale; // the newest sale's `ts`, as the page keeps it
  bool operator==(const BackupSummary &) const = default;
};

struct BackupFile {
  // VEQ-auto-YYYY-MM-DD.json.gz, or VEQ-auto-YYYY-MM-DD-HHMMSS.json.gz for one made before
  // a replacement; .json for those of earlier versions, which are plain JSON.
  std::string name;
  std::uintmax_t size = 0;
  // Why it was made: "day" (the day's first save), "restore", "erase" or "import" (before
  // that replacement). Empty, with no made and no holds, for an earlier version's backup.
  std::string reason;
  std::time_t made = 0;
  std::optional<BackupSummary> holds;
};

// The last automatic backup that failed, until one is written.
struct BackupFailure {
  std::string name;
  StoreError error = StoreError::none; // io also when the file read back was not the record
  std::time_t at = 0;
};

// The lists kept one row per entry, so that a commit writes only the entries that changed.
inline constexpr std::string_view long_lists[] = {"products", "customers", "suppliers", "sales",
                                                  "supplies", "payments", "expenses", "returns"};

// Whether the SQLite the store runs on is at hand: on Windows the system's
// own, loaded at the first call. No Store may be made without it.
bool store_engine_loaded();

class Store {
public:
  using Clock = std::function<std::time_t()>;

  // dir is the data folder: the store is dir/shop.db, its backups dir/backups.
  // Opening happens here and again at any later call while it has failed
  // (a lock released, a folder made writable).
  explicit Store(std::filesystem::path dir, Clock now = nullptr);
  ~Store();
  Store(const Store &) = delete;
  Store &operator=(const Store &) = delete;

  // {"rev":N,"error":"none"|…,"set_aside":"shop.db.damaged-…"|null,
  //  "imported":[origins…],"backup":"newest automatic backup"|null,
  //  "file":"the full path of shop.db",
  //  "last_no":N,                    the highest invoice number ever committed (0: none)
  //  "backup_failed":{"name":…,"error":"disk_full"|…,"at":seconds}|null}
  //                                  the last automatic backup that failed, until one is
  //                                  written; the next save tries again
  // set_aside names the file set aside at this start, or, while the store is
  // still empty, the newest one beside it: the owner has not yet restored a
  // backup or set up a new shop since.
  std::string state();

  // The record for the page, or nothing with the error when the store cannot be read.
  // One JSON text per line, so that the page can take each line in while the rest is
  // still on its way (a record of some years is tens of megabytes), all in ASCII:
  //   {"set":"shop","to":{…}}          a member, in the record's order
  //   {"add":"sales","some":[…]}       a run of a long list's entries, in order; the
  //                                    list's first run starts it (an empty list has
  //                                    one empty run), a run ends past kRecordRunBytes
  //   {"rev":N,"rows":{"sales":[ids…],…}}   always the last line: the record is whole
  // A record with no members (nothing committed yet) is the last line alone.
  std::optional<std::string> read(StoreError &error);
  // The same answer a piece at a time, so that it is on its way while the rest is read:
  // each call appends the next piece of about kRecordPieceBytes to its argument and is
  // false once the answer is all given; one throws std::runtime_error when the database
  // cannot be read midway (the answer then lacks its last line). The pieces come from one
  // read transaction of a connection of their own, so commits go on meanwhile. Nothing,
  // with the error, when the store cannot be read.
  std::function<bool(std::string &)> read_in_pieces(StoreError &error);

  // Applies one change, given as JSON:
  //   {"base":N,                       the revision the change builds on
  //    "keys":["v","shop",…],          every top-level member, in order
  //    "parts":{"shop":"<json text>"}, members written whole (changed ones)
  //    "lists":{"sales":{"set":[[id,"<text>"]…],"del":[ids…],
  //                      "at":id|null,"ins":["<text>"…]}},
  //    "before":"restore"|"erase"|"import",  keep a backup of what is there first
  //    "imported":"<origin>"}          remember an import from that origin
  // A list change replaces entries in place (set), removes rows (del), then
  // inserts new entries before row `at` (at the end when null).
  CommitResult commit(std::string_view body);

  // The automatic backups, newest first, and one of them by name as its JSON text
  // (a .json.gz unpacked).
  std::vector<BackupFile> backups();
  std::optional<std::string> backup(std::string_view name);

  // The highest invoice number ever committed: the sales' `no` and the record's `counter`
  // less one, kept whatever later commits (a restore of an older record) hold.
  std::int64_t last_number();
  std::optional<BackupFailure> backup_failure();

  // Waits for a backup being written off the commit path, then folds the
  // commits of the write-ahead log into shop.db (tests, exit).
  void settle();

  // How long after its last commit, and at the latest after its first not
  // yet folded in, the log is folded into shop.db (see checkpoints()).
  static constexpr std::chrono::milliseconds kCheckpointIdle{1000};
  static constexpr std::chrono::milliseconds kCheckpointLatest{5000};

private:
  StoreError open_locked();
  StoreError set_aside_and_open();
  void close_locked();
  // Writes the record db holds as the backup `name` and reads it back; nothing is kept
  // of the untouched sample record (skipped is then set).
  StoreError write_backup(sqlite3 *db, const std::string &name, std::string_view reason,
                          bool &skipped);
  void note_backup(const std::string &name, StoreError error); // with mutex_ held
  void clear_stale_temporaries();
  void backup_after_commit();
  void checkpoint_after_commit();
  void checkpoints();
  bool checkpoint(bool truncate);

  std::filesystem::path dir_;
  Clock now_;
  std::mutex mutex_;
  sqlite3 *db_ = nullptr;
  StoreError open_error_ = StoreError::none;
  std::string set_aside_;
  std::string backed_up_day_; // the day whose automatic backup exists
  std::optional<BackupFailure> backup_failure_; // under mutex_
  std::thread backup_thread_;
  bool backup_running_ = false; // guarded by mutex_
  // Commits live in shop.db-wal until a checkpoint copies them into shop.db;
  // a copy of shop.db alone (a backup on a stick) would lack them. A thread
  // of its own folds them in soon after the commits stop. Under mutex_.
  std::thread checkpoint_thread_;
  std::condition_variable checkpoint_wake_;
  std::optional<std::chrono::steady_clock::time_point> unfolded_since_, last_commit_;
  bool stopping_ = false;
};

// Names of backups to delete so that the files of the 14 most recent days
// and the first file of each of the 12 most recent months are kept.
std::vector<std::string> backups_to_drop(std::vector<std::string> names);

// Reads a backup file through (a gzip one unpacked) and parses it: what it holds, or
// nothing when it is not one whole JSON object (a file cut short or garbled).
std::optional<BackupSummary> read_backup_summary(const std::filesystem::path &file);

// JSON text indented by two spaces, as JSON.stringify(value, null, 2) writes
// it, without touching a single value's own text.
std::string indent_json(std::string_view compact);
// How long a run of entries in the page's answer grows before the next begins, and how
// much of the answer Store::read_in_pieces gives at a time.
inline constexpr std::size_t kRecordRunBytes = 256 * 1024;
inline constexpr std::size_t kRecordPieceBytes = 1024 * 1024;

// Appends JSON text with every character beyond ASCII escaped (\uXXXX), and a line break
// (only ever whitespace between a JSON text's tokens) as a space.
void append_ascii_json(std::string &out, std::string_view text);

// Writes a whole file so that it is on the disk when this returns true: a
// temporary file beside it, flushed to the disk, then renamed over it.
bool write_file_durably(const std::filesystem::path &path, std::string_view bytes);

} // namespace veq
