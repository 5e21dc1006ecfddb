// A region's scorer set: 32 scorer slots over the region's part of one contiguous arena of doubles that
// all regions share. The record sits inside the region's leading part and is copied byte for byte to the
// GPU engine and its device program (RegionScorerManager_s, Scorer_s), so its layout is fixed; the
// static_asserts below pin sizes and offsets.
//
// Arena layout of one set: buffer b, location i, component c of the set's nCompTot components at
// base[b*buffStride + i*stride + c], with stride = nCompTot and buffStride = nCompTot*nel. A scorer's base
// points at its first component inside that pattern. A masked set scores per scored voxel: maskIndex maps
// a voxel to its location (0xFFFFFFFF = not scored) and nel is the number of scored voxels.
//
// This header holds the record and its set-up operations (slots, mask, sizes, arena placement); what the
// scorers accumulate and how they are read out belongs to the tracking and output code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brix {

//! Scorer types (the numbering shared with the GPU engine).
enum regionScorer : int32_t {
  trackScorer = 0,
  eDepScorer = 1,
  doseScorer = 2,
  LETdScorer = 3,
  alphaBetaScorer = 4,
  countsScorer = 5,
  activationScorer = 6,
  dose2waterScorer = 7,
  spectraScorer = 8,
  trackEndScorer = 9,
  ionizationDetailScorer = 10,
};
inline constexpr int kMaxScorerType = 10;

//! Quantities of the spectra scorer (RegionScorerManager::spectrumType).
enum SPECTRUMTYPE : int32_t {
  SPECLETA = 0,        //!< dose-averaged deposit over track length per voxel crossing
  SPECLETB = 1,        //!< summed deposit over summed track length per voxel crossing
  SPECLETC = 2,        //!< dose-averaged stopping power at the step's mean energy
  SPECTL = 3,          //!< track length per voxel crossing
  SPECEKININ = 4,      //!< kinetic energy on entering a voxel
  SPECEKININPROD = 5,  //!< kinetic energy on entering or being produced in a voxel
  SPECLETSPEKIN = 6,   //!< stopping power at the entry energy
  SPECEDEP = 7,        //!< deposit per voxel crossing
  SPECFLUENCE = 8,     //!< track length per mean step energy
};
inline constexpr int kNumScorerSlots = 32;
inline constexpr int kNumScorerBufferFlags = 512;

//! One scorer slot (616 bytes).
struct Scorer {
  int32_t type = -1;                         //!< scorer type, -1 = empty slot
  double* base = nullptr;                    //!< first component of this scorer in the arena
  uint64_t base_offset = 0;                  //!< element offset of base in the arena
  uint64_t nel = 0;                          //!< scoring locations
  uint64_t stride = 0;                       //!< elements between locations
  int32_t ncomp = 0;                         //!< components per location
  int32_t nbuff = 0;                         //!< buffers
  uint64_t buffStride = 0;                   //!< elements between buffers
  int32_t iAccumulator = -1;                 //!< accumulator of the scorer, -1 none
  char flags[kNumScorerBufferFlags] = {};    //!< per-buffer "evaluated" flags
  bool outputRequested = false;              //!< write the scorer's map
  bool ijoutputRequested = false;            //!< write the scorer's influence matrix
  int32_t kind = 0;                          //!< 0 dense, 1 masked
  uint32_t* maskIndex = nullptr;             //!< voxel -> location of a masked scorer
  uint32_t NmaskOn = 0;                      //!< scored voxels of a masked scorer
  uint64_t mask_offset = 0;                  //!< element offset of maskIndex in the shared mask array
  bool scoreij = false;                      //!< the scorer takes part in influence-matrix scoring

