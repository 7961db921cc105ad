// The automatic backups: which are kept, writing one, listing and serving them.

#include "store.hpp"

#include "platform.hpp"
#include "store_internal.hpp"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <istream>
#include <regex>
#include <set>
#include <streambuf>

namespace veq {
using namespace store_detail;

namespace {

StoreError from_failure(platform::WriteFailure failure) {
  switch (failure) {
  case platform::WriteFailure::disk_full:
    return StoreError::disk_full;
  case platform::WriteFailure::not_permitted:
    return StoreError::read_only;
  default:
    return StoreError::io;
  }
}

// A whole file read at once into room for its size (a backup of some years is hundreds of
// megabytes); nothing when it cannot be read. An fstream opened from a path takes the
// UTF-16 name on Windows.
std::optional<std::string> read_whole(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!in || ec)
    return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  if (static_cast<std::uintmax_t>(in.gcount()) != size)
    return std::nullopt;
  return out;
}

const std::regex &backup_name_pattern() {
  static const std::regex pattern(R"(VEQ-auto-(\d{4})-(\d{2})-(\d{2})(-\d{6})?\.json(\.gz)?)");
  return pattern;
}

bool is_gzip_name(std::string_view name) {
  return name.size() > 3 && name.substr(name.size() - 3) == ".gz";
}

// How hard zlib works: the backups of a shop of some years come to about a tenth of
// their JSON, written in a few seconds off the commit path.
constexpr int kGzipLevel = 6;

// The gzip header's comment says what the file holds, so that the list shows it without
// unpacking hundreds of megabytes: JSON in ASCII (the header's comment is Latin-1, and
// the shop's name may be Arabic).
std::string label_of(std::string_view reason, std::time_t made, const BackupSummary &holds) {
  const json label = {{"reason", reason},
                      {"made", made},
                      {"shop", holds.shop},
                      {"sales", holds.sales},
                      {"products", holds.products},
                      {"last_sale", holds.last_sale ? json(*holds.last_sale) : json()}};
  std::string out;
  append_ascii_json(out, label.dump());
  return out;
}

// Packs text into file as one gzip member whose header carries the label.
bool write_gzip(platform::DurableFile &file, std::string_view text, const std::string &label) {
  z_stream z{};
  if (deflateInit2(&z, kGzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  gz_header head{};
  head.comment = reinterpret_cast<Bytef *>(const_cast<char *>(label.c_str()));
  head.os = 255; // unknown: the same file from either system
  bool ok = deflateSetHeader(&z, &head) == Z_OK;
  std::string out(std::size_t{1} << 18, '\0');
  std::size_t at = 0;
  int rc = Z_OK;
  while (ok && rc != Z_STREAM_END) {
    const std::size_t piece = std::min<std::size_t>(text.size() - at, std::size_t{1} << 20);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data() + at));
    z.avail_in = static_cast<uInt>(piece);
    const int flush = at + piece == text.size() ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef *>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) {
        ok = false;
        break;
      }
      ok = file.write(std::string_view(out.data(), out.size() - z.avail_out));
    } while (ok && z.avail_out == 0);
    at += piece;
  }
  deflateEnd(&z);
  return ok;
}

// A gzip file unpacked as it is read: `stream` gives the text inside; whole() says,
// once it is read to its end, whether the file was whole (its end and check reached).
class Unpacked : private std::streambuf {
public:
  explicit Unpacked(const fs::path &path) : stream(this), in_(path, std::ios::binary) {
    ok_ = in_ && inflateInit2(&z_, 15 + 16) == Z_OK;
    inited_ = ok_;
    head_.comment = reinterpret_cast<Bytef *>(comment_);
    head_.comm_max = sizeof comment_ - 1;
    if (ok_)
      inflateGetHeader(&z_, &head_);
    if (!ok_)
      stream.setstate(std::ios::badbit);
  }
  ~Unpacked() override {
    if (inited_)
      inflateEnd(&z_);
  }
  Unpacked(const Unpacked &) = delete;
  Unpacked &operator=(const Unpacked &) = delete;

  std::istream stream;
  bool whole() const { return ok_ && ended_; }
  // The header's comment, once the header has been read (nothing of the text need be).
  std::optional<std::string> comment() {
    while (ok_ && !ended_ && head_.done == 0)
      if (!step(Z_BLOCK))
        break;
    if (head_.done != 1)
      return std::nullopt;
    return std::string(comment_);
  }

private:
  int_type underflow() override {
    if (gptr() < egptr())
      return traits_type::to_int_type(*gptr());
    while (ok_ && !ended_) {
      if (!step(Z_NO_FLUSH))
        break;
      if (have_ > 0) {
        setg(out_.data(), out_.data(), out_.data() + have_);
        have_ = 0;
        return traits_type::to_int_type(*gptr());
      }
    }
    return traits_type::eof();
  }

