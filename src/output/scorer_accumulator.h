// The accumulated scorer values of a run: per region UID and scorer slot, one dense map of doubles that
// the merges after each iteration fill (and the iterations average).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace brix {

//! A dense result map: ni locations of ncomp components, component c of location i at Ai[i*ncomp + c].
struct tag_DenseMap {
  uint32_t ni = 0;        //!< locations
  uint32_t ncomp = 0;     //!< components per location
  double* Ai = nullptr;   //!< ni*ncomp values (not owned by the record)
};

//! One pencil beam's column of an influence matrix: the ni locations it reached (Vi) and their ncomp
//! values each, location-major (Ai[k*ncomp + c]).
struct tag_ZeroSuppressedMap {
  uint32_t ni = 0;          //!< kept locations
  uint32_t ncomp = 0;       //!< components per location
  uint32_t* Vi = nullptr;   //!< location indices
  float* Ai = nullptr;      //!< ni*ncomp values
};

//! Region UID -> scorer slot -> accumulated values; the run set-up creates the entries.
extern std::map<int, std::map<int, tag_DenseMap>> scorerAccumulator;

//! Region UID -> scorer slot -> pencil-beam index -> column; the run set-up creates the two outer levels
//! for every scorer that takes part in influence-matrix scoring, the harvest after each batch the columns.
extern std::map<int, std::map<int, std::map<int, tag_ZeroSuppressedMap>>> influenceMatrix;

//! Engine function that merges the device scorer buffers into the host's arena (0 on success); null
//! while no engine library provides it.
extern int (*bgeUpdateScorerAccumulatorsFn)();

//! out := the accumulated values of slot islot of region ireg, nn.x*nn.y*nn.z*ncomp doubles in linear
//! voxel order (a masked scorer expanded to every voxel, 0 where not scored): 0. -60 when a dense map's
//! location count differs from the region's voxel count; -300 (out unchanged) when nothing is stored for
//! that region and slot.
int getScorerAccumulator(int ireg, int islot, std::vector<double>& out);

}  // namespace brix
