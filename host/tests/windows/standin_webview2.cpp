// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for the
// tests under Wine, where the real runtime cannot run. It is registered in
// the test's Wine prefix the way the Evergreen installer registers the
// runtime, implements the environment, controller, web view and settings
// interfaces the program calls, and records every call, one line each, in
// <user data folder>\standin-calls.txt, where the test reads them; the
// script added last is kept whole in standin-script.js there.
//
// It shows nothing and loads nothing: the test fetches the page itself.
//
// The program's handlers are called as the runtime calls them: through
// QueryInterface for IUnknown and for the handler's id, as the SDK's header
// spells it (written out again here, not taken from the program's
// declarations), then slot 3 of the vtable; a completion handler must be
// left with no reference once the runtime lets go of it.
//
// Steered by the environment the test starts the program with:
//   STANDIN_FAIL         export, export_once (the export fails at once),
//                        environment, environment_once (its handler is told
//                        of a failure), controller, script
//   STANDIN_OLD=1        a runtime before ICoreWebView2Controller4
//   STANDIN_NAVIGATIONS  URIs ("{port}": the first navigation's port) whose
//                        navigation starts after the first one, each answer
//                        recorded
//   STANDIN_NEW_WINDOWS  URIs a page asks a new window for, likewise
//   STANDIN_NO_PRINT=1   a runtime before ICoreWebView2_16 and
//                        ICoreWebView2Environment6 (no printing without the
//                        dialog)
//   STANDIN_PRINT_STATUS the print status the runtime answers (0 succeeded,
//                        1 printer unavailable, 2 other error; 0 unless set)
//   STANDIN_SCRIPT_SILENT=1  ExecuteScript never answers (a hung page)

#include "webview2_com.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace veq::wv2;

// Empty until the exported function gets a user data folder that is neither null nor empty, and
// record() drops its lines while it is. A later call without a folder leaves the earlier path in
// place.
std::wstring g_log_path;
// Set together with g_log_path. While it is empty, AddScriptToExecuteOnDocumentCreated still
// records the script but writes no file.
std::wstring g_script_path;

// UTF-16 to UTF-8 in two passes, one to measure and one to fill. A null pointer gives "(null)", so
// the record tells a null argument from an empty one.
std::string narrow(const wchar_t *text) {
  if (!text)
    return "(null)";
  // A length of -1 makes the count include the terminating null: "abc" gives n = 4 and a string of
  // 3. A failed conversion gives 0, and the result is then empty.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
  // Empty text measures 1, the terminator alone, and needs no second pass. For longer text the
  // terminator lands on the string's own closing null, one past its size.
  if (n > 1)
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// Opens, appends and closes for each line, so nothing waits in a buffer of this process: a test
// can read the file while the program runs, and the lines survive an abrupt exit. Binary mode
// keeps the line end a bare "\n".
void record(const std::string &line) {
  if (g_log_path.empty())
    return;
  FILE *f = ::_wfopen(g_log_path.c_str(), L"ab");
  if (!f)
    return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  std::fclose(f);
}

// An unset variable and one too long for the buffer both read as "". When the value does not fit,
// the API returns the size it needs, terminator included, which is at least 2048 here; up to 2047
// characters pass.
std::string env(const char *name) {
  char value[2048] = {};
  const DWORD n = ::GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// The whole value is compared, so one run has one failure mode, and "export" does not match
// "export_once". The variable is read again at each call.
bool failing(const char *mode) { return env("STANDIN_FAIL") == mode; }

// The ids of the program's handlers, from the SDK's header.
constexpr const wchar_t *kEnvironmentCompleted = L"{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}";
constexpr const wchar_t *kControllerCompleted = L"{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}";
constexpr const wchar_t *kAddScriptCompleted = L"{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}";
constexpr const wchar_t *kNavigationStarting = L"{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}";
constexpr const wchar_t *kNewWindowRequested = L"{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}";
constexpr const wchar_t *kExecuteScriptCompleted = L"{49511172-CC67-4BCA-9923-137112F4C4CC}";
constexpr const wchar_t *kPrintCompleted = L"{8FD80075-ED08-42DB-8570-F5D14977461E}";

// Calls a handler of the program's the way the runtime does, by its id and
// slot alone.
template <class... Args>
HRESULT call_handler(IUnknown *handler, const wchar_t *id, const char *name, Args... args) {
  // Returns what the handler's method returned, or E_NOINTERFACE when the handler answers one of
  // the two ids wrongly; that also leaves an "unexpected" line. The method's signature is built
  // from the types of args as passed, so callers cast objects and null pointers to the exact
  // interface the handler expects.
  IUnknown *identity = nullptr;
  if (FAILED(handler->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&identity))) ||
      !identity) {
    record(std::string("unexpected ") + name + ": no IUnknown");
    return E_NOINTERFACE;
  }
  // This query was just a check. The caller holds its own reference on the handler, so dropping
  // this one at once does not end the handler.
  identity->Release();
  IID iid{};
  ::IIDFromString(id, &iid);
  void *typed = nullptr;
  if (FAILED(handler->QueryInterface(iid, &typed)) || !typed) {
    record(std::string("unexpected ") + name + ": refuses its own id");
    return E_NOINTERFACE;
  }
  using Invoke = HRESULT(STDMETHODCALLTYPE *)(void *, Args...);
  // An interface pointer's first word is the address of its vtable. Slots 0 to 2 are IUnknown's
  // QueryInterface, AddRef and Release, so slot 3 is the first method the handler's interface
  // adds. The object itself goes in as the first argument.
  const auto invoke = reinterpret_cast<Invoke>((*static_cast<void ***>(typed))[3]);
  const HRESULT hr = invoke(typed, args...);
  // Gives back the reference the second QueryInterface took. Without this, release_completion
  // would count it as one the program had kept.
  static_cast<IUnknown *>(typed)->Release();
  return hr;
}

