// xclose: closes top-level X windows with the given title the way a user's
// click on the close button does, by sending WM_DELETE_WINDOW (no window
// manager needed). Prints how many windows it asked to close.
//
//   xclose TITLE        close them
//   xclose -n TITLE     only count them

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the EWMH title first and falls back to the older WM_NAME when that property is absent. A
// window with neither gives an empty string.
std::string title_of(Display *d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char *data = nullptr;
  std::string out;
  // The length 1024 counts 32-bit units, so at most 4096 bytes of title are read.
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
          Success &&
      data) {
    out.assign(reinterpret_cast<char *>(data), n);
    XFree(data);
    return out;
  }
  char *name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

// Walks the tree depth first, parents before children, appending matches to found. It descends to
// every depth because a window manager may reparent a program's window into a frame of its own.
void collect(Display *d, Window w, const std::string &title, std::vector<Window> &found) {
  XWindowAttributes attrs;
  // IsViewable means the window and all its ancestors are mapped, so hidden windows are skipped,
  // though their children are still visited.
  if (XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable &&
      title_of(d, w) == title)
    found.push_back(w);
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i)
      collect(d, children[i], title, found);
    if (children)
      XFree(children);
  }
}

} // namespace

int main(int argc, char **argv) {
  // With two arguments the first must be -n; a lone "-n" is itself taken as the title to close.
  const bool count_only = argc == 3 && std::strcmp(argv[1], "-n") == 0;
  if (argc != 2 && !count_only) {
    std::fprintf(stderr, "usage: xclose [-n] TITLE\n");
    return 2;
  }
  Display *d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xclose: no display\n");
    return 1;
  }
  std::vector<Window> found;
  collect(d, DefaultRootWindow(d), argv[argc - 1], found);
  if (!count_only) {
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    for (Window w : found) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = protocols;
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(del);
      e.xclient.data.l[1] = CurrentTime;
      // With an empty event mask the server delivers the event to the client that created the
      // window.
      XSendEvent(d, w, False, NoEventMask, &e);
    }
    XFlush(d);
  }
  XCloseDisplay(d);
  // Counts matching windows, not those that really closed; no match prints 0 and still exits 0.
  std::printf("%zu\n", found.size());
  return 0;
}
