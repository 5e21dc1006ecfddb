// One transport step: the phase-space points before (A) and after (B) the step with the step's own
// random state, weight, path length, deposits and bookkeeping. A step is owned by the tracking thread
// that takes it; the geometry step (geometry/navigation.h) fills B, its region and the path length.
//
// The secondaries made by a step join the record together with the particle record they are made of.
#pragma once

#include <cstdint>
#include <ostream>

#include "geometry/phase_space_point.h"

namespace brix {

struct Step {
  uint64_t randState = 0;    //!< xorshift64 state of the step's random stream
  tag_phaseSpace A{};        //!< point before the step (stepper coordinates)
  tag_phaseSpace B{};        //!< point after the step (stepper coordinates)
  float nlambda = 0;         //!< remaining mean free paths
  uint16_t jpb = 0;          //!< pencil-beam index
  uint16_t igeom = 0;        //!< geometry set-up
  float wei = 1;             //!< statistical weight
  float pathLength = 0;      //!< path length of the step [cm]
  float E_loc = 0;           //!< local ionising energy [MeV]
  float E_nonIon = 0;        //!< local non-ionising energy [MeV]
  float E_lost = 0;          //!< energy lost by the particle in the step [MeV]
  uint16_t flags = 0;        //!< step flags (at rest, continuous, discrete, first/last in voxel/region, ...)
  uint8_t iray = 0;          //!< particle index
  uint8_t generation = 0;    //!< 1 for a primary
  int16_t imatA = 0;         //!< material at A
  int16_t imatB = 0;         //!< material at B
  float spectrumScratch[6] = {};  //!< scratch of the spectrum scorer
  int64_t UID = -1;          //!< particle UID
  int64_t parentUID = -1;    //!< UID of the parent particle
  int64_t ancestorUID = -1;  //!< UID of the primary the particle descends from
  float rho = 0;             //!< density at A [g/cm3]
  char pluginBuffer[24] = {};  //!< plugin data that secondaries inherit
};

//! Writes the "Step info:" report of a step (particle, identifiers, region, material, voxel, density,
//! points A and B) to standard output.
void printStepInfo(const Step& step);
//! The same report on the given stream.
void printStepInfo(const Step& step, std::ostream& out);

}  // namespace brix
