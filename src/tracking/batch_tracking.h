// The tracking of a batch as the run loop and the embedding entries ask for it: the batch's primary list
// (brix::primaryList) goes to the tracking threads (tracking_threads.h), or with GPU devices the batch's
// GPU list goes to the GPU engine while the next batch is generated (gpu_tracking_split.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <vector>

#include "records/ray.h"

namespace brix {

extern bool showTrackingProgressMeter;  //!< the batch's progress marks are printed (off after trackRays)
//! The phantom-exit dump of the CPU engine ("dumpOnPhantomExit.txt" in the output directory, appended to;
//! opened by the first tracked batch when lDumpOnPhantomExit is set). One line per particle leaving the
//! phantom's grid: PDG code, global position [cm], global direction, kinetic energy [MeV].
extern std::ofstream fdumprays;

//! pbstart entry of a pencil beam without a primary in the list.
inline constexpr std::uint64_t kNoPencilBeamStart = std::numeric_limits<std::uint64_t>::max();

//! Tracks the current batch: every primary of primaryList (within the user's index range and UID window)
//! and all their secondaries, on pthreads_max_num threads; prints the batch's secondary count at delivery
//! verbosity 3 and resets it. With GPU devices (numGPUDevAvail not 0): splitGPUTrackingAndCPUPrimGen.
//! Nothing happens without pencil beams.
//! The diagnostic modes on the CPU: the phantom-exit dump (lDumpOnPhantomExit; a run without a region
//! "Phantom" stops); the straight-line debug mode (trackingDebugMode not 0) in place of tracking; the
//! replay (replayUIDFromPrimaryLog >= 0): the list becomes the one record of "primary.bin" in the working
//! directory with that UID (none: status 1), which is tracked, and the run ends (status 0).
void trackPencilBeams();

//! The entries of one batch's list that the user's range of primaries ("iprim_min", "iprim_max", indices in
//! the whole run, negative = no limit) covers, for a batch whose first primary has run index batchStart.
struct BatchIndexWindow {
  bool any = false;  //!< the batch holds at least one primary of the range
  int first = 0;     //!< first list entry to track
  int last = 0;      //!< last list entry to track
};
BatchIndexWindow batchIndexWindow(int firstInRun, int lastInRun, uint64_t batchStart, std::size_t batchSize);

//! pbstart[b] := index of the first primary of pencil beam b in list (kNoPencilBeamStart when it has none),
//! for b < beams.
void fillPencilBeamStarts(const std::vector<Ray>& list, std::size_t beams);

//! The straight-line debug mode: Dose is reset; for each pencil beam b of this process, a line along z
//! from the voxel (i, j, k) of its first primary (pbstart) to the end of the grid gets b + 1 per voxel in
//! dosePB (mode 2) or 1 (other modes), and Dose gains dosePB times the beam's fluence N (not when
//! lScoringij is set). nraytot counts the beams. Nothing is tracked.
void trackPencilBeams_debugMode();

//! Tracks primaryList[first..last] and their secondaries; the range stays the user's range for later
//! batches and the progress marks stay off. Returns 0.
int trackRays(int first, int last);

}  // namespace brix
