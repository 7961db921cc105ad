// The print routes with a spooler and a window of the test's own: the guard,
// what each route takes and refuses, what reaches the window and the
// spooler, and how a job's end (or no end) is answered.

#include "platform.hpp"
#include "print_routes.hpp"
#include "test_support.hpp"

#include <nlohmann/json.hpp>

#include <thread>

namespace veq {
namespace {

// The wrong token in the guard test differs from this one in its last digit alone, so a comparison
// of lengths or of a prefix would let it through and fail the test.
const std::string token = "run-token-0123456789";

// Builds a request the guard lets pass as far as token and content type go. A test that wants a
// refusal spoils a field of the result or asks for a method or target that is not served, so the
// cause of the refusal is known.
VeqRequest request(std::string method, std::string target, std::string body = "") {
  return {std::move(method), std::move(target), token, "", "application/json", std::move(body)};
}

// One printer here can take a job and two cannot, each for its own reason: Paused accepts jobs but
// is stopped, Rejecting is idle but does not accept. That lets the tests tell printer_stopped from
// job_refused.
struct FakePrinters : Printers {
  std::vector<PrinterInfo> printers{{"Receipt", true, "idle", true},
                                    {"Paused", false, "stopped", true},
                                    {"Rejecting", false, "idle", false}};
  // The sends in the order they came, as pairs of printer name and bytes.
  std::vector<std::pair<std::string, std::string>> raw;
  PrintFailure raw_answer = PrintFailure::none;
  std::vector<PrinterInfo> list() override { return printers; }
  // The call is recorded before raw_answer is returned, so a test that sets a failure still finds
  // the bytes here. They are copied into a string because a string_view does not own what it
  // points at.
  PrintFailure send_raw(const std::string &printer, std::string_view bytes) override {
    raw.emplace_back(printer, std::string(bytes));
    return raw_answer;
  }
};

// Answers each job at once with answer, or never when hold is set.
struct FakeWindow : DocumentPrinter {
  std::vector<DocumentJob> jobs;
  PrintFailure answer = PrintFailure::none;
  bool hold = false;
  // The way to end a held job. It is empty until print_document has run with hold set; calling it
  // later plays the window that answers late.
  std::function<void(PrintFailure)> held;
  // The job is recorded first, so an empty jobs proves that a request was turned down before it
  // reached the window. Without hold, done runs inside this call, so the routes have to cope with
  // an answer that arrives before print_document has returned.
  void print_document(const DocumentJob &job, std::function<void(PrintFailure)> done) override {
    jobs.push_back(job);
    if (hold)
      held = std::move(done);
    else
      done(answer);
  }
};

// Stands for the store's routes behind: admits "/.veq/state" only.
struct Behind : VeqRoutes {
  bool admit(const VeqRequest &r) override { return r.target == "/.veq/state"; }
  VeqResponse handle(const VeqRequest &r) override {
    // Asks admit again, so a request passed on by mistake comes back as 403 and not as "behind".
    return admit(r) ? VeqResponse{200, "application/json", "behind"} : VeqResponse{403, "", ""};
  }
};

// routes is built from the members above it and has to stay the last one declared: members are
// constructed in the order of declaration and destroyed in reverse, so what routes uses outlives
// it.
struct Fixture {
  test::TempDir dir;
  FakePrinters printers;
  FakeWindow window;
  Behind behind;
  PrintRoutes routes{token, dir.path() / "printer.json", printers, &behind};
  Fixture() { routes.set_document_printer(&window); }
  // Calls handle directly, without asking admit first, and returns status and body as a pair so
  // that one comparison checks both.
  std::pair<int, std::string> post(const std::string &target, const std::string &body) {
    const auto r = routes.handle(request("POST", target, body));
    return {r.status, r.body};
  }
};

TEST(PrintRoutes, GuardsItsRoutesAndLeavesTheRestToTheRoutesBehind) {
  Fixture f;
  auto no_token = request("POST", "/.veq/drawer", "{}");
  no_token.token.clear();
  auto wrong_token = request("POST", "/.veq/drawer", "{}");
  wrong_token.token = "run-token-0123456788";
  auto form = request("POST", "/.veq/drawer", "{}");
  form.content_type = "text/plain";
  // The first three spoil the token or the content type of a request that is otherwise good. The
  // others are right in those and wrong in method or target, and a query after "/.veq/printers"
  // already makes it another target.
  const VeqRequest refused[] = {no_token,
                                wrong_token,
                                form,
                                request("GET", "/.veq/drawer"),
                                request("POST", "/.veq/printers", "{}"),
                                request("GET", "/.veq/printers?x=1"),
                                request("PUT", "/.veq/print-settings", "{}"),
                                request("GET", "/.veq/other")};
  // Both steps are asked, since handle has to refuse by itself even when its caller did not ask
  // admit. The body stays empty, so a refusal does not tell which check failed.
  for (const auto &r : refused) {
    EXPECT_FALSE(f.routes.admit(r)) << r.method << " " << r.target;
    const auto answer = f.routes.handle(r);
    EXPECT_EQ(answer.status, 403) << r.method << " " << r.target;
    EXPECT_EQ(answer.body, "");
  }
  // Three of the refused requests were otherwise good calls for the drawer's pulse; none of them
  // got as far as the spooler.
  EXPECT_TRUE(f.printers.raw.empty());
  // A GET with a body is seen once read.
  EXPECT_EQ(f.routes.handle(request("GET", "/.veq/printers", "{}")).status, 403);
  EXPECT_TRUE(f.routes.admit(request("GET", "/.veq/state")));
  EXPECT_EQ(f.routes.handle(request("GET", "/.veq/state")).body, "behind");
  // With an empty token the routes are shut even to a request that carries one, and without routes
  // behind them "/.veq/state" has nobody to go to and is 403 as well.
  PrintRoutes closed("", f.dir.path() / "printer.json", f.printers, nullptr);
  EXPECT_FALSE(closed.admit(request("GET", "/.veq/printers")));
  EXPECT_EQ(closed.handle(request("GET", "/.veq/state")).status, 403);
}

TEST(PrintRoutes, ListsThePrintersAsTheSpoolerDoes) {
  Fixture f;
  const auto answer = f.routes.handle(request("GET", "/.veq/printers"));
  EXPECT_EQ(answer.status, 200);
  const auto j = nlohmann::json::parse(answer.body);
  ASSERT_EQ(j["printers"].size(), 3u);
  // The whole object is compared, so a member added to the answer or left out of it fails here.
  EXPECT_EQ(j["printers"][0],
            (nlohmann::json{
                {"name", "Receipt"}, {"default", true}, {"state", "idle"}, {"accepting", true}}));
  EXPECT_EQ(j["printers"][1]["state"], "stopped");
}

TEST(PrintRoutes, KeepsSettingsOfListedPrintersOnly) {
  Fixture f;
  // No file has been written yet, so these are the defaults. The text can be compared as it is
  // because nlohmann::json writes an object's members in the order of their names, whatever order
  // they were sent in.
  EXPECT_EQ(f.routes.handle(request("GET", "/.veq/print-settings")).body,
            R"({"at_once":false,"drawer":false,"printer":""})");
  EXPECT_EQ(
      f.post("/.veq/print-settings", R"({"printer":"Receipt","at_once":true,"drawer":true})"),
      std::make_pair(200, std::string(R"({"at_once":true,"drawer":true,"printer":"Receipt"})")));
  // A printer that is not listed is 404; a member of the wrong type, a body that is no object and
  // a body that is no JSON are 400.
  const std::pair<const char *, int> refused[] = {
      {R"({"printer":"Elsewhere","at_once":true})", 404},
      {R"({"printer":7})", 400},
      {R"({"at_once":"yes"})", 400},
      {R"(["Receipt"])", 400},
      {"not json", 400},
  };
  for (const auto &[body, status] : refused)
    EXPECT_EQ(f.post("/.veq/print-settings", body).first, status) << body;
  // What was refused left the file as it was.
  EXPECT_EQ(test::slurp(f.dir.path() / "printer.json"),
            R"({"at_once":true,"drawer":true,"printer":"Receipt"})");
  // No printer: receipts go through the dialog again.
  EXPECT_EQ(f.post("/.veq/print-settings", R"({"printer":""})").first, 200);
  // A damaged file reads as nothing chosen.
  platform::replace_file(f.dir.path() / "printer.json", "{\"printer\":");
  // The file was cut after the colon, so it does not parse; the answer is the defaults again, not
  // an error.
  EXPECT_EQ(f.routes.handle(request("GET", "/.veq/print-settings")).body,
            R"({"at_once":false,"drawer":false,"printer":""})");
}

// The width comes from the paper's name. The rolls take their height from length_mm, a4 has its
// own: "80" with 143.5 gives 80 by 143.5, "a4" without a length gives 210 by 297. The margin is 3
// on the "80" roll and 12 on a4 unless margin_mm names another, as the 2 on the "58" roll does.
TEST(PrintRoutes, PrintsAtThePapersPageBox) {
  Fixture f;
  struct Case {
    const char *body;
    double width, height, margin;
  } cases[] = {
      {R"({"printer":"Receipt","paper":"80","length_mm":143.5})", 80, 143.5, 3},
      {R"({"printer":"Receipt","paper":"58","length_mm":90,"margin_mm":2})", 58, 90, 2},
      {R"({"printer":"Receipt","paper":"a4"})", 210, 297, 12},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(f.post("/.veq/print", c.body), std::make_pair(200, std::string(R"({"ok":true})")))
        << c.body;
    // jobs has an entry here: the fake window answers within the post, and the assertion above
    // ends the test if that failed.
    const auto &job = f.window.jobs.back();
    EXPECT_EQ(job.printer, "Receipt");
    EXPECT_EQ(job.page.width_mm, c.width) << c.body;
    EXPECT_EQ(job.page.height_mm, c.height) << c.body;
    EXPECT_EQ(job.page.margin_mm, c.margin) << c.body;
  }
  // No printer named: the one chosen on this PC.
  f.post("/.veq/print-settings", R"({"printer":"Receipt"})");
  EXPECT_EQ(f.post("/.veq/print", R"({"paper":"a4"})").first, 200);
  EXPECT_EQ(f.window.jobs.back().printer, "Receipt");
}

TEST(PrintRoutes, RefusesWhatIsNotAJobAndSaysWhyAPrinterCannotTakeOne) {
  Fixture f;
  // A roll needs a length that is a number and not too short: 5 is refused where 90 passes above.
  // A margin of 25 on the 58 mm roll would leave 8 mm to print on and is refused, as is a negative
  // one. Only requests that hold together get an answer about their printer.
  const std::pair<const char *, std::string> cases[] = {
      {R"({"printer":"Receipt","paper":"a3"})", R"({"error":"invalid"})"},
      {R"({"printer":"Receipt"})", R"({"error":"invalid"})"},
      {R"({"printer":"Receipt","paper":"80"})", R"({"error":"invalid"})"},
      {R"({"printer":"Receipt","paper":"80","length_mm":5})", R"({"error":"invalid"})"},
      {R"({"printer":"Receipt","paper":"80","length_mm":"100"})", R"({"error":"invalid"})"},
      {R"({"printer":"Receipt","paper":"58","length_mm":90,"margin_mm":25})",
       R"({"error":"invalid"})"},
      {R"({"printer":"Receipt","paper":"a4","margin_mm":-1})", R"({"error":"invalid"})"},
      {R"({"printer":"Elsewhere","paper":"a4"})", R"({"error":"missing_printer"})"},
      {R"({"paper":"a4"})", R"({"error":"missing_printer"})"}, // none chosen
      {R"({"printer":"Paused","paper":"a4"})", R"({"error":"printer_stopped"})"},
      {R"({"printer":"Rejecting","paper":"a4"})", R"({"error":"job_refused"})"},
  };
  for (const auto &[body, answer] : cases)
    EXPECT_EQ(f.post("/.veq/print", body).second, answer) << body;
  // The refusals above were settled by the routes alone; the window saw none of them.
  EXPECT_TRUE(f.window.jobs.empty());
  // The window's own answer, by its name.
  f.window.answer = PrintFailure::missing_printer;
  // Receipt is listed and ready, so this time the error comes from the window's answer, and the
  // route gives it the status that goes with its name.
  EXPECT_EQ(f.post("/.veq/print", R"({"printer":"Receipt","paper":"a4"})"),
            std::make_pair(404, std::string(R"({"error":"missing_printer"})")));
  // A browser control that prints only through its dialog: the page opens it.
  f.window.answer = PrintFailure::unsupported;
  EXPECT_EQ(f.post("/.veq/print", R"({"printer":"Receipt","paper":"a4"})"),
            std::make_pair(501, std::string(R"({"error":"unsupported"})")));
  // Clearing the window's printer is what a program does before it destroys the window; a print
  // request that comes afterwards is answered, not sent to a window that is gone.
  f.routes.set_document_printer(nullptr);
  EXPECT_EQ(f.post("/.veq/print", R"({"printer":"Receipt","paper":"a4"})"),
            std::make_pair(503, std::string(R"({"error":"no_window"})")));
}

TEST(PrintRoutes, AJobTheWindowNeverEndsIsAnsweredAndTheNextWaitsNoLonger) {
  Fixture f;
  f.window.hold = true;
  // The deadline is cut to 50 ms so that the test does not wait out the usual one; a held job runs
  // into it.
  f.routes.set_print_deadline(std::chrono::milliseconds(50));
  EXPECT_EQ(f.post("/.veq/print", R"({"printer":"Receipt","paper":"a4"})"),
            std::make_pair(503, std::string(R"({"error":"no_answer"})")));
  // The late answer reaches nobody and harms nothing.
  f.window.held(PrintFailure::none);
  // The job that was given up must not leave the routes busy: the next one gets 200, where a job
  // still counted as running would make it 409.
  f.window.hold = false;
  EXPECT_EQ(f.post("/.veq/print", R"({"printer":"Receipt","paper":"a4"})").first, 200);
}

TEST(PrintRoutes, OneReceiptAtATime) {
  Fixture f;
  f.window.hold = true;
  // This post returns once held is called or the deadline passes, so it needs a thread of its own
  // while the test's thread sends the second job.
  std::thread first([&] { f.post("/.veq/print", R"({"printer":"Receipt","paper":"a4"})"); });
  while (f.window.jobs.empty()) // the first job has reached the window
    std::this_thread::yield();
  // The second job is refused, not queued: it gets its 409 while the first is still open.
  EXPECT_EQ(f.post("/.veq/print", R"({"printer":"Receipt","paper":"a4"})"),
            std::make_pair(409, std::string(R"({"error":"busy"})")));
  f.window.held(PrintFailure::none);
  first.join();
}

TEST(PrintRoutes, OpensTheSystemsDialogWhereTheWindowHasOne) {
  Fixture f;
  // The fake window has none of its own: the page opens the dialog itself.
  EXPECT_EQ(f.post("/.veq/print-dialog", "{}"),
            std::make_pair(501, std::string(R"({"error":"unsupported"})")));
  // The body has to be a JSON object even though no member of it is needed here.
  EXPECT_EQ(f.post("/.veq/print-dialog", "[]").first, 400);
  f.routes.set_document_printer(nullptr);
  EXPECT_EQ(f.post("/.veq/print-dialog", "{}").second, R"({"error":"no_window"})");
}

TEST(PrintRoutes, SendsTheDrawersPulseAsItIs) {
  Fixture f;
  EXPECT_EQ(f.post("/.veq/drawer", R"({"printer":"Receipt"})").first, 200);
  ASSERT_EQ(f.printers.raw.size(), 1u);
  EXPECT_EQ(f.printers.raw[0].first, "Receipt");
  // The length is given because the third byte is zero: a string made from the literal alone would
  // end after two bytes, and the comparison would miss the rest.
  EXPECT_EQ(f.printers.raw[0].second, std::string("\x1b\x70\x00\x19\xfa", 5));
  EXPECT_EQ(f.post("/.veq/drawer", R"({"printer":"Elsewhere"})").second,
            R"({"error":"missing_printer"})");
  EXPECT_EQ(f.post("/.veq/drawer", R"({"printer":["Receipt"]})").first, 400);
  // From here the spooler itself refuses. The route has to pass that on and not report success
  // merely because the printer is listed.
  f.printers.raw_answer = PrintFailure::job_refused;
  EXPECT_EQ(f.post("/.veq/drawer", R"({"printer":"Receipt"})").second,
            R"({"error":"job_refused"})");
}

} // namespace
} // namespace veq
