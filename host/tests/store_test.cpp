// The store on real SQLite files in a temporary folder, with the faults made
// for real: a writer killed at every step of a commit, damaged files, a
// database held by another program, a read-only folder and a full disk
// (private mounts in a child process), a stale revision, backup rotation.

#include "store.hpp"
#include "test_support.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <csignal>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <sys/mount.h>
#include <sys/wait.h>

namespace veq {
namespace {
namespace fs = std::filesystem;
using json = nlohmann::json;
using test::slurp;
using test::spill;
using test::TempDir;

// What the store should hold, kept the simple way, to build commits from and
// to compare the store's text with.
struct Rec {
  // The order of the members. A name found in lists is a list; any other has to be in parts, or
  // text() throws.
  std::vector<std::string> keys;
  // Members kept whole, each as its JSON text.
  std::map<std::string, std::string> parts;
  // Members kept entry by entry, each entry as its JSON text.
  std::map<std::string, std::vector<std::string>> lists;

  // Joins the texts without parsing them, so numbers and spacing stay as written. Keys v and
  // sales, with v as 2 and one sale 1, give {"v":2,"sales":[1]}.
  std::string text() const {
    std::string out = "{";
    for (const auto &k : keys) {
      // out holds only the brace before the first member, so the comma starts with the second.
      out += (out.size() > 1 ? "," : "") + json(k).dump() + ":";
      if (!lists.count(k)) {
        out += parts.at(k);
        continue;
      }
      out += "[";
      for (size_t i = 0; i < lists.at(k).size(); ++i)
        out += (i ? "," : "") + lists.at(k)[i];
      out += "]";
    }
    return out + "}";
  }
};

// The page's answer taken apart: the record's text put back together from its lines, byte
// for byte, and the last line ({"rev":…,"rows":…}).
struct Answer {
  // Stays "null" when the answer has no member lines, which is how an empty store reads.
  std::string record = "null";
  // Null until the last line has been seen; answer_of uses that to catch a line that comes after
  // it.
  json end;
};
// Each line is parsed to learn its kind and name, but the value is cut out of the line's own text.
// Writing the parsed value again could change a number such as 1e21 or 1.10 and hide a difference.
// Runs of the same list are joined to one array.
Answer answer_of(const std::string &read) {
  Answer out;
  std::string text, list;
  std::size_t at = 0;
  for (std::size_t nl; (nl = read.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = read.substr(at, nl - at);
    EXPECT_TRUE(out.end.is_null()) << "a line after the last: " << line;
    const json j = json::parse(line);
    // Only the last line has "rev"; it goes to end and adds nothing to the record.
    if (j.contains("rev")) {
      out.end = j;
      continue;
    }
    const bool add = j.contains("add");
    const std::string name = j[add ? "add" : "set"];
    // The text expected before the value. For {"add":"sales","some":[1,2]} the head runs up to and
    // including the bracket, the tail is the last two characters, and the value between them is
    // 1,2.
    const std::string head = (add ? "{\"add\":" : "{\"set\":") + json(name).dump() +
                             (add ? ",\"some\":[" : ",\"to\":");
    const std::string tail = add ? "]}" : "}";
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    const std::string value = line.substr(head.size(), line.size() - head.size() - tail.size());
    // A further run of the list that is still open: its entries join the ones before, with a comma
    // unless the list is empty so far. An empty run adds nothing.
    if (add && name == list) { // the list goes on
      if (!value.empty())
        text += (text.back() == '[' ? "" : ",") + value;
      continue;
    }
    // Another member begins, so the list before it is complete and gets its bracket.
    if (!list.empty())
      text += ']';
    // Empty after a "set" line, so that the next member does not close a list that was never
    // opened.
    list = add ? name : "";
    text += (text.empty() ? "{" : ",") + json(name).dump() + ":" + (add ? "[" : "") + value;
  }
  // at stands behind the last line break found; if text followed it, at would be smaller than the
  // size.
  EXPECT_EQ(at, read.size()) << "the answer ends in a line break";
  EXPECT_TRUE(out.end.is_object()) << "the answer has its last line";
  if (!list.empty())
    text += ']';
  // The closing brace is added only if there was a member; otherwise the record stays "null".
  if (!text.empty())
    out.record = text + "}";
  return out;
}

// The page's answer as it goes out, a piece at a time; the same as the answer whole.
std::string read_pieces(Store &store) {
  // Reads the record through read_in_pieces until it ends, then with read, and expects the same
  // bytes from both, so the tests that compare a record check both ways of reading.
  StoreError e = StoreError::none;
  auto more = store.read_in_pieces(e);
  EXPECT_TRUE(more) << error_name(e);
  std::string text, piece;
  while (more) {
    // more appends to what it is given, so the piece is emptied first to measure it alone.
    piece.clear();
    const bool again = more(piece);
    // A piece may go over its nominal size, since it is not cut at an exact byte, but by no more
    // than 64 KiB.
    EXPECT_LE(piece.size(), kRecordPieceBytes + 64 * 1024);
    // Added before the result is looked at: the call that returns false can still have brought the
    // last bytes.
    text += piece;
    if (!again)
      break;
  }
  const auto whole = store.read(e);
  EXPECT_EQ(whole, text);
  return text;
}

// Drops the last line, so records can be compared without regard to revision and rows.
std::string read_record(Store &store) { return answer_of(read_pieces(store)).record; }

// A record's text as the page reads it back.
std::string ascii(const std::string &text) {
  std::string out;
  append_ascii_json(out, text);
  return out;
}

// The row numbers per list, in the order of the entries. A commit names entries by them in "set",
// "del" and "at"; they are read from the store because a test cannot know them beforehand.
json rows_of(Store &store) {
  StoreError e;
  return answer_of(*store.read(e)).end["rows"];
}

// The id repeats after seven sales, so sale 1 and sale 8 are both "s1": entries have to be told
// apart by row, not by id. extra lands inside the note's string and so must need no escaping.
std::string sale(int n, const std::string &extra = "") {
  // Number texts as a page writes them, and one no re-encoding would keep.
  return R"({"id":"s)" + std::to_string(n % 7) + R"(","no":)" + std::to_string(n) +
         R"(,"total":12.5,"x":1e21,"note":"بيع )" + std::string(40, 'x') + extra + R"("})";
}

// The first commit of a record: every member whole, every list inserted.
json first_commit(const Rec &r, std::int64_t base = 0) {
  // base is the revision the page believes to be current; the store refuses the commit as stale
  // when it is not. For a store that already holds a record, replacing fills in what has to be
  // deleted.
  json body = {
      {"base", base}, {"keys", r.keys}, {"parts", json::object()}, {"lists", json::object()}};
  for (const auto &k : r.keys) {
    // A name has to go to the same side here as in Rec::text, or the expected record and the
    // commit would differ.
    if (r.lists.count(k))
      body["lists"][k] = {{"del", json::array()}, {"at", nullptr}, {"ins", r.lists.at(k)}};
    else
      body["parts"][k] = r.parts.at(k);
  }
  return body;
}

// Sales stand newest first, and counter is the next number to give: 3 sales give the order 3, 2, 1
// and counter 4. products is an array but is sent whole, as a part. With 0 sales the loop makes no
// list, and the caller has to fill "sales" before using text().
Rec small_shop(int sales = 3) {
  Rec r;
  r.keys = {"v", "shop", "sales", "products", "expenses", "counter"};
  r.parts = {{"v", "2"},
             {"shop", R"({"name":"محل الأنوار","tax":0})"},
             {"products", R"([{"id":"p1","price":25.5}])"},
             {"counter", std::to_string(sales + 1)}};
  for (int i = sales; i >= 1; --i)
    r.lists["sales"].push_back(sale(i));
  // Names the list although it has no entries, so the tests also cover an empty list, which must
  // come back as [] and not vanish.
  r.lists["expenses"] = {};
  return r;
}

CommitResult commit(Store &store, const json &body) { return store.commit(body.dump()); }

// A commit that replaces the whole record, as a restore does.
json replacing(Store &store, const Rec &r) {
  // Takes the current revision and rows from the store, so it has to be called right before its
  // commit; after another commit its base would be stale.
  StoreError e;
  const json now = answer_of(*store.read(e)).end;
  json body = first_commit(r, now["rev"].get<std::int64_t>());
  // Only lists the store already has get rows to delete. Without this the new entries would be
  // added to the old ones instead of taking their place.
  for (auto &[name, list] : body["lists"].items())
    if (now["rows"].contains(name))
      list["del"] = now["rows"][name];
  return body;
}

TEST(Store, RoundTripKeepsEveryTextAndTheOrder) {
  TempDir dir;
  Rec r = small_shop();
  {
    Store store(dir.path());
    // A new store has no record yet, which is not the same as an empty object.
    EXPECT_EQ(read_record(store), "null");
    const auto done = commit(store, first_commit(r));
    ASSERT_EQ(done.error, StoreError::none);
    EXPECT_EQ(done.revision, 1);
    // The answer gives one row number per inserted entry, so the page can name the new entries
    // later without reading the record again.
    EXPECT_EQ(json::parse(done.answer)["ids"]["sales"].size(), 3u);
    EXPECT_EQ(read_record(store), ascii(r.text()));
  }
  // Reopened: the same text, and the changes below each write only what they name.
  Store store(dir.path());
  ASSERT_EQ(read_record(store), ascii(r.text()));
  // The numbers of the three sales before the change: ids[0] is the front one, ids[1] the second.
  auto ids = rows_of(store)["sales"].get<std::vector<std::int64_t>>();

  // A new sale at the front, the second one voided in place, a member changed
  // and the members' order changed.
  r.lists["sales"].insert(r.lists["sales"].begin(), sale(4));
  // The new sale at the front has moved the second sale to index 2, while its row number is still
  // ids[1].
  r.lists["sales"][2] = sale(2, "voided");
  r.parts["counter"] = "5";
  r.keys = {"shop", "v", "sales", "products", "expenses", "counter"};
  // Only what changes is sent. shop, products and expenses appear in keys alone and must keep
  // their content, and "at" puts the new sale before the row it names.
  json change = {
      {"base", 1},
      {"keys", r.keys},
      {"parts", {{"counter", "5"}}},
      {"lists",
       {{"sales", {{"set", {{ids[1], sale(2, "voided")}}}, {"at", ids[0]}, {"ins", {sale(4)}}}}}}};
  auto done = commit(store, change);
  ASSERT_EQ(done.error, StoreError::none);
  EXPECT_EQ(read_record(store), ascii(r.text()));

  // Many entries put between two neighbours (the list is numbered afresh), one
  // removed, and a list added and a member dropped.
  ids = rows_of(store)["sales"].get<std::vector<std::int64_t>>();
  std::vector<std::string> middle;
  for (int i = 0; i < 1500; ++i)
    middle.push_back(sale(100 + i));
  auto &s = r.lists["sales"];
  // Removed first, while index 3 is still the row ids[3]. The new entries then go in at index 2,
  // which is before ids[2], just as the commit says it.
  s.erase(s.begin() + 3);
  s.insert(s.begin() + 2, middle.begin(), middle.end());
  r.lists["returns"] = {R"({"id":"r","qty":1.125})"};
  // counter is no longer named, which is what drops it; there is no separate delete for a member.
  // returns is new and comes with its entries.
  r.keys = {"shop", "v", "sales", "products", "expenses", "returns"};
  change = {{"base", 2},
            {"keys", r.keys},
            {"lists",
             {{"sales", {{"del", {ids[3]}}, {"at", ids[2]}, {"ins", middle}}},
              {"returns", {{"ins", r.lists["returns"]}}}}}};
  done = commit(store, change);
  ASSERT_EQ(done.error, StoreError::none) << error_name(done.error);
  r.parts.erase("counter");
  EXPECT_EQ(read_record(store), ascii(r.text()));
  // And again between the two first of those, where no room is left.
  ids = rows_of(store)["sales"].get<std::vector<std::int64_t>>();
  // Index 3 is the second of the 1500 entries, so the two new ones land between the first and the
  // second, at ids[3].
  s.insert(s.begin() + 3, {sale(9000), sale(9001)});
  done =
      commit(store, {{"base", 3},
                     {"keys", r.keys},
                     {"lists", {{"sales", {{"at", ids[3]}, {"ins", {sale(9000), sale(9001)}}}}}}});
  ASSERT_EQ(done.error, StoreError::none);
  EXPECT_EQ(read_record(store), ascii(r.text()));
}

TEST(Store, RefusedCommitsWriteNothing) {
  TempDir dir;
  Store store(dir.path());
  const Rec r = small_shop();
  ASSERT_EQ(commit(store, first_commit(r)).error, StoreError::none);
  // A row that does exist, in sales. One case tries to delete it through expenses, another gives
  // it a text that is not JSON.
  const auto id = rows_of(store)["sales"][0].get<std::int64_t>();
  const json keys = r.keys;
  // The store is at revision 1 throughout, so base 1 gets a case past the revision check, and the
  // flaw it is named for decides the answer. The last case pairs a good counter with a bad sale:
  // counter must not become 99, for a commit is applied whole or not at all.
  struct Case {
    const char *what;
    json body;
    StoreError error;
  } cases[] = {
      {"stale revision", first_commit(r, 0), StoreError::stale},
      {"a revision from the future", {{"base", 7}, {"keys", keys}}, StoreError::stale},
      {"not JSON text in an entry",
       {{"base", 1}, {"keys", keys}, {"lists", {{"sales", {{"ins", {"{\"a\":"}}}}}}},
       StoreError::invalid},
      {"an entry as an object, not as text",
       {{"base", 1}, {"keys", keys}, {"lists", {{"sales", {{"ins", {json::object()}}}}}}},
       StoreError::invalid},
      {"a row of another list",
       {{"base", 1}, {"keys", keys}, {"lists", {{"expenses", {{"del", {id}}}}}}},
       StoreError::invalid},
      {"a row that is not there",
       {{"base", 1}, {"keys", keys}, {"lists", {{"sales", {{"set", {{99999, "1"}}}}}}}},
       StoreError::invalid},
      {"a member never sent",
       {{"base", 1}, {"keys", {"v", "shop", "sales", "products", "expenses", "counter", "rent"}}},
       StoreError::invalid},
      {"a list the store keeps whole",
       {{"base", 1}, {"keys", keys}, {"lists", {{"shop", {{"ins", {"1"}}}}}}},
       StoreError::invalid},
      {"a member named twice",
       {{"base", 1}, {"keys", {"v", "v", "shop", "sales", "products", "expenses", "counter"}}},
       StoreError::invalid},
      {"a good change and a bad one",
       {{"base", 1},
        {"keys", keys},
        {"parts", {{"counter", "99"}}},
        {"lists", {{"sales", {{"set", {{id, "not json"}}}}}}}},
       StoreError::invalid},
  };
  for (const auto &c : cases) {
    // The record is read after each case and not once at the end, so a write that slipped through
    // is blamed on the right case.
    EXPECT_EQ(commit(store, c.body).error, c.error) << c.what;
    EXPECT_EQ(read_record(store), ascii(r.text())) << c.what;
  }
  // Sent as raw text, because these are not bodies the helper could build: no text, an array, a
  // base that is a string, and no base.
  for (const char *body : {"", "[]", "{\"base\":\"1\",\"keys\":[]}", "{\"keys\":[]}"})
    EXPECT_EQ(store.commit(body).error, StoreError::invalid) << body;
  // A refused commit does not use up a revision either.
  EXPECT_EQ(json::parse(store.state())["rev"], 1);
}

// ------------------------------------------------------------ killed writer
// A VFS over the system's that kills its own process at the n-th operation
// that changes a file (a write, a truncation, a flush, a shared-memory lock).

sqlite3_vfs *real_vfs;
// Has to be global: SQLite keeps the pointer it is given at registration.
sqlite3_vfs shim_vfs;
// Operations left until the kill. Below zero, as at the start, nothing is counted and the process
// lives.
int ops_left = -1;

// Called before the operation it counts, so with ops_left at 1 the process dies before the next
// change is made. SIGKILL cannot be caught: no destructor runs and SQLite gets no chance to tidy
// up, while bytes already handed to the system stay in the file.
void step() {
  if (ops_left > 0 && --ops_left == 0)
    ::kill(::getpid(), SIGKILL);
}

// What SQLite takes for its open file. base has to come first, because SQLite passes a pointer to
// it and the shim casts that back to ShimFile.
struct ShimFile {
  sqlite3_file base;
  // Points right behind this struct, into the same block of memory, where the system's own file
  // object lives.
  sqlite3_file *real;
};
sqlite3_file *real_of(sqlite3_file *f) { return reinterpret_cast<ShimFile *>(f)->real; }

// Filled by position, so the entries have to keep the order of sqlite3_io_methods. Version 3 tells
// SQLite that the shared-memory and the fetch methods at the end are there. Each entry hands its
// call to the real file; those that change something call step first.
sqlite3_io_methods shim_io = {
    3,
    [](sqlite3_file *f) {
      // The real file may have no methods if it was never opened properly; then there is nothing
      // to close.
      const int rc = real_of(f)->pMethods ? real_of(f)->pMethods->xClose(real_of(f)) : SQLITE_OK;
      return rc;
    },
    [](sqlite3_file *f, void *b, int n, sqlite3_int64 o) {
      return real_of(f)->pMethods->xRead(real_of(f), b, n, o);
    },
    [](sqlite3_file *f, const void *b, int n, sqlite3_int64 o) {
      step();
      return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
    },
    [](sqlite3_file *f, sqlite3_int64 size) {
      step();
      return real_of(f)->pMethods->xTruncate(real_of(f), size);
    },
    [](sqlite3_file *f, int flags) {
      step();
      return real_of(f)->pMethods->xSync(real_of(f), flags);
    },
    [](sqlite3_file *f, sqlite3_int64 *size) {
      return real_of(f)->pMethods->xFileSize(real_of(f), size);
    },
    [](sqlite3_file *f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); },
    [](sqlite3_file *f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); },
    [](sqlite3_file *f, int *out) {
      return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
    },
    [](sqlite3_file *f, int op, void *arg) {
      return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
    },
    [](sqlite3_file *f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); },
    [](sqlite3_file *f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); },
    [](sqlite3_file *f, int pg, int sz, int extend, void volatile **p) {
      return real_of(f)->pMethods->xShmMap(real_of(f), pg, sz, extend, p);
    },
    [](sqlite3_file *f, int offset, int n, int flags) {
      // A commit in WAL mode takes and releases its locks here, so a kill can also fall between
      // the writes, with a lock still held.
      step();
      return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
    },
    [](sqlite3_file *f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); },
    [](sqlite3_file *f, int del) { return real_of(f)->pMethods->xShmUnmap(real_of(f), del); },
    [](sqlite3_file *f, sqlite3_int64 o, int n, void **p) {
      return real_of(f)->pMethods->xFetch(real_of(f), o, n, p);
    },
    [](sqlite3_file *f, sqlite3_int64 o, void *p) {
      return real_of(f)->pMethods->xUnfetch(real_of(f), o, p);
    },
};

