// Test programs running side by side never share a PoCL cache folder: each holds the lock of its slot for
// its whole life.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

TEST(PoclCacheSlot, TheSlotOfARunningProgramIsLockedAgainstOthers) {
  const char* home = std::getenv("HOME");
  const char* cache = std::getenv("POCL_CACHE_DIR");
  ASSERT_NE(home, nullptr);
  ASSERT_NE(cache, nullptr);
  const std::filesystem::path slot(cache);
  if (slot.parent_path() != std::filesystem::path(home) / ".cache/pocl")
    GTEST_SKIP() << "POCL_CACHE_DIR was set before the test program started: " << cache;
  EXPECT_EQ(slot.filename().string().rfind("slot-", 0), 0u) << cache;
  EXPECT_TRUE(std::filesystem::is_directory(slot));

  // Another opening of the lock file stands for a second test program: it cannot take this slot.
  const std::string lock = slot.string() + ".lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << lock;
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  ::close(fd);
}
