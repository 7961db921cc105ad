// The WebView2 COM interfaces the window backend calls, declared here so the
// build needs nothing of the SDK. Only what we call is named; the slots before
// it are kept as placeholders so every method sits at its index in the vtable.
//
// Checked slot by slot against Microsoft's MIDL-generated WebView2.h (the C
// vtables, "typedef struct ...Vtbl", and the IID_ constants) of a release
// SDK of the 1.0.8xx line, whose newest interfaces are ICoreWebView2_3,
// ICoreWebView2Controller3 and ICoreWebView2Environment4, and against the
// 0.9 prerelease header before it, whose order is the same. The
// ICoreWebView2Settings3 interface (SDK 1.0.864.35) follows
// ICoreWebView2Settings2's get_UserAgent/put_UserAgent; its id and slots are
// from that release's reference. ICoreWebView2Controller4 (SDK 1.0.1185.39)
// follows Controller2's and Controller3's slots; the navigation and
// new-window events and their arguments are in the first 1.0 release.
// ICoreWebView2_16 with its print settings (…Settings2) and
// ICoreWebView2Environment6 (SDK 1.0.1518.46) are placed by counting every
// interface of the chain from the header's vtables, and their ids are the
// header's IID_ constants; ExecuteScript and its handler are in 1.0. Slot numbers count IUnknown's
// three methods (QueryInterface 0, AddRef 1, Release 2). These interfaces are frozen: later SDKs
// add new interfaces (…2, …3), never slots to these.
//
// The stand-in runtime of the tests calls the program's handlers by their ids
// and slot numbers as the header gives them, not through these declarations,
// so a handler declared wrongly here fails there; the objects it implements
// for the program to call (environment, controller, web view, settings,
// event arguments) still follow these declarations, so for those the
// numbers in the comments are the check, made against the header.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <atomic>

namespace veq::wv2 {

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2PrintSettings;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;

// {4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}
inline constexpr IID IID_EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// {6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}
inline constexpr IID IID_ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// {B99369F3-9B11-47B5-BC6F-8E7895FCEA17}
inline constexpr IID IID_AddScriptCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
// {B96D755E-0319-4E92-A296-23436F46A1FC}
inline constexpr IID IID_Environment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// {4D00C0D1-9434-4EB6-8078-8697A560334F}
inline constexpr IID IID_Controller = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// {76ECEACB-0462-4D94-AC83-423A6793775E}
inline constexpr IID IID_WebView = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// {E562E4F0-D7FA-43AC-8D71-C05150499F00}
inline constexpr IID IID_Settings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// {FDB5AB74-AF33-4854-84F0-0A631DEB5EBA}
inline constexpr IID IID_Settings3 = {
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};

// {97D418D5-A426-4E49-A151-E1A10F327D9E}
inline constexpr IID IID_Controller4 = {
    0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
// {9ADBE429-F36D-432B-9DDC-F8881FBD76E3}
inline constexpr IID IID_NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
// {5B495469-E119-438A-9B18-7604F25F2E49}
inline constexpr IID IID_NavigationStartingEventArgs = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
// {D4C185FE-C81C-4989-97AF-2D3FA7AB5651}
inline constexpr IID IID_NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
// {34ACB11C-FC37-4418-9132-F9C21D1EAFB9}
inline constexpr IID IID_NewWindowRequestedEventArgs = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};

// Printing without a dialog and the page's answer before closing.
// {0EB34DC9-9F91-41E1-8639-95CD5943906B}
inline constexpr IID IID_WebView16 = {
    0x0eb34dc9, 0x9f91, 0x41e1, {0x86, 0x39, 0x95, 0xcd, 0x59, 0x43, 0x90, 0x6b}};
// {E59EE362-ACBD-4857-9A8E-D3644D9459A9}
inline constexpr IID IID_Environment6 = {
    0xe59ee362, 0xacbd, 0x4857, {0x9a, 0x8e, 0xd3, 0x64, 0x4d, 0x94, 0x59, 0xa9}};
// {CA7F0E1F-3484-41D1-8C1A-65CD44A63F8D}
inline constexpr IID IID_PrintSettings2 = {
    0xca7f0e1f, 0x3484, 0x41d1, {0x8c, 0x1a, 0x65, 0xcd, 0x44, 0xa6, 0x3f, 0x8d}};
// {8FD80075-ED08-42DB-8570-F5D14977461E}
inline constexpr IID IID_PrintCompletedHandler = {
    0x8fd80075, 0xed08, 0x42db, {0x85, 0x70, 0xf5, 0xd1, 0x49, 0x77, 0x46, 0x1e}};
// {49511172-CC67-4BCA-9923-137112F4C4CC}
inline constexpr IID IID_ExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};