int shim_open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *out) {
  auto *shim = reinterpret_cast<ShimFile *>(f);
  // The memory behind the struct is there because install_killing_vfs asks for room for both file
  // objects in szOsFile.
  shim->real = reinterpret_cast<sqlite3_file *>(shim + 1);
  const int rc = real_vfs->xOpen(real_vfs, name, shim->real, flags, out);
  // SQLite calls xClose after a failed open if pMethods is set, so the shim sets it exactly when
  // the real file has it.
  shim->base.pMethods = shim->real->pMethods ? &shim_io : nullptr;
  return rc;
}

// Copies the system's VFS and replaces what deals with files, so that the methods not replaced,
// such as the clock and the random numbers, go on as before. It is called in the forked child
// alone; the parent reads the results through the system's VFS.
void install_killing_vfs() {
  real_vfs = sqlite3_vfs_find(nullptr);
  shim_vfs = *real_vfs;
  shim_vfs.zName = "killing";
  // SQLite sets aside this many bytes for an open file: the shim's struct and, behind it, the real
  // one.
  shim_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + real_vfs->szOsFile;
  shim_vfs.pAppData = nullptr;
  shim_vfs.xOpen = shim_open;
  shim_vfs.xDelete = [](sqlite3_vfs *, const char *name, int sync) {
    // Deleting a file, such as a journal, changes the folder and counts as a step like a write.
    step();
    return real_vfs->xDelete(real_vfs, name, sync);
  };
  shim_vfs.xAccess = [](sqlite3_vfs *, const char *n, int f, int *o) {
    return real_vfs->xAccess(real_vfs, n, f, o);
  };
  shim_vfs.xFullPathname = [](sqlite3_vfs *, const char *n, int size, char *o) {
    return real_vfs->xFullPathname(real_vfs, n, size, o);
  };
  // The 1 makes it the default, so a store opened after this uses it without being told.
  sqlite3_vfs_register(&shim_vfs, 1);
}

