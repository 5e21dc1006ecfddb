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

//! Read-out of the accumulator of slot islot of region ireg (its UID) into out: nx*ny*nz*ncomp values in
//! linear voxel order, the components of one voxel adjacent (element v*ncomp + c). A dense slot is copied
//! in order; a masked slot (the slot's kind 1) is expanded over the region's masked-voxel list, 0 at every
//! voxel the mask leaves out. The float version rounds each value to the nearest float. Status: 0; -60 a
//! dense accumulator whose location count differs from the region's voxel count; -300 nothing stored for
//! that region and slot (DOSE and DOSE2WATER slots never have an accumulator). On failure out is left
//! as it was. Nothing is printed.
int getScorerAccumulator(int ireg, int islot, std::vector<double>& out);
int getScorerAccumulator(int ireg, int islot, std::vector<float>& out);

//! The one body of both read-outs.
template <typename T>
int getScorerAccumulatorTemplate(int ireg, int islot, std::vector<T>& out);

}  // namespace brix
