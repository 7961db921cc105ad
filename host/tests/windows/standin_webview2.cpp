// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for the
// tests under Wine, where the real runtime cannot run. It is registered in
// the test's Wine prefix the way the Evergreen installer registers the
// runtime, implements the environment, controller, web view and settings
// interfaces the program calls, and records every call, one line each, in
// <user data folder>\standin-calls.txt, where the test reads them; the
// script added last is kept whole in standin-script.js there.
//
// It shows nothing and loads nothing: the test fetches the page itself.

#include "webview2_com.hpp"

#include <windows.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>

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

class WebView final : public Unknown<ICoreWebView2, IID_WebView> {
public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings **out) override {
    record("get_Settings");
    *out = new Settings();
    return S_OK;
  }
  NOT_CALLED(get_Source)
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record("Navigate " + narrow(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    record("NavigateToString " + narrow(html).substr(0, 60));
    return S_OK;
  }
  NOT_CALLED(add_NavigationStarting)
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
      handler->AddRef();
      later([handler] {
        record("AddScriptToExecuteOnDocumentCreated completed");
        handler->Invoke(S_OK, L"script-1");
        handler->Release();
      });
    }
    return S_OK;
  }
};

RECT client_of(HWND hwnd) {
  RECT r{};
  ::GetClientRect(hwnd, &r);
  return r;
}

class Controller final : public Unknown<ICoreWebView2Controller, IID_Controller> {
public:
  explicit Controller(HWND parent) : parent_(parent) {}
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
    handler->AddRef();
    later([handler, parent] {
      auto *controller = new Controller(parent);
      handler->Invoke(S_OK, controller);
      controller->Release();
      handler->Release();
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
  wchar_t env[1024] = {};
  ::GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", env, 1024);
  record("CreateWebViewEnvironmentWithOptionsInternal join " + std::to_string(join_running) +
         " kind " + std::to_string(runtime_kind) + " folder " + narrow(user_data_folder) + " env " +
         narrow(env) + " options " + (options ? "given" : "none"));
  if (!handler)
    return E_POINTER;
  handler->AddRef();
  later([handler] {
    auto *environment = new Environment();
    handler->Invoke(S_OK, environment);
    environment->Release();
    handler->Release();
  });
  return S_OK;
}
