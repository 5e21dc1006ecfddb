// The test set-up of the one-shot modes that measure the machine (the GPU set-up): the built-in benchmark
// run prepared up to its first batch, without tracking.
#pragma once

namespace brix {

//! Prepares the benchmark run with nprimPerBeam primaries per beam: the run set-up, one beam per field,
//! the delivery plan cut into batches of at most 40000000 primaries, the scene files under "geom" and the
//! geometry check (a failed check ends the process with status 1); then prints the tracking switches.
void testingSetup(float nprimPerBeam);

}  // namespace brix
