#include "core/worker_threads.h"

#include "core/fatal_error.h"
#include "core/memory_budget.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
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

// No exception leaves a worker. A task that throws stops the others: each task here waits for all the
// others to arrive, which the failed one never does, and would wait for ever if the failure did not wake
// it. The run then ends with status 1, naming the work, the first failed thread by index, the thread count
// and what it threw (with the memory limits when it could not allocate); the message comes once, also when
// the failure comes from a worker's own workers.
TEST(WorkerThreadsDeathTest, AFailedTaskStopsTheOthersAndEndsTheRun) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* message;
  };
  const Case cases[] = {
      {"exception", [] { throw std::runtime_error("thread one"); },
       "Error: test thread 1 of 4 failed: it threw: thread one\\. Every test thread was stopped"},
      {"allocation", [] { throw std::bad_alloc(); },
       "Error: test thread 1 of 4 failed: it could not allocate memory \\(std::bad_alloc\\)\\. Every test "
       "thread was stopped.*memory available.*address-space limit"},
      {"nested", [] { runWorkerThreads("inner", 2, [](int u) { if (u == 1) throw std::runtime_error("deep"); }); },
       "Error: inner thread 1 of 2 failed: it threw: deep\\. Every inner thread was stopped and the run ends "
       "here\\.\n[^E]*$"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          std::atomic<int> arrived{0};
          std::atomic<uint32_t> epoch{0};
          runWorkerThreads(
              "test", 4,
              [&](int t) {
                if (t == 1) c.fail();
                ++arrived;
                for (;;) {
                  const uint32_t e = epoch.load();
                  if (arrived.load() == 4) break;
                  brix::leaveIfWorkersStopped();
                  epoch.wait(e);
                }
              },
              [&] {
                ++epoch;
                epoch.notify_all();
              });
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.name;
  }
}

// The stop of the fuzz targets' hook travels as it is: thrown again on the calling thread after the join.
TEST(WorkerThreads, AStopSignalIsThrownAgainAfterTheJoin) {
  try {
    runWorkerThreads("test", 3, [](int t) {
      if (t == 2) throw brix::StopSignal{1};
    });
    ADD_FAILURE() << "no stop came back";
  } catch (const brix::StopSignal& s) {
    EXPECT_EQ(s.status, 1);
  }
  EXPECT_FALSE(brix::workersStopped());  // not on a worker thread
}

// A thread the system cannot start (here: no address space left for its stack) ends the run with status 1
// and a message naming the work and the thread. The threads already started are joined without running
// their task: each task waits for all 2000, so a task that ran would wait for ever.
TEST(WorkerThreadsDeathTest, AThreadThatCannotStartStopsTheRunBeforeAnyTaskRuns) {
#ifdef WORKER_THREADS_TEST_SANITIZED
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit leaves";
#else
  const long long inUse = static_cast<long long>(brix::addressSpaceInUse());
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
      "Error: cannot start test thread [0-9]+ of 2000 \\(.+\\).*address-space limit \\(ulimit -v\\) [0-9]+ kB.*"
      "Nothing of this work was done; run with fewer threads");
#endif
}

}  // namespace
