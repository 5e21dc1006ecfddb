// Plane-crossing scorers: every transport step that crosses a plane given by a "pxs" block of the input
// is recorded (crossing point, step direction, kinetic energy at the crossing, particle) and written per
// scorer to "PlaneCrossing_<ID>.txt".
//
// During a batch the tracking threads record into 1000 grains, a grain picked at random per crossing so
// that threads rarely meet; a grain's counter is taken under ivoxel_scoring_mutex[grain mod 67] and the
// grain's storage grows on demand, under the same lock, up to NperGrainPXS crossings (8000 per scorer):
// set-up reserves nothing. Crossings beyond a grain's capacity are only counted, and the move after the
// batch (unfoldPlaneCrossingScorers) then ends the run (status 255). The moves, the writing and the
// reset run on the main thread while no batch is tracked. Any plane-crossing scorer forces CPU transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/vec3d.h"

namespace brix {

struct Step;

//! One scorer ("pxs" block).
struct PlaneCrossingScorer_s {
  int ID = 0;                  //!< user identifier (>= 0), names the output file
  vec3dRT O{0, 0, 0};          //!< a point of the plane, global [cm]
  vec3dRT n{0, 0, 1};          //!< normal (unit, or zero when given as zero)
  int txtOutputPrecision = 6;  //!< digits written, 0 to 19
};

//! One recorded crossing (layout shared with the GPU engine's device program).
struct PlaneCrossingScorerElement_s {
  vec3dRT x;           //!< crossing point, global [cm]
  vec3dRT v;           //!< unit vector from the step's start to its end point
  double T;            //!< kinetic energy at the crossing [MeV]
  int32_t iplane;      //!< scorer index in planeCrossing
  uint16_t jpb;        //!< pencil-beam index
  uint8_t iray;        //!< particle index
  uint8_t generation;  //!< 1 for a primary
  int64_t UID;         //!< particle UID
};
static_assert(sizeof(PlaneCrossingScorerElement_s) == 48 && offsetof(PlaneCrossingScorerElement_s, T) == 24 &&
              offsetof(PlaneCrossingScorerElement_s, iplane) == 32 &&
              offsetof(PlaneCrossingScorerElement_s, jpb) == 36 && offsetof(PlaneCrossingScorerElement_s, iray) == 38 &&
              offsetof(PlaneCrossingScorerElement_s, generation) == 39 &&
              offsetof(PlaneCrossingScorerElement_s, UID) == 40);

inline constexpr int kNumPlaneCrossingGrains = 1000;  //!< grains of the batch buffer
inline constexpr int kCrossingsPerGrainPerScorer = 8000;

extern std::vector<PlaneCrossingScorer_s> planeCrossing;  //!< the scorers in input order
//! Grain storage of the current batch: grain g holds at most NperGrainPXS crossings.
extern std::vector<std::vector<PlaneCrossingScorerElement_s>> planeCrossingGrains;
//! Per scorer, the crossings collected since the last reset; empty until the first move.
extern std::vector<std::vector<PlaneCrossingScorerElement_s>> scoredPlaneCrossing;

//! Reads every "pxs" block of gBRIX, sizes the grain counters, prints the summary and forces CPU
//! transport when a scorer exists. Block errors and repeated IDs end the run (status 1).
void initPlaneCrossingScorers();
//! Records the step's crossings of every plane (called by the step scoring on tracking threads).
void firePlaneCrossingScorers(Step& step);
//! After a batch: checks the grains for overflow (status 255) and moves their crossings into the lists.
void unfoldPlaneCrossingScorers();
//! Writes "PlaneCrossing_<ID>.txt" per scorer into the sub-folder of the output directory; a file that
//! cannot be written ends the run naming it (status 1).
void writePlaneCrossingScorers(const std::string& subfolder);
//! Zeroes the grain counters and drops the lists.
void resetPlaneCrossingScorers();

}  // namespace brix