// EventRegistrationToken: what add_... hands back for the matching remove_.
struct EventToken {
  __int64 value;
};

// COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
inline constexpr int kMoveFocusProgrammatic = 0;
// COREWEBVIEW2_PRINT_STATUS: succeeded, printer unavailable, other error.
inline constexpr int kPrintSucceeded = 0;
inline constexpr int kPrintPrinterUnavailable = 1;
// COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM: Windows' own dialog, not the engine's
// preview over the whole control.
inline constexpr int kPrintDialogSystem = 1;
// COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT
inline constexpr int kPrintPortrait = 0;

// A slot we never call, kept so the ones after it sit at their index.
#define VEQ_WV2_UNUSED(name) virtual HRESULT STDMETHODCALLTYPE name() = 0

// ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler
struct EnvironmentCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment *env) = 0; // 3
};

// ICoreWebView2CreateCoreWebView2ControllerCompletedHandler
struct ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result,
                                           ICoreWebView2Controller *controller) = 0; // 3
};

// ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler
struct AddScriptCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0; // 3
};

// ICoreWebView2ExecuteScriptCompletedHandler: the script's value as JSON.
struct ExecuteScriptCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR json) = 0; // 3
};

// ICoreWebView2PrintCompletedHandler
struct PrintCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, int print_status) = 0; // 3
};

// ICoreWebView2NavigationStartingEventHandler (also FrameNavigationStarting's)
struct NavigationStartingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2 *sender,
                                           ICoreWebView2NavigationStartingEventArgs *args) = 0; // 3
};

// ICoreWebView2NewWindowRequestedEventHandler
struct NewWindowRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2 *sender,
                                           ICoreWebView2NewWindowRequestedEventArgs *args) = 0; // 3
};

// The URI getters hand out a string the caller frees with CoTaskMemFree.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR *uri) = 0;    // 3
  VEQ_WV2_UNUSED(get_IsUserInitiated);                           // 4
  VEQ_WV2_UNUSED(get_IsRedirected);                              // 5
  VEQ_WV2_UNUSED(get_RequestHeaders);                            // 6
  VEQ_WV2_UNUSED(get_Cancel);                                    // 7
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0; // 8
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR *uri) = 0;      // 3
  VEQ_WV2_UNUSED(put_NewWindow);                                   // 4
  VEQ_WV2_UNUSED(get_NewWindow);                                   // 5
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0; // 6
};

struct ICoreWebView2Environment : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND parent, ControllerCompletedHandler *handler) = 0; // 3
};

struct ICoreWebView2Controller : IUnknown {
  VEQ_WV2_UNUSED(get_IsVisible);                                                   // 3
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;               // 4
  VEQ_WV2_UNUSED(get_Bounds);                                                      // 5
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;                   // 6
  VEQ_WV2_UNUSED(get_ZoomFactor);                                                  // 7
  VEQ_WV2_UNUSED(put_ZoomFactor);                                                  // 8
  VEQ_WV2_UNUSED(add_ZoomFactorChanged);                                           // 9
  VEQ_WV2_UNUSED(remove_ZoomFactorChanged);                                        // 10
  VEQ_WV2_UNUSED(SetBoundsAndZoomFactor);                                          // 11
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;                     // 12
  VEQ_WV2_UNUSED(add_MoveFocusRequested);                                          // 13
  VEQ_WV2_UNUSED(remove_MoveFocusRequested);                                       // 14
  VEQ_WV2_UNUSED(add_GotFocus);                                                    // 15
  VEQ_WV2_UNUSED(remove_GotFocus);                                                 // 16
  VEQ_WV2_UNUSED(add_LostFocus);                                                   // 17
  VEQ_WV2_UNUSED(remove_LostFocus);                                                // 18
  VEQ_WV2_UNUSED(add_AcceleratorKeyPressed);                                       // 19
  VEQ_WV2_UNUSED(remove_AcceleratorKeyPressed);                                    // 20
  VEQ_WV2_UNUSED(get_ParentWindow);                                                // 21
  VEQ_WV2_UNUSED(put_ParentWindow);                                                // 22
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;       // 23
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                   // 24
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2 **webview) = 0; // 25
};

