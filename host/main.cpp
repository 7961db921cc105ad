// veqwin: the start-up sequence of the desktop host, and nothing else.

#include "data_dir.hpp"
#include "embedded.hpp"
#include "instance.hpp"
#include "page_server.hpp"
#include "placement.hpp"
#include "port.hpp"
#include "window.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

int main() {
  using namespace veq;

  // 1. The data folder beside the executable.
  const auto base = base_dir();
  const auto dir = data_dir(base);

  // A second copy leaves port.txt, the profile and window.json alone: the
  // first copy's window is the shop's. Without a usable lock file (read-only
  // folder) the program still opens, as it would without the folder.
  const InstanceLock instance(dir);
  if (instance.state() == InstanceLock::State::taken)
    return 0;

  // 2. Before any browser control exists.
  ::setenv("WEBVIEW2_USER_DATA_FOLDER", dir.c_str(), 1);

  // 3. The port, 4. the routes, 5. the server on a thread of its own. Its
  // result is dropped: when it cannot listen, the window shows an error page
  // from the browser control and nothing else is affected.
  const int port = pick_port(dir);
  PageServer server(page_bytes(), icon_bytes());
  std::thread([&server, port] { server.listen(port); }).detach();

  // 6. The remembered placement, 7. the window.
  const WinState placement = load_state(base);
  WindowOptions options;
  options.title = "Vequora";
  options.width = placement.w;
  options.height = placement.h;
  options.profile_dir = dir;
  options.icon_png = icon_bytes();
  auto window = create_window(options);
  if (!window)
    return 0;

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
  window->navigate("http://127.0.0.1:" + std::to_string(port) + "/");
  window->run();
  window->destroy();
  // The process ends here, with the server thread still serving: leave
  // without running destructors under it.
  std::_Exit(0);
}
