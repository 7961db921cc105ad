// winctl: looks at and steers the program's window from inside the test's
// Wine prefix, as a user would with the mouse.
//
//   winctl rect            outer rectangle and maximised flag: L T R B MAX
//   winctl client          client area: WxH
//   winctl count           how many program windows there are
//   winctl move X Y W H    restores, moves and sizes the window
//   winctl minimise        minimises it
//   winctl iconic          1 when minimised, else 0
//   winctl close           closes it as its close button does
//   winctl message         the text of an open message box (UTF-8)
//   winctl dismiss         presses OK on the open message box
//   winctl hold-lock FILE  holds FILE's instance lock as a running copy does,
//                          with no window anywhere, until killed
//
// Exit status 2: no such window.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HWND program_window() { return ::FindWindowW(L"VequoraWindow", nullptr); }

BOOL CALLBACK count_one(HWND hwnd, LPARAM param) {
  wchar_t cls[64] = {};
  ::GetClassNameW(hwnd, cls, 64);
  if (std::wcscmp(cls, L"VequoraWindow") == 0)
    ++*reinterpret_cast<int *>(param);
  return TRUE;
}

BOOL CALLBACK find_dialog(HWND hwnd, LPARAM param) {
  wchar_t cls[64] = {};
  ::GetClassNameW(hwnd, cls, 64);
  if (std::wcscmp(cls, L"#32770") == 0 && ::IsWindowVisible(hwnd)) {
    *reinterpret_cast<HWND *>(param) = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND message_box() {
  HWND found = nullptr;
  ::EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

BOOL CALLBACK collect_text(HWND hwnd, LPARAM param) {
  wchar_t cls[64] = {};
  ::GetClassNameW(hwnd, cls, 64);
  if (_wcsicmp(cls, L"Static") != 0)
    return TRUE;
  wchar_t text[4096] = {};
  ::GetWindowTextW(hwnd, text, 4096);
  *reinterpret_cast<std::wstring *>(param) += text;
  return TRUE;
}

void print_utf8(const std::wstring &text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1)
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2)
    return 64;
  const std::string cmd = argv[1];
  if (cmd == "count") {
    int n = 0;
    ::EnumWindows(count_one, reinterpret_cast<LPARAM>(&n));
    std::printf("%d\n", n);
    return 0;
  }
  if (cmd == "message" || cmd == "dismiss") {
    const HWND box = message_box();
    if (!box)
      return 2;
    if (cmd == "dismiss") {
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      return 0;
    }
    std::wstring text;
    ::EnumChildWindows(box, collect_text, reinterpret_cast<LPARAM>(&text));
    print_utf8(text);
    return 0;
  }
  if (cmd == "hold-lock" && argc == 3) {
    // The program's own lock: one byte at 0x7fffffff00000000, the holder's
    // process id at the start of the file.
    // The path as given, Arabic letters included: argv went through the
    // ANSI code page.
    int count = 0;
    wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide || count != 3)
      return 64;
    const std::wstring path = wide[2];
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED at{};
    at.OffsetHigh = 0x7fffffff;
    if (h == INVALID_HANDLE_VALUE ||
        !::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
      return 1;
    const std::string pid = std::to_string(::GetCurrentProcessId());
    DWORD done = 0;
    ::WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &done, nullptr);
    ::SetEndOfFile(h);
    std::printf("held\n");
    std::fflush(stdout);
    ::Sleep(INFINITE);
    return 0;
  }
  const HWND w = program_window();
  if (!w)
    return 2;
  if (cmd == "rect") {
    RECT r{};
    ::GetWindowRect(w, &r);
    std::printf("%ld %ld %ld %ld %d\n", r.left, r.top, r.right, r.bottom, ::IsZoomed(w) ? 1 : 0);
  } else if (cmd == "client") {
    RECT r{};
    ::GetClientRect(w, &r);
    std::printf("%ldx%ld\n", r.right - r.left, r.bottom - r.top);
  } else if (cmd == "move" && argc == 6) {
    // As a user's drag does, a maximised window is restored first.
    if (::IsZoomed(w))
      ::ShowWindow(w, SW_RESTORE);
    ::SetWindowPos(w, nullptr, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                   std::atoi(argv[5]), SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (cmd == "minimise") {
    ::ShowWindow(w, SW_MINIMIZE);
  } else if (cmd == "iconic") {
    std::printf("%d\n", ::IsIconic(w) ? 1 : 0);
  } else if (cmd == "close") {
    ::PostMessageW(w, WM_CLOSE, 0, 0);
  } else {
    return 64;
  }
  return 0;
}
