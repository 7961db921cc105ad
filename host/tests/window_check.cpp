// window_check: the Linux window layer with small pages of the test's own,
// for what the shop page does through the browser control and what the
// window hands it:
//
//   window_check download        the page saves two files named VEQ-backup-2024-03-07.json
//   window_check chooser         the page is one big <input type=file>
//   window_check token WHERE     the window is given the token's script for the origin of
//                                its first server, as the program gives it, and opens
//                                WHERE: "own" (that origin, with a frame of its own origin
//                                and one of a second server's), "other" (the second
//                                server's port) or "localhost" (its own port by name); the
//                                page saves seen.json: what the top document and each frame
//                                were given
//   window_check stay            the window is bound to its first server's origin; the page
//                                tries to leave it for the second server's and for a
//                                file: address, then saves tried.json; a click on it is a
//                                link to the second server's in a new window (the window
//                                says each refusal on its log); the second server's page,
//                                were it ever shown, would save escaped.json
//   window_check keep PROFILE PORT FILE
//                                with the profile in PROFILE, at 127.0.0.1:PORT, the page
//                                keeps FILE's text in local storage under "veq.v2", as a
//                                version of the program that ran without its store did,
//                                and saves kept.json: what local storage then holds
//   window_check show PROFILE PORT
//                                the same without keeping anything: kept.json says what
//                                local storage holds ("null" for nothing)
//
// The window is titled "Vequora check"; it runs until it is closed. The window
// is on screen before its page has loaded, so a page says when it is drawn by
// asking for "/.veq/ready", and the program prints "page ready" on stderr: a
// click sent before that lands on an empty window and opens nothing.

#include "page_server.hpp"
#include "token_script.hpp"
#include "window.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const char kSave[] = R"(
function save(name, text) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([text], {type: 'application/json'}));
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
}
)";

const char kDownloadPage[] = R"(<script>
save('VEQ-backup-2024-03-07.json', '{"first":1}');
setTimeout(() => save('VEQ-backup-2024-03-07.json', '{"second":2}'), 500);
</script>)";

const char kChooserPage[] = R"(<input type="file" id="fileImport" accept=".json"
 style="position:fixed;inset:0;width:100vw;height:100vh;opacity:0.5">
<script>
// Two frames after load: the input has been laid out and painted.
addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => fetch('/.veq/ready'))));
</script>)";

// Served at both ports and in the frames: each document tells what it was given.
// Tells the test that the page is drawn.
class ReadyRoute : public veq::VeqRoutes {
public:
  bool admit(const veq::VeqRequest &request) override { return request.target == "/.veq/ready"; }
  veq::VeqResponse handle(const veq::VeqRequest &) override {
    std::fprintf(stderr, "page ready\n");
    std::fflush(stderr);
    return {};
  }
};

const char kTokenPage[] = R"(<script>
const me = { origin: location.origin, token: typeof window.veqToken === 'string' ? window.veqToken : null };
if (window !== window.top) {
  parent.postMessage(me, '*');
} else {
  const frames = (new URLSearchParams(location.search).get('frames') || '').split(',').filter(Boolean);
  const got = [];
  const done = () => save('seen.json', JSON.stringify({ top: me, frames: got }));
  addEventListener('message', (e) => { got.push(e.data); if (got.length === frames.length) done(); });
  for (const f of frames) {
    const i = document.createElement('iframe');
    i.src = f;
    document.body.appendChild(i);
  }
  if (!frames.length) done();
}
</script>)";

// Served at both ports, with the second's origin after "?" at the first: the page tries
// to change its own address to the second's, then to a file: address, then saves
// tried.json; it is one big link to the second's origin in a new window, for the test to
// click (a page cannot open a window by itself without a click). Shown at the second
// port, it saves escaped.json.
const char kStayPage[] = R"(<a id="out" target="_blank"
 style="position:fixed;inset:0;display:block;background:#def">out</a><script>
if (location.search) {
  const other = location.search.slice(1);
  document.getElementById('out').href = other + '/?link';
  setTimeout(() => { location.href = other + '/?self'; }, 0);
  setTimeout(() => { location.href = 'file:///etc/hostname'; }, 300);
  setTimeout(() => save('tried.json', '{}'), 600);
} else {
  save('escaped.json', JSON.stringify(location.href));
}
</script>)";