  //! The scorer's location of a voxel: the mask entry when masked (0xFFFFFFFF = not scored), else voxel.
  uint32_t scoringMaskIndex(uint32_t voxel) const { return kind == 1 ? maskIndex[voxel] : voxel; }
  //! Finalises buffer ibuf (-1: all) once: an LETd scorer's component 0 becomes numerator / denominator
  //! (0 where the denominator is not positive). The buffer's evaluated flag is set.
  void evaluate(int ibuf);
  //! Zeroes component icomp (-1: all) of buffer ibuf (-1: all) at every location; clears the flags.
  void reset(int icomp, int ibuf);
  //! Undoes evaluate on buffer ibuf (-1: all), so that more scores add to the sums: an evaluated LETd
  //! buffer gets its numerators back (component 0 := LETd x denominator) and its flag cleared. Buffers
  //! of the other types hold their sums whether evaluated or not and are left alone.
  void reopen(int ibuf);

  // ---- scoring and buffer maintenance (tracking/region_scorers.cpp) ----
  //! True for a dense scorer, else whether the mask scores the voxel.
  bool shouldScore(uint32_t voxel) const { return kind != 1 || maskIndex[voxel] != 0xFFFFFFFFu; }
  //! Adds value to component comp of the voxel's location in buffer ibuf (nothing for a voxel the mask
  //! does not score). No lock: the caller holds the voxel's scoring mutex.
  void add(double value, uint64_t voxel, int comp, int ibuf) {
    const uint32_t loc = kind == 1 ? maskIndex[voxel] : static_cast<uint32_t>(voxel);
    if (loc == 0xFFFFFFFFu) return;
    base[uint64_t(ibuf) * buffStride + uint64_t(loc) * stride + uint64_t(comp)] += value;
  }
  //! Makes the scorer a masked one over mask (count scored voxels) / a dense one again.
  void setScoringMask(uint32_t* mask, uint32_t count);
  void unsetScoringMask();
  //! Clears the evaluated flag of buffer ibuf (-1: all).
  void resetFlags(int ibuf);
  //! Adds every other buffer (not ibuf, not iAccumulator) into buffer ibuf, buffer after buffer.
  void mergeBuffers(int ibuf);
  //! LETd scorer: component icomp of buffer 0 := component 0 / component 1 (0 where that is not positive).
  void combineSubscorers(int icomp);
  //! Locations of the scorer: the scored voxels of a masked scorer, else nel.
  uint64_t numLocations() const { return kind == 1 ? NmaskOn : nel; }
  //! out[l*ncomp + c] := component c of location l in buffer ibuf; n must equal locations * ncomp, else
  //! "unravel buffer error!" and the run ends (status 1).
  void unravelBuffer(double* out, uint64_t n, int ibuf) const;
  void unravelBuffer(std::vector<double>& out, int ibuf) const;
};

//! Display names of the scorer types, indexed by type.
extern const char* const scorerNames[kMaxScorerType + 1];

//! The 32 slots of one region (19,800 bytes).
struct RegionScorerManager {
  uint64_t nel = 0;               //!< scoring locations of the set
  int32_t nScorers = 0;           //!< slots in use
  int32_t activeScorerMask = 0;   //!< bit 0: a track scorer; bit 1: an energy-deposit or dose scorer
  int32_t nCompTot = 0;           //!< components of all scorers together
  int32_t nbuff = 1;              //!< buffers
  Scorer scorers[kNumScorerSlots];
  double* base = nullptr;         //!< the set's first element in the arena
  uint64_t base_offset = 0;       //!< element offset of base in the arena
  uint32_t* maskIndex = nullptr;  //!< scoring mask (voxel -> location), null when none
  uint32_t NmaskOn = 0;           //!< scored voxels of the mask
  int32_t spectrumType = -1;
  int32_t spectrumBinScale = 0;
  float spectrumBinStart = 0;
  float spectrumBinEnd = 600;
  float spectrumBinWidth = 6;
  int32_t spectrumBinNum = 100;
  float spectrumLin2Idx = 1.f / 6.f;
  float spectrumLog2Idx = 0;
  int32_t requestedRBE = 0;

