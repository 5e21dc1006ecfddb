// A PoCL cache folder of its own for every test program that runs at the same time as others.
//
// ctest runs the test programs side by side, and PoCL keeps the device programs it compiles in one cache
// folder ($HOME/.cache/pocl) that they all share. PoCL 3.1 is not safe there: a program that finished
// compiling a device program another had cached meanwhile deletes the cached program.bc before it renames
// its own copy into place, and a third program that has just found and read that file then parses it again
// by name, finds nothing and aborts ("pocl_llvm_build_program: Assertion `program->data[device_i]'
// failed"). So, before its first test, each test program takes the first free slot N of that folder: it
// holds slot-N.lock locked for its whole life and points POCL_CACHE_DIR at slot-N/. Programs that run one
// after another share a slot and its compiled programs; programs that run at the same time never share a
// cache folder. The brix processes a test starts inherit the setting, and run while their test program
// waits for them.
//
// Listing the tests (test discovery, at build time) takes no slot. A POCL_CACHE_DIR set beforehand is kept,
// and where the folder or a lock cannot be had PoCL's default stays: a test never fails for want of a slot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

void takePoclCacheSlot() {
  if (std::getenv("POCL_CACHE_DIR") != nullptr) return;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return;
  const std::string root = std::string(home) + "/.cache/pocl";
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (error) return;
  for (int slot = 0; slot < 256; ++slot) {
    const std::string name = root + "/slot-" + std::to_string(slot);
    const int fd = ::open((name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The descriptor stays open, and the lock held, until the process ends.
      std::filesystem::create_directory(name, error);
      if (!error) ::setenv("POCL_CACHE_DIR", name.c_str(), 1);
      return;
    }
    ::close(fd);
  }
}

class PoclCacheSlot : public ::testing::Environment {
 public:
  void SetUp() override { takePoclCacheSlot(); }
};

[[maybe_unused]] ::testing::Environment* const poclCacheSlot =
    ::testing::AddGlobalTestEnvironment(new PoclCacheSlot);

}  // namespace
