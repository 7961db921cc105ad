/*
 * These tests pin down how a window's placement is read from JSON, fitted to a screen, sampled
 * while it changes and written back as text. Most are tables of named cases run through one loop,
 * with the case name traced so that a failure shows which row broke. Placements are compared as
 * whole WinState values, so a wrong flag fails a row just as a wrong coordinate does. Loading and
 * path tests work in a temporary folder; the others need no disk.
 */
#include "placement.hpp"

#include "test_support.hpp"

#include <optional>
#include <string>
#include <vector>

using veq::WinState;
using namespace veq::test;

namespace {

// Order is x, y, width, height, maximised. Loading falls back to these values field by field, so
// changing one alters many expected rows.
const WinState kDefaults{0, 0, 1366, 860, true};

// Keys match in any letter case and unknown ones are ignored. A missing, mistyped or out-of-range
// value costs only its own field: 5000000000 exceeds 2147483647, so X becomes 0 while W is still
// taken. Text that doesn't parse as a whole gives all defaults, even if, as in the cut-short row,
// X was readable before the break.
TEST(LoadState, ReadsWindowJsonLeniently) {
  struct Case {
    const char *name;
    std::optional<std::string> file;
    WinState expected;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, kDefaults},
      {"as written",
       R"({"X":100,"Y":50,"W":1366,"H":860,"Max":false})",
       {100, 50, 1366, 860, false}},
      {"a small window as it was",
       R"({"X":10,"Y":20,"W":800,"H":600,"Max":false})",
       {10, 20, 800, 600, false}},
      {"only two keys", R"({"W":1500,"H":679})", {0, 0, 1500, 679, true}},
      {"the limits themselves",
       R"({"X":5,"Y":6,"W":1024,"H":680,"Max":true})",
       {5, 6, 1024, 680, true}},
      {"not JSON", "X=100", kDefaults},
      {"cut short", R"({"X":100,"Y":50,"W":1)", kDefaults},
      {"not an object", "[100,50,1366,860,false]", kDefaults},
      {"null", "null", kDefaults},
      {"keys in other cases",
       R"({"x":7,"y":-8,"w":1200,"h":700,"max":false})",
       {7, -8, 1200, 700, false}},
      {"mixed case, unknown keys",
       R"({"mAX":false,"Z":1,"wIdTh":5,"W":1600,"h":900})",
       {0, 0, 1600, 900, false}},
      {"wrong types leave those fields, others taken",
       R"({"X":"100","Y":50,"W":1500.5,"H":900,"Max":"yes"})",
       {0, 50, 1366, 900, true}},
      {"beyond 32 bits",
       R"({"X":5000000000,"Y":-5000000000,"W":1400,"H":700})",
       {0, 0, 1400, 700, true}},
      {"negative position on a left screen",
       R"({"X":-1920,"Y":0,"W":1280,"H":1000,"Max":false})",
       {-1920, 0, 1280, 1000, false}},
      {"a key twice: the later wins", R"({"X":1,"x":2})", {2, 0, 1366, 860, true}},
      {"max as number", R"({"Max":0})", kDefaults},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps an earlier window.json from leaking in; the "no file" case
    // then lacks even the veq-data folder.
    TempDir base;
    if (c.file) {
      std::filesystem::create_directories(base.path() / "veq-data");
      spill(base.path() / "veq-data" / "window.json", *c.file);
    }
    EXPECT_EQ(veq::load_state(base.path()), c.expected);
  }
}

