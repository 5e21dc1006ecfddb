// Files written whole or not at all.
#include "core/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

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

namespace {

// A link is followed to its file, which is replaced whole while the link stays (a relative link read from
// its folder; a dangling one makes its file); a folder is refused with the reason.
TEST(AtomicFile, LinksLeadToTheFileTheyNameAndFoldersAreRefused) {
  brixtest::TempDir dir;
  std::filesystem::create_directory(dir.file("dotfiles"));
  brixtest::writeFile(dir.file("dotfiles/a"), "old");
  std::filesystem::create_symlink("dotfiles/a", dir.file("link"));
  std::filesystem::create_symlink("dotfiles/b", dir.file("dangling"));
  for (const char* name : {"link", "dangling"}) {
    SCOPED_TRACE(name);
    brix::AtomicFile f(dir.file(name));
    f.stream() << "new";
    EXPECT_TRUE(f.commit()) << f.error();
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(name)));
  }
  EXPECT_EQ(brixtest::readFile(dir.file("dotfiles/a")), "new");
  EXPECT_EQ(brixtest::readFile(dir.file("dotfiles/b")), "new");
  brix::AtomicFile folder(dir.file("dotfiles"));
  EXPECT_FALSE(folder.ok());
  EXPECT_FALSE(folder.commit());
  EXPECT_EQ(folder.error(), "it is a folder");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("dotfiles")));
}

// /dev/stdout of a tool whose output goes into a pipe: a link to /proc/self/fd/1, which reads as
// "pipe:[N]", no path. The bytes go into the pipe.
TEST(AtomicFile, ALinkToAPipeIsWrittenThrough) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string path = "/proc/self/fd/" + std::to_string(fds[1]);
  ASSERT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(brix::writeFileWhole(path, "bytes"), "");
  close(fds[1]);
  char buf[16] = {};
  EXPECT_EQ(read(fds[0], buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf), "bytes");
  close(fds[0]);
}

}  // namespace
