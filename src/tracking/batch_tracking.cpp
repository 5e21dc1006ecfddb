#include "tracking/batch_tracking.h"

#include <cstdio>
#include <iostream>

#include "beam/pencil_beams.h"
#include "beam/primary_lists.h"
#include "core/debug_settings.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "core/primary_counters.h"
#include "core/verbosity.h"
#include "tracking/gpu_tracking_split.h"
#include "tracking/tracking_threads.h"

namespace brix {

bool showTrackingProgressMeter = true;

namespace {

// Modes of the batch tracking that this build does not have: each stops the run naming itself.
void refuseUnbuiltModes() {
  if (trackingDebugMode != 0) stopNotAvailable("the straight-line tracking debug mode (trackingDebugMode)");
  if (lDumpOnPhantomExit) stopNotAvailable("the dump of particles leaving the phantom (lDumpOnPhantomExit)");
  if (replayUIDFromPrimaryLog >= 0) stopNotAvailable("the replay of a logged primary (replayUIDFromPrimaryLog)");
}

}  // namespace

void trackPencilBeams() {
  if (penbeams.empty()) {
    std::cout << "\tnothing to track!\n";
    return;
  }
  if (numGPUDevAvail != 0) {
    // The batch's GPU list goes to the engine, which tracks it with its secondaries on every device,
    // while the next batch is generated beside it.
    if (Verbose[kVerbosityEnvironment] >= 3) std::cout << "\ttracking particles on the GPU\n";
    splitGPUTrackingAndCPUPrimGen();
    return;
  }
  refuseUnbuiltModes();
  if (!primaryList.empty()) {
    jpbmin_batch = primaryList.front().jpb;
    jpbmax_batch = primaryList.back().jpb;
    if (Verbose[kVerbosityDelivery] >= 5)
      std::cout << "jpbmin_batch,jpbmax_batch = " << jpbmin_batch << "," << jpbmax_batch << "\n";
  }
  minorTicMarked = 0;
  trackParticles(primaryList, iprim_min_user > 0 ? iprim_min_user : 0, iprim_max_user, showTrackingProgressMeter);
  if (minorTicMarked == 9) std::cout << progressMark << " 100% tracked\n" << std::flush;
  if (Verbose[kVerbosityDelivery] >= 3) {
    const float share = nprimbatch > 0 ? 100.0f * float(numsectot) / float(nprimbatch) : 0.0f;
    std::printf("Num secondary particles = %d = %.1f%%\n", numsectot, double(share));
    std::fflush(stdout);
  }
  numsectot = 0;
}

int trackRays(int first, int last) {
  std::cout << "tracking rays from " << first << " to " << last << "\n";
  iprim_min_user = first;
  iprim_max_user = last;
  showTrackingProgressMeter = false;
  trackParticles(primaryList, first, last);
  return 0;
}

}  // namespace brix
