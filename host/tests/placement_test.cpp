#include "placement.hpp"

#include "test_support.hpp"

#include <optional>
#include <string>
#include <vector>

using veq::WinState;
using namespace veq::test;

namespace {

const WinState kDefaults{0, 0, 1366, 860, true};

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
      {"too small opens at 1366 x 860, rest kept",
       R"({"X":10,"Y":20,"W":800,"H":600,"Max":false})",
       {10, 20, 1366, 860, false}},
      {"only the height too small", R"({"W":1500,"H":679})", {0, 0, 1366, 860, true}},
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
    TempDir base;
    if (c.file) {
      std::filesystem::create_directories(base.path() / "veq-data");
      spill(base.path() / "veq-data" / "window.json", *c.file);
    }
    EXPECT_EQ(veq::load_state(base.path()), c.expected);
  }
}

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
  veq::PlacementSampler sampler;
  for (const auto &s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(sampler.sample(s.rect, s.max), s.written);
  }
}

TEST(StatePath, MakesTheDataFolderAgain) {
  TempDir base;
  const auto path = veq::state_path(base.path());
  EXPECT_EQ(path, base.path() / "veq-data" / "window.json");
  EXPECT_TRUE(std::filesystem::is_directory(base.path() / "veq-data"));
}

} // namespace