// The record's text goes in as a JSON string, with "<" written so that no "</script>" in
// it can end the script.
std::string keep_page(const std::string *text) {
  std::string page = "<script>\n";
  if (text) {
    std::string literal = "\"";
    for (const unsigned char c : *text) {
      if (c == '"' || c == '\\') {
        literal += '\\';
        literal += static_cast<char>(c);
      } else if (c == '<' || c < 0x20) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        literal += esc;
      } else {
        literal += static_cast<char>(c);
      }
    }
    literal += '"';
    page += "localStorage.setItem('veq.v2', " + literal + ");\n";
  }
  page += "save('kept.json', String(localStorage.getItem('veq.v2')));\n</script>";
  return page;
}

// A document of body, with save() defined before it.
std::string page_of(const std::string &body) {
  return std::string("<!DOCTYPE html><html><body style=\"margin:0\"><script>") + kSave +
         "</script>\n" + body + "\n</body></html>";
}

int usage() {
  std::fprintf(stderr, "usage: window_check download|chooser|stay|token own|other|localhost\n"
                       "       window_check keep PROFILE PORT FILE | show PROFILE PORT\n");
  return 2;
}

struct Served {
  std::string page;
  std::unique_ptr<veq::PageServer> server;
  std::string origin;
};

// A server of page at 127.0.0.1:port (0: any free port), serving on a thread of its own.
bool serve(Served &s, int port) {
  auto listener = veq::LoopbackListener::open(port);
  if (!listener)
    return false;
  s.server = std::make_unique<veq::PageServer>(s.page, "", std::move(*listener));
  static ReadyRoute ready;
  s.server->set_veq_routes(&ready);
  s.origin = "http://127.0.0.1:" + std::to_string(s.server->port());
  std::thread([p = s.server.get()] { p->serve(); }).detach();
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2)
    return usage();
  const std::string mode = argv[1];
  veq::WindowOptions options;
  options.title = "Vequora check";
  options.width = 800;
  options.height = 600;

  Served first, second;
  std::string url;
  std::filesystem::path temporary;
  if (mode == "download" || mode == "chooser") {
    first.page = page_of(mode == "download" ? kDownloadPage : kChooserPage);
    if (!serve(first, 0))
      return 1;
    url = first.origin + "/";
  } else if (mode == "token" && argc == 3) {
    const std::string where = argv[2];
    first.page = second.page = page_of(kTokenPage);
    if (!serve(first, 0) || !serve(second, 0))
      return 1;
    options.init_script = veq::token_script("t0k3n-of-the-check", first.origin);
    options.init_script_origin = first.origin;
    if (where == "own")
      url = first.origin + "/?frames=" + first.origin + "/frame," + second.origin + "/frame";
    else if (where == "other")
      url = second.origin + "/";
    else if (where == "localhost")
      url = "http://localhost:" + std::to_string(first.server->port()) + "/";
    else
      return usage();
  } else if (mode == "stay") {
    first.page = second.page = page_of(kStayPage);
    if (!serve(first, 0) || !serve(second, 0))
      return 1;
    options.origin = first.origin;
    url = first.origin + "/?" + second.origin;
  } else if ((mode == "keep" && argc == 5) || (mode == "show" && argc == 4)) {
    std::string text;
    if (mode == "keep") {
      std::ifstream in(argv[4], std::ios::binary);
      std::ostringstream all;
      all << in.rdbuf();
      if (!in)
        return 1;
      text = all.str();
    }
    first.page = page_of(keep_page(mode == "keep" ? &text : nullptr));
    if (!serve(first, std::atoi(argv[3])))
      return 1;
    options.profile_dir = argv[2];
    url = first.origin + "/";
  } else {
    return usage();
  }

  if (options.profile_dir.empty()) {
    char profile[] = "/tmp/veq-window-check.XXXXXX";
    if (!::mkdtemp(profile))
      return 1;
    options.profile_dir = temporary = profile;
  }
  std::string why;
  auto window = veq::create_window(options, why);
  if (!window) {
    std::fprintf(stderr, "window_check: no window: %s\n", why.c_str());
    return 1;
  }
  window->navigate(url);
  window->run();
  window->destroy();
  std::error_code ec;
  if (!temporary.empty())
    std::filesystem::remove_all(temporary, ec);
  std::_Exit(0);
}
