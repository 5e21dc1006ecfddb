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
//! The map owns its columns' arrays (new[]): they are freed by releaseInfluenceMatrix, by a new set-up of
//! the slot and when the process ends.
extern std::map<int, std::map<int, std::map<int, tag_ZeroSuppressedMap>>> influenceMatrix;

//! Frees every column's arrays and empties influenceMatrix.
void releaseInfluenceMatrix();

//! Engine function that merges the device scorer buffers into the host's arena (0 on success); null
//! while no engine library provides it.
extern int (*bgeUpdateScorerAccumulatorsFn)();

//! Builds the scorer accumulators (region -> scorer -> dense map) and the influence-matrix buffers.
void initAccumulatorAndInfluenceMatrixBuffers();
//! Copies buffer 0 of every accumulated scorer into its accumulator.
void updateScorerAccumulators();

//! Engine function that clears scorer iscorer of region ireg on every device queue (0 on success); null
//! while no engine library provides it (set by bge_loadLib).
extern int (*bgeResetScorerFn)(int ireg, int iscorer);
//! Clears the scorer on every GPU device queue: 0; -1 after "Could not find or reset scorer " when the
//! engine reports a failure. Without the engine function the run ends (status 1).
int bge_resetScorer(int ireg, int iscorer);

//! The region (its UID) whose accumulator holds slot islot of region ireg: ireg itself when it has one;
//! otherwise the first region whose slot islot addresses the same scorer storage and has one (a region
//! copied after the storage was laid out scores into its source's storage, so both read the one
//! accumulation); -1 when there is none.
int accumulatorRegion(int ireg, int islot);

//! Read-out of the accumulator of slot islot of region ireg (its UID) into out: nx*ny*nz*ncomp values in
//! linear voxel order, the components of one voxel adjacent (element v*ncomp + c). A dense slot is copied
//! in order; a masked slot (the slot's kind 1) is expanded over the region's masked-voxel list, 0 at every
//! voxel the mask leaves out. The float version rounds each value to the nearest float. Status: 0; -60 a
//! dense accumulator whose location count differs from the region's voxel count; -300 nothing stored for
//! that region and slot (DOSE slots and DOSE2WATER slots without a component have no accumulator). A region
//! that shares its slot's storage with another reads that region's accumulator (accumulatorRegion). On
//! failure out is left as it was. Nothing is printed.
int getScorerAccumulator(int ireg, int islot, std::vector<double>& out);
int getScorerAccumulator(int ireg, int islot, std::vector<float>& out);

//! The one body of both read-outs.
template <typename T>
int getScorerAccumulatorTemplate(int ireg, int islot, std::vector<T>& out);

}  // namespace brix
