// Scorer slots between batches: masks, merging buffers, the LETd ratio, read-out into dense arrays and
// the recognisable test fill. All of it runs on the main thread while no batch is tracked.
#include <cstring>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/zero_pages.h"
#include "geometry/region_scorer_manager.h"

namespace brix {

const char* const scorerNames[kMaxScorerType + 1] = {"TRACK",  "EDEP",       "DOSE",    "LETD",
                                                     "ALPHABETA", "COUNTS", "ACTIVATION", "DOSE2WATER",
                                                     "SPECTRA", "TRACKEND", "IONIZDETAIL"};

void Scorer::setScoringMask(uint32_t* mask, uint32_t count) {
  kind = 1;
  maskIndex = mask;
  NmaskOn = count;
}

void Scorer::unsetScoringMask() {
  kind = 0;
  maskIndex = nullptr;
  NmaskOn = 0;
}

void Scorer::resetFlags(int ibuf) {
  if (ibuf < 0) {
    std::memset(flags, 0, sizeof flags);
  } else if (ibuf < kNumScorerBufferFlags) {
    flags[ibuf] = 0;
  }
}

void Scorer::mergeBuffers(int ibuf) {
  if (!base || ibuf < 0 || ibuf >= nbuff) return;
  double* target = base + uint64_t(ibuf) * buffStride;
  for (int j = 0; j < nbuff; ++j) {
    if (j == ibuf || j == iAccumulator) continue;
    const double* src = base + uint64_t(j) * buffStride;
    for (uint64_t l = 0; l < nel; ++l)
      for (int c = 0; c < ncomp; ++c) target[l * stride + uint64_t(c)] += src[l * stride + uint64_t(c)];
  }
}

void Scorer::combineSubscorers(int icomp) {
  if (!base || type != LETdScorer || ncomp < 2 || icomp < 0 || icomp >= ncomp) return;
  for (uint64_t l = 0; l < nel; ++l) {
    double* p = base + l * stride;
    p[icomp] = p[1] > 0 ? p[0] / p[1] : 0.0;
  }
}

void Scorer::unravelBuffer(double* out, uint64_t n, int ibuf) const {
  const uint64_t locations = numLocations();
  const uint64_t nc = static_cast<uint64_t>(ncomp);
  if (n != locations * nc || ibuf < 0 || ibuf >= nbuff || (n > 0 && !base)) {
    std::cerr << redcolor << "unravel buffer error!" << normalcolor << "\n" << std::flush;
    endProcess(kExitError, true);
  }
  // A zero is written only over a value: an output array of fresh zeroed pages keeps the pages of the
  // locations that never scored untouched (no memory taken for them). Pages of the buffer or of the
  // output that were never touched are not read either: they hold zeroes, and a read would take them.
  const double* b = base + uint64_t(ibuf) * buffStride;
  if (locations == 0 || nc == 0) return;
  const TouchedPages scored(b, ((locations - 1) * stride + nc) * sizeof(double));
  const TouchedPages held(out, n * sizeof(double));
  for (uint64_t l = 0; l < locations; ++l)
    for (uint64_t c = 0; c < nc; ++c) {
      const double* p = b + l * stride + c;
      const double v = scored.mayHoldValues(p) ? *p : 0.0;
      double& o = out[l * nc + c];
      if (v != 0.0 || (held.mayHoldValues(&o) && o != 0.0)) o = v;
    }
}

void Scorer::unravelBuffer(std::vector<double>& out, int ibuf) const {
  out.resize(numLocations() * static_cast<uint64_t>(ncomp));
  unravelBuffer(out.data(), out.size(), ibuf);
}

void RegionScorerManager::updateScorerComponents(int type, int ncomp) {
  for (int i = 0; i < nScorers; ++i)
    if (scorers[i].type == type) scorers[i].ncomp = ncomp;
}

void RegionScorerManager::reset() {
  for (int i = 0; i < nScorers; ++i) scorers[i].reset(-1, -1);
}

void RegionScorerManager::fillTest() {
  for (int k = 0; k < nScorers; ++k) {
    Scorer& s = scorers[k];
    if (!s.base) continue;
    const uint64_t locations = s.numLocations();
    for (int j = 0; j < s.nbuff; ++j)
      for (uint64_t l = 0; l < locations; ++l)
        for (int m = 0; m < s.ncomp; ++m)
          s.base[uint64_t(j) * s.buffStride + l * s.stride + uint64_t(m)] =
              k * 1e7 + nScorers * 1e8 + s.ncomp * 1e4 + s.nbuff * 1e6 + j * 1e5 + m * 1e3 + double(l);
  }
}

}  // namespace brix