void copy_folder(const fs::path &from, const fs::path &to) {
  // Emptied first, so that no log or lock file of the run killed before is mixed with the fresh
  // copy.
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// Runs the same commit again and again, each time on a fresh copy and killed one step later, until
// it gets through. After each kill the folder is opened anew, and the record has to be exactly the
// old or the new one.
TEST(Store, AWriterKilledAtAnyStepLeavesTheOldOrTheNewRecord) {
  TempDir dir;
  const fs::path pristine = dir.path() / "pristine", live = dir.path() / "live";
  fs::create_directories(pristine);
  Rec before = small_shop(200);
  {
    Store store(pristine);
    ASSERT_EQ(commit(store, first_commit(before)).error, StoreError::none);
  }
  // The change: a sale in front, one voided, one removed, members rewritten.
  std::vector<std::int64_t> ids;
  {
    // Opened and closed in a block of its own, so no store has the folder open while it is copied.
    Store probe(pristine);
    ids = rows_of(probe)["sales"].get<std::vector<std::int64_t>>();
  }
  Rec after = before;
  auto &s = after.lists["sales"];
  // The list runs from sale 200 down, so index 5 is sale 195 and index 9 is sale 191. The
  // insertion at the front comes last so that both indexes still match ids[5] and ids[9] in the
  // commit.
  s[5] = sale(195, "voided");
  s.erase(s.begin() + 9);
  s.insert(s.begin(), sale(201));
  after.parts["counter"] = "202";
  after.parts["products"] = R"([{"id":"p1","price":25.5,"stock":3}])";
  const json change = {{"base", 1},
                       {"keys", after.keys},
                       {"parts", {{"counter", "202"}, {"products", after.parts["products"]}}},
                       {"lists",
                        {{"sales",
                          {{"set", {{ids[5], sale(195, "voided")}}},
                           {"del", {ids[9]}},
                           {"at", ids[0]},
                           {"ins", {sale(201)}}}}}}};

  int old_seen = 0, new_seen = 0;
  for (int n = 1;; ++n) {
    // A limit in case the child is killed at whatever n it is given; the loop would otherwise run
    // on.
    ASSERT_LT(n, 500) << "the commit never finished";
    copy_folder(pristine, live);
    const pid_t child = ::fork();
    if (child == 0) {
      install_killing_vfs();
      Store store(live);
      // Set after the store is open, so the steps of opening are not counted and n = 1 is the
      // first change made from here on.
      ops_left = n;
      const auto done = store.commit(change.dump());
      // Work still going on after the commit is inside the counted stretch too.
      store.settle();
      ::_exit(done.error == StoreError::none ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Opens the folder as the next start of the program would, with whatever the killed writer
    // left in it.
    Store store(live);
    const std::string got = read_record(store);
    // The child ended by itself, so n is larger than the number of steps and every earlier step
    // has been tried. The record now has to be the new one, and the loop ends.
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "the commit failed at step " << n;
      EXPECT_EQ(got, ascii(after.text()));
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status));
    if (got == ascii(before.text()))
      ++old_seen;
    else if (got == ascii(after.text()))
      ++new_seen;
    else
      ADD_FAILURE() << "neither record after a kill at step " << n;
  }
  // The kills fell before and after the moment the commit took hold.
  EXPECT_GT(old_seen, 3);
  // If the new record never turned up after a kill, the kills would all have come too early and
  // the test would say nothing about the time after the commit.
  EXPECT_GT(new_seen, 0);
}

// ------------------------------------------------------------ damaged files

TEST(Store, ADamagedFileIsSetAsideAndANewStoreStarted) {
  struct Case {
    const char *what;
    std::function<void(const fs::path &)> damage;
  } cases[] = {
      {"truncated", [](const fs::path &f) { fs::resize_file(f, fs::file_size(f) / 2); }},
      {"a page overwritten",
       [](const fs::path &f) {
         // Bytes 8192 to 12287 are overwritten. The generator has a fixed seed, so the damage is
         // the same in each run, and the length of the file does not change.
         std::string bytes = *slurp(f);
         std::mt19937 rng(7);
         for (size_t i = 4096 * 2; i < 4096 * 3 && i < bytes.size(); ++i)
           bytes[i] = static_cast<char>(rng());
         spill(f, bytes);
       }},
      {"zero length", [](const fs::path &f) { fs::resize_file(f, 0); }},
      {"not a database", [](const fs::path &f) { spill(f, std::string(5000, 'z')); }},
  };
  for (const auto &c : cases) {
    TempDir dir;
    const fs::path db = dir.path() / "shop.db";
    {
      Store store(dir.path());
      ASSERT_EQ(commit(store, first_commit(small_shop(300))).error, StoreError::none);
    }
    c.damage(db);
    // Taken before the store is opened again, since opening it moves the file away.
    const std::string damaged = *slurp(db);
    // A log beside the damaged file has to move with it under the same new name: left in place it
    // would be next to the new database, and deleted it would take with it what could still be
    // recovered.
    spill(dir.path() / "shop.db-wal", "what may still be recovered");
    Store store(dir.path());
    const json state = json::parse(store.state());
    ASSERT_TRUE(state["set_aside"].is_string()) << c.what;
    const std::string aside = state["set_aside"];
    EXPECT_EQ(aside.rfind("shop.db.damaged-", 0), 0u) << aside;
    EXPECT_EQ(slurp(dir.path() / aside), damaged) << c.what;
    EXPECT_EQ(slurp(dir.path() / (aside + "-wal")), "what may still be recovered") << c.what;
    // Setting a file aside is told through set_aside only; the new store itself is in order.
    EXPECT_EQ(state["error"], "none") << c.what;
    EXPECT_EQ(read_record(store), "null") << c.what;
    // Base 0 is accepted, so the new store counts its revisions from the beginning.
    EXPECT_EQ(commit(store, first_commit(small_shop(1))).error, StoreError::none) << c.what;
  }
}

TEST(Store, ADatabaseHeldByAnotherProgramIsLeftAloneAndReportedLocked) {
  TempDir dir;
  const Rec r = small_shop();
  {
    Store store(dir.path());
    ASSERT_EQ(commit(store, first_commit(r)).error, StoreError::none);
  }
  sqlite3 *other = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "shop.db").c_str(), &other), SQLITE_OK);
  // BEGIN EXCLUSIVE takes the lock at once, not at the first write, so the store below meets it as
  // soon as it opens.
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  {
    Store store(dir.path());
    // A lock is not damage. The store is still made, and it reports the state so that the page can
    // say what is wrong.
    EXPECT_EQ(json::parse(store.state())["error"], "locked");
    EXPECT_EQ(commit(store, first_commit(r, 1)).error, StoreError::locked);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    // The rollback alone would not be enough: in exclusive locking mode a connection keeps its
    // lock after the transaction, until it is closed.
    sqlite3_close(other);
    // Released: the same store reads and writes again.
    EXPECT_EQ(read_record(store), ascii(r.text()));
    EXPECT_EQ(json::parse(store.state())["error"], "none");
  }
  // A database that could not be opened for a while must not be taken for a damaged one and
  // renamed.
  for (const auto &e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos);
}

