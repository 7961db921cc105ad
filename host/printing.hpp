// Printing straight to the shop's receipt printer: what the print routes need
// from the system (the printers installed on this PC, a raw job) and from the
// window (its current document, printed without a dialog). The routes see
// both only through these interfaces, so the server includes no window or
// spooler header.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

// Why a job did not go out; each has a name the page shows its message by.
enum class PrintFailure {
  none,
  missing_printer, // no printer of that name on this PC (unplugged, removed, renamed)
  printer_stopped, // paused, offline or out of paper, as far as the spooler knows
  job_refused,     // the spooler or the printer turned the job down
  no_window,       // nothing to print from (no window yet, or it has closed)
  no_answer,       // the window never said how the job ended
  unsupported,     // this browser control cannot print without its dialog
};
std::string_view failure_name(PrintFailure failure);

struct PrinterInfo {
  std::string name;
  bool is_default = false;
  // "idle", "printing", "stopped", or "unknown" when the spooler does not say.
  std::string state = "unknown";
  // False when the spooler takes no jobs for it at all (CUPS "reject").
  bool accepting = true;
};

// The system's spooler: CUPS on Linux, the print spooler on Windows.
class Printers {
public:
  virtual ~Printers() = default;
  virtual std::vector<PrinterInfo> list() = 0;
  // bytes as they are, as one job nobody converts (a RAW document): the
  // printer's own commands, such as the cash drawer's pulse.
  virtual PrintFailure send_raw(const std::string &printer, std::string_view bytes) = 0;
};
std::unique_ptr<Printers> system_printers();

// One page box: a roll's width and the receipt's length, or A4; in mm.
struct PageBox {
  double width_mm = 210;
  double height_mm = 297;
  double margin_mm = 12;
};

struct DocumentJob {
  std::string printer;
  PageBox page;
  std::string title = "Vequora receipt";
};

// The window's side: prints the document it shows (its print style sheet)
// with no dialog, no header and no footer. done is called once, on any
// thread; print_document itself may be called on any thread.
class DocumentPrinter {
public:
  virtual ~DocumentPrinter() = default;
  virtual void print_document(const DocumentJob &job,
                              std::function<void(PrintFailure failure)> done) = 0;
  // Opens the system's own print dialog for the document, as a window of its
  // own beside the page (the engine's full-window print preview would hide
  // the receipt it prints); done says whether it opened. Where the page's
  // window.print() already opens such a dialog there is nothing to add:
  // "unsupported", and the page calls window.print() itself.
  virtual void show_print_dialog(std::function<void(PrintFailure failure)> done) {
    done(PrintFailure::unsupported);
  }
};

// The cash drawer's kick through the receipt printer: ESC p, pin 2 (0),
// 25 x 2 ms on, 250 x 2 ms off, which nearly every ESC/POS printer and its
// drawer take.
inline constexpr std::string_view kDrawerPulse{"\x1b\x70\x00\x19\xfa", 5};

} // namespace veq
