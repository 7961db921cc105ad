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

// The remembered placement as window.json holds it (parse_state); the
// defaults when there is no such file or it cannot be read.
WinState load_state(const std::filesystem::path &base);

// The smallest window the sampler remembers: anything smaller is a minimised
// window's rectangle, not a size the user chose.
inline constexpr int kMinRememberedWidth = 400;
inline constexpr int kMinRememberedHeight = 300;

// The placement to open with, given the work area (the screen less its task
// bars and panels) of the screen the remembered rectangle is on. A size the
// sampler could have written is kept, cut to the work area where it is
// larger; a smaller one (a hand-edited file) opens at the default size
// instead. The window is then moved in so that no part of it lies beyond the
// work area. Without a work area (the system could not say) only the size
// rule applies.
WinState fit_to_screen(const WinState &remembered, const std::optional<Rect> &work_area);

// The rectangle a remembered placement covers, to find the screen it is on;
// a hand-edited position near the 32-bit limit is held at it, not wrapped.
Rect covered_rect(const WinState &state);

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
