// The GPU branch of the batch tracking: tracking of the current batch and generation of the next one on
// two threads at once, the generation only ever into the other of the two GPU primary lists.
#include "tracking/gpu_tracking_split.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "beam/primary_lists.h"
#include "core/debug_settings.h"
#include "core/gpu_settings.h"
#include "core/primary_counters.h"
#include "core/verbosity.h"

namespace brix {
namespace {

// Saves and restores what the split reads and the tests change.
class GpuTrackingSplit : public ::testing::Test {
 protected:
  void SetUp() override {
    savedWork[0] = splitRoleWork[0];
    savedWork[1] = splitRoleWork[1];
    savedVerbosity = Verbose[kVerbosityDelivery];
    savedDevices = numGPUDevAvail;
    Verbose[kVerbosityDelivery] = kSplitMarksVerbosity;
    ibatchcurr = 0;
    ibatchnext = 1;
    splitRendezvousStarted = 0;
  }
  void TearDown() override {
    splitRoleWork[0] = savedWork[0];
    splitRoleWork[1] = savedWork[1];
    Verbose[kVerbosityDelivery] = savedVerbosity;
    numGPUDevAvail = savedDevices;
    lDumpPrimaryList = lUndumpPrimaryList = false;
    ibatchcurr = 0;
    ibatchnext = 0;
    batchHasBeenGenerated.clear();
    primaryListGPU = nullptr;
  }
  void (*savedWork[2])() = {nullptr, nullptr};
  int savedVerbosity = 0;
  int savedDevices = 0;

 public:
  static std::atomic<int> splitRendezvousStarted;
};
std::atomic<int> GpuTrackingSplit::splitRendezvousStarted{0};

// A role that has started waits (at most 20 s) until the other role has started too: two roles run one
// after the other would never both get past it.
bool splitRendezvous() {
  ++GpuTrackingSplit::splitRendezvousStarted;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (GpuTrackingSplit::splitRendezvousStarted.load() < 2)
    if (std::chrono::steady_clock::now() > deadline) return false;
    else std::this_thread::yield();
  return true;
}
std::atomic<bool> splitTrackerMet{false}, splitGeneratorMet{false};
void splitTrackerMeets() { splitTrackerMet = splitRendezvous(); }
void splitGeneratorMeets() { splitGeneratorMet = splitRendezvous(); }

TEST_F(GpuTrackingSplit, TrackingAndGenerationRunAtTheSameTime) {
  splitRoleWork[0] = splitTrackerMeets;
  splitRoleWork[1] = splitGeneratorMeets;
  ibatchcurr = 4;
  ibatchnext = 5;
  ::testing::internal::CaptureStdout();
  splitGPUTrackingAndCPUPrimGen();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(splitTrackerMet);
  EXPECT_TRUE(splitGeneratorMet);
  // Both roles started before either ended: batch 6 was generated while batch 5 was tracked.
  const std::size_t trackStart = out.find("\tGPU tracking of batch 5: start\n");
  const std::size_t trackEnd = out.find("\tGPU tracking of batch 5: end\n");
  const std::size_t genStart = out.find("\tprimaries of batch 6: generation start\n");
  const std::size_t genEnd = out.find("\tprimaries of batch 6: generation end\n");
  ASSERT_NE(trackEnd, std::string::npos) << out;
  ASSERT_NE(genEnd, std::string::npos) << out;
  EXPECT_LT(std::max(trackStart, genStart), std::min(trackEnd, genEnd)) << out;
}

void splitIdle() {}
void splitThrows() { throw std::runtime_error("generation failed"); }

TEST_F(GpuTrackingSplit, AnErrorOfARoleReachesTheCallerAfterBothAreJoined) {
  static std::atomic<bool> tracked{false};
  tracked = false;
  splitRoleWork[0] = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tracked = true;
  };
  splitRoleWork[1] = splitThrows;
  Verbose[kVerbosityDelivery] = 0;
  EXPECT_THROW(splitGPUTrackingAndCPUPrimGen(), std::runtime_error);
  EXPECT_TRUE(tracked);  // the tracking role finished before the error left the call
}

// The real generation role, on an empty delivery: it generates the batch after the tracked one into that
// batch's list (B for an odd batch, A for an even one), and nothing when there is no such batch, when the
// primary list is dumped or undumped, or when ibatchnext is not the next batch (the list being tracked).
TEST_F(GpuTrackingSplit, GenerationFillsOnlyTheOtherListWithTheNextBatch) {
  splitRoleWork[0] = splitIdle;
  numGPUDevAvail = 1;
  struct Case {
    const char* name;
    int current, next;
    bool dump, undump;
    int generated;  // batch marked generated, -1 none
  };
  const std::vector<Case> cases = {
      {"batch 1 after batch 0", 0, 1, false, false, 1},
      {"batch 2 after batch 1", 1, 2, false, false, 2},
      {"last batch", 2, -1, false, false, -1},
      {"next is the tracked batch", 0, 0, false, false, -1},
      {"next is two batches on", 0, 2, false, false, -1},
      {"list dumped", 0, 1, true, false, -1},
      {"list undumped", 0, 1, false, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ibatchcurr = c.current;
    ibatchnext = c.next;
    lDumpPrimaryList = c.dump;
    lUndumpPrimaryList = c.undump;
    batchHasBeenGenerated.assign(3, false);
    primaryListGPU = nullptr;
    ::testing::internal::CaptureStdout();
    splitGPUTrackingAndCPUPrimGen();
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (int b = 0; b < 3; ++b) EXPECT_EQ(batchHasBeenGenerated[b], b == c.generated) << "batch " << b;
    if (c.generated >= 0) {
      EXPECT_EQ(primaryListGPU, c.generated % 2 ? &primaryListGPU_B : &primaryListGPU_A);
      EXPECT_NE(primaryListGPU, &getCurrGPUPrimaryList());
      EXPECT_NE(out.find("primaries of batch " + std::to_string(c.generated + 1) + ": generation end"),
                std::string::npos)
          << out;
    } else {
      EXPECT_EQ(primaryListGPU, nullptr);
      EXPECT_EQ(out.find("generation"), std::string::npos) << out;
    }
    EXPECT_NE(out.find("GPU tracking of batch " + std::to_string(c.current + 1) + ": end"), std::string::npos)
        << out;
  }
}

}  // namespace
}  // namespace brix
