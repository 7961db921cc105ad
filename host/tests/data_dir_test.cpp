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
