// The tracking of a batch as the run loop and the embedding entries ask for it: the batch's primary list
// (brix::primaryList) goes to the tracking threads (tracking_threads.h), or with GPU devices the batch's
// GPU list goes to the GPU engine while the next batch is generated (gpu_tracking_split.h).
#pragma once

namespace brix {

extern bool showTrackingProgressMeter;  //!< the batch's progress marks are printed (off after trackRays)

//! Tracks the current batch: every primary of primaryList (within the user's index range and UID window)
//! and all their secondaries, on pthreads_max_num threads; prints the batch's secondary count at delivery
//! verbosity 3 and resets it. With GPU devices (numGPUDevAvail not 0): splitGPUTrackingAndCPUPrimGen.
//! Nothing happens without pencil beams.
void trackPencilBeams();

//! Tracks primaryList[first..last] and their secondaries; the range stays the user's range for later
//! batches and the progress marks stay off. Returns 0.
int trackRays(int first, int last);

}  // namespace brix