// --------------------------------------------- read-only folder, full disk
// Each runs in a child with a private mount namespace, so the mounts it makes
// go with it.

constexpr int kNoPrivateMounts = 77;

// Runs body in a forked child. Expectations that fail there are unknown to the parent, so the
// child tells it by its exit status. GTEST_SKIP leaves this function only: what a test does after
// calling it still runs, and has to hold without the mounts too.
template <class Body> void in_private_mounts(Body body) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root for private mounts";
  const pid_t child = ::fork();
  if (child == 0) {
    // The new namespace starts with copies of the mounts that may still pass changes on to the
    // host; marking them private from "/" down stops that.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      // Inside a chroot "/" is not a mount point, so the namespace cannot be
      // made private and the fault cannot be made without touching the host's
      // own mounts.
      std::perror("private mounts");
      ::_exit(kNoPrivateMounts);
    }
    // Afterwards _exit ends the child without running destructors, so it does not clean up objects
    // that belong to the parent's test.
    body();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Fails if the child died by a signal, when there is no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoPrivateMounts)
    GTEST_SKIP() << "no private mount namespace here (a chroot?)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Permission bits would not stop root, who runs this; a read-only mount does.
void make_read_only(const fs::path &dir) {
  ASSERT_EQ(::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr), 0);
  // Takes a second call because Linux ignores the read-only flag when the bind mount is made and
  // applies it on the remount.
  ASSERT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
}

