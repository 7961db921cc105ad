// Window backend for Linux: a GtkWindow holding a WebKitWebView (WebKitGTK
// 4.1, GTK 3).
//
// - The profile lives in the data folder through a WebKitWebsiteDataManager
//   whose base data and cache directories are inside it. The shop's record is
//   in the host's store; local storage there holds only what a version that
//   ran without the store kept, which the page moves into the store once.
// - The page gets its token from a user script (see token_script.hpp).
// - GTK may only be used from the thread that runs its main loop, so the
//   periodic placement sampling runs as a main-loop timer, not a thread.
// - Downloads the page starts (the backup file) are written to the user's
//   Downloads folder without asking; <input type=file> uses WebKit's own
//   file chooser dialog.
// - A receipt printed straight to the shop's printer is a WebKitPrintOperation
//   run with print settings naming the printer and a page setup of the
//   paper, without its dialog; GTK's CUPS backend takes the job to the queue.

#include "window.hpp"

#include "downloads.hpp"
#include "navigation.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <list>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

// Last: Xlib's macros (Bool, Status, None) would otherwise reach the headers above.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace veq {

namespace {

// Where downloads land: the user's Downloads folder as the desktop names it, else
// "Downloads" in the home folder (made when it is missing), so that the page's word
// "saved in Downloads" is where the file is.
std::string download_folder() {
  const char *dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && *dir)
    return dir;
  gchar *path = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  std::string folder = path;
  g_free(path);
  return folder;
}

// The page's file field (choosing a backup to restore) opens where backups are
// downloaded, not on an empty "Recent" list.
gboolean on_run_file_chooser(WebKitWebView *view, WebKitFileChooserRequest *request, gpointer) {
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkFileChooserNative *dialog = gtk_file_chooser_native_new(
      "Select File", GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser,
                                       webkit_file_chooser_request_get_select_multiple(request));
  if (GtkFileFilter *filter = webkit_file_chooser_request_get_mime_types_filter(request))
    gtk_file_chooser_set_filter(chooser, filter);
  const std::string folder = download_folder();
  if (g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList *names = gtk_file_chooser_get_filenames(chooser);
    std::vector<const gchar *> list;
    for (GSList *n = names; n; n = n->next)
      list.push_back(static_cast<const gchar *>(n->data));
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, list.data());
    g_slist_free_full(names, g_free);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  g_object_unref(dialog);
  return TRUE;
}

// The destinations of downloads still being written (all on GTK's thread): a backup saved
// twice in a row must not be given the name of the first while that one is unfinished,
// or the second fails and is lost.
std::set<std::filesystem::path> &downloads_in_progress() {
  static std::set<std::filesystem::path> paths;
  return paths;
}

void on_download_finished(WebKitDownload *download, gpointer) {
  auto *path = static_cast<std::filesystem::path *>(g_object_get_data(G_OBJECT(download), "veq-path"));
  if (path)
    downloads_in_progress().erase(*path);
}

gboolean on_decide_destination(WebKitDownload *download, gchar *suggested, gpointer) {
  const std::string folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0755);
  const auto path = download_target(folder, suggested ? suggested : "", downloads_in_progress());
  gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri) {
    webkit_download_set_destination(download, uri);
    g_free(uri);
    downloads_in_progress().insert(path);
    g_object_set_data_full(G_OBJECT(download), "veq-path", new std::filesystem::path(path),
                           [](gpointer p) { delete static_cast<std::filesystem::path *>(p); });
    // "finished" comes after "failed" as well.
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
  }
  return TRUE;
}

void on_download_started(WebKitWebContext *, WebKitDownload *download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

// A text field gets the usual cut, copy and paste, and nothing else (no
// "open link", "inspect" or spelling menu); anywhere else there is no menu.
gboolean on_context_menu(WebKitWebView *, WebKitContextMenu *menu, GdkEvent *,
                         WebKitHitTestResult *hit, gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit))
    return TRUE;
  GList *items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList *i = items; i; i = i->next) {
    auto *item = static_cast<WebKitContextMenuItem *>(i->data);
    const auto action = webkit_context_menu_item_get_stock_action(item);
    if (action != WEBKIT_CONTEXT_MENU_ACTION_CUT && action != WEBKIT_CONTEXT_MENU_ACTION_COPY &&
        action != WEBKIT_CONTEXT_MENU_ACTION_PASTE)
      webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;
}

// "scheme://host/*" of an origin "scheme://host[:port]".
std::string user_script_pattern(const std::string &origin) {
  const auto host_at = origin.find("://");
  const auto port_at =
      host_at == std::string::npos ? std::string::npos : origin.find(':', host_at + 3);
  return origin.substr(0, port_at) + "/*";
}

