// The program's stop clean-ups: every orderly stop closes the plugins once and destroys the mutex pools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "core/fatal_error.h"
#include "core/semaphores.h"
#include "core/thread_locks.h"
#include "plugins/plugin_manager.h"

namespace {

using ::testing::ExitedWithCode;

void reportClose() {
  std::fputs("close hook\n", stderr);
}

// A plugin with a close hook that reports on standard error, so that a death test can count the calls.
void loadReportingPlugin() {
  brix::pluginManager.master.UserHook_close.push_back(reportClose);
}

TEST(StopCleanupsDeathTest, StopsClosePluginsOnce) {
  // The close hook runs once at the stop ...
  EXPECT_EXIT(
      {
        brix::registerStopCleanups();
        loadReportingPlugin();
        brix::fatalError("boom");
      },
      ExitedWithCode(1), "close hook");
  // ... and a halt after the plugins were closed does not close them again.
  EXPECT_EXIT(
      {
        brix::registerStopCleanups();
        loadReportingPlugin();
        brix::pluginManager.closePlugins();
        brix::halt();
      },
      ExitedWithCode(0), ::testing::Eq(std::string("close hook\n")));
}

TEST(StopCleanupsDeathTest, StopsDestroyTheMutexPools) {
  // The child reports whether the pools were still initialised when the exit handlers ran.
  EXPECT_EXIT(
      {
        brix::registerStopCleanups();
        brix::initSemaphores();
        brix::initPluginSemaphores();
        std::atexit([] {
          std::fprintf(stderr, "pools %d %d\n", brix::voxelScoringSemaphoresReady(),
                       brix::pluginSemaphoresReady());
        });
        brix::halt();
      },
      ExitedWithCode(0), ::testing::Eq(std::string("pools 0 0\n")));
}

}  // namespace