TEST(Store, AReadOnlyFolderRefusesEveryCommitAndLosesNothing) {
  TempDir dir;
  const fs::path shop = dir.path() / "shop", empty = dir.path() / "empty";
  fs::create_directories(shop);
  fs::create_directories(empty);
  const Rec r = small_shop();
  {
    Store store(shop);
    ASSERT_EQ(commit(store, first_commit(r)).error, StoreError::none);
  }
  // The bytes of the file, to show later that the refused commit did not touch it.
  const std::string file = *slurp(shop / "shop.db");
  in_private_mounts([&] {
    make_read_only(shop);
    make_read_only(empty);
    Store store(shop);
    EXPECT_EQ(json::parse(store.state())["error"], "read_only");
    Rec changed = r;
    changed.parts["counter"] = "9";
    // The base is right and the change is a good one, so the folder is the only reason left to
    // refuse it.
    EXPECT_EQ(commit(store, first_commit(changed, 1)).error, StoreError::read_only);
    // A new shop in a folder that cannot be written starts nothing.
    Store none(empty);
    EXPECT_EQ(json::parse(none.state())["error"], "read_only");
    EXPECT_EQ(commit(none, first_commit(r)).error, StoreError::read_only);
    // Not even an empty database file may be left behind.
    EXPECT_FALSE(fs::exists(empty / "shop.db"));
  });
  // The parent never saw the read-only mounts; here the file is compared byte for byte, and below
  // the record is read from it.
  EXPECT_EQ(slurp(shop / "shop.db"), file);
  Store store(shop);
  EXPECT_EQ(read_record(store), ascii(r.text()));
}

TEST(Store, AFullDiskRefusesTheCommitAndTheNextOneGoesThroughOnceThereIsRoom) {
  TempDir dir;
  in_private_mounts([&] {
    ASSERT_EQ(::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=1m"), 0);
    const Rec r = small_shop();
    Store store(dir.path());
    ASSERT_EQ(commit(store, first_commit(r)).error, StoreError::none);
    // The day's backup also needs room, so it is finished before the disk is filled.
    store.settle();
    // Fill the disk but for a little.
    {
      std::FILE *f = std::fopen((dir.path() / "filler").c_str(), "wb");
      const std::string block(4096, 'f');
      // Writes blocks of 4096 bytes until one fails. The flush forces each block out, so a full
      // disk shows at once and not at some later block.
      while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
      }
      std::fclose(f);
      // Gives back 16384 bytes, four blocks. The 400 sales below take about 100 bytes each, some
      // 40,000 in all, so the commit can begin but has no room to finish.
      fs::resize_file(dir.path() / "filler", fs::file_size(dir.path() / "filler") - 16384);
    }
    std::vector<std::string> many;
    for (int i = 0; i < 400; ++i)
      many.push_back(sale(1000 + i));
    const json big = {{"base", 1}, {"keys", r.keys}, {"lists", {{"sales", {{"ins", many}}}}}};
    const auto refused = commit(store, big);
    EXPECT_EQ(refused.error, StoreError::disk_full) << error_name(refused.error);
    // The old record can still be read while the disk is full.
    EXPECT_EQ(read_record(store), ascii(r.text()));
    fs::remove(dir.path() / "filler");
    // The very same commit, still with base 1: the refusal left the revision as it was, so the
    // page need not build it again.
    EXPECT_EQ(commit(store, big).error, StoreError::none);
    Rec grown = r;
    // Without "at" the new entries go to the end of the list.
    for (const auto &m : many)
      grown.lists["sales"].push_back(m);
    EXPECT_EQ(read_record(store), ascii(grown.text()));
  });
}

// ------------------------------------------------------------ backups

TEST(Store, BackupsTheFirstCommitOfEachDayAndBeforeAReplacement) {
  TempDir dir;
  std::time_t now = 1800000000; // a fixed day
  // The store asks this function for the time, so changing now moves its day without waiting.
  Store store(dir.path(), [&] { return now; });
  auto day = [&](std::time_t t) {
    char out[16];
    // The local date, as in the names of the backups; a date in UTC could be a day off, depending
    // on where the test runs.
    std::strftime(out, sizeof out, "%Y-%m-%d", std::localtime(&t));
    return std::string(out);
  };
  Rec r = small_shop();
  ASSERT_EQ(commit(store, first_commit(r)).error, StoreError::none);
  store.settle();
  const std::string first = "VEQ-auto-" + day(now) + ".json.gz";
  EXPECT_EQ(store.backup(first), indent_json(r.text()));
  // Later the same day: the day's backup stays as it was.
  Rec r2 = small_shop(5);
  ASSERT_EQ(commit(store, replacing(store, r2)).error, StoreError::none);
  store.settle();
  EXPECT_EQ(store.backup(first), indent_json(r.text()));
  // A replacement keeps what was there first, in a file of its own.
  json restore = replacing(store, small_shop(1));
  // "before" gives the reason for keeping the present record before it is replaced.
  restore["before"] = "restore";
  ASSERT_EQ(commit(store, restore).error, StoreError::none);
  const auto list = store.backups();
  ASSERT_EQ(list.size(), 2u);
  // The newest comes first. The dash after the date tells this name from that of the day's backup,
  // which goes on with ".json.gz".
  EXPECT_EQ(list[0].name.rfind("VEQ-auto-" + day(now) + "-", 0), 0u);
  // It holds r2, the record before the commit, while a day's backup holds the record its commit
  // has just written, as the next day's does below.
  EXPECT_EQ(store.backup(list[0].name), indent_json(r2.text()));
  EXPECT_EQ(list[0].size, fs::file_size(dir.path() / "backups" / list[0].name));
  // The next day's first commit.
  now += 86400;
  ASSERT_EQ(commit(store, replacing(store, r)).error, StoreError::none);
  store.settle();
  EXPECT_EQ(store.backup("VEQ-auto-" + day(now) + ".json.gz"), indent_json(r.text()));
  // Only names of backups are served.
  for (const char *name : {"../shop.db", "VEQ-auto-2027-01-01.json/../../shop.db", "shop.db"})
    EXPECT_FALSE(store.backup(name)) << name;
}

