#include "tracking/batch_tracking.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

#include "beam/pencil_beams.h"
#include "beam/primary_dump.h"
#include "beam/primary_lists.h"
#include "core/colors.h"
#include "core/communicator.h"
#include "core/debug_settings.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/phantom_grid.h"
#include "core/primary_counters.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "tracking/gpu_tracking_split.h"
#include "tracking/tracking_threads.h"
#include "tracking/transport.h"

namespace brix {

bool showTrackingProgressMeter = true;

std::ofstream fdumprays;

namespace {

// The phantom-exit dump of the CPU engine: at the first tracked batch lDumpOnPhantomExit becomes the
// phantom's region UID, the tracks compare against it, and "dumpOnPhantomExit.txt" in the output directory
// is opened for appending; it stays open for the run.
std::string phantomExitPath;

void openPhantomExitDump() {
  if (lDumpOnPhantomExit == 0 || fdumprays.is_open()) return;
  const unsigned char phantom = getRegionIdx("Phantom");
  if (phantom == 255) {
    std::cerr << redcolor << "Error: lDumpOnPhantomExit needs a region named Phantom; this run has none"
              << normalcolor << "\n";
    haltWithError();
  }
  lDumpOnPhantomExit = phantom;
  phantomExitPath = joinPath(outputDir, "dumpOnPhantomExit.txt");
  fdumprays.clear();
  fdumprays.open(phantomExitPath, std::ios::app);
  if (!fdumprays) {
    std::cerr << redcolor << "Error: cannot open the phantom-exit dump " << phantomExitPath << normalcolor << "\n";
    haltWithError();
  }
}

// After a batch: the batch's lines are on disk, or the run stops naming the file.
void flushPhantomExitDump() {
  if (!fdumprays.is_open()) return;
  fdumprays.flush();
  if (!fdumprays) {
    std::cerr << redcolor << "Error: writing the phantom-exit dump " << phantomExitPath << " failed" << normalcolor
              << "\n";
    haltWithError();
  }
}

// The replay of one logged primary: the list becomes that one record of "primary.bin" (working directory).
void loadReplayedPrimary() {
  primaryList.resize(1);
  Ray logged;
  if (!findLoggedPrimary("primary.bin", replayUIDFromPrimaryLog, logged)) {
    std::cerr << redcolor << "UID " << replayUIDFromPrimaryLog << " not found in primary.bin" << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
  primaryList[0] = logged;
  std::cout << redcolor;
  hline("-");
  std::cout << "Tracking primary with UID " << replayUIDFromPrimaryLog << normalcolor << "\n";
}

// The replay, the straight-line mode and the per-particle tracking notices (lWriteEachUID, the UID window
// trackingDebugMinUID..trackingDebugMaxUID) are modes of the CPU engine: a batch the GPU engine tracks says
// once for each given that it does not apply it, rather than tracking the whole batch as if it had.
void warnCpuOnlyModesOnGpu() {
  static std::atomic<bool> warned{false};
  constexpr std::uint64_t kNoUid = std::numeric_limits<std::uint64_t>::max();  // the UID keys' "not given"
  const struct {
    const char* key;
    bool given;
  } modes[] = {{"trackingDebugMode", trackingDebugMode != 0},
               {"replayUIDFromPrimaryLog", replayUIDFromPrimaryLog >= 0},
               {"lWriteEachUID", lWriteEachUID},
               {"trackingDebugMinUID", trackingDebugMinUID != kNoUid},
               {"trackingDebugMaxUID", trackingDebugMaxUID != kNoUid}};
  bool any = false;
  for (const auto& m : modes) any = any || m.given;
  if (!any || warned.exchange(true)) return;
  for (const auto& m : modes)
    if (m.given)
      std::cout << orangecolor << "Warning: " << m.key
                << " is a mode of the CPU engine and is not applied to batches tracked on the GPU; run with -nogpu to "
                   "use it"
                << normalcolor << "\n";
}

// The GPU engine tracks its whole list and passes over records with T < 0: the records outside the user's
// range of primaries ("iprim_min", "iprim_max") are set aside that way, as the CPU threads skip them.
void keepUserRangeOnly(std::vector<RayGPU>& list) {
  if (iprim_min_user < 0 && iprim_max_user < 0) return;
  const BatchIndexWindow w = batchIndexWindow(iprim_min_user, iprim_max_user, iprimbatch_start, list.size());
  for (std::size_t j = 0; j < list.size(); ++j)
    if (!w.any || int64_t(j) < w.first || int64_t(j) > w.last) list[j].T = kRayFinishedT;
}

}  // namespace

void fillPencilBeamStarts(const std::vector<Ray>& list, std::size_t beams) {
  pbstart.assign(beams, kNoPencilBeamStart);
  for (std::size_t j = 0; j < list.size(); ++j) {
    const std::size_t b = list[j].jpb;
    if (b < beams && pbstart[b] == kNoPencilBeamStart) pbstart[b] = j;
  }
}

void trackPencilBeams_debugMode() {
  const std::string rule(40, '+');
  std::cout << "\n\n" << rule << "\n" << rule << "\n" << rule << "\n"
            << "\t\t Tracking PBs in debug mode!\t   \n"
            << "\t\t\t\t\t\t\t\t\t\t   \n"
            << "\t\t 1) straight line along z\n"
            << (trackingDebugMode == 2 ? "\t\t 2) score Dose in each voxel using 1-based PBindex\n"
                                       : "\t\t 2) score Dose with 1 in each voxel\n")
            << "\t\t\t\t\t\t\t\t\t\t   \n"
            << rule << "\n" << rule << "\n" << rule << "\n\n";
  nraytot = 0;
  if (Dose.N > 0) std::fill(Dose.data, Dose.data + Dose.N, 0.0);
  // The beam's line is drawn on a grid of the dose's size (the beam dose grid is sized here when the
  // set-up left it empty or of another size).
  if (dosePB.nx != Dose.nx || dosePB.ny != Dose.ny || dosePB.nz != Dose.nz) dosePB.resize(Dose.nx, Dose.ny, Dose.nz);
  fillPencilBeamStarts(primaryList, penbeams.size());
  const int nproc = std::max(cmanager.processors, 1);
  for (std::size_t b = 0; b < penbeams.size(); ++b) {
    if (int(b % std::size_t(nproc)) != cmanager.mypid) continue;
    nraytot = b + 1;
    if (dosePB.N > 0) std::fill(dosePB.data, dosePB.data + dosePB.N, 0.0);
    // A beam without a primary in this batch, or whose first primary lies outside the grid, draws nothing.
    if (pbstart[b] == kNoPencilBeamStart) continue;
    const ui3ds c = primaryList[pbstart[b]].currvxl;
    if (int(c.x) >= dosePB.nx || int(c.y) >= dosePB.ny) continue;
    const double value = trackingDebugMode == 2 ? double(b + 1) : 1.0;
    for (int k = c.z; k < dosePB.nz; ++k) dosePB(c.x, c.y, k) += value;
    if (lScoringij || dosePB.N == 0) continue;
    const double fluence = double(penbeams[b].N);
    for (int64_t i = 0; i < Dose.N; ++i) Dose.data[i] += dosePB.data[i] * fluence;
  }
}

BatchIndexWindow batchIndexWindow(int firstInRun, int lastInRun, uint64_t batchStart, std::size_t batchSize) {
  // The user's first and last primary are indices in the whole run: in a batch they count from the
  // batch's own first primary, so that every batch after the first tracks its share and not a window
  // cut at the same place in each list.
  BatchIndexWindow w;
  const int64_t size = static_cast<int64_t>(batchSize);
  const int64_t start = static_cast<int64_t>(batchStart);
  int64_t first = firstInRun > 0 ? std::max<int64_t>(0, firstInRun - start) : 0;
  int64_t last = lastInRun >= 0 ? std::min<int64_t>(size - 1, lastInRun - start) : size - 1;
  w.any = size > 0 && first <= last;
  w.first = static_cast<int>(std::min<int64_t>(first, std::max<int64_t>(size - 1, 0)));
  w.last = static_cast<int>(std::max<int64_t>(last, 0));
  return w;
}

void trackPencilBeams() {
  if (penbeams.empty()) {
    std::cout << "\tnothing to track!\n";
    return;
  }
  if (numGPUDevAvail != 0) {
    // The batch's GPU list goes to the engine, which tracks it with its secondaries on every device,
    // while the next batch is generated beside it.
    if (Verbose[kVerbosityEnvironment] >= 3) std::cout << "\ttracking particles on the GPU\n";
    warnCpuOnlyModesOnGpu();
    keepUserRangeOnly(getCurrGPUPrimaryList());
    splitGPUTrackingAndCPUPrimGen();
    return;
  }
  openPhantomExitDump();
  if (trackingDebugMode != 0) {
    trackPencilBeams_debugMode();
    return;
  }
  if (!primaryList.empty()) {
    jpbmin_batch = primaryList.front().jpb;
    jpbmax_batch = primaryList.back().jpb;
    if (Verbose[kVerbosityDelivery] >= 5)
      std::cout << "jpbmin_batch,jpbmax_batch = " << jpbmin_batch << "," << jpbmax_batch << "\n";
  }
  if (replayUIDFromPrimaryLog >= 0) loadReplayedPrimary();
  minorTicMarked = 0;
  const BatchIndexWindow window = batchIndexWindow(iprim_min_user, iprim_max_user, iprimbatch_start, primaryList.size());
  if (window.any) trackParticles(primaryList, window.first, window.last, showTrackingProgressMeter);
  if (minorTicMarked == 9) std::cout << progressMark << " 100% tracked\n" << std::flush;
  if (Verbose[kVerbosityDelivery] >= 3) {
    const float share = nprimbatch > 0 ? 100.0f * float(numsectot) / float(nprimbatch) : 0.0f;
    std::printf("Num secondary particles = %d = %.1f%%\n", numsectot, double(share));
    std::fflush(stdout);
  }
  numsectot = 0;
  flushPhantomExitDump();
  if (replayUIDFromPrimaryLog >= 0) {
    std::cout << "exit to system\n" << std::flush;
    halt();
  }
}

int trackRays(int first, int last) {
  std::cout << "tracking rays from " << first << " to " << last << "\n";
  iprim_min_user = first;
  iprim_max_user = last;
  showTrackingProgressMeter = false;
  openPhantomExitDump();  // the tracks compare against the phantom's UID, never against the switch's 1
  resetStepCapCounts();    // each call reports the tracks it cut, as a run of the program does at its end
  trackParticles(primaryList, first, last);
  flushPhantomExitDump();
  reportTracksCutAtStepCap();
  return 0;
}

}  // namespace brix
