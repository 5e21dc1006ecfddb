// Files written whole or not at all.
#include "core/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

TEST(AtomicFile, NewContentAppearsOnlyOnCommitAndAFailureKeepsTheOldFile) {
  brixtest::TempDir dir;
  const std::string path = dir.file("map.mhd");
  brixtest::writeFile(path, "old");
  {
    brix::AtomicFile f(path);
    ASSERT_TRUE(f.ok());
    f.stream() << "half";
    EXPECT_EQ(brixtest::readFile(path), "old");  // not committed: dropped
  }
  EXPECT_EQ(brixtest::readFile(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.str()), {}), 1);  // no temporary left
  {
    brix::AtomicFile f(path);
    f.stream() << "new";
    EXPECT_TRUE(f.commit());
  }
  EXPECT_EQ(brixtest::readFile(path), "new");

  // Through a link to a full device the write fails at commit and says so.
  std::filesystem::create_symlink("/dev/full", dir.file("full"));
  brix::AtomicFile full(dir.file("full"));
  full.stream() << std::string(1 << 16, 'x');
  EXPECT_FALSE(full.commit());
  EXPECT_FALSE(full.error().empty());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("full")));

  brix::AtomicFile missing(dir.file("no/such/folder/x"));
  EXPECT_FALSE(missing.ok());
  EXPECT_FALSE(missing.commit());
}

}  // namespace
