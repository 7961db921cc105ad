#include "data_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(DataDir, IsMadeBesideTheBaseAndComesBackAfterDeletion) {
  const fs::path base =
      fs::temp_directory_path() / ("veq-dd-" + std::to_string(::getpid())) / "a b";
  fs::remove_all(base.parent_path());
  const auto dir = veq::data_dir(base);
  EXPECT_EQ(dir, base / "veq-data");
  ASSERT_TRUE(fs::is_directory(dir));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777 & ~0755u, 0u);

  fs::remove_all(dir);
  ASSERT_FALSE(fs::exists(dir));
  veq::data_dir(base);
  EXPECT_TRUE(fs::is_directory(dir));
  fs::remove_all(base.parent_path());
}

// A rewrite goes through a temporary file renamed over the old one: readers
// see the old text or the new, and nothing is left beside it.
TEST(DataDir, WriteReplacesTheWholeFileAndLeavesNothingBeside) {
  const fs::path dir = fs::temp_directory_path() / ("veq-wf-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "window.json";
  ASSERT_TRUE(veq::write_file(file, "a much longer first text"));
  ASSERT_TRUE(veq::write_file(file, "short"));
  EXPECT_EQ(veq::read_file(file).value_or(""), "short");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  EXPECT_FALSE(veq::write_file(dir / "missing" / "port.txt", "47021"));
  fs::remove_all(dir);
}