// ICoreWebView2Controller4 : Controller3 : Controller2 : ICoreWebView2Controller,
// reached by QueryInterface on the controller; runtimes before 2022 lack it.
struct ICoreWebView2Controller4 : ICoreWebView2Controller {
  VEQ_WV2_UNUSED(get_DefaultBackgroundColor);                              // 26
  VEQ_WV2_UNUSED(put_DefaultBackgroundColor);                              // 27
  VEQ_WV2_UNUSED(get_RasterizationScale);                                  // 28
  VEQ_WV2_UNUSED(put_RasterizationScale);                                  // 29
  VEQ_WV2_UNUSED(get_ShouldDetectMonitorScaleChanges);                     // 30
  VEQ_WV2_UNUSED(put_ShouldDetectMonitorScaleChanges);                     // 31
  VEQ_WV2_UNUSED(add_RasterizationScaleChanged);                           // 32
  VEQ_WV2_UNUSED(remove_RasterizationScaleChanged);                        // 33
  VEQ_WV2_UNUSED(get_BoundsMode);                                          // 34
  VEQ_WV2_UNUSED(put_BoundsMode);                                          // 35
  VEQ_WV2_UNUSED(get_AllowExternalDrop);                                   // 36
  virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) = 0; // 37
};

struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings **settings) = 0; // 3
  VEQ_WV2_UNUSED(get_Source);                                                           // 4
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                          // 5
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;                 // 6
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingEventHandler *handler,
                                                           EventToken *token) = 0; // 7
  VEQ_WV2_UNUSED(remove_NavigationStarting);                                       // 8
  VEQ_WV2_UNUSED(add_ContentLoading);                                              // 9
  VEQ_WV2_UNUSED(remove_ContentLoading);                                           // 10
  VEQ_WV2_UNUSED(add_SourceChanged);                                               // 11
  VEQ_WV2_UNUSED(remove_SourceChanged);                                            // 12
  VEQ_WV2_UNUSED(add_HistoryChanged);                                              // 13
  VEQ_WV2_UNUSED(remove_HistoryChanged);                                           // 14
  VEQ_WV2_UNUSED(add_NavigationCompleted);                                         // 15
  VEQ_WV2_UNUSED(remove_NavigationCompleted);                                      // 16
  VEQ_WV2_UNUSED(add_FrameNavigationStarting);                                     // 17
  VEQ_WV2_UNUSED(remove_FrameNavigationStarting);                                  // 18
  VEQ_WV2_UNUSED(add_FrameNavigationCompleted);                                    // 19
  VEQ_WV2_UNUSED(remove_FrameNavigationCompleted);                                 // 20
  VEQ_WV2_UNUSED(add_ScriptDialogOpening);                                         // 21
  VEQ_WV2_UNUSED(remove_ScriptDialogOpening);                                      // 22
  VEQ_WV2_UNUSED(add_PermissionRequested);                                         // 23
  VEQ_WV2_UNUSED(remove_PermissionRequested);                                      // 24
  VEQ_WV2_UNUSED(add_ProcessFailed);                                               // 25
  VEQ_WV2_UNUSED(remove_ProcessFailed);                                            // 26
  virtual HRESULT STDMETHODCALLTYPE
  AddScriptToExecuteOnDocumentCreated(LPCWSTR script, AddScriptCompletedHandler *handler) = 0; // 27
  VEQ_WV2_UNUSED(RemoveScriptToExecuteOnDocumentCreated);                                      // 28
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                  ExecuteScriptCompletedHandler *handler) = 0; // 29
  VEQ_WV2_UNUSED(CapturePreview);                                                              // 30
  VEQ_WV2_UNUSED(Reload);                                                                      // 31
  VEQ_WV2_UNUSED(PostWebMessageAsJson);                                                        // 32
  VEQ_WV2_UNUSED(PostWebMessageAsString);                                                      // 33
  VEQ_WV2_UNUSED(add_WebMessageReceived);                                                      // 34
  VEQ_WV2_UNUSED(remove_WebMessageReceived);                                                   // 35
  VEQ_WV2_UNUSED(CallDevToolsProtocolMethod);                                                  // 36
  VEQ_WV2_UNUSED(get_BrowserProcessId);                                                        // 37
  VEQ_WV2_UNUSED(get_CanGoBack);                                                               // 38
  VEQ_WV2_UNUSED(get_CanGoForward);                                                            // 39
  VEQ_WV2_UNUSED(GoBack);                                                                      // 40
  VEQ_WV2_UNUSED(GoForward);                                                                   // 41
  VEQ_WV2_UNUSED(GetDevToolsProtocolEventReceiver);                                            // 42
  VEQ_WV2_UNUSED(Stop);                                                                        // 43
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(NewWindowRequestedEventHandler *handler,
                                                           EventToken *token) = 0; // 44
};