// The same local date as the names of the backups carry. Ten characters and the closing zero fit
// in the 16.
std::string day_of(std::time_t t) {
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", std::localtime(&t));
  return out;
}

// The record a first start shows until its setup is done, and the same after the setup.
Rec sample_shop(bool setup_done) {
  Rec r = small_shop();
  r.keys.push_back("settings");
  r.parts["settings"] = setup_done ? R"({"low":5,"setup":true,"demo":false})"
                                   : R"({"low":5,"setup":false,"demo":true})";
  return r;
}

TEST(Store, NeverBacksUpTheUntouchedSample) {
  TempDir dir;
  std::time_t now = 1800000000;
  Store store(dir.path(), [&] { return now; });
  ASSERT_EQ(commit(store, first_commit(sample_shop(false))).error, StoreError::none);
  store.settle();
  // Restoring over it keeps nothing of it either: there is nothing of the shop's to keep.
  json restore = replacing(store, sample_shop(false));
  // A replacement would usually keep the old record first; for the sample it must not.
  restore["before"] = "restore";
  ASSERT_EQ(commit(store, restore).error, StoreError::none);
  store.settle();
  EXPECT_TRUE(store.backups().empty());
  // Nothing was tried, so no failure is reported either.
  EXPECT_TRUE(json::parse(store.state())["backup_failed"].is_null());
  // The setup done, the same day: the day's backup is the shop's own record.
  const Rec own = sample_shop(true);
  // The sample's commits did not count as the day's first, so this later one of the same day still
  // gets the day's backup.
  ASSERT_EQ(commit(store, replacing(store, own)).error, StoreError::none);
  store.settle();
  const auto list = store.backups();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "VEQ-auto-" + day_of(now) + ".json.gz");
  EXPECT_EQ(store.backup(list[0].name), indent_json(own.text()));
}

TEST(Store, EachBackupSaysWhyItWasMadeAndWhatItHolds) {
  TempDir dir;
  std::time_t now = 1800000000;
  Store store(dir.path(), [&] { return now; });
  // Starts without sales, because the two set here need a time of their own. The newer stands
  // first, and its ts is what the summary should give as the last sale.
  Rec r = small_shop(0);
  r.lists["sales"] = {R"({"id":"a","no":2,"ts":1799990000000,"total":5})",
                      R"({"id":"b","no":1,"ts":1799900000000,"total":7})"};
  r.parts["products"] = R"([{"id":"p1"},{"id":"p2"},{"id":"p3"}])";
  ASSERT_EQ(commit(store, first_commit(r)).error, StoreError::none);
  store.settle();
  for (const char *reason : {"restore", "erase", "import"}) {
    // Each backup gets a second of its own, which tells its time apart from the others: with the
    // day's at the start and three steps, they were made at now - 3, now - 2, now - 1 and now.
    now += 1;
    // Built anew each time, since each commit moves the revision and the rows. It puts the same
    // record back, so the backups all hold the same text.
    json body = replacing(store, r);
    body["before"] = reason;
    ASSERT_EQ(commit(store, body).error, StoreError::none) << reason;
  }
  // A backup of an earlier version: plain JSON that says nothing of itself.
  test::spill(dir.path() / "backups" / "VEQ-auto-2020-01-01.json", indent_json(r.text()));
  const auto list = store.backups();
  ASSERT_EQ(list.size(), 5u);
  // The shop's name, 2 sales, 3 products and the time of the newest sale, in milliseconds.
  const BackupSummary holds{"محل الأنوار", 2, 3, 1799990000000.0};
  const std::pair<const char *, std::time_t> expected[] = {
      {"import", now}, {"erase", now - 1}, {"restore", now - 2}, {"day", now - 3}};
  // Only the first four say something of themselves. The fifth is the plain file of 2020, checked
  // below: it is listed and served, but without a reason or a summary.
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(list[i].name);
    EXPECT_EQ(list[i].reason, expected[i].first);
    EXPECT_EQ(list[i].made, expected[i].second);
    ASSERT_TRUE(list[i].holds);
    EXPECT_EQ(*list[i].holds, holds);
    EXPECT_EQ(list[i].size, fs::file_size(dir.path() / "backups" / list[i].name));
    EXPECT_EQ(store.backup(list[i].name), indent_json(r.text()));
  }
  EXPECT_EQ(list[4].name, "VEQ-auto-2020-01-01.json");
  EXPECT_EQ(list[4].reason, "");
  EXPECT_FALSE(list[4].holds);
  EXPECT_EQ(store.backup(list[4].name), indent_json(r.text()));
}

TEST(Store, ABackupCutShortIsNeverTakenForARecord) {
  TempDir dir;
  Store store(dir.path(), [] { return std::time_t{1800000000}; });
  Rec r = small_shop(300);
  ASSERT_EQ(commit(store, first_commit(r)).error, StoreError::none);
  store.settle();
  const auto list = store.backups();
  ASSERT_EQ(list.size(), 1u);
  const fs::path file = dir.path() / "backups" / list[0].name;
  const std::string whole = *slurp(file);
  const auto holds = read_backup_summary(file);
  ASSERT_TRUE(holds);
  // The summary of the whole file is right first, so the failures below come from the cuts.
  EXPECT_EQ(holds->sales, 300);
  // Cut inside its header, its packed text, and just before its closing check.
  for (const std::size_t keep : {std::size_t{5}, std::size_t{200}, whole.size() / 2,
                                 whole.size() - 8, whole.size() - 1}) {
    SCOPED_TRACE(keep);
    test::spill(file, whole.substr(0, keep));
    EXPECT_FALSE(read_backup_summary(file));
    EXPECT_FALSE(store.backup(list[0].name));
  }
  // Whole bytes that are no record: text that is not JSON, packed.
  test::spill(file, whole);
  std::string garbled = whole;
  // Changes one byte and keeps the length, so a check of the size alone would not notice.
  garbled[garbled.size() / 2] ^= 0x55;
  test::spill(file, garbled);
  EXPECT_FALSE(read_backup_summary(file));
}

