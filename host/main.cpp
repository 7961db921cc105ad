// veqwin: the start-up sequence of the desktop host, and nothing else.

#include "data_dir.hpp"
#include "embedded.hpp"
#include "instance.hpp"
#include "page_server.hpp"
#include "placement.hpp"
#include "platform.hpp"
#include "port.hpp"
#include "print_routes.hpp"
#include "printing.hpp"
#include "store.hpp"
#include "store_routes.hpp"
#include "token_script.hpp"
#include "window.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

// Shown instead of the page when no port of the range could be held: the
// window is never pointed at a port this process does not hold, since
// whoever holds it would be served at the shop's own origin.
const char kNoPortPage[] = R"(<!DOCTYPE html>
<html lang="ar" dir="rtl"><head><meta charset="utf-8"><title>Vequora</title>
<style>
body{font-family:"Noto Sans Arabic","Segoe UI",Tahoma,sans-serif;background:#f4f5f7;color:#1d2733;
margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center}
main{background:#fff;border-radius:12px;box-shadow:0 2px 12px #0002;padding:28px 36px;max-width:560px}
h1{font-size:22px;margin:0 0 8px}p{font-size:17px;line-height:1.6;margin:0}
section+section{margin-top:22px;padding-top:18px;border-top:1px solid #dde1e6}
</style></head><body><main>
<section lang="ar" dir="rtl"><h1>البرنامج مش قادر يفتح صفحته</h1>
<p>اقفل البرامج التانية المفتوحة أو اعمل إعادة تشغيل للكمبيوتر، وبعدين افتح البرنامج تاني.</p></section>
<section lang="en" dir="ltr"><h1>The program cannot open its page</h1>
<p>Close other programs or restart the PC, then open the program again.</p></section>
</main></body></html>
)";

constexpr const char *kTemporaryFolderMessage =
    "البرنامج اتفتح من جوه ملف مضغوط، وبياناته هتضيع لما يتقفل.\n"
    "فك الضغط عن الفولدر كله في فولدر على الكمبيوتر نفسه، زي C:\\Vequora، وشغّله من هناك.\n\n"
    "Vequora was started from inside a zip file, where its data would be lost when it "
    "closes.\nExtract the whole folder to a local folder such as C:\\Vequora and start it "
    "from there.";

constexpr const char *kUnwritableFolderMessage =
    "البرنامج مش قادر يحفظ بياناته في الفولدر ده.\n"
    "انقل الفولدر كله لفولدر على الكمبيوتر نفسه، زي C:\\Vequora، وشغّله من هناك.\n\n"
    "Vequora cannot keep its data in this folder.\nMove the whole folder to a local folder "
    "such as C:\\Vequora and start it from there.";

constexpr const char *kSyncedFolderMessage =
    "الفولدر ده بيترفع على OneDrive، وده ممكن يبوّظ بيانات المحل وهي مفتوحة.\n"
    "انقل الفولدر كله لفولدر على الكمبيوتر نفسه، زي C:\\Vequora، وشغّله من هناك.\n\n"
    "This folder is uploaded by OneDrive, which can damage the shop's record while it is "
    "open.\nMove the whole folder to a local folder such as C:\\Vequora and start it from "
    "there.";

// Shown on Windows, where the store runs on the system's own SQLite, which
// every Windows 10 and 11 has. Without it the record would have no home on
// the disk, so the page is not opened at all.
constexpr const char *kNoStoreMessage =
    "البرنامج محتاج ملف winsqlite3.dll اللي بييجي مع ويندوز علشان يحفظ بيانات المحل، "
    "ومش لاقيه على الجهاز ده (أو نسخته قديمة).\n"
    "حدّث ويندوز (ويندوز 10 أو 11)، وبعدين افتح البرنامج تاني.\n\n"
    "Vequora needs Windows' own SQLite (winsqlite3.dll) to keep the shop's record, and this "
    "PC does not have it (or has too old a one).\nUpdate Windows (Windows 10 or 11), then start "
    "the program again.";

} // namespace

