// The printers of this PC on Windows: the print spooler (winspool).
// EnumPrintersW lists the local and connected printers with their state;
// a raw job is a RAW document written with WritePrinter, which no driver
// converts, so the printer gets the very bytes (the drawer's pulse).

#include "platform.hpp"
#include "printing.hpp"

#include <windows.h>
#include <winspool.h>

#include <vector>

namespace veq {
namespace {

// Lists the Windows printers and passes raw bytes to one of them. Names leave list() as UTF-8
// through narrow() and are widened again in send_raw(), so a listed name can be used to open its
// printer. The class keeps nothing between calls: each listing asks the spooler afresh, and each
// job opens and closes its own handle.
std::string narrow(const wchar_t *w) {
  if (!w || !*w)
    return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  // n counts the terminating null, so "AB" gives n = 3 and a string of 2; a failed conversion
  // gives 0 and an empty string.
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1)
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring default_printer() {
  DWORD size = 0;
  // Asks for the size only, in characters with the terminating null; it stays 0 when there is no
  // default printer.
  GetDefaultPrinterW(nullptr, &size);
  if (size == 0)
    return {};
  std::wstring name(size, L'\0');
  if (!GetDefaultPrinterW(name.data(), &size))
    return {};
  // Drops the terminating null, which would make the comparison in list() fail.
  name.resize(size > 0 ? size - 1 : 0);
  return name;
}

class SpoolerPrinters final : public Printers {
public:
  std::vector<PrinterInfo> list() override {
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0, count = 0;
    // Called without a buffer to learn how many bytes are needed.
    EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<PrinterInfo> found;
    if (needed == 0)
      return found;
    // Holds the records and also the strings they point to, so it must outlive the loop.
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(flags, nullptr, 2, buffer.data(), needed, &needed, &count))
      return found;
    const std::wstring fallback = default_printer();
    const auto *info = reinterpret_cast<const PRINTER_INFO_2W *>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      PrinterInfo p;
      p.name = narrow(info[i].pPrinterName);
      // Either sign is enough: the attribute, or a match with the default printer's name.
      p.is_default = (info[i].Attributes & PRINTER_ATTRIBUTE_DEFAULT) ||
                     (info[i].pPrinterName && fallback == info[i].pPrinterName);
      const DWORD s = info[i].Status;
      // What the spooler knows; many USB receipt printers report nothing at all.
      const DWORD stopped = PRINTER_STATUS_PAUSED | PRINTER_STATUS_ERROR |
                            PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_OFFLINE |
                            PRINTER_STATUS_DOOR_OPEN | PRINTER_STATUS_NOT_AVAILABLE |
                            PRINTER_STATUS_PAPER_JAM;
      // The first match wins, so a printer paused in mid-job reads "stopped", while one set to
      // work offline but still printing reads "printing".
      p.state = (s & stopped)                                                 ? "stopped"
                : (s & (PRINTER_STATUS_PRINTING | PRINTER_STATUS_PROCESSING)) ? "printing"
                : (info[i].Attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE)       ? "stopped"
                                                                              : "idle";
      found.push_back(std::move(p));
    }
    return found;
  }

  // Success means that the spooler took every byte, not that the printer has acted on them.
  PrintFailure send_raw(const std::string &printer, std::string_view bytes) override {
    std::wstring name = platform::widen(printer);
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr))
      return GetLastError() == ERROR_INVALID_PRINTER_NAME ? PrintFailure::missing_printer
                                                          : PrintFailure::job_refused;
    // Writable arrays, because DOC_INFO_1W takes non-const strings.
    wchar_t doc_name[] = L"Vequora";
    wchar_t raw[] = L"RAW";
    DOC_INFO_1W doc{doc_name, nullptr, raw};
    // Stays refused unless every step below succeeds.
    PrintFailure result = PrintFailure::job_refused;
    if (StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc))) {
      DWORD written = 0;
      const bool ok = StartPagePrinter(h) &&
                      WritePrinter(h, const_cast<char *>(bytes.data()),
                                   static_cast<DWORD>(bytes.size()), &written) &&
                      written == bytes.size();
      EndPagePrinter(h);
      // EndDocPrinter stands first so that the document is ended even when the write failed.
      if (EndDocPrinter(h) && ok)
        result = PrintFailure::none;
    }
    ClosePrinter(h);
    return result;
  }
};

} // namespace

std::unique_ptr<Printers> system_printers() { return std::make_unique<SpoolerPrinters>(); }

} // namespace veq