// A completion handler is held from the call until it has been invoked, then
// let go of: the program must have dropped its own reference by then.
void release_completion(IUnknown *handler, const char *name) {
  // Release returns the count that remains. Zero means the reference taken when the program made
  // the call was the last one, and nothing is recorded; anything else leaves a line for the test
  // to find.
  if (const ULONG left = handler->Release())
    record(std::string("unexpected ") + name + " kept " + std::to_string(left) + " references");
}

// Completions come later, from the caller's message loop, as the runtime's
// do: a program that relied on them arriving inside the call would fail here.
std::deque<std::function<void()>> g_later;

// Windows timers repeat, so each is killed on its first tick. Every later() sets one timer and
// queues one function, and each tick takes one from the front, so functions run in the order they
// were queued whichever timer fires first.
void CALLBACK run_later(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  if (g_later.empty())
    return;
  // Taken off the queue before it runs, because it calls into the program, which may call later()
  // again or pump messages. A nested tick then finds the next function at the front, not this one
  // again.
  auto fn = std::move(g_later.front());
  g_later.pop_front();
  fn();
}

// A timer without a window belongs to the thread that sets it, so fn runs on the calling thread,
// and not before that thread dispatches messages. What fn captures must still be alive then:
// callers copy strings and hold a reference on the objects they use.
void later(std::function<void()> fn) {
  // Queued before the timer is set, so a tick finds its function waiting.
  g_later.push_back(std::move(fn));
  ::SetTimer(nullptr, 0, 20, &run_later);
}

// One object answers for the web view and its settings as well, as the
// real runtime's objects answer QueryInterface for their newer versions.
#define NOT_CALLED(name)                                                                           \
  HRESULT STDMETHODCALLTYPE name() override {                                                      \
    record("unexpected " #name);                                                                   \
    return E_NOTIMPL;                                                                              \
  }

// Takes the settings the program turns on or off and writes each to the record; nothing is stored,
// so no value can be read back. Four setters are implemented, and any other method leaves an
// "unexpected" line and fails.
class Settings final : public Unknown<ICoreWebView2Settings3, IID_Settings, IID_Settings3> {
public:
  // The macro overrides with an empty parameter list, so the interface in webview2_com.hpp must
  // declare the method without parameters too. To let the program use one of these, give it its
  // real signature in both places. Slot order comes from the interface's declaration, not from the
  // order here.
  NOT_CALLED(get_IsScriptEnabled)
  NOT_CALLED(put_IsScriptEnabled)
  NOT_CALLED(get_IsWebMessageEnabled)
  NOT_CALLED(put_IsWebMessageEnabled)
  NOT_CALLED(get_AreDefaultScriptDialogsEnabled)
  NOT_CALLED(put_AreDefaultScriptDialogsEnabled)
  NOT_CALLED(get_IsStatusBarEnabled)
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override {
    // BOOL is an int, so the line ends in the number that was passed: 1 for TRUE, 0 for FALSE.
    record("put_IsStatusBarEnabled " + std::to_string(on));
    return S_OK;
  }
  NOT_CALLED(get_AreDevToolsEnabled)
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override {
    record("put_AreDevToolsEnabled " + std::to_string(on));
    return S_OK;
  }
  NOT_CALLED(get_AreDefaultContextMenusEnabled)
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
    record("put_AreDefaultContextMenusEnabled " + std::to_string(on));
    return S_OK;
  }
  NOT_CALLED(get_AreHostObjectsAllowed)
  NOT_CALLED(put_AreHostObjectsAllowed)
  NOT_CALLED(get_IsZoomControlEnabled)
  NOT_CALLED(put_IsZoomControlEnabled)
  NOT_CALLED(get_IsBuiltInErrorPageEnabled)
  NOT_CALLED(put_IsBuiltInErrorPageEnabled)
  NOT_CALLED(get_UserAgent)
  NOT_CALLED(put_UserAgent)
  NOT_CALLED(get_AreBrowserAcceleratorKeysEnabled)
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL on) override {
    record("put_AreBrowserAcceleratorKeysEnabled " + std::to_string(on));
    return S_OK;
  }
};

