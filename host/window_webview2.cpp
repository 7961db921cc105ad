// Window backend for Windows: a plain Win32 top-level window holding a
// Microsoft Edge WebView2 control.
//
// - No loader DLL is shipped beside the executable: the installed Evergreen
//   runtime is found through the registry entries its installer writes, its
//   EmbeddedBrowserWebView.dll is loaded, and the environment is created
//   through that DLL's export, which is what the SDK's own loader does once
//   it has found the runtime. The COM declarations are our own
//   (webview2_com.hpp).
// - The profile (user data) folder is passed explicitly: the data folder, so
//   local storage, and with it the shop's record, is found again next time.
// - Creation is asynchronous (environment, then controller, then the init
//   script); navigate() before the control is ready is kept and done once the
//   init script has been added, so the script runs in the very first page.
// - A start that fails (no environment after one retry, no controller, an
//   init script the runtime refused) is said in a message box once the window
//   is gone and its message loop has ended: never from inside a runtime's
//   completion handler (a nested message loop WebView2's threading model does
//   not allow) and never with a WM_QUIT pending, which would end the box's
//   own loop before anyone saw it. Then the program ends.
// - The control never leaves the host's own origin: any other top-level
//   navigation is cancelled, new windows are refused, and files dropped from
//   outside are not opened.
// - Default context menus, developer tools and the browser's own keys (F5
//   and Ctrl+R reload and lose a sale being typed, Alt+Left goes back) are off
//   unless debug is asked for.
// - Downloads go where the runtime puts them by default: the user's
//   Downloads folder, with " (1)" added rather than a file replaced; the file
//   chooser is the system's.
// - The close button asks the page first (window.veqBeforeClose stores the
//   sale being typed) through ExecuteScript, and the window closes on its
//   answer, after 10 seconds without one, or at a second press.
// - A receipt is printed straight to a named printer through
//   ICoreWebView2_16::Print with settings from
//   ICoreWebView2Environment6::CreatePrintSettings (printer, page size,
//   margins, no header or footer); a runtime without them answers
//   "unsupported" and the page falls back to the print dialog. The dialog
//   the page asks for is Windows' own (ShowPrintUI), beside the page, not
//   the engine's preview over the whole control, which hid the receipt.
// - The placement queries (GetWindowRect, IsZoomed) may be made from any
//   thread, so the periodic sampling runs on a thread of its own and never
//   waits for the message loop.

#include "window.hpp"

#include "own_origin.hpp"
#include "platform.hpp"
#include "webview2_com.hpp"

#include <windows.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace veq {

namespace {

namespace fs = std::filesystem;

constexpr const char *kNoRuntimeMessage =
    "البرنامج محتاج Microsoft Edge WebView2 Runtime علشان يفتح.\n"
    "ويندوز 11 فيه أصلاً. على ويندوز 10 نزّله ببلاش من موقع مايكروسوفت "
    "(Microsoft Edge WebView2 Runtime, Evergreen) وبعدين افتح البرنامج تاني.\n\n"
    "Vequora needs the Microsoft Edge WebView2 Runtime.\n"
    "Windows 11 has it. On Windows 10 it is a free download from Microsoft "
    "(Microsoft Edge WebView2 Runtime, Evergreen); install it, then start Vequora again.";

constexpr const char *kBrokenRuntimeMessage =
    "Microsoft Edge WebView2 Runtime موجود بس مش راضي يفتح. اقفل البرنامج وافتحه تاني، "
    "ولو المشكلة فضلت ثبّت الـ Runtime من جديد من موقع مايكروسوفت.\n\n"
    "The Microsoft Edge WebView2 Runtime is installed but would not start. Close Vequora "
    "and start it again; if that does not help, install the runtime again from Microsoft.";

using platform::widen;

// ------------------------------------------------------------------ loader

// The EdgeUpdate client ids of the WebView2 Runtime and of the Edge preview
// channels, each of which carries a runtime of its own, in the order the
// SDK's loader searches them: a PC with only Edge Beta, Dev or Canary still
// has a runtime.
constexpr const wchar_t *kChannelClientIds[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", // WebView2 Runtime (Stable)
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", // Beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", // Dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", // Canary
};

std::wstring registry_string(HKEY root, const std::wstring &key, const wchar_t *value, DWORD view) {
  DWORD size = 0;
  if (::RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ | view, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t))
    return {};
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ | view, nullptr, text.data(), &size) !=
      ERROR_SUCCESS)
    return {};
  text.resize(::wcsnlen(text.c_str(), text.size()));
  return text;
}