// ICoreWebView2_16 : _15 : … : _2 : ICoreWebView2, reached by QueryInterface
// on the web view; runtimes before 2023 lack it, and receipts then go through
// the print dialog. The slots of _2 to _15 are counted from the header's
// vtables: 7, 5, 4, 2, 1, 1, 7, 9, 2, 3, 3, 1, 3 and 4 methods.
struct ICoreWebView2PrintSettings;
struct ICoreWebView2_16 : ICoreWebView2 {
  VEQ_WV2_UNUSED(remove_NewWindowRequested);               // 45
  VEQ_WV2_UNUSED(add_DocumentTitleChanged);                // 46
  VEQ_WV2_UNUSED(remove_DocumentTitleChanged);             // 47
  VEQ_WV2_UNUSED(get_DocumentTitle);                       // 48
  VEQ_WV2_UNUSED(AddHostObjectToScript);                   // 49
  VEQ_WV2_UNUSED(RemoveHostObjectFromScript);              // 50
  VEQ_WV2_UNUSED(OpenDevToolsWindow);                      // 51
  VEQ_WV2_UNUSED(add_ContainsFullScreenElementChanged);    // 52
  VEQ_WV2_UNUSED(remove_ContainsFullScreenElementChanged); // 53
  VEQ_WV2_UNUSED(get_ContainsFullScreenElement);           // 54
  VEQ_WV2_UNUSED(add_WebResourceRequested);                // 55
  VEQ_WV2_UNUSED(remove_WebResourceRequested);             // 56
  VEQ_WV2_UNUSED(AddWebResourceRequestedFilter);           // 57
  VEQ_WV2_UNUSED(RemoveWebResourceRequestedFilter);        // 58
  VEQ_WV2_UNUSED(add_WindowCloseRequested);                // 59
  VEQ_WV2_UNUSED(remove_WindowCloseRequested);             // 60
  // ICoreWebView2_2
  VEQ_WV2_UNUSED(add_WebResourceResponseReceived);    // 61
  VEQ_WV2_UNUSED(remove_WebResourceResponseReceived); // 62
  VEQ_WV2_UNUSED(NavigateWithWebResourceRequest);     // 63
  VEQ_WV2_UNUSED(add_DOMContentLoaded);               // 64
  VEQ_WV2_UNUSED(remove_DOMContentLoaded);            // 65
  VEQ_WV2_UNUSED(get_CookieManager);                  // 66
  VEQ_WV2_UNUSED(get_Environment);                    // 67
  // ICoreWebView2_3
  VEQ_WV2_UNUSED(TrySuspend);                          // 68
  VEQ_WV2_UNUSED(Resume);                              // 69
  VEQ_WV2_UNUSED(get_IsSuspended);                     // 70
  VEQ_WV2_UNUSED(SetVirtualHostNameToFolderMapping);   // 71
  VEQ_WV2_UNUSED(ClearVirtualHostNameToFolderMapping); // 72
  // ICoreWebView2_4
  VEQ_WV2_UNUSED(add_FrameCreated);        // 73
  VEQ_WV2_UNUSED(remove_FrameCreated);     // 74
  VEQ_WV2_UNUSED(add_DownloadStarting);    // 75
  VEQ_WV2_UNUSED(remove_DownloadStarting); // 76
  // ICoreWebView2_5
  VEQ_WV2_UNUSED(add_ClientCertificateRequested);    // 77
  VEQ_WV2_UNUSED(remove_ClientCertificateRequested); // 78
  // ICoreWebView2_6
  VEQ_WV2_UNUSED(OpenTaskManagerWindow); // 79
  // ICoreWebView2_7
  VEQ_WV2_UNUSED(PrintToPdf); // 80
  // ICoreWebView2_8
  VEQ_WV2_UNUSED(add_IsMutedChanged);                   // 81
  VEQ_WV2_UNUSED(remove_IsMutedChanged);                // 82
  VEQ_WV2_UNUSED(get_IsMuted);                          // 83
  VEQ_WV2_UNUSED(put_IsMuted);                          // 84
  VEQ_WV2_UNUSED(add_IsDocumentPlayingAudioChanged);    // 85
  VEQ_WV2_UNUSED(remove_IsDocumentPlayingAudioChanged); // 86
  VEQ_WV2_UNUSED(get_IsDocumentPlayingAudio);           // 87
  // ICoreWebView2_9
  VEQ_WV2_UNUSED(add_IsDefaultDownloadDialogOpenChanged);    // 88
  VEQ_WV2_UNUSED(remove_IsDefaultDownloadDialogOpenChanged); // 89
  VEQ_WV2_UNUSED(get_IsDefaultDownloadDialogOpen);           // 90
  VEQ_WV2_UNUSED(OpenDefaultDownloadDialog);                 // 91
  VEQ_WV2_UNUSED(CloseDefaultDownloadDialog);                // 92
  VEQ_WV2_UNUSED(get_DefaultDownloadDialogCornerAlignment);  // 93
  VEQ_WV2_UNUSED(put_DefaultDownloadDialogCornerAlignment);  // 94
  VEQ_WV2_UNUSED(get_DefaultDownloadDialogMargin);           // 95
  VEQ_WV2_UNUSED(put_DefaultDownloadDialogMargin);           // 96
  // ICoreWebView2_10
  VEQ_WV2_UNUSED(add_BasicAuthenticationRequested);    // 97
  VEQ_WV2_UNUSED(remove_BasicAuthenticationRequested); // 98
  // ICoreWebView2_11
  VEQ_WV2_UNUSED(CallDevToolsProtocolMethodForSession); // 99
  VEQ_WV2_UNUSED(add_ContextMenuRequested);             // 100
  VEQ_WV2_UNUSED(remove_ContextMenuRequested);          // 101
  // ICoreWebView2_12
  VEQ_WV2_UNUSED(add_StatusBarTextChanged);    // 102
  VEQ_WV2_UNUSED(remove_StatusBarTextChanged); // 103
  VEQ_WV2_UNUSED(get_StatusBarText);           // 104
  // ICoreWebView2_13
  VEQ_WV2_UNUSED(get_Profile); // 105
  // ICoreWebView2_14
  VEQ_WV2_UNUSED(add_ServerCertificateErrorDetected);    // 106
  VEQ_WV2_UNUSED(remove_ServerCertificateErrorDetected); // 107
  VEQ_WV2_UNUSED(ClearServerCertificateErrorActions);    // 108
  // ICoreWebView2_15
  VEQ_WV2_UNUSED(add_FaviconChanged);    // 109
  VEQ_WV2_UNUSED(remove_FaviconChanged); // 110
  VEQ_WV2_UNUSED(get_FaviconUri);        // 111
  VEQ_WV2_UNUSED(GetFavicon);            // 112
  // ICoreWebView2_16
  virtual HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings *settings,
                                          PrintCompletedHandler *handler) = 0; // 113
  virtual HRESULT STDMETHODCALLTYPE ShowPrintUI(int dialog_kind) = 0;          // 114
  VEQ_WV2_UNUSED(PrintToPdfStream);                                            // 115
};

