#include "output/scorer_accumulator.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"

namespace brix {

std::map<int, std::map<int, tag_DenseMap>> scorerAccumulator;
std::map<int, std::map<int, std::map<int, tag_ZeroSuppressedMap>>> influenceMatrix;
int (*bgeUpdateScorerAccumulatorsFn)() = nullptr;
int (*bgeResetScorerFn)(int, int) = nullptr;

namespace {

// Frees the arrays of one scorer's columns and empties it.
void releaseColumns(std::map<int, tag_ZeroSuppressedMap>& columns) {
  for (auto& [pencilBeam, column] : columns) {
    delete[] column.Vi;
    delete[] column.Ai;
  }
  columns.clear();
}

// Frees the columns before the map itself goes at exit: constructed after influenceMatrix, so destroyed
// before it.
struct InfluenceMatrixRelease {
  ~InfluenceMatrixRelease() { releaseInfluenceMatrix(); }
} influenceMatrixRelease;

struct FreeDeleter {
  void operator()(double* p) const { std::free(p); }
};

// Accumulator value storage: one array per (region, slot), allocated once per run and kept until the
// process ends (the maps hold plain pointers into it, as the GPU engine reads them). The arrays are
// zeroed pages from the system, taken only where a value is written: the voxels a beam never reaches
// cost no memory.
std::vector<std::unique_ptr<double[], FreeDeleter>>& accumulatorStore() {
  static std::vector<std::unique_ptr<double[], FreeDeleter>> store;
  return store;
}

double* zeroedValues(std::size_t n) {
  auto* p = static_cast<double*>(std::calloc(n > 0 ? n : 1, sizeof(double)));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

double mapSum(const tag_DenseMap& A) {
  double s = 0;
  for (uint64_t i = 0; i < uint64_t(A.ni) * A.ncomp; ++i) s += A.Ai[i];
  return s;
}

const char* typeName(int type) { return type >= 0 && type <= kMaxScorerType ? scorerNames[type] : "unknown"; }

}  // namespace

void releaseInfluenceMatrix() {
  for (auto& [ireg, slots] : influenceMatrix)
    for (auto& [slot, columns] : slots) releaseColumns(columns);
  influenceMatrix.clear();
}

void initAccumulatorAndInfluenceMatrixBuffers() {
  const bool dump = Verbose[kVerbosityDelivery] >= 5;
  int numIJ = 0;
  for (std::size_t i = 0; i < regManager.regions.size(); ++i) {
    const int ireg = static_cast<int>(i);
    if (dump) std::printf("Reg idx %d\n", ireg);
    const RegionScorerManager& m = regManager.regions[i].scorerManager;
    for (int k = 0; k < m.nScorers; ++k) {
      const Scorer& s = m.scorers[k];
      if (dump) {
        std::cout << "\t\tscorer [" << k << "," << m.nScorers << "]: \n";
        std::cout << "\t\ttype ncomp nel scoreij " << typeName(s.type) << " " << s.ncomp << " " << s.nel << " "
                  << (s.scoreij ? 1 : 0) << "\n";
      }
      // Dose has no values of its own, nor dose to water without a component (both derived at output).
      if (s.type == doseScorer || (s.type == dose2waterScorer && s.ncomp == 0)) continue;
      if (s.scoreij) {
        releaseColumns(influenceMatrix[ireg][k]);
        ++numIJ;
      }
      tag_DenseMap A;
      A.ni = static_cast<uint32_t>(s.nel);
      A.ncomp = static_cast<uint32_t>(s.ncomp);
      accumulatorStore().emplace_back(zeroedValues(std::size_t(A.ni) * A.ncomp));
      A.Ai = accumulatorStore().back().get();
      scorerAccumulator[ireg][k] = A;
      if (dump) std::cout << "scorel " << uint64_t(A.ni) * A.ncomp << "\n";
    }
  }
  if (!dump) return;
  std::cout << "influenceMatrix --->\n";
  for (const auto& [ireg, slots] : influenceMatrix) {
    std::cout << "region: " << ireg << "\n";
    for (const auto& e : slots)
      std::cout << "\tscorer[" << e.first << "]: " << typeName(regManager.regions[ireg].scorerManager.scorers[e.first].type)
                << "\n";
  }
  std::cout << "influenceMatrix <---\n";
  std::cout << "scorerAccumulators --->\n";
  for (const auto& [ireg, slots] : scorerAccumulator) {
    std::cout << "region: " << ireg << "\n";
    for (const auto& [k, A] : slots) {
      std::cout << "\tscorer[" << k << "]: " << typeName(regManager.regions[ireg].scorerManager.scorers[k].type)
                << "\t ni = " << A.ni << " ncomp= " << A.ncomp << "\n";
      std::cout << "now dmap sum = " << mapSum(A) << "\n";
    }
  }
  std::cout << "scorerAccumulators <---\n";
  std::cout << "numTotBuffersScoringIJ = " << numIJ << "\n" << std::flush;
}

int accumulatorRegion(int ireg, int islot) {
  const auto own = scorerAccumulator.find(ireg);
  if (own != scorerAccumulator.end() && own->second.count(islot) != 0) return ireg;
  const Region* region = getRegion(ireg);
  if (region == nullptr || islot < 0 || islot >= kNumScorerSlots) return -1;
  const Scorer& s = region->scorerManager.scorers[islot];
  if (s.base == nullptr) return -1;
  // The accumulators are made once, for the regions of that moment; a copy made later has none of its
  // own and scores into the storage of the region it was copied from.
  for (const auto& [owner, slots] : scorerAccumulator) {
    if (owner == ireg || slots.count(islot) == 0) continue;
    const Region* other = getRegion(owner);
    if (other == nullptr) continue;
    const Scorer& o = other->scorerManager.scorers[islot];
    if (o.base == s.base && o.type == s.type && o.ncomp == s.ncomp && o.numLocations() == s.numLocations())
      return owner;
  }
  return -1;
}

void updateScorerAccumulators() {
  if (numGPUDevAvail != 0) {
    if (!bgeUpdateScorerAccumulatorsFn || bgeUpdateScorerAccumulatorsFn() != 0) {
      std::cerr << "fatal error: bge_updateScorerAccumulators\n" << std::flush;
      endProcess(kExitError, true);
    }
  }
  const bool dump = Verbose[kVerbosityDelivery] >= 5;
  if (dump) std::cout << "update scorerAccumulators --->\n";
  for (auto& [ireg, slots] : scorerAccumulator) {
    if (dump) std::cout << "region: " << ireg << "\n";
    const RegionScorerManager& m = regManager.regions[static_cast<std::size_t>(ireg)].scorerManager;
    for (auto& [k, A] : slots) {
      const Scorer& s = m.scorers[k];
      if (dump) std::cout << "\tscorer[" << k << "]: " << typeName(s.type) << "brf dmap sum = " << mapSum(A) << "\n";
      if (s.scoreij) continue;
      if (dump) std::cout << "[" << ireg << "," << k << "] : ni = " << A.ni << " ncomp = " << A.ncomp << "\n";
      s.unravelBuffer(A.Ai, uint64_t(A.ni) * A.ncomp, 0);
      if (dump) std::cout << "aft dmap sum = " << mapSum(A) << "\n";
    }
  }
  if (dump) std::cout << "update scorerAccumulators <---\n" << std::flush;
}

int bge_resetScorer(int ireg, int iscorer) {
  if (!bgeResetScorerFn) {
    std::cerr << redcolor << "GPU engine function bge_resetScorer not found" << normalcolor << "\n";
    haltWithError();
  }
  if (bgeResetScorerFn(ireg, iscorer) != 0) {
    std::cout << "\t" << redcolor << "Could not find or reset scorer " << iscorer << " of region " << ireg
              << normalcolor << "\n";
    return -1;
  }
  return 0;
}

}  // namespace brix
