// The set-up of a run from the parsed input, as the program entry drives it.
#pragma once

#include <vector>

namespace brix {

//! The whole ordered set-up of a run from gBRIX (random numbers, regions, fields, materials, sources,
//! physics tables, delivery, scorers, GPU devices, input checks); errors end the run.
void init();

//! The run-mode switches: recalculation mode drops influence-matrix storage and optimisation; TPS mode
//! turns influence-matrix scoring and its storage on; pencil-beam mode scoring on and storage off; any of
//! the influence-matrix write switches turns scoring and storage on again.
void applyRunModeSwitches();

//! Gives the dose-to-water slot of every region that holds a material with stopping-power tables of its own
//! (StopPowManager::hasOwnWaterRatio: the built-in materials, material blocks; not HU materials) one
//! component, so that tracking scores the deposit water would take at each step's energy; elsewhere dose to
//! water stays the dose over the RMSP, derived at output. After the stopping-power tables, before the scoring
//! arena is laid out; a slot that has its component keeps it.
void requestDoseToWaterScoring();

//! Hands every "set" block of the main input, in input order, to the settings store (its list printed at
//! input verbosity 5).
void loadSettingsRequests();

//! Adds every directory of each "searchpath:" directive of the input to the search path; a missing
//! directory or unbalanced quotes end the run.
void parseSetupDirectives();

//! Checks every geometry set-up on the worker threads (set-up j on thread j modulo the thread count);
//! true when any set-up failed (the failed set-ups are listed), false when all are valid. The placement
//! records are left region-major. A run whose delivery recorded no set-up checks the geometry as it
//! stands, as set-up 0.
bool checkGeometrySetups_in_parallel();
//! Body of one worker of the check; the argument is the thread's task. Returns null.
void* checkIgeom(void* argument);

//! Gives every pencil beam a new random state between iterations.
void refreshRandSeedPB();

//! Closes the set-up of an engine embedded in another program: lays the densities, material indexes,
//! scoring masks and scorer buffers of all regions out contiguously (the run set-up's own lay-out, which
//! zeroes every scorer) and makes sure the voxel and plugin mutex pools exist. Returns 0.
int closeSetup();
//! Checks the geometry of an embedded engine: consolidates the region tree, adapts the adaptive regions,
//! writes the scene into the output sub-folder "geom", records the regions as they stand as the one
//! geometry set-up (0) that tracking reads, and returns the geometry check (0 valid, 1 not).
//! A broken region tree ends the run.
int validateGeometry();
//! The material list of an embedded engine, made afresh: the built-in materials, all active and first, so
//! that their indexes never change; then, when hu holds CT numbers, the materials the built-in HU
//! calibration gives those values, as a run's material set-up makes them (the values must lie inside the
//! calibration: see builtInCalibrationRange). The flat table is built and every region re-indexed: a
//! homogeneous region by its material's ID, a region holding a CT from its CT numbers. The physics tables
//! are the caller's to rebuild. Failures end the run.
void setUpEmbeddedMaterials(const std::vector<int>& hu);
//! The HU range [lo, hi] of the built-in calibration; false when the data repository has none.
bool builtInCalibrationRange(int& lo, int& hi);

}  // namespace brix