// ICoreWebView2PrintSettings: sizes and margins in inches.
struct ICoreWebView2PrintSettings : IUnknown {
  VEQ_WV2_UNUSED(get_Orientation);                                               // 3
  virtual HRESULT STDMETHODCALLTYPE put_Orientation(int orientation) = 0;        // 4
  VEQ_WV2_UNUSED(get_ScaleFactor);                                               // 5
  virtual HRESULT STDMETHODCALLTYPE put_ScaleFactor(double factor) = 0;          // 6
  VEQ_WV2_UNUSED(get_PageWidth);                                                 // 7
  virtual HRESULT STDMETHODCALLTYPE put_PageWidth(double inches) = 0;            // 8
  VEQ_WV2_UNUSED(get_PageHeight);                                                // 9
  virtual HRESULT STDMETHODCALLTYPE put_PageHeight(double inches) = 0;           // 10
  VEQ_WV2_UNUSED(get_MarginTop);                                                 // 11
  virtual HRESULT STDMETHODCALLTYPE put_MarginTop(double inches) = 0;            // 12
  VEQ_WV2_UNUSED(get_MarginBottom);                                              // 13
  virtual HRESULT STDMETHODCALLTYPE put_MarginBottom(double inches) = 0;         // 14
  VEQ_WV2_UNUSED(get_MarginLeft);                                                // 15
  virtual HRESULT STDMETHODCALLTYPE put_MarginLeft(double inches) = 0;           // 16
  VEQ_WV2_UNUSED(get_MarginRight);                                               // 17
  virtual HRESULT STDMETHODCALLTYPE put_MarginRight(double inches) = 0;          // 18
  VEQ_WV2_UNUSED(get_ShouldPrintBackgrounds);                                    // 19
  virtual HRESULT STDMETHODCALLTYPE put_ShouldPrintBackgrounds(BOOL on) = 0;     // 20
  VEQ_WV2_UNUSED(get_ShouldPrintSelectionOnly);                                  // 21
  VEQ_WV2_UNUSED(put_ShouldPrintSelectionOnly);                                  // 22
  VEQ_WV2_UNUSED(get_ShouldPrintHeaderAndFooter);                                // 23
  virtual HRESULT STDMETHODCALLTYPE put_ShouldPrintHeaderAndFooter(BOOL on) = 0; // 24
  VEQ_WV2_UNUSED(get_HeaderTitle);                                               // 25
  VEQ_WV2_UNUSED(put_HeaderTitle);                                               // 26
  VEQ_WV2_UNUSED(get_FooterUri);                                                 // 27
  VEQ_WV2_UNUSED(put_FooterUri);                                                 // 28
};