// Strings handed out through COM are allocated with CoTaskMemAlloc, and the caller frees them with
// CoTaskMemFree. The extra character is the terminating null, which the copy below includes.
wchar_t *task_copy(const std::wstring &text) {
  auto *out = static_cast<wchar_t *>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::wmemcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// The reverse of narrow(), for the URIs given to the program's event handlers. Conversion stops at
// the first null character, as the text goes in as a C string.
std::wstring widen(const std::string &text) {
  // UTF-8 never turns into more UTF-16 units than it has bytes, so this is room enough, terminator
  // included, without a measuring pass.
  std::wstring out(text.size() * 2 + 1, L'\0');
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()));
  // n counts the terminator: "abc" gives 4 and is cut to 3. A failed conversion gives 0 and an
  // empty string.
  out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  return out;
}

// What one NavigationStarting event carries: the URI on the way in, the program's decision on the
// way out. navigation_starting() creates it, passes it to the handler and reads cancel once the
// handler has returned.
class NavigationArgs final
    : public Unknown<ICoreWebView2NavigationStartingEventArgs, IID_NavigationStartingEventArgs> {
public:
  explicit NavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  // Every call hands out a fresh copy that belongs to the caller, so the text stays valid after
  // the event object is gone.
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR *out) override {
    *out = task_copy(uri_);
    return S_OK;
  }
  NOT_CALLED(get_IsUserInitiated)
  NOT_CALLED(get_IsRedirected)
  NOT_CALLED(get_RequestHeaders)
  NOT_CALLED(get_Cancel)
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL on) override {
    cancel = on;
    return S_OK;
  }
  // Starts as FALSE, so a handler that does nothing, or no handler at all, is recorded as "cancel
  // 0".
  BOOL cancel = FALSE;

private:
  std::wstring uri_;
};

// The new window event's counterpart of NavigationArgs: the program answers by setting handled,
// and new_window_requested() reads it back after the handler returns.
class NewWindowArgs final
    : public Unknown<ICoreWebView2NewWindowRequestedEventArgs, IID_NewWindowRequestedEventArgs> {
public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR *out) override {
    *out = task_copy(uri_);
    return S_OK;
  }
  NOT_CALLED(put_NewWindow)
  NOT_CALLED(get_NewWindow)
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL on) override {
    handled = on;
    return S_OK;
  }
  // Stays FALSE unless the handler sets it, which the record shows as "handled 0".
  BOOL handled = FALSE;

private:
  std::wstring uri_;
};

// The port of an http://host:port/ URI, or "".
std::string port_of(const std::string &uri) {
  // A URI without "://", such as a data: one, has no port and gives "".
  const auto scheme = uri.find("://");
  if (scheme == std::string::npos)
    return {};
  // The search starts after "://", so the colon of the scheme is not taken for the port's.
  const auto colon = uri.find(':', scheme + 3);
  if (colon == std::string::npos)
    return {};
  const auto end = uri.find_first_not_of("0123456789", colon + 1);
  return uri.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
}

// Reads a list of URIs separated by white space from the variable called name, so a URI in it
// cannot contain a space. An unset variable gives an empty list.
std::vector<std::string> uris_from(const char *name, const std::string &port) {
  std::vector<std::string> out;
  std::istringstream words(env(name));
  for (std::string uri; words >> uri;) {
    for (std::size_t at; (at = uri.find("{port}")) != std::string::npos;)
      uri.replace(at, 6, port);
    out.push_back(uri);
  }
  return out;
}

// The print settings the program fills in, recorded as one line when it
// prints with them: sizes in inches as given.
class PrintSettings final : public Unknown<ICoreWebView2PrintSettings2, IID_PrintSettings2> {
public:
  // Numbers go through the stream's default format of six significant digits, so a width of
  // 8.2677165 is written as 8.26772. A test that compares lines must expect the rounded form.
  std::string line() const {
    std::ostringstream out;
    out << "printer " << printer << " orientation " << orientation << " scale " << scale
        << " width " << width << " height " << height << " margins " << top << " " << bottom << " "
        << left << " " << right << " backgrounds " << backgrounds << " header_footer "
        << header_footer;
    return out.str();
  }
  NOT_CALLED(get_Orientation)
  HRESULT STDMETHODCALLTYPE put_Orientation(int v) override {
    orientation = v;
    return S_OK;
  }
  NOT_CALLED(get_ScaleFactor)
  HRESULT STDMETHODCALLTYPE put_ScaleFactor(double v) override {
    scale = v;
    return S_OK;
  }
  NOT_CALLED(get_PageWidth)
  HRESULT STDMETHODCALLTYPE put_PageWidth(double v) override {
    width = v;
    return S_OK;
  }
  NOT_CALLED(get_PageHeight)
  HRESULT STDMETHODCALLTYPE put_PageHeight(double v) override {
    height = v;
    return S_OK;
  }
  NOT_CALLED(get_MarginTop)
  HRESULT STDMETHODCALLTYPE put_MarginTop(double v) override {
    top = v;
    return S_OK;
  }
  NOT_CALLED(get_MarginBottom)
  HRESULT STDMETHODCALLTYPE put_MarginBottom(double v) override {
    bottom = v;
    return S_OK;
  }
  NOT_CALLED(get_MarginLeft)
  HRESULT STDMETHODCALLTYPE put_MarginLeft(double v) override {
    left = v;
    return S_OK;
  }
  NOT_CALLED(get_MarginRight)
  HRESULT STDMETHODCALLTYPE put_MarginRight(double v) override {
    right = v;
    return S_OK;
  }
  NOT_CALLED(get_ShouldPrintBackgrounds)
  HRESULT STDMETHODCALLTYPE put_ShouldPrintBackgrounds(BOOL v) override {
    backgrounds = v;
    return S_OK;
  }
  NOT_CALLED(get_ShouldPrintSelectionOnly)
  NOT_CALLED(put_ShouldPrintSelectionOnly)
  NOT_CALLED(get_ShouldPrintHeaderAndFooter)
  HRESULT STDMETHODCALLTYPE put_ShouldPrintHeaderAndFooter(BOOL v) override {
    header_footer = v;
    return S_OK;
  }
  NOT_CALLED(get_HeaderTitle)
  NOT_CALLED(put_HeaderTitle)
  NOT_CALLED(get_FooterUri)
  NOT_CALLED(put_FooterUri)
  NOT_CALLED(get_PageRanges)
  NOT_CALLED(put_PageRanges)
  NOT_CALLED(get_PagesPerSide)
  NOT_CALLED(put_PagesPerSide)
  NOT_CALLED(get_Copies)
  NOT_CALLED(put_Copies)
  NOT_CALLED(get_Collation)
  NOT_CALLED(put_Collation)
  NOT_CALLED(get_ColorMode)
  NOT_CALLED(put_ColorMode)
  NOT_CALLED(get_Duplex)
  NOT_CALLED(put_Duplex)
  NOT_CALLED(get_MediaSize)
  NOT_CALLED(put_MediaSize)
  NOT_CALLED(get_PrinterName)
  HRESULT STDMETHODCALLTYPE put_PrinterName(LPCWSTR v) override {
    // Copied at once, so the program's string need not outlive the call. A null name shows as
    // "(null)", unlike the "(none)" of a name that was not set.
    printer = narrow(v);
    return S_OK;
  }

