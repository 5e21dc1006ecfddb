#include "tracking/gpu_tracking_split.h"

#include <exception>
#include <iostream>
#include <string>

#include "beam/pencil_beams.h"
#include "beam/primary_lists.h"
#include "core/debug_settings.h"
#include "core/primary_counters.h"
#include "core/verbosity.h"
#include "core/worker_threads.h"
#include "tracking/gpu_engine_glue.h"

namespace brix {

namespace {

void trackCurrentBatchOnGPU() {
  bge_preparePrimaryList(getCurrGPUPrimaryList());
  bge_trackParticles();
}

// The batch the generation role fills: the one after the tracked batch, whose list is the other of the
// two, or -1 for none (the last batch; a dump or undump of the primary list; a caller that left ibatchnext
// elsewhere, as the error finder does when it tracks batch 0 with ibatchnext still 0).
int batchToGenerate() {
  if (lDumpPrimaryList || lUndumpPrimaryList) return -1;
  return ibatchnext >= 0 && ibatchnext == ibatchcurr + 1 ? ibatchnext : -1;
}

void generateNextBatch() {
  const int next = batchToGenerate();
  if (next >= 0) generatePrimaryList_v4(next);
}

// One mark is one whole line written at once, so that it never mixes with lines of the other role.
void splitMark(int role, const char* what) {
  if (Verbose[kVerbosityDelivery] < kSplitMarksVerbosity) return;
  const std::string line = role == 0 ? "\tGPU tracking of batch " + std::to_string(ibatchcurr + 1) + ": " + what + "\n"
                                     : "\tprimaries of batch " + std::to_string(ibatchnext + 1) + ": generation " +
                                           what + "\n";
  std::cout << line << std::flush;
}

struct SplitThread {
  int arg[2] = {0, 2};
  std::exception_ptr error;
};

SplitThread splitThreads[2];

}  // namespace

void (*splitRoleWork[2])() = {trackCurrentBatchOnGPU, generateNextBatch};

void* splitTrackAndPrim(void* arg) {
  const int role = static_cast<const int*>(arg)[0];
  SplitThread& self = splitThreads[role];
  // Nothing leaves the thread: the first error is kept and thrown again on the calling thread.
  const bool marks = role == 0 || batchToGenerate() >= 0;
  try {
    if (marks) splitMark(role, "start");
    splitRoleWork[role]();
    if (marks) splitMark(role, "end");
  } catch (...) {
    self.error = std::current_exception();
  }
  return nullptr;
}

void splitGPUTrackingAndCPUPrimGen() {
  for (int role = 0; role < 2; ++role) {
    SplitThread& t = splitThreads[role];
    t.arg[0] = role;
    t.arg[1] = 2;
    t.error = nullptr;
  }
  runWorkerThreads("GPU tracking and primary generation", 2,
                   [](int role) { splitTrackAndPrim(splitThreads[role].arg); });
  for (const SplitThread& t : splitThreads)
    if (t.error) std::rethrow_exception(t.error);
}

}  // namespace brix
