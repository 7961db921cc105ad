// The record written out from one read of the database: the page's answer
// (Store::read, Store::read_in_pieces) and a backup's JSON text.

#include "store.hpp"

#include "store_internal.hpp"

#include <memory>
#include <stdexcept>

namespace veq {
using namespace store_detail;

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
    const char e[6] = {'\\',       'u', hex[u >> 12 & 15], hex[u >> 8 & 15], hex[u >> 4 & 15],
                       hex[u & 15]};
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

namespace {

// The record, written out from one read transaction on db, so one revision: for the page
// as the lines of its answer (see Store::read), in ASCII (see append_ascii_json); for a
// backup as one JSON text. It is written a piece at a time (fill), so that an answer can
// go out while the rest is read.
class RecordWriter {
public:
  RecordWriter(sqlite3 *db, bool for_page, RecordSummary *summary = nullptr)
      : db_(db), for_page_(for_page), summary_(summary),
        parts_(db, "SELECT name, is_list, json FROM parts ORDER BY pos"),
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
    if (summary_ && !parts_.integer(1))
      summarise_part(name, parts_.text(2));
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
    if (summary_)
      summarise_entry(list_, entries_.text(1));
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
      out.append("{\"rev\":")
          .append(std::to_string(revision_))
          .append(",\"rows\":")
          .append(rows_)
          .append("}\n");
    else
      out += any_ ? "}" : "null";
    done_ = true;
  }

  void summarise_entry(const std::string &list, std::string_view text) {
    auto &h = summary_->holds;
    if (list == "products")
      ++h.products;
    if (list != "sales")
      return;
    ++h.sales;
    if (const auto ts = top_level_number(text, "ts"); ts && (!h.last_sale || *ts > *h.last_sale))
      h.last_sale = ts;
  }

  // Members written whole are small (the shop, the settings), but for a list that the
  // page once sent whole.
  void summarise_part(const std::string &name, std::string_view text) {
    if (name != "shop" && name != "settings" && name != "sales" && name != "products")
      return;
    const json v = json::parse(text, nullptr, false);
    if (name == "shop" && v.is_object() && v.contains("name") && v["name"].is_string())
      summary_->holds.shop = v["name"].get<std::string>();
    if (name == "settings" && v.is_object())
      summary_->sample =
          v.contains("setup") && v["setup"] == false && v.contains("demo") && v["demo"] == true;
    if ((name == "sales" || name == "products") && v.is_array())
      for (const auto &e : v)
        summarise_entry(name, e.dump());
  }

  sqlite3 *db_;
  const bool for_page_;
  RecordSummary *summary_;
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

} // namespace

namespace store_detail {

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

std::optional<std::string> whole_record(sqlite3 *db, StoreError &error, bool for_page,
                                        RecordSummary *summary) {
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
    if (summary)
      *summary = {};
    RecordWriter writer(db, for_page, summary);
    while (writer.fill(out, std::size_t{1} << 30)) {
    }
    return out;
  } catch (const Refused &r) {
    error = r.error;
    return std::nullopt;
  }
}

namespace {

// Reads one object's top-level members until `key`'s value, and stops there.
class MemberNumber : public nlohmann::json_sax<json> {
public:
  explicit MemberNumber(std::string_view key) : key_(key) {}
  std::optional<double> found;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t &) override { return number(v); }
  bool string(string_t &) override { return scalar(); }
  bool binary(binary_t &) override { return scalar(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0 && !started_) {
      started_ = true;
    } else if (wanted()) {
      return false; // not a number
    }
    ++depth_;
    return true;
  }
  bool key(string_t &k) override {
    if (depth_ == 1)
      at_key_ = k == key_;
    return true;
  }
  bool end_object() override { return --depth_ > 0; }
  bool start_array(std::size_t) override {
    if (depth_ == 0 || wanted())
      return false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
    return false;
  }

private:
  bool wanted() const { return depth_ == 1 && at_key_; }
  bool scalar() { return depth_ > 0 && !wanted(); }
  bool number(double v) {
    if (wanted()) {
      found = v;
      return false; // the rest is not needed
    }
    return depth_ > 0;
  }
  std::string_view key_;
  int depth_ = 0;
  bool started_ = false, at_key_ = false;
};

} // namespace

std::optional<double> top_level_number(std::string_view object_text, std::string_view key) {
  MemberNumber sax(key);
  json::sax_parse(object_text, &sax, nlohmann::json::input_format_t::json, false);
  return sax.found;
}

} // namespace store_detail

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

} // namespace veq
