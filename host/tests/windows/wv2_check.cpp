// The window layer alone, for the Wine tests: a window with the token's
// script for the origin given (token "check-token"), pointed at the URL
// given, so the order of the calls into the runtime and the runtime's
// layouts can be checked without the rest of the program.
//
//   wv2_check.exe PROFILE_DIR ORIGIN URL     (URL "html": a document of its own)

#include "token_script.hpp"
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
  options.init_script_origin = std::string(origin_w.begin(), origin_w.end()); // ASCII
  options.init_script = veq::token_script("check-token", options.init_script_origin);
  std::string why;
  auto window = veq::create_window(options, why);
  if (!window)
    return 3; // the backend has shown why
  if (url_w == L"html")
    window->show_html("<!DOCTYPE html><title>Vequora</title><p>check</p>");
  else
    window->navigate(std::string(url_w.begin(), url_w.end()));
  window->run();
  return 0;
}
