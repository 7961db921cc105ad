// The automatic backups: which are kept, writing one, listing and serving them.

#include "store.hpp"

#include "platform.hpp"
#include "store_internal.hpp"

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>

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
  static const std::regex pattern(R"(VEQ-auto-(\d{4})-(\d{2})-(\d{2})(-\d{6})?\.json)");
  return pattern;
}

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
  auto key = [](const std::string &n) { return n.size() == 24 ? n.substr(0, 19) : n; };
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
  platform::DurableFile file(folder / name);
  if (!file.write(indent_json(*record)) || !file.commit())
    return from_failure(file.failure());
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
  return read_whole(dir_ / "backups" / n);
}

} // namespace veq
