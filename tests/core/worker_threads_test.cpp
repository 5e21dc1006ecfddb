#include "core/worker_threads.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WORKER_THREADS_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define WORKER_THREADS_TEST_SANITIZED 1
#endif
#endif

namespace {

using brix::runWorkerThreads;

// The address space this process takes now [bytes] (VmSize of /proc/self/status); 0 when unknown.
long long addressSpaceInUse() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmSize:") {
      long long kB = 0;
      in >> kB;
      return kB * 1024;
    }
    in.ignore(1 << 16, '\n');
  }
  return 0;
}

TEST(WorkerThreads, EveryIndexRunsOnceOnAThreadOfItsOwn) {
  for (const int n : {1, 3, 16}) {
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(n));
    std::vector<std::thread::id> ids(static_cast<std::size_t>(n));
    runWorkerThreads("test", n, [&](int t) {
      ++runs[std::size_t(t)];
      ids[std::size_t(t)] = std::this_thread::get_id();
    });
    const std::set<std::thread::id> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), std::size_t(n)) << n;
    EXPECT_EQ(distinct.count(std::this_thread::get_id()), 0u) << n;
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << n;
  }
}

// The threads begin together: each task may wait for all the others (as the tracking threads wait for each
// other's scores) without waiting for ever.
TEST(WorkerThreads, TasksThatWaitForEachOtherFinish) {
  constexpr int n = 8;
  std::atomic<int> arrived{0};
  runWorkerThreads("test", n, [&](int) {
    ++arrived;
    while (arrived.load() < n) std::this_thread::yield();
  });
  EXPECT_EQ(arrived.load(), n);
}

// No exception leaves a worker: the first by thread index comes back on the calling thread once every
// thread is joined, so the other tasks have finished their work.
TEST(WorkerThreads, TheFirstExceptionIsThrownAgainAfterTheJoin) {
  std::atomic<int> finished{0};
  try {
    runWorkerThreads("test", 4, [&](int t) {
      if (t == 1) throw std::runtime_error("thread one");
      if (t == 3) throw std::runtime_error("thread three");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++finished;
    });
    ADD_FAILURE() << "no exception came back";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "thread one");
  }
  EXPECT_EQ(finished.load(), 2);
}

// A thread the system cannot start (here: no address space left for its stack) ends the run with status 1
// and a message naming the work and the thread. The threads already started are joined without running
// their task: each task waits for all 2000, so a task that ran would wait for ever.
TEST(WorkerThreadsDeathTest, AThreadThatCannotStartStopsTheRunBeforeAnyTaskRuns) {
#ifdef WORKER_THREADS_TEST_SANITIZED
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit leaves";
#else
  const long long inUse = addressSpaceInUse();
  if (inUse <= 0) GTEST_SKIP() << "the address space in use is not known";
  EXPECT_EXIT(
      {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(inUse + (256LL << 20));
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);
        std::atomic<int> arrived{0};
        runWorkerThreads("test", 2000, [&](int) {
          ++arrived;
          while (arrived.load() < 2000) std::this_thread::yield();
        });
        std::exit(0);
      },
      ::testing::ExitedWithCode(1),
      "Error: cannot start test thread [0-9]+ of 2000 \\(.+\\).*Nothing of this work was done; run with fewer "
      "threads");
#endif
}

}  // namespace
