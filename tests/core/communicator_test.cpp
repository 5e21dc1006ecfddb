// The single-process communicator: master test, transfers, trays, thread-count resolution and report.
#include "core/communicator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/fatal_error.h"
#include "core/phantom_grid.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"

namespace brix {
namespace {

// A null value removes the variable; any other value is set, overwriting an existing one.
void setOrUnset(const char* name, const char* value) {
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// Saves the two thread-count variables, pthreads_max_num and the environment verbosity level, and
// restores them after each test. std::optional keeps "unset" apart from an empty value.
struct ThreadEnv : ::testing::Test {
  void SetUp() override {
    for (int i = 0; i < 2; ++i)
      if (const char* v = std::getenv(names[i])) saved[i] = v;
    savedThreads = pthreads_max_num;
    savedVerbose = Verbose[kVerbosityEnvironment];
  }
  void TearDown() override {
    for (int i = 0; i < 2; ++i) setOrUnset(names[i], saved[i] ? saved[i]->c_str() : nullptr);
    pthreads_max_num = savedThreads;
    Verbose[kVerbosityEnvironment] = savedVerbose;
  }
  const char* names[2] = {"BRIX_MAX_THREADS", "OMP_NUM_THREADS"};
  std::optional<std::string> saved[2];
  int savedThreads = 0;
  int savedVerbose = 0;
};

TEST_F(ThreadEnv, ThreadCountResolution) {
  struct Case {
    int option;             // -1: no option
    const char* brixMax;    // null: unset
    const char* omp;
    int expected;
  };
  // Rules traced from the rows. A positive option wins (2 gives 2), while option 0 gives the
  // default 8. With no option, a set BRIX_MAX_THREADS decides alone: leading digits suffice
  // ("6threads" gives 6), and "abc", "0", "-4" or "" give 8 even when OMP_NUM_THREADS is 3.
  // OMP_NUM_THREADS is read only when BRIX_MAX_THREADS is unset, with "x" giving 8.
  const Case cases[] = {
      {-1, nullptr, nullptr, 8}, {-1, nullptr, "3", 3},  {-1, "abc", "3", 8}, {-1, "16", "3", 16},
      {2, "16", nullptr, 2},     {0, "16", "3", 8},      {-1, "0", nullptr, 8}, {-1, "-4", nullptr, 8},
      {-1, "", "3", 8},          {-1, nullptr, "x", 8},  {-1, "6threads", nullptr, 6}, {1, nullptr, nullptr, 1},
  };
  for (const auto& c : cases) {
    setOrUnset("BRIX_MAX_THREADS", c.brixMax);
    setOrUnset("OMP_NUM_THREADS", c.omp);
    EXPECT_EQ(resolveThreadCount(c.option), c.expected)
        << c.option << " " << (c.brixMax ? c.brixMax : "unset") << " " << (c.omp ? c.omp : "unset");
  }
}

TEST_F(ThreadEnv, InfoSettlesTheCountAndReportsUnlessSilenced) {
  setOrUnset("BRIX_MAX_THREADS", nullptr);
  setOrUnset("OMP_NUM_THREADS", "3");
  // -1 leaves the count unsettled, so info resolves it from OMP_NUM_THREADS and prints nothing at
  // verbosity 0.
  pthreads_max_num = -1;
  Verbose[kVerbosityEnvironment] = 0;
  ::testing::internal::CaptureStdout();
  cmanager.info();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(pthreads_max_num, 3);

  // An already-set count of 5 is reported as it stands, not resolved again.
  pthreads_max_num = 5;
  Verbose[kVerbosityEnvironment] = 3;
  ::testing::internal::CaptureStdout();
  cmanager.info();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Communication Manager:\n\tsingle node execution\n\tnumber of available processors: 1\n\tmypid: 0\n"
            "\tmasterpid: 0\n\n\tPOSIX-threads execution activated\n\tmax num of concurrent threads: 5\n\n\n");
}

// With one process the world communicator is comms[0] (size 1, rank 0), while comms[1] stays empty
// with rank -1. Any grid cell maps to the master's pid.
TEST(Communicator, OneProcessWhichIsTheMaster) {
  EXPECT_TRUE(cmanager.isMaster());
  EXPECT_EQ(cmanager.processors, 1);
  EXPECT_EQ(worldComm, &cmanager.comms[0]);
  EXPECT_EQ(worldComm->size, 1);
  EXPECT_EQ(worldComm->rank, 0);
  EXPECT_EQ(cmanager.comms[1].size, 0);
  EXPECT_EQ(cmanager.comms[1].rank, -1);
  EXPECT_EQ(worldComm->getPid(i3d{4, 5, 6}), cmanager.masterpid);

  // Transfers leave the data as they are.
  int flag = 7;
  worldComm->broadcast(&flag, sizeof flag, 0);
  double values[2] = {1.5, 2.5};
  worldComm->allreduce(values, 2, "sum");
  worldComm->masterReduce(values, 2, "sum");
  cmanager.syncBarrier(nullptr);
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(values[0], 1.5);
  EXPECT_EQ(values[1], 2.5);
}

TEST(Communicator, TraysGrowButNeverShrink) {
  Communicator c;
  // A tray's size in bytes is count times element size; a smaller later request returns the same
  // buffer and leaves the size as it was.
  char* big = c.setTrayIn(100, 8);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(c.trayInSize, 800u);
  EXPECT_EQ(c.setTrayIn(10, 8), big);
  EXPECT_EQ(c.trayInSize, 800u);
  c.setTrayOut(3, 4);
  EXPECT_EQ(c.trayOutSize, 12u);
  c.setTrayOut(4, 4);
  EXPECT_EQ(c.trayOutSize, 16u);
}

TEST(Communicator, VirtualProcessorsAndReset) {
  // Virtual processors change both the processor count and the world size; initEnv puts both back
  // to 1.
  cmanager.requestVirtualProcessors(4);
  EXPECT_EQ(cmanager.processors, 4);
  EXPECT_EQ(worldComm->size, 4);
  cmanager.initEnv();
  EXPECT_EQ(cmanager.processors, 1);
  EXPECT_EQ(worldComm->size, 1);
}

TEST(Communicator, CollectingResultsOfOneProcessChangesAndPrintsNothing) {
  Edep.resize(2, 1, 1);
  Edep.data[0] = 1.5;
  Edep.data[1] = 2.0;
  ::testing::internal::CaptureStdout();
  collectResults();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Edep.data[0], 1.5);
  EXPECT_EQ(Edep.data[1], 2.0);
  // Edep is reset so later tests see an empty grid.
  Edep = Arr3d<double>();
}

TEST(HaltOnError, ZeroFlagReturnsNonZeroFlagStopsSilently) {
  haltOnError(0, -1);
  haltOnError(0, 0);
  // A non-zero flag ends the process with status 1, and "^$" requires that nothing was printed to
  // standard error.
  EXPECT_EXIT(haltOnError(1, -1), ::testing::ExitedWithCode(1), "^$");
}

}  // namespace
}  // namespace brix
