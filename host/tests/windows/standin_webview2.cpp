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

#include "webview2_com.hpp"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace veq::wv2;

std::wstring g_log_path;
std::wstring g_script_path;

std::string narrow(const wchar_t *text) {
  if (!text)
    return "(null)";
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
  if (n > 1)
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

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

std::string env(const char *name) {
  char value[2048] = {};
  const DWORD n = ::GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

bool failing(const char *mode) { return env("STANDIN_FAIL") == mode; }

// The ids of the program's handlers, from the SDK's header.
constexpr const wchar_t *kEnvironmentCompleted = L"{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}";
constexpr const wchar_t *kControllerCompleted = L"{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}";
constexpr const wchar_t *kAddScriptCompleted = L"{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}";
constexpr const wchar_t *kNavigationStarting = L"{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}";
constexpr const wchar_t *kNewWindowRequested = L"{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}";

// Calls a handler of the program's the way the runtime does, by its id and
// slot alone.
template <class... Args>
HRESULT call_handler(IUnknown *handler, const wchar_t *id, const char *name, Args... args) {
  IUnknown *identity = nullptr;
  if (FAILED(handler->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&identity))) ||
      !identity) {
    record(std::string("unexpected ") + name + ": no IUnknown");
    return E_NOINTERFACE;
  }
  identity->Release();
  IID iid{};
  ::IIDFromString(id, &iid);
  void *typed = nullptr;
  if (FAILED(handler->QueryInterface(iid, &typed)) || !typed) {
    record(std::string("unexpected ") + name + ": refuses its own id");
    return E_NOINTERFACE;
  }
  using Invoke = HRESULT(STDMETHODCALLTYPE *)(void *, Args...);
  const auto invoke = reinterpret_cast<Invoke>((*static_cast<void ***>(typed))[3]);
  const HRESULT hr = invoke(typed, args...);
  static_cast<IUnknown *>(typed)->Release();
  return hr;
}

// A completion handler is held from the call until it has been invoked, then
// let go of: the program must have dropped its own reference by then.
void release_completion(IUnknown *handler, const char *name) {
  if (const ULONG left = handler->Release())
    record(std::string("unexpected ") + name + " kept " + std::to_string(left) + " references");
}

// Completions come later, from the caller's message loop, as the runtime's
// do: a program that relied on them arriving inside the call would fail here.
std::deque<std::function<void()>> g_later;

void CALLBACK run_later(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  if (g_later.empty())
    return;
  auto fn = std::move(g_later.front());
  g_later.pop_front();
  fn();
}