bool is_file(const fs::path &p) {
  const DWORD attrs = ::GetFileAttributesW(p.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// The installed runtime's EmbeddedBrowserWebView.dll, or nothing: the first
// channel that has one, machine-wide before per-user within a channel. A
// machine-wide install registers under the 32-bit view of HKLM (EdgeUpdate
// is a 32-bit program; the 64-bit view is read too), a per-user one under
// HKCU. Each registration names the install folder ("location") and the
// version ("pv", "0.0.0.0" while uninstalled); the client state names the
// version folder ("EBWebView") directly. A registration whose folder is gone
// (an update moved it) is passed over. The client DLL sits in
// <version folder>\EBWebView\x64.
fs::path find_runtime_dll() {
  struct Place {
    HKEY root;
    DWORD view;
  };
  const Place places[] = {{HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6432KEY},
                          {HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6464KEY},
                          {HKEY_CURRENT_USER, 0}};
  for (const wchar_t *client_id : kChannelClientIds) {
    const std::wstring clients =
        std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + client_id;
    const std::wstring state =
        std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + client_id;
    for (const Place &place : places) {
      std::vector<fs::path> folders;
      const std::wstring version = registry_string(place.root, clients, L"pv", place.view);
      const std::wstring location = registry_string(place.root, clients, L"location", place.view);
      if (!version.empty() && version != L"0.0.0.0" && !location.empty())
        folders.push_back(fs::path(location) / version);
      const std::wstring ebwebview = registry_string(place.root, state, L"EBWebView", place.view);
      if (!ebwebview.empty())
        folders.push_back(fs::path(ebwebview));
      for (const fs::path &folder : folders) {
        const fs::path dll = folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
        if (is_file(dll))
          return dll;
      }
    }
  }
  return {};
}

wv2::CreateEnvironmentInternal load_runtime() {
  const fs::path dll = find_runtime_dll();
  if (dll.empty())
    return nullptr;
  // Its own folder first, for the DLLs it depends on.
  HMODULE module = ::LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module)
    return nullptr;
  return reinterpret_cast<wv2::CreateEnvironmentInternal>(
      reinterpret_cast<void *>(::GetProcAddress(module, wv2::kCreateEnvironmentExport)));
}

// ------------------------------------------------------------------ handlers

// A completion handler whose Invoke calls a function.
template <class Interface, const IID &Id, class... Args>
class Handler final : public wv2::Unknown<Interface, Id> {
public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

private:
  std::function<HRESULT(Args...)> fn_;
};

using EnvironmentHandler =
    Handler<wv2::EnvironmentCompletedHandler, wv2::IID_EnvironmentCompletedHandler, HRESULT,
            wv2::ICoreWebView2Environment *>;
using ControllerHandler =
    Handler<wv2::ControllerCompletedHandler, wv2::IID_ControllerCompletedHandler, HRESULT,
            wv2::ICoreWebView2Controller *>;
using ScriptHandler =
    Handler<wv2::AddScriptCompletedHandler, wv2::IID_AddScriptCompletedHandler, HRESULT, LPCWSTR>;
using NavigationHandler =
    Handler<wv2::NavigationStartingEventHandler, wv2::IID_NavigationStartingEventHandler,
            wv2::ICoreWebView2 *, wv2::ICoreWebView2NavigationStartingEventArgs *>;
using ExecuteScriptHandler = Handler<wv2::ExecuteScriptCompletedHandler,
                                     wv2::IID_ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using PrintHandler =
    Handler<wv2::PrintCompletedHandler, wv2::IID_PrintCompletedHandler, HRESULT, int>;
using NewWindowHandler =
    Handler<wv2::NewWindowRequestedEventHandler, wv2::IID_NewWindowRequestedEventHandler,
            wv2::ICoreWebView2 *, wv2::ICoreWebView2NewWindowRequestedEventArgs *>;

// A URI the runtime hands out, as a string of ours; the runtime's copy freed.
std::wstring take_uri(LPWSTR uri) {
  std::wstring text = uri ? uri : L"";
  ::CoTaskMemFree(uri);
  return text;
}

// Drops a WM_QUIT left in this thread's queue (a window destroyed on the way
// out posts one): a message box's own loop would take it and close the box
// at once, unseen.
void show_failure(const char *text) {
  MSG quit;
  while (::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
    ;
  platform::show_message("Vequora", text);
}

// ------------------------------------------------------------------ window

constexpr const wchar_t *kWindowClass = L"VequoraWindow";
constexpr UINT_PTR kRetryTimer = 1;
// Long enough for a closing copy's browser processes to let go of the
// profile, short enough to pass as part of the start.
constexpr UINT kRetryDelayMs = 1500;
// The page's answer before closing: a page that does not answer (hung, or
// not yet loaded) must not keep the window open.
constexpr UINT_PTR kCloseTimer = 2;
constexpr UINT kCloseDelayMs = 10000;
// Posted to the window's own thread: a print job from the server, and
// destroy() (which closes without asking the page, as the program itself
// asks for it).
constexpr UINT kPrintMessage = WM_APP + 1;
constexpr UINT kDestroyMessage = WM_APP + 2;
constexpr UINT kPrintDialogMessage = WM_APP + 3;

// A job on its way to the window's thread.
struct PrintRequest {
  DocumentJob job;
  std::function<void(PrintFailure)> done;
};

constexpr double kMmPerInch = 25.4;

class WebView2Window final : public Window, public DocumentPrinter {
public:
  explicit WebView2Window(const WindowOptions &o) : options_(o) {}

  ~WebView2Window() override {
    *stop_ = true;
    release_control();
  }

  bool create(wv2::CreateEnvironmentInternal create_environment) {
    origin_ = widen(options_.init_script_origin);
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &WebView2Window::window_proc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    wc.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXICON),
                                               ::GetSystemMetrics(SM_CYICON), 0));
    wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON),
                                                 ::GetSystemMetrics(SM_CYSMICON), 0));
    ::RegisterClassExW(&wc);

    const HWND hwnd = ::CreateWindowExW(
        0, kWindowClass, widen(options_.title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
        CW_USEDEFAULT, options_.width, options_.height, nullptr, nullptr, instance, this);
    if (!hwnd)
      return false;
    hwnd_ = hwnd;
    ::ShowWindow(hwnd, SW_SHOWNORMAL);
    ::UpdateWindow(hwnd);
    ::SetForegroundWindow(hwnd);

    create_environment_ = create_environment;
    start_environment();
    return true;
  }

  void navigate(const std::string &url) override {
    pending_ = {widen(url), false};
    if (ready_)
      go();
  }

  void show_html(const std::string &html) override {
    // NavigateToString's document has no origin of ours: it reaches no port.
    pending_ = {widen(html), true};
    if (ready_)
      go();
  }

  void move(int x, int y) override {
    if (const HWND hwnd = hwnd_)
      ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }

  void maximise() override {
    if (const HWND hwnd = hwnd_)
      ::ShowWindow(hwnd, SW_MAXIMIZE);
  }

  // The outer rectangle, frame included: the terms CreateWindowExW's size
  // and SetWindowPos's position use.
  std::optional<Rect> placement_rect() override {
    RECT r{};
    const HWND hwnd = hwnd_;
    if (!hwnd || !::GetWindowRect(hwnd, &r))
      return std::nullopt;
    return Rect{r.left, r.top, r.right, r.bottom};
  }

  bool is_maximised() override {
    const HWND hwnd = hwnd_;
    return hwnd && ::IsZoomed(hwnd);
  }

  void every(std::chrono::milliseconds interval, std::function<void()> tick) override {
    std::thread([interval, tick = std::move(tick), stop = stop_] {
      for (;;) {
        std::this_thread::sleep_for(interval);
        if (*stop)
          return;
        tick();
      }
    }).detach();
  }

  void run() override {
    MSG msg;
    while (hwnd_ && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (failure_)
      show_failure(failure_);
  }

  void destroy() override {
    if (const HWND hwnd = hwnd_)
      ::PostMessageW(hwnd, kDestroyMessage, 0, 0);
  }

  DocumentPrinter *document_printer() override { return this; }

  void show_print_dialog(std::function<void(PrintFailure)> done) override {
    auto *request = new PrintRequest{{}, std::move(done)};
    const HWND hwnd = hwnd_;
    if (!hwnd || !::PostMessageW(hwnd, kPrintDialogMessage, 0, reinterpret_cast<LPARAM>(request))) {
      request->done(PrintFailure::no_window);
      delete request;
    }
  }

  // Called on a server thread: the job is handed to the window's thread,
  // where the control lives.
  void print_document(const DocumentJob &job, std::function<void(PrintFailure)> done) override {
    auto *request = new PrintRequest{job, std::move(done)};
    const HWND hwnd = hwnd_;
    if (!hwnd || !::PostMessageW(hwnd, kPrintMessage, 0, reinterpret_cast<LPARAM>(request))) {
      request->done(PrintFailure::no_window);
      delete request;
    }
  }

private:
  // Asks the runtime for an environment; a failure, at once or reported
  // later, is tried once more after a short wait: the browser processes of a
  // copy that has just closed may still hold the profile folder, which is
  // also why the SDK's own loader retries.
  void start_environment() {
    ++environment_attempts_;
    auto *on_environment = new EnvironmentHandler(
        [this](HRESULT result, wv2::ICoreWebView2Environment *env) -> HRESULT {
          if (!hwnd_)
            return S_OK;
          if (FAILED(result) || !env) {
            environment_failed();
            return S_OK;
          }
          // Kept for the print settings it makes.
          if (!environment_) {
            env->AddRef();
            environment_ = env;
          }
          auto *on_controller = new ControllerHandler(
              [this](HRESULT result, wv2::ICoreWebView2Controller *controller) -> HRESULT {
                if (!hwnd_)
                  return S_OK;
                if (FAILED(result) || !controller) {
                  fail(kBrokenRuntimeMessage);
                  return S_OK;
                }
                attach(controller);
                return S_OK;
              });
          const HRESULT hr = env->CreateCoreWebView2Controller(hwnd_, on_controller);
          on_controller->Release();
          if (FAILED(hr))
            fail(kBrokenRuntimeMessage);
          return S_OK;
        });
    const HRESULT hr =
        create_environment_(TRUE, 0, options_.profile_dir.c_str(), nullptr, on_environment);
    on_environment->Release();
    if (FAILED(hr))
      environment_failed();
  }

  void environment_failed() {
    if (environment_attempts_ < 2 && hwnd_)
      ::SetTimer(hwnd_, kRetryTimer, kRetryDelayMs, nullptr);
    else
      fail(kBrokenRuntimeMessage);
  }

  // The start cannot go on: the window closes, and run() says why once its
  // loop has ended. Safe to call from inside a runtime's handler, as it only
  // posts.
  void fail(const char *message) {
    if (failure_)
      return;
    failure_ = message;
    destroy();
  }

  // Top-level navigations: only the host's own origin, and the one document
  // of ours show_html() hands over (loaded from a string, so it has no
  // origin to check). Everything else, a link in a customer's note included,
  // is cancelled before it starts.
  HRESULT on_navigation(wv2::ICoreWebView2NavigationStartingEventArgs *args) {
    LPWSTR raw = nullptr;
    const std::wstring uri = SUCCEEDED(args->get_Uri(&raw)) ? take_uri(raw) : std::wstring();
    bool allowed = is_own_origin<wchar_t>(uri, origin_);
    if (own_html_pending_) {
      own_html_pending_ = false;
      allowed = true;
    }
    if (!allowed)
      args->put_Cancel(TRUE);
    return S_OK;
  }

  // Handled with no window given: window.open answers null, a target=_blank
  // link does nothing, and no browser window of the runtime's own opens.
  static HRESULT on_new_window(wv2::ICoreWebView2NewWindowRequestedEventArgs *args) {
    args->put_Handled(TRUE);
    return S_OK;
  }

  void guard_navigation() {
    auto *navigation_handler = new NavigationHandler(
        [this](wv2::ICoreWebView2 *, wv2::ICoreWebView2NavigationStartingEventArgs *args) {
          return args ? this->on_navigation(args) : S_OK;
        });
    wv2::EventToken token{};
    const HRESULT navigation_hr = webview_->add_NavigationStarting(navigation_handler, &token);
    navigation_handler->Release();
    auto *new_window_handler = new NewWindowHandler(
        [](wv2::ICoreWebView2 *, wv2::ICoreWebView2NewWindowRequestedEventArgs *args) {
          return args ? on_new_window(args) : S_OK;
        });
    const HRESULT window_hr = webview_->add_NewWindowRequested(new_window_handler, &token);
    new_window_handler->Release();
    // Without its guard the window is not opened at all.
    if (FAILED(navigation_hr) || FAILED(window_hr)) {
      fail(kBrokenRuntimeMessage);
      return;
    }
    // A file dragged in from Explorer would be opened as a page of its own.
    // Runtimes before 2022 have no switch for it; the navigation guard
    // cancels such a page there.
    wv2::ICoreWebView2Controller4 *controller4 = nullptr;
    if (SUCCEEDED(controller_->QueryInterface(wv2::IID_Controller4,
                                              reinterpret_cast<void **>(&controller4))) &&
        controller4) {
      controller4->put_AllowExternalDrop(FALSE);
      controller4->Release();
    }
  }

  void attach(wv2::ICoreWebView2Controller *controller) {
    controller->AddRef();
    controller_ = controller;
    if (FAILED(controller->get_CoreWebView2(&webview_)) || !webview_) {
      fail(kBrokenRuntimeMessage);
      return;
    }
    guard_navigation();
    if (failure_)
      return;
    const BOOL debug = options_.debug ? TRUE : FALSE;
    wv2::ICoreWebView2Settings *settings = nullptr;
    if (SUCCEEDED(webview_->get_Settings(&settings)) && settings) {
      settings->put_AreDefaultContextMenusEnabled(debug);
      settings->put_AreDevToolsEnabled(debug);
      // The browser's own keys can only be switched off on runtimes that
      // have this setting (every Evergreen runtime since 2021).
      wv2::ICoreWebView2Settings3 *settings3 = nullptr;
      if (SUCCEEDED(settings->QueryInterface(wv2::IID_Settings3,
                                             reinterpret_cast<void **>(&settings3))) &&
          settings3) {
        settings3->put_AreBrowserAcceleratorKeysEnabled(debug);
        settings3->Release();
      }
      settings->Release();
    }
    fit();
    controller_->put_IsVisible(TRUE);
    if (::GetForegroundWindow() == hwnd_)
      controller_->MoveFocus(wv2::kMoveFocusProgrammatic);

    if (options_.init_script.empty()) {
      ready();
      return;
    }
    // The script hands the page its token: without it every save would be
    // refused, so a script the runtime did not take is a failed start, never
    // a page without its store.
    auto *on_script = new ScriptHandler([this](HRESULT result, LPCWSTR) -> HRESULT {
      if (!hwnd_)
        return S_OK;
      if (FAILED(result))
        fail(kBrokenRuntimeMessage);
      else
        ready();
      return S_OK;
    });
    if (FAILED(webview_->AddScriptToExecuteOnDocumentCreated(widen(options_.init_script).c_str(),
                                                             on_script)))
      fail(kBrokenRuntimeMessage);
    on_script->Release();
  }

  void ready() {
    ready_ = true;
    go();
  }

  void go() {
    if (!webview_ || pending_.text.empty())
      return;
    if (pending_.is_html) {
      own_html_pending_ = true;
      webview_->NavigateToString(pending_.text.c_str());
    } else
      webview_->Navigate(pending_.text.c_str());
    pending_ = {};
  }

  void print_now(const DocumentJob &job, std::function<void(PrintFailure)> done) {
    if (!webview_ || !environment_) {
      done(PrintFailure::no_window);
      return;
    }
    wv2::ICoreWebView2_16 *webview16 = nullptr;
    wv2::ICoreWebView2Environment6 *environment6 = nullptr;
    wv2::ICoreWebView2PrintSettings *settings = nullptr;
    wv2::ICoreWebView2PrintSettings2 *settings2 = nullptr;
    const auto release = [&] {
      for (IUnknown *p :
           std::initializer_list<IUnknown *>{webview16, environment6, settings, settings2})
        if (p)
          p->Release();
    };
    // A runtime before 2023: no printing without the dialog.
    if (FAILED(
            webview_->QueryInterface(wv2::IID_WebView16, reinterpret_cast<void **>(&webview16))) ||
        !webview16 ||
        FAILED(environment_->QueryInterface(wv2::IID_Environment6,
                                            reinterpret_cast<void **>(&environment6))) ||
        !environment6 || FAILED(environment6->CreatePrintSettings(&settings)) || !settings ||
        FAILED(settings->QueryInterface(wv2::IID_PrintSettings2,
                                        reinterpret_cast<void **>(&settings2))) ||
        !settings2) {
      release();
      done(PrintFailure::unsupported);
      return;
    }
    const PageBox &box = job.page;
    settings2->put_PrinterName(widen(job.printer).c_str());
    settings->put_Orientation(wv2::kPrintPortrait);
    settings->put_ScaleFactor(1.0);
    settings->put_PageWidth(box.width_mm / kMmPerInch);
    settings->put_PageHeight(box.height_mm / kMmPerInch);
    const double margin = box.margin_mm / kMmPerInch;
    settings->put_MarginTop(margin);
    settings->put_MarginBottom(margin);
    settings->put_MarginLeft(margin);
    settings->put_MarginRight(margin);
    settings->put_ShouldPrintBackgrounds(TRUE);
    settings->put_ShouldPrintHeaderAndFooter(FALSE);
    auto shared = std::make_shared<std::function<void(PrintFailure)>>(std::move(done));
    auto *on_printed = new PrintHandler([shared](HRESULT result, int status) -> HRESULT {
      (*shared)(FAILED(result)                            ? PrintFailure::job_refused
                : status == wv2::kPrintSucceeded          ? PrintFailure::none
                : status == wv2::kPrintPrinterUnavailable ? PrintFailure::missing_printer
                                                          : PrintFailure::job_refused);
      return S_OK;
    });
    const HRESULT hr = webview16->Print(settings, on_printed);
    on_printed->Release();
    release();
    if (FAILED(hr))
      (*shared)(PrintFailure::job_refused);
  }

  // Windows' own print dialog, a window of its own: the receipt stays in
  // sight behind it. It runs its own message loop, so the answer (that it
  // opened) goes out first.
  void print_dialog_now(std::function<void(PrintFailure)> done) {
    wv2::ICoreWebView2_16 *webview16 = nullptr;
    if (!webview_ ||
        FAILED(
            webview_->QueryInterface(wv2::IID_WebView16, reinterpret_cast<void **>(&webview16))) ||
        !webview16) {
      done(webview_ ? PrintFailure::unsupported : PrintFailure::no_window);
      return;
    }
    done(PrintFailure::none);
    webview16->ShowPrintUI(wv2::kPrintDialogSystem);
    webview16->Release();
  }

  // The close button: the page stores what it keeps first. Without a control
  // to ask, or when asking fails, the window closes at once.
  void close_asked(HWND hwnd) {
    if (closing_ || !webview_) {
      ::DestroyWindow(hwnd);
      return;
    }
    closing_ = true;
    auto *on_answer = new ExecuteScriptHandler([this](HRESULT, LPCWSTR) -> HRESULT {
      if (const HWND h = hwnd_)
        ::DestroyWindow(h);
      return S_OK;
    });
    const HRESULT hr = webview_->ExecuteScript(
        L"typeof veqBeforeClose === 'function' && veqBeforeClose()", on_answer);
    on_answer->Release();
    if (FAILED(hr)) {
      ::DestroyWindow(hwnd);
      return;
    }
    ::SetTimer(hwnd, kCloseTimer, kCloseDelayMs, nullptr);
  }

  void fit() {
    RECT client{};
    const HWND hwnd = hwnd_;
    if (controller_ && hwnd && ::GetClientRect(hwnd, &client))
      controller_->put_Bounds(client);
  }

  void release_control() {
    if (environment_) {
      environment_->Release();
      environment_ = nullptr;
    }
    if (webview_) {
      webview_->Release();
      webview_ = nullptr;
    }
    if (controller_) {
      controller_->Close();
      controller_->Release();
      controller_ = nullptr;
    }
  }

  LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_SIZE:
      if (wp != SIZE_MINIMIZED)
        fit();
      return 0;
    case WM_MOVE:
      if (controller_)
        controller_->NotifyParentWindowPositionChanged();
      return 0;
    case WM_ACTIVATE:
      // The control takes the keyboard whenever the window is activated.
      if (LOWORD(wp) != WA_INACTIVE && controller_)
        controller_->MoveFocus(wv2::kMoveFocusProgrammatic);
      return 0;
    case WM_DPICHANGED: {
      // Moved to a screen of another scale: take the size Windows suggests,
      // so the page keeps its physical size and stays sharp.
      const RECT *r = reinterpret_cast<const RECT *>(lp);
      ::SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      close_asked(hwnd);
      return 0;
    case kDestroyMessage:
      ::DestroyWindow(hwnd);
      return 0;
    case kPrintDialogMessage: {
      std::unique_ptr<PrintRequest> request(reinterpret_cast<PrintRequest *>(lp));
      print_dialog_now(std::move(request->done));
      return 0;
    }
    case kPrintMessage: {
      std::unique_ptr<PrintRequest> request(reinterpret_cast<PrintRequest *>(lp));
      print_now(request->job, std::move(request->done));
      return 0;
    }
    case WM_TIMER:
      if (wp == kCloseTimer) {
        ::DestroyWindow(hwnd);
        return 0;
      }
      if (wp == kRetryTimer) {
        ::KillTimer(hwnd, kRetryTimer);
        start_environment();
        return 0;
      }
      return ::DefWindowProcW(hwnd, msg, wp, lp);
    case WM_DESTROY:
      ::KillTimer(hwnd, kRetryTimer);
      ::KillTimer(hwnd, kCloseTimer);
      release_control();
      hwnd_ = nullptr;
      *stop_ = true;
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      const auto *cs = reinterpret_cast<const CREATESTRUCTW *>(lp);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto *self = reinterpret_cast<WebView2Window *>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self)
      return ::DefWindowProcW(hwnd, msg, wp, lp);
    return self->handle(hwnd, msg, wp, lp);
  }

  WindowOptions options_;
  std::atomic<HWND> hwnd_{nullptr};
  wv2::ICoreWebView2Controller *controller_ = nullptr;
  wv2::ICoreWebView2 *webview_ = nullptr;
  wv2::ICoreWebView2Environment *environment_ = nullptr;
  bool closing_ = false;
  // What to show once the control is ready: a URL, or a document of ours.
  struct Pending {
    std::wstring text;
    bool is_html = false;
  } pending_;
  bool ready_ = false;
  // The host's own origin, the only one the control may show.
  std::wstring origin_;
  // The next navigation is show_html()'s document.
  bool own_html_pending_ = false;
  wv2::CreateEnvironmentInternal create_environment_ = nullptr;
  int environment_attempts_ = 0;
  // Why the start failed, said once the message loop has ended.
  const char *failure_ = nullptr;
  // Shared with the sampling thread, which may outlive this object by one
  // sleep.
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

// Sharp text on scaled screens: each monitor's own scale, followed when the
// window moves between them. Looked up by name, as Windows 10 before 1703
// lacks it; the manifest asks for the same where it is read.
void be_dpi_aware() {
  using SetContext = BOOL(WINAPI *)(HANDLE);
  if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll"))
    if (auto set = reinterpret_cast<SetContext>(
            reinterpret_cast<void *>(::GetProcAddress(user32, "SetProcessDpiAwarenessContext"))))
      set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))); // per monitor, v2
}

} // namespace

std::unique_ptr<Window> create_window(const WindowOptions &options, std::string &why) {
  be_dpi_aware();
  // The control lives in a single-threaded apartment on this thread.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const auto create_environment = load_runtime();
  if (!create_environment) {
    show_failure(kNoRuntimeMessage);
    why = "no WebView2 runtime was found";
    return nullptr;
  }
  auto window = std::make_unique<WebView2Window>(options);
  if (!window->create(create_environment)) {
    show_failure(kBrokenRuntimeMessage);
    why = "the WebView2 runtime could not create its control";
    return nullptr;
  }
  return window;
}

} // namespace veq