// ICoreWebView2PrintSettings2, reached by QueryInterface on the settings.
struct ICoreWebView2PrintSettings2 : ICoreWebView2PrintSettings {
  VEQ_WV2_UNUSED(get_PageRanges);                                      // 29
  VEQ_WV2_UNUSED(put_PageRanges);                                      // 30
  VEQ_WV2_UNUSED(get_PagesPerSide);                                    // 31
  VEQ_WV2_UNUSED(put_PagesPerSide);                                    // 32
  VEQ_WV2_UNUSED(get_Copies);                                          // 33
  VEQ_WV2_UNUSED(put_Copies);                                          // 34
  VEQ_WV2_UNUSED(get_Collation);                                       // 35
  VEQ_WV2_UNUSED(put_Collation);                                       // 36
  VEQ_WV2_UNUSED(get_ColorMode);                                       // 37
  VEQ_WV2_UNUSED(put_ColorMode);                                       // 38
  VEQ_WV2_UNUSED(get_Duplex);                                          // 39
  VEQ_WV2_UNUSED(put_Duplex);                                          // 40
  VEQ_WV2_UNUSED(get_MediaSize);                                       // 41
  VEQ_WV2_UNUSED(put_MediaSize);                                       // 42
  VEQ_WV2_UNUSED(get_PrinterName);                                     // 43
  virtual HRESULT STDMETHODCALLTYPE put_PrinterName(LPCWSTR name) = 0; // 44
};