#ifdef _WIN32
// -municode: the system hands the (unused) command line as UTF-16.
int wmain() {
#else
int main() {
#endif
  using namespace veq;

  // 1. The data folder beside the executable; never in a folder whose data
  // would vanish (a zip's temporary copy) or could not be kept at all.
  const auto base = base_dir();
  if (const auto problem = platform::check_program_folder(base);
      problem != platform::FolderProblem::none) {
    platform::show_message("Vequora",
                           problem == platform::FolderProblem::temporary ? kTemporaryFolderMessage
                           : problem == platform::FolderProblem::synced  ? kSyncedFolderMessage
                                                                        : kUnwritableFolderMessage);
    return 0;
  }
  const auto dir = data_dir(base);

  // A second copy leaves port.txt, the profile and window.json alone: the
  // first copy's window is the shop's. Without a usable lock file (read-only
  // folder) the program still opens, as it would without the folder.
  const InstanceLock instance(dir);
  if (instance.state() == InstanceLock::State::taken) {
    instance.show_holder();
    return 0;
  }

  // 2. Before any browser control exists.
  platform::set_env("WEBVIEW2_USER_DATA_FOLDER", dir);

  // 3. The port, held: the listening socket that was chosen is the one the
  // server serves on. 4. The routes, 5. the server on a thread of its own.
  // When no port could be held there is no server, and the window shows the
  // host's own message instead of the page.
  // The shop's record, in the data folder; the routes under "/.veq/" answer
  // only this run's token (VEQ_TOKEN lets a test name it), which only the
  // window's own page is given.
  // Without the SQLite it runs on (Windows' own, loaded here) there is no
  // store; the program says so once its server answers, below.
  std::optional<Store> store;
  std::optional<StoreRoutes> routes;
  // The printing routes stand in front of the store's; the printer settings
  // are this PC's (printer.json in the data folder), not the shop's record.
  const auto printers = system_printers();
  std::optional<PrintRoutes> print_routes;
  const std::string token = token_from(std::getenv("VEQ_TOKEN")).value_or(random_token());
  if (store_engine_loaded()) {
    store.emplace(dir);
    routes.emplace(*store, token);
    print_routes.emplace(token, dir / "printer.json", *printers, &*routes);
  }
  std::unique_ptr<PageServer> server;
  if (auto listener = pick_port(dir)) {
    server = std::make_unique<PageServer>(page_bytes(), icon_bytes(), std::move(*listener));
    if (print_routes)
      server->set_veq_routes(&*print_routes);
    std::thread([s = server.get()] { s->serve(); }).detach();
  }
  const std::string origin = server ? "http://127.0.0.1:" + std::to_string(server->port()) : "";

  // What ends the program with a message comes after the server has started
  // (the page is served meanwhile): no store here, no browser engine in
  // create_window below. The server's workers still run: leave without
  // running destructors under them.
  if (!store) {
    platform::show_message("Vequora", kNoStoreMessage);
    std::_Exit(0);
  }

  // 6. The remembered placement, fitted to the screen it will show on (a
  // screen may have gone, or be smaller than the one it was remembered on);
  // 7. the window.
  const WinState remembered = load_state(base);
  const WinState placement = fit_to_screen(remembered, work_area_at(covered_rect(remembered)));
  WindowOptions options;
  options.title = "Vequora";
  options.width = placement.w;
  options.height = placement.h;
  options.profile_dir = dir;
  options.icon_png = icon_bytes();
  options.init_script = token_script(token, origin);
  options.init_script_origin = origin;
  options.origin = origin;
  // The backend itself tells the user when the browser engine is missing;
  // the server already answers meanwhile.
  std::string why;
  auto window = create_window(options, why);
  // Without a window the program ends; the server's workers still run, so
  // leave without running destructors under them.
  if (!window) {
    std::fprintf(stderr, "veqwin: no window: %s\n", why.c_str());
    std::_Exit(0);
  }
  print_routes->set_document_printer(window->document_printer());

  // 8. The placement sampling, every 2 seconds, for the life of the window.
  PlacementSampler sampler;
  window->every(std::chrono::seconds(2), [&] {
    const auto rect = window->placement_rect();
    if (!rect)
      return;
    if (const auto changed = sampler.sample(*rect, window->is_maximised()))
      write_file(state_path(base), encode_state(*changed)); // a failed write is dropped
  });

  // 9. Move unless the remembered corner is 0, 0; 10. maximise.
  if (placement.x != 0 || placement.y != 0)
    window->move(placement.x, placement.y);
  if (placement.max)
    window->maximise();

  // 11. Navigate, 12. run until closed, 13. close.
  // VEQ_NO_PAGE=1 leaves the window blank, so that a test's browser is the
  // store's only writer.
  const char *no_page = std::getenv("VEQ_NO_PAGE");
  const bool blank = no_page && std::string_view(no_page) == "1";
  if (!server)
    window->show_html(kNoPortPage);
  else if (!blank)
    window->navigate(origin + "/");
  window->run();
  print_routes->set_document_printer(nullptr);
  window->destroy();
  store->settle(); // a backup being written is finished, not cut
  // The process ends here, with the server thread still serving: leave
  // without running destructors under it.
  std::_Exit(0);
}