// The commit itself succeeds although its backup fails: the record is stored first, and the
// failure is told through the state.
TEST(Store, ABackupTheDiskCannotHoldIsRemovedReportedAndTriedAgainAtTheNextSave) {
  TempDir dir;
  in_private_mounts([&] {
    std::time_t now = 1800000000;
    const fs::path backups = dir.path() / "backups";
    fs::create_directories(backups);
    // The backups' own disk, too small for the record packed; the store's has room.
    ASSERT_EQ(::mount("tmpfs", backups.c_str(), "tmpfs", 0, "size=8k"), 0);
    Store store(dir.path(), [&] { return now; });
    Rec r = small_shop(0);
    // Random hex digits pack badly: 200 sales with 60 each are 12,000 digits, which carry 6,000
    // bytes that no packing can remove, beside all the other text. Without this noise the much
    // repeated sales might fit into the 8 KiB.
    std::mt19937 random(7);
    for (int i = 1; i <= 200; ++i) {
      std::string noise;
      for (int k = 0; k < 60; ++k)
        noise += "0123456789abcdef"[random() % 16];
      r.lists["sales"].push_back(sale(i, noise));
    }
    ASSERT_EQ(commit(store, first_commit(r)).error, StoreError::none);
    store.settle();
    const std::string name = "VEQ-auto-" + day_of(now) + ".json.gz";
    EXPECT_TRUE(fs::is_empty(backups)) << "nothing of it is left, not even its temporary file";
    // The state names the backup that failed, the cause and the time, so the page can warn the
    // owner.
    const json failed = json::parse(store.state())["backup_failed"];
    EXPECT_EQ(failed["name"], name);
    EXPECT_EQ(failed["error"], "disk_full");
    EXPECT_EQ(failed["at"], now);
    // Room again: the next save of the same day writes the day's backup.
    ASSERT_EQ(::mount(nullptr, backups.c_str(), nullptr, MS_REMOUNT, "size=4m"), 0);
    // A minute later is still the same day, whose backup is missing, so this save has to make it
    // up although it is not the day's first.
    now += 60;
    Rec more = r;
    more.parts["counter"] = "999";
    ASSERT_EQ(commit(store, replacing(store, more)).error, StoreError::none);
    store.settle();
    // Holds the record as this save left it, with counter 999, not the one whose backup failed.
    EXPECT_EQ(store.backup(name), indent_json(more.text()));
    // A backup that went well clears the earlier report.
    EXPECT_TRUE(json::parse(store.state())["backup_failed"].is_null());
  });
}

TEST(Store, KeepsTheHighestInvoiceNumberThroughARestoreOfAnOlderRecord) {
  TempDir dir;
  const Rec older = small_shop(3); // sales 1 to 3, counter 4
  {
    Store store(dir.path());
    ASSERT_EQ(commit(store, first_commit(older)).error, StoreError::none);
    // counter is the next number to give, here 4, so the highest one given is 3.
    EXPECT_EQ(store.last_number(), 3);
    const Rec later = small_shop(10);
    ASSERT_EQ(commit(store, replacing(store, later)).error, StoreError::none);
    EXPECT_EQ(store.last_number(), 10);
    json restore = replacing(store, older);
    restore["before"] = "restore";
    const auto done = commit(store, restore);
    ASSERT_EQ(done.error, StoreError::none);
    // The restored record goes back to sale 3 and counter 4, yet 10 stays the highest. The answer
    // to the commit says so, so that the page does not give the numbers 4 to 10 a second time.
    EXPECT_EQ(json::parse(done.answer)["last_no"], 10);
    EXPECT_EQ(read_record(store), ascii(older.text()));
    // A counter the page moved on without a sale (a sale of number 11 voided and
    // dropped) counts as given.
    Rec moved = older;
    // The highest sale here is 3, but a counter of 12 means that 11 has been given, and that is
    // more than the 10 kept so far.
    moved.parts["counter"] = "12";
    ASSERT_EQ(commit(store, replacing(store, moved)).error, StoreError::none);
    EXPECT_EQ(store.last_number(), 11);
  }
  // Opened anew, so the number has to come from the file and not from memory.
  Store reopened(dir.path());
  EXPECT_EQ(json::parse(reopened.state())["last_no"], 11);
}

TEST(Store, TheSamplesNumbersAreNeverCountedAsGiven) {
  TempDir dir;
  Store store(dir.path());
  ASSERT_EQ(commit(store, first_commit(sample_shop(false))).error, StoreError::none);
  // The sample has sales 1 to 3 and counter 4 like a real shop, but its settings say that the
  // setup is not done.
  EXPECT_EQ(store.last_number(), 0);
  // The setup done, the shop's own sales count.
  ASSERT_EQ(commit(store, replacing(store, sample_shop(true))).error, StoreError::none);
  EXPECT_EQ(store.last_number(), 3);
}

TEST(Store, AStoreOfAnEarlierVersionCountsItsHighestNumberAtOpen) {
  TempDir dir;
  {
    Store store(dir.path());
    ASSERT_EQ(commit(store, first_commit(small_shop(7))).error, StoreError::none);
  }
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "shop.db").c_str(), &db), SQLITE_OK);
  // Takes away the stored number while no store has the file open, which leaves a database that
  // never kept one.
  ASSERT_EQ(sqlite3_exec(db, "DELETE FROM meta WHERE key='last_no'", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  Store store(dir.path());
  // Worked out from the record when the store opens: seven sales and counter 8 give 7.
  EXPECT_EQ(store.last_number(), 7);
}

TEST(Store, ClearsTheTemporaryFileOfABackupCutByAKill) {
  TempDir dir;
  const fs::path backups = dir.path() / "backups";
  fs::create_directories(backups);
  // Two unfinished backups, one of them with a time in its name, one finished backup and a foreign
  // file that also ends in ".tmp". Only the first two may go.
  for (const char *n : {"VEQ-auto-2026-01-02.json.gz.tmp", "VEQ-auto-2026-01-02-101500.json.gz.tmp",
                        "VEQ-auto-2026-01-01.json.gz", "notes.tmp"})
    test::spill(backups / n, "x");
  // Opening the store does the clearing; no commit is needed.
  Store store(dir.path());
  std::set<std::string> left;
  for (const auto &e : fs::directory_iterator(backups))
    left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"VEQ-auto-2026-01-01.json.gz", "notes.tmp"}));
}

// Each month here has the days 1 to 28, so the last fourteen days are the 15th to the 28th of June
// 2026.
TEST(Store, BackupRotationKeepsFourteenDaysAndTheFirstOfTwelveMonths) {
  std::vector<std::string> names;
  // Every day from 2025-01-01 to 2026-06-30, and two on the last day.
  for (int y = 2025; y <= 2026; ++y)
    for (int m = 1; m <= 12 && !(y == 2026 && m > 6); ++m)
      for (int d = 1; d <= 28; ++d) {
        char n[40];
        std::snprintf(n, sizeof n, "VEQ-auto-%04d-%02d-%02d.json", y, m, d);
        names.push_back(n);
      }
  names.push_back("VEQ-auto-2026-06-28-101500.json");
  // The function only picks names and deletes nothing, so it can be tested without files.
  const auto drop = backups_to_drop(names);
  // Takes what is to be dropped away from the full list; what is left is compared as a whole, so
  // one too many or one too few both fail.
  std::set<std::string> kept(names.begin(), names.end());
  for (const auto &d : drop)
    kept.erase(d);
  // 27 names: both backups of the last day, which count as one day, the 13 days before it, and the
  // first backup of each of the twelve months from July 2025 to June 2026.
  std::set<std::string> expected = {"VEQ-auto-2026-06-28-101500.json"};
  for (int d = 15; d <= 28; ++d)
    expected.insert("VEQ-auto-2026-06-" + std::to_string(d) + ".json");
  for (const char *month : {"2025-07", "2025-08", "2025-09", "2025-10", "2025-11", "2025-12",
                            "2026-01", "2026-02", "2026-03", "2026-04", "2026-05", "2026-06"})
    expected.insert(std::string("VEQ-auto-") + month + "-01.json");
  EXPECT_EQ(kept, expected);
  // A shop closed for weeks keeps its last fourteen days of work.
  EXPECT_TRUE(backups_to_drop({"VEQ-auto-2024-01-01.json", "VEQ-auto-2024-03-01.json"}).empty());
}