void later(std::function<void()> fn) {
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

class Settings final : public Unknown<ICoreWebView2Settings3, IID_Settings, IID_Settings3> {
public:
  NOT_CALLED(get_IsScriptEnabled)
  NOT_CALLED(put_IsScriptEnabled)
  NOT_CALLED(get_IsWebMessageEnabled)
  NOT_CALLED(put_IsWebMessageEnabled)
  NOT_CALLED(get_AreDefaultScriptDialogsEnabled)
  NOT_CALLED(put_AreDefaultScriptDialogsEnabled)
  NOT_CALLED(get_IsStatusBarEnabled)
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override {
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

wchar_t *task_copy(const std::wstring &text) {
  auto *out = static_cast<wchar_t *>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::wmemcpy(out, text.c_str(), text.size() + 1);
  return out;
}

std::wstring widen(const std::string &text) {
  std::wstring out(text.size() * 2 + 1, L'\0');
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  return out;
}

class NavigationArgs final
    : public Unknown<ICoreWebView2NavigationStartingEventArgs, IID_NavigationStartingEventArgs> {
public:
  explicit NavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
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
  BOOL cancel = FALSE;

private:
  std::wstring uri_;
};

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
  BOOL handled = FALSE;

private:
  std::wstring uri_;
};

// The port of an http://host:port/ URI, or "".
std::string port_of(const std::string &uri) {
  const auto scheme = uri.find("://");
  if (scheme == std::string::npos)
    return {};
  const auto colon = uri.find(':', scheme + 3);
  if (colon == std::string::npos)
    return {};
  const auto end = uri.find_first_not_of("0123456789", colon + 1);
  return uri.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
}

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

class WebView final : public Unknown<ICoreWebView2, IID_WebView> {
public:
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
    AddRef();
    later([this, text] {
      first_navigation(text, port_of(text));
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    record("NavigateToString " + narrow(html).substr(0, 60));
    AddRef();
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
    if (!handler || !token)
      return E_POINTER;
    navigation_ = handler;
    navigation_->AddRef();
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
    for (const char c : text)
      line += c == '\n' ? std::string("\\n") : std::string(1, c);
    record("AddScriptToExecuteOnDocumentCreated " + line);
    if (FILE *f = g_script_path.empty() ? nullptr : ::_wfopen(g_script_path.c_str(), L"wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    if (handler) {
      IUnknown *held = handler;
      held->AddRef();
      later([held] {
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
  NOT_CALLED(ExecuteScript)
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

private:
  // The program's navigation, then, after its first one, the page's own
  // navigations and new windows the test asks for.
  void first_navigation(const std::string &uri, const std::string &port) {
    navigation_starting(uri);
    if (probed_)
      return;
    probed_ = true;
    for (const std::string &other : uris_from("STANDIN_NAVIGATIONS", port))
      navigation_starting(other);
    for (const std::string &other : uris_from("STANDIN_NEW_WINDOWS", port))
      new_window_requested(other);
  }

  // Each answer recorded: a navigation the program lets start, or cancels.
  void navigation_starting(const std::string &uri) {
    auto *args = new NavigationArgs(widen(uri));
    if (navigation_)
      call_handler(navigation_, kNavigationStarting, "NavigationStartingEventHandler",
                   static_cast<ICoreWebView2 *>(this),
                   static_cast<ICoreWebView2NavigationStartingEventArgs *>(args));
    record("NavigationStarting " + uri + " cancel " + std::to_string(args->cancel));
    args->Release();
  }

  void new_window_requested(const std::string &uri) {
    auto *args = new NewWindowArgs(widen(uri));
    if (new_window_)
      call_handler(new_window_, kNewWindowRequested, "NewWindowRequestedEventHandler",
                   static_cast<ICoreWebView2 *>(this),
                   static_cast<ICoreWebView2NewWindowRequestedEventArgs *>(args));
    record("NewWindowRequested " + uri + " handled " + std::to_string(args->handled));
    args->Release();
  }

  IUnknown *navigation_ = nullptr;
  IUnknown *new_window_ = nullptr;
  bool probed_ = false;
};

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
    record("Close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2 **out) override {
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

class Environment final : public Unknown<ICoreWebView2Environment, IID_Environment> {
public:
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND parent, ControllerCompletedHandler *handler) override {
    char cls[64] = {};
    ::GetClassNameA(parent, cls, sizeof cls);
    record(std::string("CreateCoreWebView2Controller parent ") + cls);
    IUnknown *held = handler;
    held->AddRef();
    later([held, parent] {
      if (failing("controller")) {
        call_handler(held, kControllerCompleted, "ControllerCompletedHandler", E_FAIL,
                     static_cast<ICoreWebView2Controller *>(nullptr));
      } else {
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

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(BOOL join_running, int runtime_kind,
                                                LPCWSTR user_data_folder, IUnknown *options,
                                                EnvironmentCompletedHandler *handler) {
  if (user_data_folder && *user_data_folder) {
    g_log_path = std::wstring(user_data_folder) + L"\\standin-calls.txt";
    g_script_path = std::wstring(user_data_folder) + L"\\standin-script.js";
  }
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
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(self, path, MAX_PATH);
  record("loaded from " + narrow(path));
  static int calls = 0;
  const bool first = ++calls == 1;
  if (failing("export") || (first && failing("export_once"))) {
    record("CreateWebViewEnvironmentWithOptionsInternal failed");
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  if (!handler)
    return E_POINTER;
  IUnknown *held = handler;
  held->AddRef();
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
      environment->Release();
    }
    release_completion(held, "EnvironmentCompletedHandler");
  });
  return S_OK;
}
