// The transport of one particle: the step loop of a track (traceRay), the continuous step and the choice
// between it and a discrete interaction (takeStep), the walk from voxel to voxel and from region to
// region after each step, and the operations that put a step point into a consistent voxel and region.
//
// A track runs on one tracking thread with one Step on its stack. Each step: advance (B becomes A), the
// step's physics fills B, the deposits and the flags, the secondaries join the thread's list, the
// navigation completes B (next voxel, next region), the hooks run, the step is scored. The track ends
// with a step flagged fFinalStep (rest, absorber, leaving the world or reaching region 255, a model
// ending it) or at the step cap, where the remaining energy is deposited on the spot; the particle record
// is then marked with T = -666.
//
// Energy loss integrates the mass stopping power over the mass thickness rho * dl (density at A). A
// continuous step never takes more energy than the particle has.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>

#include "core/vec3d.h"
#include "geometry/phase_space_point.h"
#include "geometry/region.h"
#include "materials/mat_part_properties.h"
#include "records/ray.h"

namespace brix {

struct Step;

inline constexpr int kMaxStepsPerTrack = 10000;  //!< step cap of one track

//! Tracks cut at the step cap since the start of the run (their remaining energy deposited locally).
extern std::atomic<std::uint64_t> numTracksCutAtStepCap;

//! What cut a track at the step cap: a plugin hook whose values shaped at least half of its steps (its step
//! limit set their length; its cross-section set their length or chose their interaction; its polar angle
//! turned them), or else the engine's own limits (voxel and region faces, the regions' largest step, energy
//! loss, scattering, interactions).
enum StepCapCause : int {
  kCutByPluginStepLimit = 0,
  kCutByEngineLimits = 1,
  kCutByPluginCrossSection = 2,
  kCutByPluginScattering = 3,
  kNumStepCapCauses = 4
};
//! Tracks cut at the step cap per cause, and the weighted energy [MeV] they deposited where they were cut.
extern std::atomic<std::uint64_t> tracksCutAtStepCap[kNumStepCapCauses];
extern std::atomic<double> energyDepositedAtStepCap[kNumStepCapCauses];
//! Per cause, the plugin hook function that shaped most steps of the first track it cut (the report names
//! the hook and its library); null until then, and always for kCutByEngineLimits.
extern std::atomic<const void*> stepCapLimitingHook[kNumStepCapCauses];
//! Weighted kinetic energy [MeV] of the primaries tracked on the CPU since the start of the run.
extern std::atomic<double> primaryEnergyTracked;
//! The hook a cause names in the reports ("UserHook_stepLimiter", ...); null for kCutByEngineLimits.
const char* stepCapHookName(StepCapCause cause);
//! Zeroes the step-cap counts above and numTracksCutAtStepCap, and the primaries' energy (a new run).
void resetStepCapCounts();
//! Adds tracks cut at the step cap elsewhere than in traceRay (the GPU engine reports its own after each
//! batch; plugins never run there, so its cuts are the engine's limits) and the weighted energy [MeV] they
//! deposited where they were cut.
void addTracksCutAtStepCap(StepCapCause cause, std::uint64_t tracks, double energy);

// Energy ledger of the run [MeV, weighted]: kinetic energy carried out of the world, and energy the
// discrete events handed to no particle and no deposit; with the scored deposits they account for every
// primary's energy. The smallest single-event balance shows whether an event ever created energy.
extern std::atomic<double> ledgerEscaped;
extern std::atomic<double> ledgerNotTransported;
extern std::atomic<double> ledgerMinEventBalance;
//! Adds the balance of one discrete event to the ledger.
void noteEventBalance(double e);

//! Transports ray to the end of its track, appending its secondaries to particles; ray.T becomes -666
//! (a particle starting in the absorbing material is left unchanged). The caller has located ray.
void traceRay(Ray& ray, std::list<Ray>& particles);
//! Ends a track: every UserHook_step_final hook.
void closeFinalStep(Step& step);
//! Makes p a consistent point of set-up igeom: a point on a voxel face moves into the next voxel along
//! its direction (and into the next region when it leaves its grid); an unlocated point (ireg 255,
//! global) is located from the world region down (ireg stays 255 when no region holds it) and then
//! settled the same way. A point leaving the world's grid ends with ireg 255 (global). A point that
//! would come back into a region it has left (on an edge of two regions whose path leaves both) stays
//! in that region, moved strictly inside its voxel.
void resetStepperLogic(int igeom, tag_phaseSpace& p);
//! Moves a point lying on a face of its voxel a little towards the voxel centre, until it is strictly
//! inside (factors 5e-8 ... 1 of the distance to the centre).
void forceSmallStepInsideCurrentVoxel(int igeom, tag_phaseSpace& p);
void resetStepperLogicInA(Step& step);
void resetStepperLogicInB(Step& step);
//! resetStepperLogic on a particle record (its point, idxin as the element code).
void resetRayStepperLogic(Ray& ray);

//! One step: a discrete interaction when nlambda <= 0, else a continuous step.
void takeStep(Step& step);
//! The continuous step: step length from the energy, scattering, discrete-interaction and plugin limits
//! and the geometry; scattering; interaction lengths used up; energy loss by a fourth-order integration
//! of the stopping power over rho * dl, straggling, and the residual path below the tracking cut-off.
void doContinuousStep(Step& step);

//! Linear voxel index (k*ny + j)*nx + i of a voxel of region R.
inline uint64_t voxelIndex(const Region& R, const ui3ds& c) {
  return (uint64_t(c.z) * uint64_t(R.nn.y) + c.y) * uint64_t(R.nn.x) + c.x;
}

//! The (material, particle) row of a couple that must have a stopping-power table; a missing table ends
//! the run (status 1) naming the material and the particle.
const MatPartProperties_struct& requireStoppingPowerRow(int imat, int ipart);

//! A uniform deviate of the step's stream in (0, 1]: the zero of the stream is replaced by the smallest
//! positive value the stream can give (2^-64), so that -ln(u) stays finite.
float nonZeroUniform(Step& step);

}  // namespace brix