TEST(Store, GivesThePageTheRecordInASCIIThatReadsBackAsTheSameValues) {
  const struct {
    std::string in, out;
    bool utf8; // whether the text is well formed, so that it reads back as the same value
  } cases[] = {
      {R"({"a":"x\"\\y","n":1.10})", R"({"a":"x\"\\y","n":1.10})", true}, // ASCII untouched
      {R"({"name":"محل"})", R"({"name":"\u0645\u062d\u0644"})", true},
      {"\"\xc3\xa9\xe2\x82\xac\"", R"("\u00e9\u20ac")", true},         // two and three bytes
      {"\"\xf0\x9f\x98\x80\"", R"("\ud83d\ude00")", true},              // beyond U+FFFF: a pair
      {"\"\xff\x80" "a\"", R"("\ufffd\ufffda")", false},                  // not UTF-8
      {"\"\xc0\xaf\"", R"("\ufffd\ufffd")", false},                       // overlong
      {"\"\xed\xa0\x80\"", R"("\ufffd\ufffd\ufffd")", false},           // a surrogate's bytes
      {"\"\xe2\x82", "\"\\ufffd\\ufffd", false},                          // cut short at the end
      {"{\"a\":\n[1,\r\n2]}", "{\"a\": [1,\r 2]}", true},                 // a line break: a space
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ascii(c.in), c.out) << c.in;
    if (c.utf8) {
      // Only for well-formed input, because a text with broken UTF-8 does not parse; there the
      // replacement marks are all that is checked.
      EXPECT_EQ(json::parse(ascii(c.in)), json::parse(c.in)) << c.in;
    }
  }
  // Through the store, in lines, with the revision and the rows last: a long list comes
  // in runs of about kRecordRunBytes, an empty one as one empty run.
  TempDir dir;
  Store store(dir.path());
  Rec r = small_shop(8000);
  // An entry with a real line break in it. Lines separate the parts of the answer, so the break
  // has to come out as a space or it would cut the entry in two.
  r.lists["sales"][7] = "{\"id\":\"s7\",\n\"no\":7}";
  ASSERT_EQ(commit(store, first_commit(r)).error, StoreError::none);
  StoreError e;
  const auto text = *store.read(e);
  // A byte beyond ASCII is negative or above the limit, depending on whether char is signed; both
  // are caught.
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char ch) { return ch > 0 && ch < 0x7f; }));
  const Answer got = answer_of(text);
  // The first line break in the text is the one put into the entry above, so changing it to a
  // space gives the expected record.
  EXPECT_EQ(got.record, ascii(r.text().replace(r.text().find("\n"), 1, " ")));
  EXPECT_EQ(got.end["rev"], 1);
  EXPECT_EQ(json::parse(got.record)["shop"]["name"], "محل الأنوار");
  EXPECT_EQ(got.end["rows"]["sales"].size(), 8000u);
  std::size_t runs = 0, longest = 0;
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    if (text.compare(at, 15, "{\"add\":\"sales\",") == 0) {
      // The text compared is 15 characters long, up to the comma after the name, so only the runs
      // of sales are counted.
      ++runs;
      longest = std::max(longest, nl - at);
    }
  EXPECT_GE(runs, 3u);
  // A run may go a little over its size because it ends with a whole entry and not in the middle
  // of one.
  EXPECT_LT(longest, kRecordRunBytes + 1024);
  // An empty list still has its line; without it the page could not tell an empty list from a
  // missing one.
  EXPECT_NE(text.find("\n{\"add\":\"expenses\",\"some\":[]}\n"), std::string::npos);
}

TEST(Store, GivesThePageOneRevisionInPiecesWhileCommitsGoOn) {
  TempDir dir;
  Store store(dir.path());
  // Large enough that the answer cannot be done after its first piece.
  Rec r = small_shop(30000); // some megabytes
  ASSERT_EQ(commit(store, first_commit(r)).error, StoreError::none);
  StoreError e;
  auto more = store.read_in_pieces(e);
  ASSERT_TRUE(more);
  std::string text;
  ASSERT_TRUE(more(text));
  // Shows that the first call did not hand out the whole record at once.
  EXPECT_LT(text.size(), 2 * kRecordPieceBytes);
  // A commit while the answer is on its way goes through, and the answer stays the one
  // of the revision it began with.
  Rec changed = r;
  changed.lists["sales"].insert(changed.lists["sales"].begin(), sale(30001));
  changed.parts["counter"] = "30002";
  // The row for "at" comes from a full read of its own, made while the first answer is still under
  // way; the two must not disturb each other.
  const json body = {{"base", 1}, {"keys", changed.keys},
                     {"parts", {{"counter", "30002"}}},
                     {"lists", {{"sales", {{"at", rows_of(store)["sales"][0]}, {"ins", {sale(30001)}}}}}}};
  ASSERT_EQ(commit(store, body).error, StoreError::none);
  // Goes on adding to the text that already holds the first piece.
  while (more(text)) {
  }
  const Answer got = answer_of(text);
  // The commit in between made revision 2, but this answer was begun at 1 and has to stay at 1 in
  // its record as well as in its last line.
  EXPECT_EQ(got.end["rev"], 1);
  EXPECT_EQ(got.record, ascii(r.text()));
  // A read begun after the commit gives the new record.
  EXPECT_EQ(read_record(store), ascii(changed.text()));
}

TEST(Store, IndentsAsTheBackupDownloadDoes) {
  // JSON.stringify(JSON.parse(in), null, 2) for the same text.
  const std::string in =
      R"({"a":[],"b":{},"c":[1,{"d":"x,{}:[]\"y"}],"e":{"f":null,"g":1e21},"h":[[]]})";
  // Empty arrays and objects stay on one line. The braces, commas and the escaped quote inside the
  // string d must not be taken for structure, and 1e21 keeps its spelling because the text is
  // indented, not parsed and written again.
  EXPECT_EQ(indent_json(in), "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n"
                             "      \"d\": \"x,{}:[]\\\"y\"\n    }\n  ],\n  \"e\": {\n"
                             "    \"f\": null,\n    \"g\": 1e21\n  },\n  \"h\": [\n    []\n  ]\n}");
}

} // namespace
} // namespace veq
