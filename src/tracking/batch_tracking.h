// The tracking of a batch as the run loop and the embedding entries ask for it: the batch's primary list
// (brix::primaryList) goes to the tracking threads (tracking_threads.h).
#pragma once

namespace brix {

extern bool showTrackingProgressMeter;  //!< the batch's progress marks are printed (off after trackRays)

//! Tracks the current batch: every primary of primaryList (within the user's index range and UID window)
//! and all their secondaries, on pthreads_max_num threads; prints the batch's secondary count at delivery
//! verbosity 3 and resets it. Nothing happens without pencil beams.
void trackPencilBeams();

//! Stops the run, naming the mode, when the input asks for a mode of the batch tracking on the processor
//! that this build does not have. The set-up calls it, so that the run stops before any primary is made.
void refuseUnbuiltTrackingModes();

//! Tracks primaryList[first..last] and their secondaries; the range stays the user's range for later
//! batches and the progress marks stay off. Returns 0.
int trackRays(int first, int last);

}  // namespace brix
