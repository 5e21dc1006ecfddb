#include "core/semaphores.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>
#include <vector>

#include "core/thread_locks.h"

namespace {

TEST(Semaphores, PoolsInitialiseReinitialiseAndCleanUpOnce) {
  brix::cleanupSemaphores();  // nothing initialised: nothing destroyed
  EXPECT_FALSE(brix::voxelScoringSemaphoresReady());
  EXPECT_FALSE(brix::pluginSemaphoresReady());

  brix::initSemaphores();
  brix::initSemaphores();  // again at the next tracking call
  brix::initPluginSemaphores();
  EXPECT_TRUE(brix::voxelScoringSemaphoresReady());
  EXPECT_TRUE(brix::pluginSemaphoresReady());

  // The pool serialises additions chosen by an index modulo its size.
  long sums[brix::kNumVoxelScoringMutexes] = {};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&sums] {
      for (int i = 0; i < 20000; ++i) {
        const int m = i % brix::kNumVoxelScoringMutexes;
        pthread_mutex_lock(&brix::ivoxel_scoring_mutex[m]);
        sums[m] += 1;
        pthread_mutex_unlock(&brix::ivoxel_scoring_mutex[m]);
      }
    });
  }
  for (auto& w : workers) w.join();
  long total = 0;
  for (long s : sums) total += s;
  EXPECT_EQ(total, 4 * 20000);
  EXPECT_EQ(pthread_mutex_trylock(&brix::plugin_mutex[31]), 0);
  pthread_mutex_unlock(&brix::plugin_mutex[31]);

  brix::cleanupSemaphores();
  EXPECT_FALSE(brix::voxelScoringSemaphoresReady());
  EXPECT_FALSE(brix::pluginSemaphoresReady());
  brix::cleanupSemaphores();  // a second stop is safe
}

}  // namespace