GdkPixbuf *pixbuf_from_png(std::string_view png) {
  if (png.empty())
    return nullptr;
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader)
    return nullptr;
  GdkPixbuf *pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf)
      g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// The page box of a job: A4 by its name (so a printer driver sees A4, not a
// custom size), a roll by its width and the receipt's length.
GtkPageSetup *page_setup_for(const PageBox &box) {
  GtkPaperSize *paper = box.width_mm == 210 && box.height_mm == 297
                            ? gtk_paper_size_new(GTK_PAPER_NAME_A4)
                            : gtk_paper_size_new_custom("veq-roll", "Receipt roll", box.width_mm,
                                                        box.height_mm, GTK_UNIT_MM);
  GtkPageSetup *setup = gtk_page_setup_new();
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_page_setup_set_top_margin(setup, box.margin_mm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, box.margin_mm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, box.margin_mm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, box.margin_mm, GTK_UNIT_MM);
  gtk_paper_size_free(paper);
  return setup;
}

// One job on its way: what it answers, and how it went so far. "failed" comes
// before "finished", which always comes.
struct PrintRun {
  std::function<void(PrintFailure)> done;
  PrintFailure failure = PrintFailure::none;
};

class GtkWebWindow final : public Window, public DocumentPrinter {
public:
  explicit GtkWebWindow(const WindowOptions &o) {
    const std::string data = (o.profile_dir / "webkit").string();
    const std::string cache = (o.profile_dir / "webkit-cache").string();
    WebKitWebsiteDataManager *manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);

    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    g_object_unref(context);
    if (!o.init_script.empty() && !o.init_script_origin.empty()) {
      // Top frame only, at document start, and only at the host's address.
      // WebKit's URL patterns match a host without its port: a pattern that
      // names one never matches at all, and the page would start without its
      // token. So the pattern names the scheme and host, and the script
      // itself checks the port.
      const std::string pattern = user_script_pattern(o.init_script_origin);
      const char *allow[] = {pattern.c_str(), nullptr};
      WebKitUserScript *script =
          webkit_user_script_new(o.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
      webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_),
                                             script);
      webkit_user_script_unref(script);
    }
    origin_ = o.origin;
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(+[](WebKitWebView *, WebKitPolicyDecision *d,
                                                             WebKitPolicyDecisionType type,
                                                             gpointer self) -> gboolean {
                       return static_cast<GtkWebWindow *>(self)->decide(d, type);
                     }),
                     this);
    WebKitSettings *settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, o.debug);
    if (!o.debug)
      g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, o.title.c_str());
    gtk_window_set_default_size(window_, o.width, o.height);
    if (GdkPixbuf *icon = pixbuf_from_png(o.icon_png)) {
      gtk_window_set_icon(window_, icon);
      g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer self) -> gboolean {
                       return static_cast<GtkWebWindow *>(self)->close_asked();
                     }),
                     this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer self) {
                       static_cast<GtkWebWindow *>(self)->closed();
                     }),
                     this);
    // The control takes the keyboard whenever the window is activated.
    g_signal_connect(window_, "focus-in-event",
                     G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer view) -> gboolean {
                       gtk_widget_grab_focus(GTK_WIDGET(view));
                       return FALSE;
                     }),
                     view_);
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }

  ~GtkWebWindow() override {
    destroy();
    for (guint id : timers_)
      g_source_remove(id);
  }

  void navigate(const std::string &url) override {
    if (!view_)
      return;
    asked_ = url;
    webkit_web_view_load_uri(view_, url.c_str());
  }

  void show_html(const std::string &html) override {
    // With no base URI the document is about:blank's: it can reach no origin.
    if (view_)
      webkit_web_view_load_html(view_, html.c_str(), nullptr);
  }

  void move(int x, int y) override {
    if (window_)
      gtk_window_move(window_, x, y);
  }

  void maximise() override {
    if (window_)
      gtk_window_maximize(window_);
  }

  // Position and size in the very terms move() and the creation size use
  // (GTK's frame position and window size), so a placement read here and
  // applied at the next start gives the same window. The frame extents would
  // add the decoration to the size, and the window would grow by it at every
  // start.
  std::optional<Rect> placement_rect() override {
    if (!window_ || !gtk_widget_get_realized(GTK_WIDGET(window_)))
      return std::nullopt;
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &w, &h);
    return Rect{x, y, x + w, y + h};
  }

  bool is_maximised() override { return window_ && gtk_window_is_maximized(window_); }

  void every(std::chrono::milliseconds interval, std::function<void()> tick) override {
    ticks_.push_back(std::move(tick));
    const guint id = g_timeout_add(
        static_cast<guint>(interval.count()),
        +[](gpointer fn) -> gboolean {
          (*static_cast<std::function<void()> *>(fn))();
          return G_SOURCE_CONTINUE;
        },
        &ticks_.back());
    timers_.push_back(id);
  }

  void run() override {
    if (window_)
      gtk_main();
  }

  void destroy() override {
    if (window_)
      gtk_widget_destroy(GTK_WIDGET(window_));
  }

  DocumentPrinter *document_printer() override { return this; }

  // Called on a server thread: the job is handed to GTK's own thread.
  void print_document(const DocumentJob &job, std::function<void(PrintFailure)> done) override {
    struct Hand {
      GtkWebWindow *self;
      DocumentJob job;
      std::function<void(PrintFailure)> done;
    };
    g_main_context_invoke(
        nullptr,
        +[](gpointer data) -> gboolean {
          std::unique_ptr<Hand> hand(static_cast<Hand *>(data));
          hand->self->print_now(hand->job, std::move(hand->done));
          return G_SOURCE_REMOVE;
        },
        new Hand{this, job, std::move(done)});
  }

