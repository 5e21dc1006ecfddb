// Read-out of the run's scorer accumulators onto the full voxel grid of their region.
#include <cstdint>
#include <vector>

#include "core/zero_pages.h"
#include "geometry/region_manager.h"
#include "output/scorer_accumulator.h"

namespace brix {

namespace {

constexpr int kNoAccumulator = -300;
constexpr int kWrongSize = -60;

}  // namespace

template <typename T>
int getScorerAccumulatorTemplate(int ireg, int islot, std::vector<T>& out) {
  const int owner = accumulatorRegion(ireg, islot);
  if (owner < 0) return kNoAccumulator;
  const auto r = scorerAccumulator.find(owner);
  if (r == scorerAccumulator.end()) return kNoAccumulator;
  const auto s = r->second.find(islot);
  if (s == r->second.end()) return kNoAccumulator;
  const Region* region = getRegion(ireg);
  if (region == nullptr || islot < 0 || islot >= kNumScorerSlots) return kNoAccumulator;
  const tag_DenseMap& A = s->second;
  const uint64_t nvox = uint64_t(region->nn.x) * uint64_t(region->nn.y) * uint64_t(region->nn.z);
  const uint64_t nc = A.ncomp;
  // A slot scores per masked voxel when its kind says so, or when its region has a scoring mask and the
  // accumulator holds fewer locations than voxels (a slot added after the mask was set).
  int kind = region->scorerManager.scorers[islot].kind;
  if (kind == 0 && A.ni != nvox && region->hasScoringMask != 0) kind = 1;

  if (kind == 0) {
    if (A.ni != nvox) return kWrongSize;
    out.resize(nvox * nc);
    // The accumulator's pages that were never touched hold zeroes: they are not read (a read would take
    // memory for them).
    const TouchedPages held(A.Ai, nvox * nc * sizeof(double));
    for (uint64_t i = 0; i < nvox * nc; ++i) out[i] = held.mayHoldValues(A.Ai + i) ? static_cast<T>(A.Ai[i]) : T(0);
    return 0;
  }
  if (kind != 1) return 0;

  // Masked: location j is the j-th scored voxel. The region's masked-voxel list names it; without the list
  // the scoring mask itself gives every voxel its location.
  if (A.ni > nvox) return kWrongSize;
  out.assign(nvox * nc, T(0));
  if (region->maskedVoxelIndex != nullptr) {
    for (uint64_t j = 0; j < A.ni; ++j) {
      const int64_t v = region->maskedVoxelIndex[j];
      if (v < 0 || uint64_t(v) >= nvox) continue;
      for (uint64_t c = 0; c < nc; ++c) out[uint64_t(v) * nc + c] = static_cast<T>(A.Ai[j * nc + c]);
    }
  } else if (region->scoringMaskIndex != nullptr) {
    for (uint64_t v = 0; v < nvox; ++v) {
      const uint32_t j = region->scoringMaskIndex[v];
      if (j == 0xFFFFFFFFu || j >= A.ni) continue;
      for (uint64_t c = 0; c < nc; ++c) out[v * nc + c] = static_cast<T>(A.Ai[uint64_t(j) * nc + c]);
    }
  }
  return 0;
}

template int getScorerAccumulatorTemplate<double>(int, int, std::vector<double>&);
template int getScorerAccumulatorTemplate<float>(int, int, std::vector<float>&);

int getScorerAccumulator(int ireg, int islot, std::vector<double>& out) {
  return getScorerAccumulatorTemplate(ireg, islot, out);
}

int getScorerAccumulator(int ireg, int islot, std::vector<float>& out) {
  return getScorerAccumulatorTemplate(ireg, islot, out);
}

}  // namespace brix
