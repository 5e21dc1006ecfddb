/*
 * Keeps a region's fixed-size table of scorers and places their values in a shared double arena.
 * The order of calls is fixed: addScorer registers one slot per type, and setScoringMask must come
 * before resize, which reads the mask to size every scorer. Next, layoutBasePointers gives each
 * scorer its start in the arena and returns where the next block begins. Then layoutBaseOffsets
 * turns those starts into arena offsets. The components of all scorers are interleaved per scoring
 * location.
 */
#include "geometry/region_scorer_manager.h"

#include <algorithm>
#include <cstring>

namespace brix {

int RegionScorerManager::findScorer(int type) const {
  for (int i = 0; i < nScorers; ++i)
    if (scorers[i].type == type) return i;
  return -1;
}

int RegionScorerManager::addScorer(int type, int ncomp) {
  if (type < 0 || type > kMaxScorerType) return -1;  // a free slot holds -1: no type below 0
  const int existing = findScorer(type);
  // Adding a type that is already present returns the existing slot and keeps that slot's first
  // ncomp.
  if (existing >= 0) return existing;
  if (nScorers >= kNumScorerSlots) return -1;
  Scorer& s = scorers[nScorers];
  s.type = type;
  s.ncomp = ncomp;
  // In activeScorerMask, value 1 marks track scoring, and value 2 marks energy deposit, shared by
  // the Edep, dose and dose-to-water scorers.
  if (type == trackScorer) activeScorerMask |= 1;
  if (type == eDepScorer || type == doseScorer || type == dose2waterScorer) activeScorerMask |= 2;
  return nScorers++;
}

int RegionScorerManager::setOutputRequested(int slot, bool on) {
  if (slot < 0 || slot >= nScorers) return -1;
  scorers[slot].outputRequested = on;
  return 0;
}

int RegionScorerManager::setijOutputRequested(int slot, bool on) {
  if (slot < 0 || slot >= nScorers) return -1;
  scorers[slot].ijoutputRequested = on;
  return 0;
}

void RegionScorerManager::clearScorers() {
  for (Scorer& s : scorers) s = Scorer();
  nScorers = 0;
  activeScorerMask = 0;
  nCompTot = 0;
}

void RegionScorerManager::setScoringMask(uint32_t* mask, uint32_t count) {
  maskIndex = mask;
  NmaskOn = count;
}

void RegionScorerManager::resize(uint64_t locations, int buffers) {
  // With a mask, only the NmaskOn masked voxels are scored and locations is ignored. nCompTot is
  // summed afresh from every scorer's ncomp.
  nel = maskIndex ? NmaskOn : locations;
  nbuff = buffers;
  nCompTot = 0;
  for (int i = 0; i < nScorers; ++i) {
    Scorer& s = scorers[i];
    s.nel = nel;
    s.nbuff = buffers;
    if (maskIndex) {
      s.kind = 1;
      s.maskIndex = maskIndex;
      s.NmaskOn = NmaskOn;
    } else {
      s.kind = 0;
      s.maskIndex = nullptr;
      s.NmaskOn = 0;
    }
    nCompTot += s.ncomp;
  }
}

uint64_t RegionScorerManager::getNumScoringLocations() const {
  // Counts doubles, not bytes: components x locations x buffers. For example, 3 components, 1000
  // voxels and 2 buffers give 6000.
  return static_cast<uint64_t>(nCompTot) * nel * static_cast<uint64_t>(nbuff);
}

uint32_t RegionScorerManager::updateScoringMaskPointers(uint32_t* mask) {
  // An unmasked region changes nothing and returns 0.
  if (!maskIndex) return 0;
  maskIndex = mask;
  for (int i = 0; i < nScorers; ++i) scorers[i].maskIndex = mask;
  return NmaskOn;
}

double* RegionScorerManager::layoutBasePointers(double* p) {
  base = p;
  uint64_t offset = 0;
  for (int i = 0; i < nScorers; ++i) {
    Scorer& s = scorers[i];
    // Each scorer starts ncomp after the previous one, steps nCompTot per location and steps
    // nCompTot*nel per buffer. Example: ncomp 1 and 2 give bases p and p+1, both with stride 3.
    s.base = p + offset;
    s.stride = static_cast<uint64_t>(nCompTot);
    s.buffStride = static_cast<uint64_t>(nCompTot) * nel;
    offset += static_cast<uint64_t>(s.ncomp);
  }
  return p + getNumScoringLocations();
}

void RegionScorerManager::layoutBaseOffsets() {
  for (int i = 0; i < nScorers; ++i)
    scorers[i].base_offset = base_offset + static_cast<uint64_t>(scorers[i].base - base);
}

void RegionScorerManager::resetAll() {
  const uint64_t n = getNumScoringLocations();
  // Before layout, base is null and only the flags are cleared.
  if (base && n) std::fill(base, base + n, 0.0);
  for (Scorer& s : scorers) std::memset(s.flags, 0, sizeof(s.flags));
}

}  // namespace brix
