// The set-up of a run from the parsed input, as the program entry drives it. Declared here for the
// start-up; the bodies come with the simulation set-up.
#pragma once

namespace brix {

//! The whole ordered set-up of a run from gBRIX (random numbers, regions, fields, materials, sources,
//! physics tables, delivery, scorers, GPU devices, input checks); errors end the run.
void init();

//! Adds every directory of each "searchpath:" directive of the input to the search path; a missing
//! directory or unbalanced quotes end the run.
void parseSetupDirectives();

//! Checks every geometry set-up on the worker threads; true when any set-up failed (the failures are
//! listed), false when all are valid.
bool checkGeometrySetups_in_parallel();

//! Builds the scorer accumulators (region -> scorer -> dense map) and the influence-matrix buffers.
void initAccumulatorAndInfluenceMatrixBuffers();

//! Gives every pencil beam a new random state between iterations.
void refreshRandSeedPB();

//! Copies buffer 0 of every accumulated scorer into its accumulator.
void updateScorerAccumulators();

}  // namespace brix
