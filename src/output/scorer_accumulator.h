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

//! Region UID -> scorer slot -> accumulated values; the run set-up creates the entries.
extern std::map<int, std::map<int, tag_DenseMap>> scorerAccumulator;

//! out := the accumulated values of slot islot of region ireg, nn.x*nn.y*nn.z*ncomp doubles in linear
//! voxel order (a masked scorer expanded to every voxel, 0 where not scored): 0. -60 when a dense map's
//! location count differs from the region's voxel count; -300 (out unchanged) when nothing is stored for
//! that region and slot.
int getScorerAccumulator(int ireg, int islot, std::vector<double>& out);

}  // namespace brix