// ICoreWebView2Environment6 : 5 : 4 : 3 : 2 : ICoreWebView2Environment,
// reached by QueryInterface on the environment.
struct ICoreWebView2Environment6 : ICoreWebView2Environment {
  VEQ_WV2_UNUSED(CreateWebResourceResponse);               // 4
  VEQ_WV2_UNUSED(get_BrowserVersionString);                // 5
  VEQ_WV2_UNUSED(add_NewBrowserVersionAvailable);          // 6
  VEQ_WV2_UNUSED(remove_NewBrowserVersionAvailable);       // 7
  VEQ_WV2_UNUSED(CreateWebResourceRequest);                // 8 (Environment2)
  VEQ_WV2_UNUSED(CreateCoreWebView2CompositionController); // 9 (Environment3)
  VEQ_WV2_UNUSED(CreateCoreWebView2PointerInfo);           // 10
  VEQ_WV2_UNUSED(GetAutomationProviderForWindow);          // 11 (Environment4)
  VEQ_WV2_UNUSED(add_BrowserProcessExited);                // 12 (Environment5)
  VEQ_WV2_UNUSED(remove_BrowserProcessExited);             // 13
  virtual HRESULT STDMETHODCALLTYPE
  CreatePrintSettings(ICoreWebView2PrintSettings **settings) = 0; // 14
};

struct ICoreWebView2Settings : IUnknown {
  VEQ_WV2_UNUSED(get_IsScriptEnabled);                                                   // 3
  VEQ_WV2_UNUSED(put_IsScriptEnabled);                                                   // 4
  VEQ_WV2_UNUSED(get_IsWebMessageEnabled);                                               // 5
  VEQ_WV2_UNUSED(put_IsWebMessageEnabled);                                               // 6
  VEQ_WV2_UNUSED(get_AreDefaultScriptDialogsEnabled);                                    // 7
  VEQ_WV2_UNUSED(put_AreDefaultScriptDialogsEnabled);                                    // 8
  VEQ_WV2_UNUSED(get_IsStatusBarEnabled);                                                // 9
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;            // 10
  VEQ_WV2_UNUSED(get_AreDevToolsEnabled);                                                // 11
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;            // 12
  VEQ_WV2_UNUSED(get_AreDefaultContextMenusEnabled);                                     // 13
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0; // 14
  VEQ_WV2_UNUSED(get_AreHostObjectsAllowed);                                             // 15
  VEQ_WV2_UNUSED(put_AreHostObjectsAllowed);                                             // 16
  VEQ_WV2_UNUSED(get_IsZoomControlEnabled);                                              // 17
  VEQ_WV2_UNUSED(put_IsZoomControlEnabled);                                              // 18
  VEQ_WV2_UNUSED(get_IsBuiltInErrorPageEnabled);                                         // 19
  VEQ_WV2_UNUSED(put_IsBuiltInErrorPageEnabled);                                         // 20
};

// ICoreWebView2Settings3 : ICoreWebView2Settings2 : ICoreWebView2Settings,
// reached by QueryInterface on the settings object.
struct ICoreWebView2Settings3 : ICoreWebView2Settings {
  VEQ_WV2_UNUSED(get_UserAgent);                                                            // 21
  VEQ_WV2_UNUSED(put_UserAgent);                                                            // 22
  VEQ_WV2_UNUSED(get_AreBrowserAcceleratorKeysEnabled);                                     // 23
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) = 0; // 24
};

#undef VEQ_WV2_UNUSED

// IUnknown for an object of ours (a completion handler of the program, an
// object of the tests' stand-in runtime): QueryInterface answers IUnknown and
// the ids given, all with Interface; reference counted as COM asks, from any
// thread, and deleted with its last reference. Made with one reference.
template <class Interface, const IID &...Ids> class Unknown : public Interface {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
    if (!out)
      return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || (IsEqualIID(riid, Ids) || ...)) {
      *out = static_cast<Interface *>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0)
      delete this;
    return left;
  }

protected:
  Unknown() = default;
  virtual ~Unknown() = default;

private:
  std::atomic<ULONG> refs_{1};
};

// The runtime's export that creates an environment: the function the SDK's
// own loader calls once it has found the runtime. The first argument asks it
// to join a browser process already running on the same profile; the second
// is the kind of runtime (0: the installed Evergreen runtime).
using CreateEnvironmentInternal = HRESULT(STDAPICALLTYPE *)(BOOL join_running, int runtime_kind,
                                                            LPCWSTR user_data_folder,
                                                            IUnknown *options,
                                                            EnvironmentCompletedHandler *handler);
inline constexpr const char *kCreateEnvironmentExport =
    "CreateWebViewEnvironmentWithOptionsInternal";

} // namespace veq::wv2