  // One call of inflate over what has been read; false at a failure or a cut.
  bool step(int flush) {
    if (z_.avail_in == 0) {
      in_.read(in_buf_.data(), static_cast<std::streamsize>(in_buf_.size()));
      const auto got = in_.gcount();
      if (got <= 0) {
        ok_ = false; // the file ends before its gzip end: cut short
        return false;
      }
      z_.next_in = reinterpret_cast<Bytef *>(in_buf_.data());
      z_.avail_in = static_cast<uInt>(got);
    }
    z_.next_out = reinterpret_cast<Bytef *>(out_.data());
    z_.avail_out = static_cast<uInt>(out_.size());
    const int rc = inflate(&z_, flush);
    have_ = out_.size() - z_.avail_out;
    if (rc == Z_STREAM_END)
      ended_ = true;
    else if (rc != Z_OK && rc != Z_BUF_ERROR)
      ok_ = false;
    return ok_;
  }

  std::ifstream in_;
  z_stream z_{};
  gz_header head_{};
  char comment_[4096] = {};
  // On the heap: this is made on the server's threads, whose stacks are small on Windows.
  std::vector<char> in_buf_ = std::vector<char>(std::size_t{1} << 16);
  std::vector<char> out_ = std::vector<char>(std::size_t{1} << 18);
  std::size_t have_ = 0;
  bool ok_ = false, inited_ = false, ended_ = false;
};

void read_label_fields(const json &label, BackupFile &b);

// What a backup's label says, into b; left as it is when it says nothing usable.
void read_label(const fs::path &path, BackupFile &b) {
  Unpacked in(path);
  const auto comment = in.comment();
  if (!comment)
    return;
  const json label = json::parse(*comment, nullptr, false);
  if (!label.is_object())
    return;
  try {
    read_label_fields(label, b);
  } catch (const json::exception &) {
    // A label of another shape (a file put there by hand) says nothing.
    b.reason.clear();
    b.made = 0;
    b.holds.reset();
  }
}

void read_label_fields(const json &label, BackupFile &b) {
  b.reason = label.value("reason", "");
  b.made = label.value("made", std::int64_t{0});
  BackupSummary holds;
  holds.shop = label.value("shop", "");
  holds.sales = label.value("sales", std::int64_t{0});
  holds.products = label.value("products", std::int64_t{0});
  if (label.contains("last_sale") && label["last_sale"].is_number())
    holds.last_sale = label["last_sale"].get<double>();
  b.holds = holds;
}

// Reads a whole record through without keeping it (an object, else the parse stops): the
// shop's name, its sales (with the newest `ts`) and products.
class SummarySax : public nlohmann::json_sax<json> {
public:
  std::optional<BackupSummary> result() const { return holds_; }

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t &) override { return number(v); }
  bool string(string_t &v) override {
    if (depth() == 2 && keys_[0] == "shop" && !arrays_[1] && keys_[1] == "name")
      holds_.shop = v;
    return value();
  }
  bool binary(binary_t &) override { return value(); }
  bool start_object(std::size_t) override { return open(false); }
  bool key(string_t &k) override {
    keys_[std::min<std::size_t>(depth() - 1, 2)] = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
    return false;
  }

private:
  std::size_t depth() const { return arrays_.size(); }
  // Every value, before it is taken: an entry of the sales or the products.
  bool value() {
    if (depth() == 0)
      return false; // a record is an object
    if (depth() == 2 && arrays_[1]) {
      if (keys_[0] == "sales")
        ++holds_.sales;
      else if (keys_[0] == "products")
        ++holds_.products;
    }
    return true;
  }
  bool number(double v) {
    if (depth() == 3 && keys_[0] == "sales" && arrays_[1] && !arrays_[2] && keys_[2] == "ts" &&
        (!holds_.last_sale || v > *holds_.last_sale))
      holds_.last_sale = v;
    return value();
  }
  bool open(bool array) {
    if (depth() == 0) {
      if (array)
        return false;
    } else if (!value()) {
      return false;
    }
    arrays_.push_back(array);
    return true;
  }
  bool close() {
    arrays_.pop_back();
    return true;
  }

  BackupSummary holds_;
  std::vector<bool> arrays_; // the open containers, outermost first: whether each is a list
  std::string keys_[3];      // the member being read at the first three levels
};

} // namespace

namespace store_detail {

std::vector<std::string> backup_names(const fs::path &folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(folder, ec)) {
    auto n = utf8(e.path().filename());
    if (std::regex_match(n, backup_name_pattern()))
      names.push_back(std::move(n));
  }
  // A day's own file sorts before that day's copies kept before a replacement, whichever
  // version wrote it.
  auto key = [](const std::string &n) { return n.substr(0, n.find(".json")); };
  std::sort(names.begin(), names.end(), [&](auto &a, auto &b) { return key(a) < key(b); });
  return names;
}

} // namespace store_detail

