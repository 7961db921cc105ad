// The window layer alone, for the Wine tests: a window with an init script,
// pointed at the URL given, so the order of the calls into the runtime can
// be checked with a script in place whatever the program itself adds.
//
//   wv2_check.exe PROFILE_DIR URL

#include "window.hpp"

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t **argv) {
  if (argc < 3)
    return 64;
  const std::wstring url_w = argv[2];
  veq::WindowOptions options;
  options.title = "Vequora";
  options.profile_dir = argv[1];
  options.init_script = "window.__veqCheck = 'اختبار';";
  auto window = veq::create_window(options);
  if (!window)
    return 3;
  window->navigate(std::string(url_w.begin(), url_w.end()));
  window->run();
  return 0;
}