// The size is settled first, then the position, since how far a window must move depends on its
// final size. The maximised flag passes through unchanged.
TEST(FitToScreen, KeepsWhatFitsAndCutsOrMovesTheRestIntoTheWorkArea) {
  struct Case {
    const char *name;
    WinState remembered;
    std::optional<veq::Rect> area;
    WinState expected;
  };
  // A Rect holds edges, not a size: left, top, right, bottom. The panel area is therefore 1080 -
  // 27 = 1053 high.
  const veq::Rect small{0, 0, 1024, 600};   // a netbook screen
  const veq::Rect panel{0, 27, 1920, 1080}; // a top panel takes 27 px
  const veq::Rect left{-1280, 0, 0, 1024};  // a screen left of the primary
  // Moving in takes the far edge minus the size: 900 + 1100 passes 1920, so x becomes 1920 - 1100
  // = 820. A width of 399 is under the floor of 400, so both dimensions revert to 1366 x 860
  // before the cut to 1024 x 600. In the far-position row, x plus width exceeds the 32-bit range,
  // so that sum needs a wider type.
  const std::vector<Case> cases = {
      {"no file: the default size cut to a small screen",
       kDefaults,
       small,
       {0, 0, 1024, 600, true}},
      {"no file on a large screen: the default, the corner in the work area",
       kDefaults,
       panel,
       {0, 27, 1366, 860, true}},
      {"a short window that fits is kept",
       {150, 60, 1100, 650, false},
       panel,
       {150, 60, 1100, 650, false}},
      {"a window that fits a small screen is kept",
       {10, 20, 1000, 560, false},
       small,
       {10, 20, 1000, 560, false}},
      {"the sampler's floor itself is kept",
       {5, 5, 400, 300, false},
       small,
       {5, 5, 400, 300, false}},
      {"below the floor: the default size, cut",
       {5, 5, 399, 500, false},
       small,
       {0, 0, 1024, 600, false}},
      {"wider and taller than the screen: cut and moved in",
       {150, 60, 1366, 860, false},
       small,
       {0, 0, 1024, 600, false}},
      {"past the right and bottom edges: moved in",
       {900, 500, 1100, 650, false},
       panel,
       {820, 430, 1100, 650, false}},
      {"above and left of the work area: moved in",
       {-30, 0, 800, 500, false},
       panel,
       {0, 27, 800, 500, false}},
      {"exactly the work area", {0, 27, 1920, 1053, false}, panel, {0, 27, 1920, 1053, false}},
      {"one pixel too far right", {1, 27, 1920, 1053, false}, panel, {0, 27, 1920, 1053, false}},
      {"on a screen left of the primary",
       {-1200, 40, 1100, 900, false},
       left,
       {-1200, 40, 1100, 900, false}},
      {"too tall for the left screen",
       {-1200, 40, 1100, 1200, true},
       left,
       {-1200, 0, 1100, 1024, true}},
      {"a far position near the 32-bit limit",
       {2147483000, 2147483000, 1000, 560, false},
       small,
       {24, 40, 1000, 560, false}},
      {"no work area: only the size rule",
       {50, 60, 800, 200, false},
       std::nullopt,
       {50, 60, 1366, 860, false}},
      {"an empty work area counts as none",
       {50, 60, 1100, 650, false},
       veq::Rect{0, 0, 0, 0},
       {50, 60, 1100, 650, false}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(veq::fit_to_screen(c.remembered, c.area), c.expected);
  }
}

// The text is compared exactly, so added spaces or reordered keys fail here although a JSON parser
// would accept them.
TEST(EncodeState, IsCompactWithTheKeysInOrder) {
  EXPECT_EQ(veq::encode_state({100, 50, 1366, 860, false}),
            R"({"X":100,"Y":50,"W":1366,"H":860,"Max":false})");
  EXPECT_EQ(veq::encode_state({-1920, -8, 1936, 1056, true}),
            R"({"X":-1920,"Y":-8,"W":1936,"H":1056,"Max":true})");
  // What is written reads back the same.
  const WinState s{3, 4, 1100, 700, false};
  EXPECT_EQ(veq::parse_state(veq::encode_state(s)), s);
}

TEST(PlacementSampler, WritesOnlyRealChangedPlacements) {
  // The input has edges while the result has a size: {100, 50, 1466, 910} gives 1366 x 860 at 100,
  // 50.
  struct Step {
    const char *name;
    veq::Rect rect;
    bool max;
    std::optional<WinState> written;
  };
  const std::vector<Step> steps = {
      {"nothing yet: an all-zero sample is too small", {0, 0, 0, 0}, false, std::nullopt},
      {"first real sample is written", {0, 0, 1366, 860}, false, WinState{0, 0, 1366, 860, false}},
      {"same again", {0, 0, 1366, 860}, false, std::nullopt},
      {"minimised", {0, 820, 160, 848}, false, std::nullopt},
      {"restored to the same place", {0, 0, 1366, 860}, false, std::nullopt},
      {"moved", {100, 50, 1466, 910}, false, WinState{100, 50, 1366, 860, false}},
      {"maximised", {0, 0, 1920, 1080}, true, WinState{0, 0, 1920, 1080, true}},
      {"only the flag changes", {0, 0, 1920, 1080}, false, WinState{0, 0, 1920, 1080, false}},
      {"just below the width floor", {0, 0, 399, 600}, false, std::nullopt},
      {"just below the height floor", {0, 0, 800, 299}, false, std::nullopt},
      {"exactly 400 x 300", {10, 10, 410, 310}, false, WinState{10, 10, 400, 300, false}},
  };
  // One sampler serves all steps, so their order matters. Each sample is judged against the last
  // one written, not the last one seen: the minimised step is only 28 high and is dropped without
  // being remembered, so restoring the window writes nothing.
  veq::PlacementSampler sampler;
  for (const auto &s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(sampler.sample(s.rect, s.max), s.written);
  }
}

// Asking for the path also creates the folder, so the call has to come before the directory check.
TEST(StatePath, MakesTheDataFolderAgain) {
  TempDir base;
  const auto path = veq::state_path(base.path());
  EXPECT_EQ(path, base.path() / "veq-data" / "window.json");
  EXPECT_TRUE(std::filesystem::is_directory(base.path() / "veq-data"));
}

} // namespace
