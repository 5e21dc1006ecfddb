// Threads whose stops return to a caller. The embedding interface sets a stop hook (core/fatal_error.h)
// that throws StopSignal on the thread that made the call, so that a stop there comes back to the host as
// a refused call instead of ending its process. Such a stop's report must not claim that the simulation
// aborts: fatalError leaves out "Fatal error: aborting simulation" on a thread marked here.
#pragma once

namespace brix {

//! Marks (or unmarks) the calling thread as one whose stops return to a caller; returns the previous mark.
bool setStopsReturnOnThisThread(bool on);

}  // namespace brix
