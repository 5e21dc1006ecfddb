// Debug aids of the transport: the per-particle trace of a UID window on the console, a notice line per
// tracked particle, the track files of the run for plotting, and the check that refuses to track a
// particle whose random state is zero (its stream would never leave 0: a Gaussian draw from it never
// returns). traceRay calls the hooks below; each costs one flag test when its aid is off.
//
// Track files (lplotray, one tracking thread): outputDir/geom/geom<N>/tracks/ with "primary.txt" (every
// particle of generation 1: its start point, the end point of each step, its final point and an empty
// line), "secondary.txt" (the same for all other particles), "initialPoint.txt" (one start point per
// particle) and "finalPoint.txt" (one point per particle whose track ended with a final step). Points are
// global positions in cm, "x y z", six significant digits. A track cut at the step cap has no final line.
#pragma once

#include <string>

#include "geometry/phase_space_point.h"
#include "records/ray.h"

namespace brix {

struct Step;

//! True when the particle's UID lies in the debug window [trackingDebugMinUID, trackingDebugMaxUID].
bool isTracedUID(int64_t uid);

//! At the start of a track: the zero-state check (an error stop naming the particle), the notice line,
//! the trace's first line and the track files' start points.
void beginTrackDebug(const Ray& ray);
//! The stages of a step at which the UID trace prints.
enum class TraceStage { BeforeAdvance, AfterAdvance, AfterTakeStep, AfterNavigation };
//! The trace's lines of one stage of step nstep (0-based) of a traced particle.
void traceStage(const Step& step, TraceStage stage, int nstep);
//! The trace's lines from inside the region navigation of a traced particle (transport.cpp calls these
//! only for a traced particle). A frame line: the label, then the voxel index (stepper frames only), the
//! position and the direction.
void traceStepperFrame(const char* label, const tag_phaseSpace& p);
void traceGlobalFrame(const char* label, const tag_phaseSpace& p);
//! Leaving region r: the heading, r's stepper frame of the point.
void traceLeavingRegion(const tag_phaseSpace& p);
//! Before the search of the next region: the global frame of the point and the region being left.
void traceBeforeLocate(const tag_phaseSpace& p, int r);
//! The next region found by the search from region r.
void traceNextRegion(int r, int next, int igeom);
//! Entering child c of region r: the heading and r's stepper frame of the point.
void traceEnteringRegion(const tag_phaseSpace& p, int r, int c);
//! A crossing into a child that was undone.
void traceCrossingUndone(const Step& step);
//! The search below the entered region c found region d.
void traceDeeperSearch(int c, int d);
//! The track left the world: the heading and the restored point.
void traceOutOfWorld(const tag_phaseSpace& p);
//! After each step (before the track may end): the trace's last lines of the step and the track files'
//! step point.
void stepDebug(const Step& step, int nstep);
//! At the end of a track that ended with a final step: the final point lines.
void endTrackDebug(const Step& step);

//! Makes the track files of set-up igeom current: only when igeom differs from
//! currGeomIdxForPlottingTracks, the folder outputDir/geom/geom<igeom>/tracks is made and the four files
//! are reopened there (truncated).
void updateFilesForPlottingTracks(int igeom);

//! Writes the particle's 192 raw bytes to "raydump" in outputDir, replacing the file. False (after a
//! message naming the file) when it cannot be written.
bool dumpRay(const Ray& ray);

//! The discrete-interaction test: nprim forced interactions of the run's first pencil beam (particle and
//! kinetic energy: the first beam the input defines, else the first pencil-beam master) in the material of
//! voxel 0 of the region "Phantom", their products written to "dint_events.txt" in outputDir; then halt.
//! Without a "Phantom" region or a beam it stops with an error naming what is missing.
[[noreturn]] void testMode_dint();
//! The test's table without the final halt; returns the file's path.
std::string writeDiscreteInteractionTable();

}  // namespace brix
