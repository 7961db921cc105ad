// The printing routes under "/.veq/", in front of the store's: the same
// guard (the run's token; a body must be JSON; the server has checked Host
// and Origin), and whatever is not theirs goes on to the routes behind.
//
//   GET  /.veq/printers        {"printers":[{"name","default","state","accepting"}]}
//   GET  /.veq/print-settings  {"printer","at_once","drawer"}
//   POST /.veq/print-settings  the same shape, whole; answers what is stored
//   POST /.veq/print           {"paper":"80"|"58"|"a4","length_mm"?,"margin_mm"?,"printer"?}
//   POST /.veq/drawer          {"printer"?}
//   POST /.veq/print-dialog    {}: the system's print dialog for the document
//
// A failure answers {"error": name}: "invalid" (400), "missing_printer"
// (404), "printer_stopped", "job_refused", "no_window", "no_answer" (503),
// "unsupported" (501: this PC's browser control prints only through its
// dialog; the page then opens the dialog itself), "busy" (409, another
// receipt is being printed). Success: {"ok":true}.
//
// The print settings belong to this PC, not to the shop's record: they live
// in printer.json beside window.json, so a backup restored on another PC
// never names a printer that PC does not have.
#pragma once

#include "page_server.hpp"
#include "printing.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>

namespace veq {

struct PrintSettings {
  std::string printer; // empty: none chosen
  bool at_once = false;
  bool drawer = false;
};
PrintSettings parse_print_settings(std::string_view text);
std::string encode_print_settings(const PrintSettings &settings);

class PrintRoutes : public VeqRoutes {
public:
  // next: the routes behind these (the store's); printers must outlive this.
  PrintRoutes(std::string token, std::filesystem::path settings_file, Printers &printers,
              VeqRoutes *next);

  // The window, once it exists; nothing again when it goes. Until then a
  // print answers "no_window".
  void set_document_printer(DocumentPrinter *printer) { document_printer_.store(printer); }
  // How long a print waits for the window to say how it ended.
  void set_print_deadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }

  bool admit(const VeqRequest &request) override;
  VeqResponse handle(const VeqRequest &request) override;

private:
  VeqResponse print(const VeqRequest &request);
  VeqResponse drawer(const VeqRequest &request);
  VeqResponse print_dialog(const VeqRequest &request);
  // Hands a job to the window and waits for its answer, up to the deadline.
  VeqResponse
  ask_window(const std::function<void(DocumentPrinter &, std::function<void(PrintFailure)>)> &ask);
  VeqResponse write_settings(const VeqRequest &request);
  // The printer a job names, else the one chosen on this PC, checked against
  // what the spooler lists now: the page never names a printer by itself.
  PrintFailure usable_printer(const std::string &asked, std::string &name);

  std::string token_;
  std::filesystem::path settings_file_;
  Printers &printers_;
  VeqRoutes *next_;
  std::atomic<DocumentPrinter *> document_printer_{nullptr};
  std::chrono::milliseconds deadline_{120'000};
  std::mutex settings_mutex_;
  std::mutex print_mutex_; // one receipt at a time
};

} // namespace veq