  // The values here and below show in the record when the program leaves a setting alone. Margins,
  // orientation and the two flags start at -1 because 0 is a value the program may set; an
  // untouched scale, width or height shows as 0.
  std::string printer = "(none)";
  int orientation = -1;
  double scale = 0, width = 0, height = 0, top = -1, bottom = -1, left = -1, right = -1;
  BOOL backgrounds = -1, header_footer = -1;
};

// Records what the program asks of its web view and plays the events that follow. The program
// registers its handlers, then navigates; the navigation event comes later from the message loop,
// and the first one also sets off the URIs the test listed. Printing, scripts and settings are
// answered without any page behind them.
class WebView final : public Unknown<ICoreWebView2_16, IID_WebView, IID_WebView16> {
public:
  // Gives back the references taken in add_NavigationStarting and add_NewWindowRequested; the
  // matching remove_ methods are not implemented.
  ~WebView() override {
    if (navigation_)
      navigation_->Release();
    if (new_window_)
      new_window_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings **out) override {
    record("get_Settings");
    *out = new Settings();
    return S_OK;
  }
  NOT_CALLED(get_Source)
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    const std::string text = narrow(uri);
    record("Navigate " + text);
    // Keeps this object alive until the queued function has run, even if the program lets go of
    // its web view in between. The Release at the end of the function is the other half of the
    // pair and has to come last, since it may delete the object.
    AddRef();
    later([this, text] {
      first_navigation(text, port_of(text));
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    // The first 60 bytes are enough to tell which document it was and keep the line short.
    record("NavigateToString " + narrow(html).substr(0, 60));
    AddRef();
    // No server is behind a document given as a string, so the port is "", and "{port}" in the
    // test's URIs is replaced by nothing.
    later([this] {
      // The document's URI as the runtime hands it: the string as data.
      first_navigation("data:text/html;charset=utf-8;base64,PCFET0NUWVBFIGh0bWw+", "");
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingEventHandler *handler,
                                                   EventToken *token) override {
    record("add_NavigationStarting");
    // Refused before anything is stored, so a call with a null argument registers no handler.
    if (!handler || !token)
      return E_POINTER;
    navigation_ = handler;
    navigation_->AddRef();
    // A fixed value, different from the 2 of add_NewWindowRequested, is enough to tell the two
    // registrations apart.
    token->value = 1;
    return S_OK;
  }
  NOT_CALLED(remove_NavigationStarting)
  NOT_CALLED(add_ContentLoading)
  NOT_CALLED(remove_ContentLoading)
  NOT_CALLED(add_SourceChanged)
  NOT_CALLED(remove_SourceChanged)
  NOT_CALLED(add_HistoryChanged)
  NOT_CALLED(remove_HistoryChanged)
  NOT_CALLED(add_NavigationCompleted)
  NOT_CALLED(remove_NavigationCompleted)
  NOT_CALLED(add_FrameNavigationStarting)
  NOT_CALLED(remove_FrameNavigationStarting)
  NOT_CALLED(add_FrameNavigationCompleted)
  NOT_CALLED(remove_FrameNavigationCompleted)
  NOT_CALLED(add_ScriptDialogOpening)
  NOT_CALLED(remove_ScriptDialogOpening)
  NOT_CALLED(add_PermissionRequested)
  NOT_CALLED(remove_PermissionRequested)
  NOT_CALLED(add_ProcessFailed)
  NOT_CALLED(remove_ProcessFailed)
  HRESULT STDMETHODCALLTYPE
  AddScriptToExecuteOnDocumentCreated(LPCWSTR script, AddScriptCompletedHandler *handler) override {
    // On one line in the record; whole, as given, in a file of its own for
    // the test to run.
    std::string text = narrow(script), line;
    // Line breaks become the two characters \n, which keeps the record at one line per call
    // however long the script is.
    for (const char c : text)
      line += c == '\n' ? std::string("\\n") : std::string(1, c);
    record("AddScriptToExecuteOnDocumentCreated " + line);
    // Opened for overwriting, so a second script replaces the first in the file, while the record
    // keeps a line for both.
    if (FILE *f = g_script_path.empty() ? nullptr : ::_wfopen(g_script_path.c_str(), L"wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    // Without a handler the script is recorded and no completion follows.
    if (handler) {
      IUnknown *held = handler;
      held->AddRef();
      later([held] {
        // The call itself has already returned S_OK by now: a failing script is reported through
        // the handler alone, with E_FAIL and a null id.
        const bool fail = failing("script");
        record(fail ? "AddScriptToExecuteOnDocumentCreated failed"
                    : "AddScriptToExecuteOnDocumentCreated completed");
        call_handler(held, kAddScriptCompleted, "AddScriptCompletedHandler", fail ? E_FAIL : S_OK,
                     fail ? nullptr : L"script-1");
        release_completion(held, "AddScriptCompletedHandler");
      });
    }
    return S_OK;
  }
  NOT_CALLED(RemoveScriptToExecuteOnDocumentCreated)
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ExecuteScriptCompletedHandler *handler) override {
    // The script is recorded but not run. The answer below is "true" whatever the script says, and
    // it comes later, from the message loop.
    record("ExecuteScript " + narrow(script));
    if (!handler)
      return S_OK;
    if (env("STANDIN_SCRIPT_SILENT") == "1")
      return S_OK; // a hung page: no answer, and the handler is never let go of
    IUnknown *held = handler;
    held->AddRef();
    later([held] {
      record("ExecuteScript answered");
      call_handler(held, kExecuteScriptCompleted, "ExecuteScriptCompletedHandler", S_OK,
                   static_cast<LPCWSTR>(L"true"));
      release_completion(held, "ExecuteScriptCompletedHandler");
    });
    return S_OK;
  }
  NOT_CALLED(CapturePreview)
  NOT_CALLED(Reload)
  NOT_CALLED(PostWebMessageAsJson)
  NOT_CALLED(PostWebMessageAsString)
  NOT_CALLED(add_WebMessageReceived)
  NOT_CALLED(remove_WebMessageReceived)
  NOT_CALLED(CallDevToolsProtocolMethod)
  NOT_CALLED(get_BrowserProcessId)
  NOT_CALLED(get_CanGoBack)
  NOT_CALLED(get_CanGoForward)
  NOT_CALLED(GoBack)
  NOT_CALLED(GoForward)
  NOT_CALLED(GetDevToolsProtocolEventReceiver)
  NOT_CALLED(Stop)
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(NewWindowRequestedEventHandler *handler,
                                                   EventToken *token) override {
    record("add_NewWindowRequested");
    if (!handler || !token)
      return E_POINTER;
    new_window_ = handler;
    new_window_->AddRef();
    token->value = 2;
    return S_OK;
  }
  NOT_CALLED(remove_NewWindowRequested)
  NOT_CALLED(add_DocumentTitleChanged)
  NOT_CALLED(remove_DocumentTitleChanged)
  NOT_CALLED(get_DocumentTitle)
  NOT_CALLED(AddHostObjectToScript)
  NOT_CALLED(RemoveHostObjectFromScript)
  NOT_CALLED(OpenDevToolsWindow)
  NOT_CALLED(add_ContainsFullScreenElementChanged)
  NOT_CALLED(remove_ContainsFullScreenElementChanged)
  NOT_CALLED(get_ContainsFullScreenElement)
  NOT_CALLED(add_WebResourceRequested)
  NOT_CALLED(remove_WebResourceRequested)
  NOT_CALLED(AddWebResourceRequestedFilter)
  NOT_CALLED(RemoveWebResourceRequestedFilter)
  NOT_CALLED(add_WindowCloseRequested)
  NOT_CALLED(remove_WindowCloseRequested)
  NOT_CALLED(add_WebResourceResponseReceived)
  NOT_CALLED(remove_WebResourceResponseReceived)
  NOT_CALLED(NavigateWithWebResourceRequest)
  NOT_CALLED(add_DOMContentLoaded)
  NOT_CALLED(remove_DOMContentLoaded)
  NOT_CALLED(get_CookieManager)
  NOT_CALLED(get_Environment)
  NOT_CALLED(TrySuspend)
  NOT_CALLED(Resume)
  NOT_CALLED(get_IsSuspended)
  NOT_CALLED(SetVirtualHostNameToFolderMapping)
  NOT_CALLED(ClearVirtualHostNameToFolderMapping)
  NOT_CALLED(add_FrameCreated)
  NOT_CALLED(remove_FrameCreated)
  NOT_CALLED(add_DownloadStarting)
  NOT_CALLED(remove_DownloadStarting)
  NOT_CALLED(add_ClientCertificateRequested)
  NOT_CALLED(remove_ClientCertificateRequested)
  NOT_CALLED(OpenTaskManagerWindow)
  NOT_CALLED(PrintToPdf)
  NOT_CALLED(add_IsMutedChanged)
  NOT_CALLED(remove_IsMutedChanged)
  NOT_CALLED(get_IsMuted)
  NOT_CALLED(put_IsMuted)
  NOT_CALLED(add_IsDocumentPlayingAudioChanged)
  NOT_CALLED(remove_IsDocumentPlayingAudioChanged)
  NOT_CALLED(get_IsDocumentPlayingAudio)
  NOT_CALLED(add_IsDefaultDownloadDialogOpenChanged)
  NOT_CALLED(remove_IsDefaultDownloadDialogOpenChanged)
  NOT_CALLED(get_IsDefaultDownloadDialogOpen)
  NOT_CALLED(OpenDefaultDownloadDialog)
  NOT_CALLED(CloseDefaultDownloadDialog)
  NOT_CALLED(get_DefaultDownloadDialogCornerAlignment)
  NOT_CALLED(put_DefaultDownloadDialogCornerAlignment)
  NOT_CALLED(get_DefaultDownloadDialogMargin)
  NOT_CALLED(put_DefaultDownloadDialogMargin)
  NOT_CALLED(add_BasicAuthenticationRequested)
  NOT_CALLED(remove_BasicAuthenticationRequested)
  NOT_CALLED(CallDevToolsProtocolMethodForSession)
  NOT_CALLED(add_ContextMenuRequested)
  NOT_CALLED(remove_ContextMenuRequested)
  NOT_CALLED(add_StatusBarTextChanged)
  NOT_CALLED(remove_StatusBarTextChanged)
  NOT_CALLED(get_StatusBarText)
  NOT_CALLED(get_Profile)
  NOT_CALLED(add_ServerCertificateErrorDetected)
  NOT_CALLED(remove_ServerCertificateErrorDetected)
  NOT_CALLED(ClearServerCertificateErrorActions)
  NOT_CALLED(add_FaviconChanged)
  NOT_CALLED(remove_FaviconChanged)
  NOT_CALLED(get_FaviconUri)
  NOT_CALLED(GetFavicon)
  HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings *settings,
                                  PrintCompletedHandler *handler) override {
    // Stays null when no settings are given or when they do not answer to the newer interface;
    // both are recorded as "(no settings)".
    ICoreWebView2PrintSettings2 *mine = nullptr;
    if (settings)
      settings->QueryInterface(IID_PrintSettings2, reinterpret_cast<void **>(&mine));
    // The cast down holds because the settings come from Environment::CreatePrintSettings, which
    // creates a PrintSettings. An object of another class behind the same interface would break
    // it.
    record("Print " + (mine ? static_cast<PrintSettings *>(mine)->line() : "(no settings)"));
    if (mine)
      mine->Release();
    // Checked after the record is written, so a print without a handler still leaves its line.
    if (!handler)
      return E_POINTER;
    IUnknown *held = handler;
    held->AddRef();
    // Read when the print is asked for, not when it completes. An unset variable gives "", which
    // atoi turns into 0, success.
    const int status = std::atoi(env("STANDIN_PRINT_STATUS").c_str());
    later([held, status] {
      record("Print completed " + std::to_string(status));
      // The error code is S_OK whatever the status: a print that fails is told by the second
      // argument, so the program has to look at both.
      call_handler(held, kPrintCompleted, "PrintCompletedHandler", S_OK, status);
      release_completion(held, "PrintCompletedHandler");
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShowPrintUI(int kind) override {
    record("ShowPrintUI " + std::to_string(kind));
    return S_OK;
  }
  NOT_CALLED(PrintToPdfStream)

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
    // Refusing the newer id makes the program see a runtime without Print. Other ids go on to the
    // base, so the plain web view still works. COM requires the out pointer to be null on a
    // refusal.
    if (IsEqualIID(riid, IID_WebView16) && env("STANDIN_NO_PRINT") == "1") {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return Unknown::QueryInterface(riid, out);
  }

private:
  // The program's navigation, then, after its first one, the page's own
  // navigations and new windows the test asks for.
  void first_navigation(const std::string &uri, const std::string &port) {
    navigation_starting(uri);
    // Later navigations raise their own event and stop here, so the test's URIs are played once
    // per web view.
    if (probed_)
      return;
    // Set before the handlers below are called. If one of them navigates, that navigation is
    // queued and finds the flag already set when it runs.
    probed_ = true;
    for (const std::string &other : uris_from("STANDIN_NAVIGATIONS", port))
      navigation_starting(other);
    for (const std::string &other : uris_from("STANDIN_NEW_WINDOWS", port))
      new_window_requested(other);
  }

  // Each answer recorded: a navigation the program lets start, or cancels.
  void navigation_starting(const std::string &uri) {
    // Created on the heap because it is reference counted: a handler may hold on to it beyond the
    // event, and the Release below gives up just this method's own reference.
    auto *args = new NavigationArgs(widen(uri));
    if (navigation_)
      call_handler(navigation_, kNavigationStarting, "NavigationStartingEventHandler",
                   static_cast<ICoreWebView2 *>(this),
                   static_cast<ICoreWebView2NavigationStartingEventArgs *>(args));
    record("NavigationStarting " + uri + " cancel " + std::to_string(args->cancel));
    args->Release();
  }

  // Works as navigation_starting() does, with the other handler and the handled flag as the
  // answer. No window is opened either way.
  void new_window_requested(const std::string &uri) {
    auto *args = new NewWindowArgs(widen(uri));
    if (new_window_)
      call_handler(new_window_, kNewWindowRequested, "NewWindowRequestedEventHandler",
                   static_cast<ICoreWebView2 *>(this),
                   static_cast<ICoreWebView2NewWindowRequestedEventArgs *>(args));
    record("NewWindowRequested " + uri + " handled " + std::to_string(args->handled));
    args->Release();
  }

  // Held as plain IUnknown because call_handler() finds the typed interface by id. Null until the
  // program registers one; events are recorded without a handler too.
  IUnknown *navigation_ = nullptr;
  IUnknown *new_window_ = nullptr;
  bool probed_ = false;
};

// A client rectangle has its top left corner at 0,0, so right and bottom are its size. If the call
// fails, the zeroed rectangle gives 0x0.
RECT client_of(HWND hwnd) {
  RECT r{};
  ::GetClientRect(hwnd, &r);
  return r;
}

// A runtime of 2022 or later: Controller4 too, unless the test asks for an
// older one.
class Controller final : public Unknown<ICoreWebView2Controller4, IID_Controller, IID_Controller4> {
public:
  explicit Controller(HWND parent) : parent_(parent) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
    // Hides the newer interface as an older runtime would, which puts put_AllowExternalDrop out of
    // the program's reach; the basic controller is still answered by the base.
    if (IsEqualIID(riid, IID_Controller4) && env("STANDIN_OLD") == "1") {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return Unknown::QueryInterface(riid, out);
  }
  NOT_CALLED(get_IsVisible)
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL on) override {
    record("put_IsVisible " + std::to_string(on));
    return S_OK;
  }
  NOT_CALLED(get_Bounds)
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    // The client area of the parent at that moment, to tell bounds that
    // follow the window from stale ones.
    const RECT c = client_of(parent_);
    // Bounds that fill an 800 by 600 window read "put_Bounds 0 0 800 600 client 800x600". When the
    // last pair differs from right and bottom, the bounds do not match the window as it is now.
    record("put_Bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
           std::to_string(r.right) + " " + std::to_string(r.bottom) + " client " +
           std::to_string(c.right - c.left) + "x" + std::to_string(c.bottom - c.top));
    return S_OK;
  }
  NOT_CALLED(get_ZoomFactor)
  NOT_CALLED(put_ZoomFactor)
  NOT_CALLED(add_ZoomFactorChanged)
  NOT_CALLED(remove_ZoomFactorChanged)
  NOT_CALLED(SetBoundsAndZoomFactor)
  HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
    record("MoveFocus " + std::to_string(reason));
    return S_OK;
  }
  NOT_CALLED(add_MoveFocusRequested)
  NOT_CALLED(remove_MoveFocusRequested)
  NOT_CALLED(add_GotFocus)
  NOT_CALLED(remove_GotFocus)
  NOT_CALLED(add_LostFocus)
  NOT_CALLED(remove_LostFocus)
  NOT_CALLED(add_AcceleratorKeyPressed)
  NOT_CALLED(remove_AcceleratorKeyPressed)
  NOT_CALLED(get_ParentWindow)
  NOT_CALLED(put_ParentWindow)
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Recorded and nothing more: the object lives on until its references are released.
    record("Close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2 **out) override {
    // Each call creates a separate web view with its own handlers and its own first navigation.
    // Handlers added through one are not called for a navigation through another, so the program
    // should get it once and keep it.
    record("get_CoreWebView2");
    *out = new WebView();
    return S_OK;
  }
  NOT_CALLED(get_DefaultBackgroundColor)
  NOT_CALLED(put_DefaultBackgroundColor)
  NOT_CALLED(get_RasterizationScale)
  NOT_CALLED(put_RasterizationScale)
  NOT_CALLED(get_ShouldDetectMonitorScaleChanges)
  NOT_CALLED(put_ShouldDetectMonitorScaleChanges)
  NOT_CALLED(add_RasterizationScaleChanged)
  NOT_CALLED(remove_RasterizationScaleChanged)
  NOT_CALLED(get_BoundsMode)
  NOT_CALLED(put_BoundsMode)
  NOT_CALLED(get_AllowExternalDrop)
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL on) override {
    record("put_AllowExternalDrop " + std::to_string(on));
    return S_OK;
  }

private:
  HWND parent_;
};

// The first object the program receives, and the source of the others: it makes the controller,
// which makes the web view, and it makes the print settings that WebView::Print later reads back.
class Environment final
    : public Unknown<ICoreWebView2Environment6, IID_Environment, IID_Environment6> {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
    // The same variable also hides ICoreWebView2_16, so the program loses the print settings and
    // Print together.
    if (IsEqualIID(riid, IID_Environment6) && env("STANDIN_NO_PRINT") == "1") {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return Unknown::QueryInterface(riid, out);
  }
  NOT_CALLED(CreateWebResourceResponse)
  NOT_CALLED(get_BrowserVersionString)
  NOT_CALLED(add_NewBrowserVersionAvailable)
  NOT_CALLED(remove_NewBrowserVersionAvailable)
  NOT_CALLED(CreateWebResourceRequest)
  NOT_CALLED(CreateCoreWebView2CompositionController)
  NOT_CALLED(CreateCoreWebView2PointerInfo)
  NOT_CALLED(GetAutomationProviderForWindow)
  NOT_CALLED(add_BrowserProcessExited)
  NOT_CALLED(remove_BrowserProcessExited)
  HRESULT STDMETHODCALLTYPE CreatePrintSettings(ICoreWebView2PrintSettings **out) override {
    record("CreatePrintSettings");
    *out = new PrintSettings();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND parent, ControllerCompletedHandler *handler) override {
    char cls[64] = {};
    ::GetClassNameA(parent, cls, sizeof cls);
    // The window class tells the test which of the program's windows was given as the parent.
    record(std::string("CreateCoreWebView2Controller parent ") + cls);
    IUnknown *held = handler;
    held->AddRef();
    later([held, parent] {
      if (failing("controller")) {
        call_handler(held, kControllerCompleted, "ControllerCompletedHandler", E_FAIL,
                     static_cast<ICoreWebView2Controller *>(nullptr));
      } else {
        // Held by this function while the handler runs and let go right after. A program that
        // wants to keep the controller must take its own reference inside the handler, or it is
        // deleted when the handler returns.
        auto *controller = new Controller(parent);
        call_handler(held, kControllerCompleted, "ControllerCompletedHandler", S_OK,
                     static_cast<ICoreWebView2Controller *>(controller));
        controller->Release();
      }
      release_completion(held, "ControllerCompletedHandler");
    });
    return S_OK;
  }
};

} // namespace

// The program enters here. The file paths are set first so that everything after can be recorded;
// then come the call's arguments and the DLL's own path, then a failure at once if one is asked
// for, and otherwise a completion through the message loop that hands over the environment.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(BOOL join_running, int runtime_kind,
                                                LPCWSTR user_data_folder, IUnknown *options,
                                                EnvironmentCompletedHandler *handler) {
  if (user_data_folder && *user_data_folder) {
    g_log_path = std::wstring(user_data_folder) + L"\\standin-calls.txt";
    g_script_path = std::wstring(user_data_folder) + L"\\standin-script.js";
  }
  // The folder can also be given through this variable, so both are recorded and the test can
  // compare them. An unset variable shows as an empty string.
  wchar_t folder_env[1024] = {};
  ::GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", folder_env, 1024);
  record("CreateWebViewEnvironmentWithOptionsInternal join " + std::to_string(join_running) +
         " kind " + std::to_string(runtime_kind) + " folder " + narrow(user_data_folder) + " env " +
         narrow(folder_env) + " options " + (options ? "given" : "none"));
  // Which registration the program found.
  HMODULE self = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&CreateWebViewEnvironmentWithOptionsInternal), &self);
  // The handle was looked up by the address of this function, so the path is that of this DLL and
  // not of the program. The lookup leaves the module's reference count alone, so there is nothing
  // to free.
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(self, path, MAX_PATH);
  record("loaded from " + narrow(path));
  static int calls = 0;
  // Counts calls for as long as the DLL stays loaded, failed ones included. With "export_once" the
  // first call makes calls 1 and fails; a second try in the same process makes it 2 and goes
  // through.
  const bool first = ++calls == 1;
  if (failing("export") || (first && failing("export_once"))) {
    record("CreateWebViewEnvironmentWithOptionsInternal failed");
    // Returns before the handler is touched, so no completion follows and the program learns of
    // this failure from the result alone.
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  if (!handler)
    return E_POINTER;
  IUnknown *held = handler;
  held->AddRef();
  // Decided now and captured, since it depends on which call this is; by the time the queued
  // function runs, another call may have been counted. With "environment" this call still returns
  // S_OK, and the handler gets the error and a null environment.
  const bool fail = failing("environment") || (first && failing("environment_once"));
  later([held, fail] {
    if (fail) {
      record("environment failed");
      call_handler(held, kEnvironmentCompleted, "EnvironmentCompletedHandler",
                   HRESULT_FROM_WIN32(ERROR_INVALID_STATE),
                   static_cast<ICoreWebView2Environment *>(nullptr));
    } else {
      auto *environment = new Environment();
      call_handler(held, kEnvironmentCompleted, "EnvironmentCompletedHandler", S_OK,
                   static_cast<ICoreWebView2Environment *>(environment));
      // Drops the reference the environment was created with; it lives on if the handler took one
      // of its own.
      environment->Release();
    }
    release_completion(held, "EnvironmentCompletedHandler");
  });
  return S_OK;
}