bool write_file_durably(const fs::path &path, std::string_view bytes) {
  platform::DurableFile file(path);
  return file.write(bytes) && file.commit();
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

StoreError Store::write_backup(sqlite3 *db, const std::string &name, std::string_view reason,
                               bool &skipped) {
  skipped = false;
  StoreError error;
  RecordSummary summary;
  auto record = whole_record(db, error, false, &summary);
  if (!record)
    return error;
  // Nothing committed yet, or nothing but the sample a first start shows: restoring that
  // would put the sample shop in place of the owner's.
  if (*record == "null" || summary.sample) {
    skipped = true;
    return StoreError::none;
  }
  const std::string text = indent_json(*record);
  record.reset(); // hundreds of megabytes in a shop of some years
  std::error_code ec;
  const fs::path folder = dir_ / "backups";
  fs::create_directories(folder, ec);
  const fs::path path = folder / name;
  {
    platform::DurableFile file(path);
    if (!write_gzip(file, text, label_of(reason, now_(), summary.holds)) || !file.commit())
      return from_failure(file.failure());
  }
  // What reached the disk is read back through: a file cut short or garbled on its way
  // is found now, not on the day it is needed.
  if (read_backup_summary(path) != summary.holds) {
    fs::remove(path, ec);
    return StoreError::io;
  }
  for (const auto &n : backups_to_drop(backup_names(folder)))
    fs::remove(folder / n, ec);
  return StoreError::none;
}

void Store::note_backup(const std::string &name, StoreError error) {
  if (error == StoreError::none)
    backup_failure_.reset();
  else
    backup_failure_ = BackupFailure{name, error, now_()};
}

std::optional<BackupFailure> Store::backup_failure() {
  std::lock_guard lock(mutex_);
  return backup_failure_;
}

void Store::backup_after_commit() {
  const std::string day = format_time(now_(), "%Y-%m-%d");
  if (day == backed_up_day_)
    return;
  const std::string stem = "VEQ-auto-" + day + ".json";
  const std::string name = stem + ".gz";
  std::error_code ec;
  // An earlier version's backup of the day counts as the day's.
  if (fs::exists(dir_ / "backups" / name, ec) || fs::exists(dir_ / "backups" / stem, ec)) {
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
  backup_thread_ = std::thread([this, name] {
    platform::lower_this_thread_priority();
    sqlite3 *reader = open_reader(dir_ / "shop.db");
    bool skipped = false;
    const StoreError error = reader ? write_backup(reader, name, "day", skipped) : StoreError::io;
    sqlite3_close_v2(reader);
    std::lock_guard lock(mutex_);
    // The next commit tries again after a failure, and after the sample: the day's
    // backup is the first of the shop's own record.
    if (error != StoreError::none || skipped)
      backed_up_day_.clear();
    if (!skipped)
      note_backup(name, error);
    backup_running_ = false;
  });
}

std::vector<BackupFile> Store::backups() {
  std::vector<BackupFile> out;
  std::error_code ec;
  const fs::path folder = dir_ / "backups";
  const auto names = backup_names(folder);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    BackupFile b;
    b.name = *it;
    b.size = fs::file_size(folder / *it, ec);
    if (is_gzip_name(*it))
      read_label(folder / *it, b);
    out.push_back(std::move(b));
  }
  return out;
}

std::optional<std::string> Store::backup(std::string_view name) {
  const std::string n(name);
  if (!std::regex_match(n, backup_name_pattern()))
    return std::nullopt;
  const fs::path path = dir_ / "backups" / n;
  if (!is_gzip_name(n))
    return read_whole(path);
  Unpacked in(path);
  std::string out;
  std::vector<char> buf(std::size_t{1} << 16);
  while (in.stream.read(buf.data(), static_cast<std::streamsize>(buf.size())) ||
         in.stream.gcount() > 0)
    out.append(buf.data(), static_cast<std::size_t>(in.stream.gcount()));
  if (!in.whole())
    return std::nullopt; // cut short: no record is better than part of one
  return out;
}

void Store::clear_stale_temporaries() {
  // A backup cut by a kill or a power cut leaves its temporary file; nothing else
  // writes there while this store is open (one copy per data folder).
  std::error_code ec;
  const fs::path folder = dir_ / "backups";
  std::vector<fs::path> stale;
  for (const auto &e : fs::directory_iterator(folder, ec)) {
    const auto n = utf8(e.path().filename());
    if (n.rfind("VEQ-auto-", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0)
      stale.push_back(e.path());
  }
  for (const auto &p : stale)
    fs::remove(p, ec);
}

std::optional<BackupSummary> read_backup_summary(const fs::path &file) {
  SummarySax sax;
  if (is_gzip_name(utf8(file.filename()))) {
    Unpacked in(file);
    if (!in.stream)
      return std::nullopt;
    const bool parsed = json::sax_parse(in.stream, &sax);
    if (!parsed || !in.whole())
      return std::nullopt;
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in || !json::sax_parse(in, &sax))
      return std::nullopt;
  }
  return sax.result();
}

} // namespace veq