  //! The slot of a scorer of that type among the slots in use when there is one (nothing changes);
  //! otherwise a new slot with that type and ncomp. Type 0 sets bit 0 of activeScorerMask, types 1, 2
  //! and 7 bit 1. A type outside 0..10 takes no slot: -1.
  int addScorer(int type, int ncomp);
  //! Slot of the scorer of that type, -1 when none.
  int findScorer(int type) const;
  //! Mark a slot for map output / influence-matrix output: 0, or -1 for a slot out of range.
  int setOutputRequested(int slot, bool on);
  int setijOutputRequested(int slot, bool on);
  //! Removes every scorer: count 0, every slot back to its empty state.
  void clearScorers();
  //! Per-voxel rank array of a scoring mask and the number of scored voxels.
  void setScoringMask(uint32_t* mask, uint32_t count);
  //! Locations (the scored voxels instead when masked) and buffers of the set and of every scorer.
  void resize(uint64_t locations, int buffers);
  //! Doubles the set needs: nCompTot * nel * nbuff.
  uint64_t getNumScoringLocations() const;
  //! With a mask set: points the set and every scorer at mask and returns the scored voxels; else 0.
  uint32_t updateScoringMaskPointers(uint32_t* mask);
  //! Places the set at p; returns the first element after it.
  double* layoutBasePointers(double* p);
  //! Each scorer's base offset from the set's base offset.
  void layoutBaseOffsets();
  //! Zeroes the set's part of the arena and clears every per-buffer flag.
  void resetAll();
  //! Sets the component count of every scorer of that type (spectra, activation, ionization detail).
  void updateScorerComponents(int type, int ncomp);
  //! Scorer::reset(-1, -1) on every scorer in use.
  void reset();
  //! Writes a recognisable value into every location of every scorer and buffer (copy checks):
  //! slot*1e7 + nScorers*1e8 + ncomp*1e4 + nbuff*1e6 + buffer*1e5 + component*1e3 + location.
  void fillTest();
};

static_assert(sizeof(Scorer) == 616);
static_assert(offsetof(Scorer, base) == 8 && offsetof(Scorer, base_offset) == 16 && offsetof(Scorer, nel) == 24);
static_assert(offsetof(Scorer, stride) == 32 && offsetof(Scorer, ncomp) == 40 && offsetof(Scorer, nbuff) == 44);
static_assert(offsetof(Scorer, buffStride) == 48 && offsetof(Scorer, iAccumulator) == 56);
static_assert(offsetof(Scorer, flags) == 60 && offsetof(Scorer, outputRequested) == 572);
static_assert(offsetof(Scorer, ijoutputRequested) == 573 && offsetof(Scorer, kind) == 576);
static_assert(offsetof(Scorer, maskIndex) == 584 && offsetof(Scorer, NmaskOn) == 592);
static_assert(offsetof(Scorer, mask_offset) == 600 && offsetof(Scorer, scoreij) == 608);

static_assert(sizeof(RegionScorerManager) == 19800);
static_assert(offsetof(RegionScorerManager, nScorers) == 8 && offsetof(RegionScorerManager, activeScorerMask) == 12);
static_assert(offsetof(RegionScorerManager, nCompTot) == 16 && offsetof(RegionScorerManager, nbuff) == 20);
static_assert(offsetof(RegionScorerManager, scorers) == 24 && offsetof(RegionScorerManager, base) == 19736);
static_assert(offsetof(RegionScorerManager, base_offset) == 19744 &&
              offsetof(RegionScorerManager, maskIndex) == 19752);
static_assert(offsetof(RegionScorerManager, NmaskOn) == 19760 &&
              offsetof(RegionScorerManager, spectrumType) == 19764);
static_assert(offsetof(RegionScorerManager, spectrumBinScale) == 19768 &&
              offsetof(RegionScorerManager, spectrumBinStart) == 19772);
static_assert(offsetof(RegionScorerManager, spectrumBinEnd) == 19776 &&
              offsetof(RegionScorerManager, spectrumBinWidth) == 19780);
static_assert(offsetof(RegionScorerManager, spectrumBinNum) == 19784 &&
              offsetof(RegionScorerManager, spectrumLin2Idx) == 19788);
static_assert(offsetof(RegionScorerManager, spectrumLog2Idx) == 19792 &&
              offsetof(RegionScorerManager, requestedRBE) == 19796);

}  // namespace brix