private:
  // The window never leaves the host's origin and opens no other window. A
  // file dropped on the view is a navigation to its file: URI, which this
  // refuses too, so the page (and a sale being typed) stays.
  gboolean decide(WebKitPolicyDecision *decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
      return FALSE;
    auto *action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    const bool asked = !asked_.empty() && target == asked_;
    if (asked)
      asked_.clear();
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (asked || may_open(target, origin_)))
      return FALSE;
    // Said on the log, for whoever looks into a shop's "nothing happened".
    std::fprintf(stderr, "veqwin: refused to open %.*s\n", static_cast<int>(target.size()),
                 target.data());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The close button: the page first stores what it keeps (the sale being typed), then
  // the window closes. A page that does not answer (hung, or not yet loaded) must not
  // keep the window open: it closes after a while all the same, or at a second press.
  gboolean close_asked() {
    if (closing_ || !view_)
      return FALSE;
    closing_ = true;
    webkit_web_view_evaluate_javascript(
        view_, "typeof veqBeforeClose === 'function' && veqBeforeClose()", -1, nullptr, nullptr,
        nullptr,
        +[](GObject *view, GAsyncResult *result, gpointer self) {
          if (JSCValue *v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view),
                                                                      result, nullptr))
            g_object_unref(v);
          static_cast<GtkWebWindow *>(self)->destroy();
        },
        this);
    close_timer_ = g_timeout_add_seconds(
        10,
        +[](gpointer self) -> gboolean {
          static_cast<GtkWebWindow *>(self)->close_timer_ = 0;
          static_cast<GtkWebWindow *>(self)->destroy();
          return G_SOURCE_REMOVE;
        },
        this);
    return TRUE;
  }

  void print_now(const DocumentJob &job, std::function<void(PrintFailure)> done) {
    if (!view_) {
      done(PrintFailure::no_window);
      return;
    }
    GtkPrintSettings *settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, job.printer.c_str());
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, job.title.c_str());
    GtkPageSetup *setup = page_setup_for(job.page);
    gtk_print_settings_set_paper_size(settings, gtk_page_setup_get_paper_size(setup));
    WebKitPrintOperation *op = webkit_print_operation_new(view_);
    webkit_print_operation_set_print_settings(op, settings);
    webkit_print_operation_set_page_setup(op, setup);
    g_object_unref(settings);
    g_object_unref(setup);
    auto *run = new PrintRun{std::move(done)};
    g_signal_connect(
        op, "failed", G_CALLBACK(+[](WebKitPrintOperation *, GError *error, gpointer data) {
          auto *run = static_cast<PrintRun *>(data);
          std::fprintf(stderr, "veqwin: printing failed: %s\n", error ? error->message : "?");
          run->failure = error && g_error_matches(error, WEBKIT_PRINT_ERROR,
                                                  WEBKIT_PRINT_ERROR_PRINTER_NOT_FOUND)
                             ? PrintFailure::missing_printer
                             : PrintFailure::job_refused;
        }),
        run);
    g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation *op, gpointer data) {
                       // WebKit may say "finished" more than once for a job that
                       // failed: the first one answers, and no other reaches here.
                       g_signal_handlers_disconnect_by_data(op, data);
                       std::unique_ptr<PrintRun> run(static_cast<PrintRun *>(data));
                       run->done(run->failure);
                       g_idle_add(
                           +[](gpointer op) -> gboolean {
                             g_object_unref(op);
                             return G_SOURCE_REMOVE;
                           },
                           op);
                     }),
                     run);
    webkit_print_operation_print(op);
  }

  void closed() {
    if (close_timer_)
      g_source_remove(close_timer_);
    close_timer_ = 0;
    window_ = nullptr;
    view_ = nullptr;
    for (guint id : timers_)
      g_source_remove(id);
    timers_.clear();
    if (gtk_main_level() > 0)
      gtk_main_quit();
  }

  GtkWindow *window_ = nullptr;
  WebKitWebView *view_ = nullptr;
  std::string origin_;
  bool closing_ = false;
  guint close_timer_ = 0;
  std::string asked_; // what navigate() was last told to open, until it opens
  // Stable addresses for the timer callbacks: a list never moves its items.
  std::list<std::function<void()>> ticks_;
  std::vector<guint> timers_;
};

} // namespace

