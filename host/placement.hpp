// The remembered window placement, `window.json` in the data folder: read
// once before the window exists, written by a sampler every 2 seconds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veq {

struct WinState {
  int x = 0;
  int y = 0;
  int w = 1366;
  int h = 860;
  bool max = true;
  bool operator==(const WinState &) const = default;
};

// A window's outer rectangle in screen pixels, as the system reports it.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The fields found in a window.json text, read leniently: keys in any letter
// case, unknown keys ignored, a missing key or a value of the wrong type
// leaving that field at its default. Text that is not JSON gives defaults.
WinState parse_state(std::string_view text);

// The compact form written to window.json: {"X":..,"Y":..,"W":..,"H":..,"Max":..}.
std::string encode_state(const WinState &state);

// data folder / window.json; the folder is made again if it went missing.
std::filesystem::path state_path(const std::filesystem::path &base);

// The placement to open with: the file's fields, with a window smaller than
// 1024 x 680 opened at 1366 x 860 instead.
WinState load_state(const std::filesystem::path &base);

// Decides, for each sample of the window, whether window.json is written.
// Every window backend feeds it from its own timer, every 2 seconds.
class PlacementSampler {
public:
  // The placement to write for this sample, or nothing when the sample is
  // skipped: too small to be a real placement (a minimised window), or the
  // same as the one last written. A placement returned counts as written
  // whether or not the write then succeeds, so a failing write is not
  // retried until the placement changes.
  std::optional<WinState> sample(const Rect &outer, bool maximised);

private:
  // All zeros, not the loaded placement: the first real sample is always
  // written, which also repairs a file that was hand-edited or damaged.
  WinState last_{0, 0, 0, 0, false};
};

} // namespace veq
