// The window layer alone, for the Wine tests: a window with an init script
// for the origin given, pointed at the URL given, so the order of the calls
// into the runtime can be checked with a script in place whatever the
// program itself adds.
//
//   wv2_check.exe PROFILE_DIR ORIGIN URL

#include "window.hpp"

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t **argv) {
  if (argc < 4)
    return 64;
  const std::wstring origin_w = argv[2];
  const std::wstring url_w = argv[3];
  veq::WindowOptions options;
  options.title = "Vequora";
  options.profile_dir = argv[1];
  options.init_script = "window.__veqCheck = 'اختبار';";
  options.init_script_origin = std::string(origin_w.begin(), origin_w.end()); // ASCII
  auto window = veq::create_window(options);
  if (!window)
    return 3;
  window->navigate(std::string(url_w.begin(), url_w.end()));
  window->run();
  return 0;
}
