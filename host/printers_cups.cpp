// The printers of this PC on Linux: CUPS, through Debian's libcups. Whichever
// server libcups is pointed at (CUPS_SERVER, client.conf, else the local
// cupsd) is the one listed and printed to, so a test can run its own.

#include "printing.hpp"

#include <cups/cups.h>

#include <cstring>

namespace veq {
namespace {

std::string option(const cups_dest_t &d, const char *name) {
  const char *v = cupsGetOption(name, d.num_options, d.options);
  return v ? v : "";
}

class CupsPrinters final : public Printers {
public:
  std::vector<PrinterInfo> list() override {
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<PrinterInfo> found;
    for (int i = 0; i < count; ++i) {
      const cups_dest_t &d = dests[i];
      // An instance is the same queue under saved options, not another printer.
      if (d.instance)
        continue;
      PrinterInfo p;
      p.name = d.name;
      p.is_default = d.is_default != 0;
      // IPP printer-state: 3 idle, 4 processing, 5 stopped.
      const std::string state = option(d, "printer-state");
      p.state = state == "3"   ? "idle"
                : state == "4" ? "printing"
                : state == "5" ? "stopped"
                               : "unknown";
      p.accepting = option(d, "printer-is-accepting-jobs") != "false";
      found.push_back(std::move(p));
    }
    cupsFreeDests(count, dests);
    return found;
  }

  PrintFailure send_raw(const std::string &printer, std::string_view bytes) override {
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, printer.c_str(), "Vequora", 0, nullptr);
    if (job == 0)
      return cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? PrintFailure::missing_printer
                                                           : PrintFailure::job_refused;
    // Raw: no filter touches the bytes, which are the printer's own commands.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.c_str(), job, "Vequora", CUPS_FORMAT_RAW, 1) !=
            HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) !=
            HTTP_STATUS_CONTINUE ||
        cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str()) != IPP_STATUS_OK) {
      cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.c_str(), job, 0);
      return PrintFailure::job_refused;
    }
    return PrintFailure::none;
  }
};

} // namespace

std::unique_ptr<Printers> system_printers() { return std::make_unique<CupsPrinters>(); }

} // namespace veq