// The room the window manager's frame takes beside a window's own area, in
// width and in height.
struct Decoration {
  int width = 0;
  int height = 0;
};

// Asked of the window manager for a window of this program's own that is
// never shown (_NET_REQUEST_FRAME_EXTENTS), before the real window exists;
// none without a window manager that answers such requests.
Decoration window_decoration(GdkDisplay *display) {
  if (!GDK_IS_X11_DISPLAY(display) ||
      !gdk_x11_screen_supports_net_wm_hint(
          gdk_display_get_default_screen(display),
          gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS")))
    return {};
  // A connection of its own: on GDK's, the answer would land in GDK's queue.
  Display *x = XOpenDisplay(gdk_display_get_name(display));
  if (!x)
    return {};
  const ::Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 400, 300, 0, 0, 0);
  XSelectInput(x, probe, PropertyChangeMask);
  const Atom extents = XInternAtom(x, "_NET_FRAME_EXTENTS", False);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = probe;
  request.xclient.message_type = XInternAtom(x, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &request);
  XFlush(x);
  Decoration found;
  // The window manager sets the property at once; one that never does costs
  // the start a quarter of a second, and the frame is then left out of the
  // reckoning (it may reach past the work area's edge by its own size).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  for (;;) {
    XEvent event;
    if (XCheckTypedWindowEvent(x, probe, PropertyNotify, &event)) {
      if (event.xproperty.atom != extents)
        continue;
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char *data = nullptr;
      if (XGetWindowProperty(x, probe, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                             &after, &data) == Success &&
          data) {
        if (format == 32 && count == 4) {
          // left, right, top, bottom; a frame wider than this is no frame.
          const auto *v = reinterpret_cast<const unsigned long *>(data);
          const auto side = [](unsigned long n) { return static_cast<int>(std::min(n, 200UL)); };
          found = {side(v[0]) + side(v[1]), side(v[2]) + side(v[3])};
        }
        XFree(data);
      }
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    pollfd ready{ConnectionNumber(x), POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(left.count()));
  }
  XDestroyWindow(x, probe);
  XCloseDisplay(x);
  return found;
}

// GDK's monitors speak in the same scaled pixels as gtk_window_move and
// gtk_window_get_size, which the X server's own screens would not on a
// scaled desktop. Those place the frame's corner but size the window's own
// area, so the work area given back is short of the frame's width and height.
std::optional<Rect> work_area_at(const Rect &r) {
  if (!gtk_init_check(nullptr, nullptr))
    return std::nullopt;
  GdkDisplay *display = gdk_display_get_default();
  if (!display)
    return std::nullopt;
  GdkMonitor *best = nullptr;
  long long best_overlap = 0;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor *monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    const long long w = std::min<long long>(r.right, g.x + g.width) - std::max(r.left, g.x);
    const long long h = std::min<long long>(r.bottom, g.y + g.height) - std::max(r.top, g.y);
    if (w > 0 && h > 0 && w * h > best_overlap) {
      best = monitor;
      best_overlap = w * h;
    }
  }
  if (!best)
    best = gdk_display_get_primary_monitor(display);
  if (!best && count > 0)
    best = gdk_display_get_monitor(display, 0);
  if (!best)
    return std::nullopt;
  GdkRectangle a;
  gdk_monitor_get_workarea(best, &a);
  const Decoration frame = window_decoration(display);
  return Rect{a.x, a.y, a.x + a.width - frame.width, a.y + a.height - frame.height};
}

std::unique_ptr<Window> create_window(const WindowOptions &options, std::string &why) {
  if (!gtk_init_check(nullptr, nullptr)) {
    why = "GTK could not open the display";
    return nullptr;
  }
  return std::make_unique<GtkWebWindow>(options);
}

} // namespace veq
