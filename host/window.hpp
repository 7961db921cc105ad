// The window layer: one top-level window holding the browser control, with
// the few operations start-up needs. One backend per platform implements it
// (window_gtk.cpp over WebKitGTK, window_webview2.cpp over WebView2);
// nothing outside the backend sees the platform's types.
#pragma once

#include "placement.hpp"
#include "printing.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veq {

struct WindowOptions {
  std::string title;
  int width = 1366; // the window's size, as placement_rect() reports it
  int height = 860;
  // The browser control keeps its profile (local storage included) here.
  std::filesystem::path profile_dir;
  // PNG bytes of the window's icon; must outlive the window.
  std::string_view icon_png;
  // Context menu, developer tools and the browser's own keys (reload, back);
  // off for the shop.
  bool debug = false;
  // Script run in the top document before any of its own script: how the
  // page learns the run's token. It checks the document's origin itself
  // (token_script), since no engine can be told to run it at one origin and
  // port only; init_script_origin, the host's own origin, narrows it where
  // the engine can (WebKitGTK: the host's address, any port).
  std::string init_script;
  std::string init_script_origin;
  // The host's own origin ("http://127.0.0.1:PORT"): no document of the window
  // ever leaves it, whatever asks (a file dropped on the window, a link in a
  // user's note, a script); new windows are never opened. Empty: no bound
  // (the test tools' windows). What navigate() is told to open is let through.
  std::string origin;
};

class Window {
public:
  virtual ~Window() = default;

  virtual void navigate(const std::string &url) = 0;
  // Shows a document held by the host itself, loaded from the string with no
  // origin behind it (nothing is fetched from any port).
  virtual void show_html(const std::string &html) = 0;
  // Moves the window's top-left corner to x, y, keeping its size.
  virtual void move(int x, int y) = 0;
  virtual void maximise() = 0;

  // The two placement queries: the window's rectangle, in the terms move()
  // and WindowOptions use, so that a rectangle read back and applied gives
  // the same window (nothing when the window cannot say, e.g. it is gone);
  // and whether it is maximised. On Windows this is the outer rectangle,
  // frame included.
  virtual std::optional<Rect> placement_rect() = 0;
  virtual bool is_maximised() = 0;

  // Calls tick every interval for as long as the message loop runs, on a
  // thread where the placement queries may be made: the window's own (GTK
  // may only be called from its main loop) or, on Windows, a thread of its
  // own, as GetWindowRect and IsZoomed may be called from any thread and the
  // sampling then never waits for the message loop.
  virtual void every(std::chrono::milliseconds interval, std::function<void()> tick) = 0;

  // Runs the message loop on the calling thread until the window is closed.
  virtual void run() = 0;
  // Asks the window to close; harmless once it is closed.
  virtual void destroy() = 0;

  // Prints the document the window shows, with no dialog; nothing where the
  // backend cannot. Lives as long as the window object.
  virtual DocumentPrinter *document_printer() { return nullptr; }
};

// The work area (the screen less its task bars and panels) of the screen a
// window covering rect would show on: the one it overlaps most, else the
// primary one, in the terms move() and placement_rect() use. Asked before
// the window exists, since its first size depends on it; nothing when there
// is no screen to ask.
std::optional<Rect> work_area_at(const Rect &rect);

// Creates, shows and focuses the window with its browser control; nothing
// when the platform cannot (no display, no browser engine), with why set to
// a line saying which, for the log (the backend has already told the user
// where it can).
std::unique_ptr<Window> create_window(const WindowOptions &options, std::string &why);

} // namespace veq
