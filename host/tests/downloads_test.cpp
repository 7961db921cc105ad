#include "downloads.hpp"

#include "test_support.hpp"

using namespace veq::test;

TEST(DownloadTarget, KeepsEarlierFilesAndStaysInTheFolder) {
  TempDir dir;
  const auto &d = dir.path();
  spill(d / "VEQ-backup-2024-03-07.json", "{}");
  spill(d / "VEQ-backup-2024-03-07 (1).json", "{}");
  spill(d / "notes", "");
  const struct {
    const char *suggested;
    const char *expected;
  } cases[] = {
      {"VEQ-backup-2024-03-08.json", "VEQ-backup-2024-03-08.json"},
      {"VEQ-backup-2024-03-07.json", "VEQ-backup-2024-03-07 (2).json"},
      {"notes", "notes (1)"},
      {"../../etc/passwd", "passwd"},
      {"a\\b.json", "b.json"},
      {"", "download"},
      {"..", "download"},
      {"dir/", "download"},
      {".json", ".json"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(veq::download_target(d, c.suggested), d / c.expected) << c.suggested;
  // A name given to a download still being written is taken, though no file has it yet.
  EXPECT_EQ(veq::download_target(d, "VEQ-backup-2024-03-08.json", {d / "VEQ-backup-2024-03-08.json"}),
            d / "VEQ-backup-2024-03-08 (1).json");
}
