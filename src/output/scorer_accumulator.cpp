#include "output/scorer_accumulator.h"

#include "geometry/region_manager.h"

namespace brix {

std::map<int, std::map<int, tag_DenseMap>> scorerAccumulator;

int getScorerAccumulator(int ireg, int islot, std::vector<double>& out) {
  const auto r = scorerAccumulator.find(ireg);
  if (r == scorerAccumulator.end()) return -300;
  const auto s = r->second.find(islot);
  if (s == r->second.end()) return -300;
  const Region* region = getRegion(ireg);
  if (!region) return -300;
  const tag_DenseMap& A = s->second;
  const uint64_t nvox = uint64_t(region->nn.x) * region->nn.y * region->nn.z;
  const uint64_t nc = A.ncomp;
  const bool masked = region->hasScoringMask != 0 && region->scoringMaskIndex != nullptr;
  if (!masked && A.ni != nvox) return -60;
  out.assign(nvox * nc, 0.0);
  for (uint64_t v = 0; v < nvox; ++v) {
    const uint64_t loc = masked ? region->scoringMaskIndex[v] : v;
    if (loc == 0xFFFFFFFFu || loc >= A.ni) continue;
    for (uint64_t c = 0; c < nc; ++c) out[v * nc + c] = A.Ai[loc * nc + c];
  }
  return 0;
}

}  // namespace brix
