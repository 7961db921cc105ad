// The printing routes. See print_routes.hpp.

#include "print_routes.hpp"
#include "route_guard.hpp"

#include "data_dir.hpp"
#include "platform.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <sstream>

namespace veq {

// Turns the page's printing requests into spooler and window calls, and the results into JSON
// answers. handle() keeps the paths it knows, checks them with admit() and passes the rest to
// next_. Print and drawer requests settle on a listed printer through usable_printer(). Prints and
// the dialog then go through ask_window(), which blocks the request until the window calls back or
// the deadline passes, while the drawer's pulse goes straight to the spooler. settings_mutex_
// guards the settings file; print_mutex_ is held while a request waits on the window.
std::string_view failure_name(PrintFailure failure) {
  switch (failure) {
  case PrintFailure::none:
    return "none";
  case PrintFailure::missing_printer:
    return "missing_printer";
  case PrintFailure::printer_stopped:
    return "printer_stopped";
  case PrintFailure::job_refused:
    return "job_refused";
  case PrintFailure::no_window:
    return "no_window";
  case PrintFailure::no_answer:
    return "no_answer";
  case PrintFailure::unsupported:
    return "unsupported";
  }
  // Reached only by a value outside the enumerators; every named one returns above.
  return "job_refused";
}

namespace {

// Printer names are the spooler's; none is this long, and a longer one is
// refused before it is compared with anything.
constexpr size_t kNameLimit = 256;
// Every body these routes take is a few fields.
constexpr size_t kBodyLimit = 4096;


// Without a '?' find gives npos and substr keeps the whole target; "/.veq/print?x=1" gives
// "/.veq/print".
std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

bool is_get_route(std::string_view path) {
  return path == "/.veq/printers" || path == "/.veq/print-settings";
}
// "/.veq/print-settings" is in both lists, so the method decides between reading and writing it.
bool is_post_route(std::string_view path) {
  return path == "/.veq/print-settings" || path == "/.veq/print" || path == "/.veq/drawer" ||
         path == "/.veq/print-dialog";
}

// 404 for a missing printer, 501 for unsupported, 503 for every other failure.
VeqResponse failure(PrintFailure f) {
  const int status = f == PrintFailure::missing_printer ? 404
                     : f == PrintFailure::unsupported   ? 501
                                                        : 503;
  return {status, "application/json", nlohmann::json{{"error", failure_name(f)}}.dump()};
}
VeqResponse invalid() { return {400, "application/json", R"({"error":"invalid"})"}; }
VeqResponse ok() { return {200, "application/json", R"({"ok":true})"}; }

// The body as a JSON object, or nothing for anything else (too long, not
// JSON, nested where a flat object was wanted).
std::optional<nlohmann::json> object_body(const std::string &body) {
  // Checked before parsing, so an oversized body costs no parse.
  if (body.size() > kBodyLimit)
    return std::nullopt;
  // With exceptions off, bad JSON comes back as a discarded value instead of throwing out of the
  // route.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return std::nullopt;
  return j;
}

// An optional string member: absent is empty; present must be a string of a
// sane length.
bool string_member(const nlohmann::json &j, const char *key, std::string &out) {
  const auto it = j.find(key);
  if (it == j.end())
    return true;
  // A null member is present but no string, so it is refused too. The limit counts bytes: 256
  // pass, 257 do not.
  if (!it->is_string() || it->get_ref<const std::string &>().size() > kNameLimit)
    return false;
  out = it->get<std::string>();
  return true;
}

// An optional number member within [low, high].
bool number_member(const nlohmann::json &j, const char *key, double low, double high,
                   std::optional<double> &out) {
  const auto it = j.find(key);
  if (it == j.end())
    return true;
  if (!it->is_number())
    return false;
  const double v = it->get<double>();
  // Both ends are allowed: for 20 to 3000, 20 passes and 19.9 does not. Written as a negated range
  // so that a NaN would fail as well.
  if (!(v >= low && v <= high))
    return false;
  out = v;
  return true;
}

} // namespace

// Each member is judged alone, and one of the wrong type keeps its default:
// {"printer":"X","at_once":1} gives printer X with at_once false.
PrintSettings parse_print_settings(std::string_view text) {
  PrintSettings s;
  auto j = nlohmann::json::parse(text, nullptr, false);
  // A damaged file reads as nothing chosen: the receipts go to the dialog.
  if (j.is_discarded() || !j.is_object())
    return s;
  if (auto it = j.find("printer"); it != j.end() && it->is_string())
    s.printer = it->get<std::string>();
  if (auto it = j.find("at_once"); it != j.end() && it->is_boolean())
    s.at_once = it->get<bool>();
  if (auto it = j.find("drawer"); it != j.end() && it->is_boolean())
    s.drawer = it->get<bool>();
  return s;
}

// Writes all three members, in the shape parse_print_settings() reads; the same text serves as
// file content and as answer.
std::string encode_print_settings(const PrintSettings &s) {
  return nlohmann::json{{"printer", s.printer}, {"at_once", s.at_once}, {"drawer", s.drawer}}
      .dump();
}

// next is not owned and may be null; admit() and handle() then refuse whatever is not theirs.
PrintRoutes::PrintRoutes(std::string token, std::filesystem::path settings_file, Printers &printers,
                         VeqRoutes *next)
    : token_(std::move(token)), settings_file_(std::move(settings_file)), printers_(printers),
      next_(next) {}

// An empty token_ admits nothing here, so a run without a token has these routes closed. Comparing
// path with the whole target refuses any query string: "/.veq/print?x=1" is recognised as this
// route and then turned down.
bool PrintRoutes::admit(const VeqRequest &r) {
  const auto path = path_of(r.target);
  if (r.method == "GET" && is_get_route(path))
    return !token_.empty() && same_secret(r.token, token_) && path == r.target;
  if (r.method == "POST" && is_post_route(path))
    return !token_.empty() && same_secret(r.token, token_) && is_json(r.content_type) &&
           path == r.target;
  return next_ && next_->admit(r);
}

VeqResponse PrintRoutes::handle(const VeqRequest &r) {
  const auto path = path_of(r.target);
  const bool ours =
      (r.method == "GET" && is_get_route(path)) || (r.method == "POST" && is_post_route(path));
  // A known path under another method is not ours either and goes on to next_.
  if (!ours)
    return next_ ? next_->handle(r) : VeqResponse{403, "", ""};
  // Asks admit() again, so a direct call to handle() meets the same checks. A GET must also come
  // without a body.
  if (!admit(r) || (r.method == "GET" && !r.body.empty()))
    return {403, "", ""};

  if (r.method == "GET" && path == "/.veq/printers") {
    // Made an array up front, so a PC without printers answers [] and not null.
    auto list = nlohmann::json::array();
    for (const auto &p : printers_.list())
      list.push_back({{"name", p.name},
                      {"default", p.is_default},
                      {"state", p.state},
                      {"accepting", p.accepting}});
    return {200, "application/json", nlohmann::json{{"printers", list}}.dump()};
  }
  if (r.method == "GET") {
    // Keeps this read from overlapping the replacement in write_settings().
    std::lock_guard lock(settings_mutex_);
    return {200, "application/json",
            encode_print_settings(parse_print_settings(read_file(settings_file_).value_or("")))};
  }
  if (path == "/.veq/print-settings")
    return write_settings(r);
  if (path == "/.veq/print")
    return print(r);
  if (path == "/.veq/print-dialog")
    return print_dialog(r);
  // Only the drawer's path is left, since ours admitted no other POST.
  return drawer(r);
}

// Fills name even when it returns a failure, so callers must look at the result first.
PrintFailure PrintRoutes::usable_printer(const std::string &asked, std::string &name) {
  name = asked;
  if (name.empty()) {
    // Held for the file read only; the spooler is asked after it is released.
    std::lock_guard lock(settings_mutex_);
    name = parse_print_settings(read_file(settings_file_).value_or("")).printer;
  }
  if (name.empty())
    return PrintFailure::missing_printer;
  for (const auto &p : printers_.list()) {
    if (p.name != name)
      continue;
    // Tested before the state, so a queue that is both rejecting and stopped reports job_refused.
    if (!p.accepting)
      return PrintFailure::job_refused;
    // A stopped queue would take the job and hold it, and the customer would
    // leave without a receipt and nobody told.
    if (p.state == "stopped")
      return PrintFailure::printer_stopped;
    // The state "unknown" passes, as a spooler that says nothing is no reason to refuse.
    return PrintFailure::none;
  }
  return PrintFailure::missing_printer;
}

// Replaces the settings as a whole: a member left out falls back to its default, so
// {"printer":"X"} also turns at_once and drawer off.
VeqResponse PrintRoutes::write_settings(const VeqRequest &r) {
  const auto j = object_body(r.body);
  if (!j)
    return invalid();
  PrintSettings s;
  const auto at_once = j->find("at_once");
  const auto drawer = j->find("drawer");
  if (!string_member(*j, "printer", s.printer) || (at_once != j->end() && !at_once->is_boolean()) ||
      (drawer != j->end() && !drawer->is_boolean()))
    return invalid();
  s.at_once = at_once != j->end() && at_once->get<bool>();
  s.drawer = drawer != j->end() && drawer->get<bool>();
  // Only a printer the system lists now may be chosen (none: the dialog).
  if (!s.printer.empty()) {
    bool listed = false;
    for (const auto &p : printers_.list())
      listed = listed || p.name == s.printer;
    if (!listed)
      return failure(PrintFailure::missing_printer);
  }
  // Taken after the spooler has been asked, so a slow listing does not hold up other users of the
  // settings.
  std::lock_guard lock(settings_mutex_);
  if (!platform::replace_file(settings_file_, encode_print_settings(s)))
    return {503, "application/json", R"({"error":"unwritable"})"};
  return {200, "application/json", encode_print_settings(s)};
}

VeqResponse PrintRoutes::print(const VeqRequest &r) {
  const auto j = object_body(r.body);
  if (!j)
    return invalid();
  std::string asked;
  std::optional<double> length, margin;
  const auto paper = j->find("paper");
  if (paper == j->end() || !paper->is_string() || !string_member(*j, "printer", asked) ||
      !number_member(*j, "length_mm", 20, 3000, length) ||
      !number_member(*j, "margin_mm", 0, 25, margin))
    return invalid();
  const auto &p = paper->get_ref<const std::string &>();
  DocumentJob job;
  // A4 has a fixed length; a length_mm sent along is still range-checked but not used.
  if (p == "a4") {
    job.page = {210, 297, margin.value_or(12)};
  } else if (p == "80" || p == "58") {
    // A roll is cut where the receipt ends: its length is the page's to
    // measure, since only the page knows its print layout.
    if (!length)
      return invalid();
    // "80" with length_mm 150 and no margin gives a page of 80 x 150 mm with 3 mm margins.
    job.page = {p == "80" ? 80.0 : 58.0, *length, margin.value_or(3)};
  } else {
    return invalid();
  }
  // Leaves more than 10 mm between the side margins. With margins capped at 25 only the 58 mm roll
  // can fail: 24 gives 48 >= 48 and is refused, 23 gives 46 and passes.
  if (2 * job.page.margin_mm >= job.page.width_mm - 10)
    return invalid();
  if (const auto f = usable_printer(asked, job.printer); f != PrintFailure::none)
    return failure(f);

  // job lives on this stack and ask_window() may give up first, so a window that works on past the
  // deadline needs its own copy.
  return ask_window([&job](DocumentPrinter &window, std::function<void(PrintFailure)> done) {
    window.print_document(job, std::move(done));
  });
}

// The body must be an object, but its members are not read, and no printer is looked up.
VeqResponse PrintRoutes::print_dialog(const VeqRequest &r) {
  if (!object_body(r.body))
    return invalid();
  return ask_window([](DocumentPrinter &window, std::function<void(PrintFailure)> done) {
    window.show_print_dialog(std::move(done));
  });
}

VeqResponse PrintRoutes::ask_window(
    const std::function<void(DocumentPrinter &, std::function<void(PrintFailure)>)> &ask) {
  // Tries the lock without waiting, so a second request gets "busy" at once instead of queueing a
  // duplicate receipt.
  std::unique_lock one_at_a_time(print_mutex_, std::try_to_lock);
  if (!one_at_a_time.owns_lock())
    return {409, "application/json", R"({"error":"busy"})"};
  // Loaded once, so the null check and the call below use the same pointer.
  DocumentPrinter *window = document_printer_.load();
  if (!window)
    return failure(PrintFailure::no_window);

  // The answer may come after this request has given up waiting: the state
  // it writes to is shared, not on this stack.
  struct Outcome {
    std::mutex m;
    std::condition_variable cv;
    std::optional<PrintFailure> result;
  };
  auto outcome = std::make_shared<Outcome>();
  // outcome->m is not held during this call, because done may run inside it, as the default
  // show_print_dialog() does. Only the first answer counts.
  ask(*window, [outcome](PrintFailure f) {
    std::lock_guard lock(outcome->m);
    if (!outcome->result)
      outcome->result = f;
    outcome->cv.notify_all();
  });
  std::unique_lock lock(outcome->m);
  // The predicate sees an answer given before the wait began and ignores spurious wake-ups. After
  // a timeout print_mutex_ is released, and a late answer is stored but read by nobody.
  if (!outcome->cv.wait_for(lock, deadline_, [&] { return outcome->result.has_value(); }))
    return failure(PrintFailure::no_answer);
  return *outcome->result == PrintFailure::none ? ok() : failure(*outcome->result);
}

// Needs no window and does not take print_mutex_, so it works while a receipt prints. The saved
// drawer flag is not consulted here.
VeqResponse PrintRoutes::drawer(const VeqRequest &r) {
  const auto j = object_body(r.body);
  std::string asked, name;
  if (!j || !string_member(*j, "printer", asked))
    return invalid();
  if (const auto f = usable_printer(asked, name); f != PrintFailure::none)
    return failure(f);
  if (const auto f = printers_.send_raw(name, kDrawerPulse); f != PrintFailure::none)
    return failure(f);
  return ok();
}

} // namespace veq
