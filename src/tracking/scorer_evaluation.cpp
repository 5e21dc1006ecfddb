// Finalising and clearing the buffers of one scorer slot in the scorer arena.
#include <cstring>

#include "geometry/region_scorer_manager.h"

namespace brix {

namespace {

// The selected buffers: every buffer for ibuf = -1, else ibuf alone when it exists.
void bufferRange(const Scorer& s, int ibuf, int& b0, int& b1) {
  if (ibuf < 0) {
    b0 = 0;
    b1 = s.nbuff;
  } else {
    b0 = ibuf;
    b1 = ibuf < s.nbuff ? ibuf + 1 : ibuf;
  }
}

}  // namespace

void Scorer::evaluate(int ibuf) {
  if (!base) return;
  int b0, b1;
  bufferRange(*this, ibuf, b0, b1);
  for (int b = b0; b < b1; ++b) {
    if (b < kNumScorerBufferFlags && flags[b]) continue;  // already finalised
    if (type == LETdScorer && ncomp >= 2) {
      // dose-averaged LET = sum(LET * dose) / sum(dose), kept in component 0
      for (uint64_t i = 0; i < nel; ++i) {
        double* p = base + uint64_t(b) * buffStride + i * stride;
        p[0] = p[1] > 0 ? p[0] * (1.0 / p[1]) : 0.0;
      }
    }
    if (b < kNumScorerBufferFlags) flags[b] = 1;
  }
}

void Scorer::reopen(int ibuf) {
  if (!base || type != LETdScorer || ncomp < 2) return;
  int b0, b1;
  bufferRange(*this, ibuf, b0, b1);
  for (int b = b0; b < b1 && b < kNumScorerBufferFlags; ++b) {
    if (b == iAccumulator || !flags[b]) continue;
    // The ratio times its denominator is the numerator to a relative 1e-16; where the denominator is not
    // positive nothing was scored and the ratio is 0.
    for (uint64_t i = 0; i < nel; ++i) {
      double* p = base + uint64_t(b) * buffStride + i * stride;
      if (p[1] > 0) p[0] *= p[1];
    }
    flags[b] = 0;
  }
}

void Scorer::reset(int icomp, int ibuf) {
  int b0, b1;
  bufferRange(*this, ibuf, b0, b1);
  const int c0 = icomp < 0 ? 0 : icomp;
  const int c1 = icomp < 0 ? ncomp : (icomp < ncomp ? icomp + 1 : icomp);
  if (base) {
    for (int b = b0; b < b1; ++b)
      for (uint64_t i = 0; i < nel; ++i)
        for (int c = c0; c < c1; ++c) base[uint64_t(b) * buffStride + i * stride + uint64_t(c)] = 0.0;
  }
  for (int b = b0; b < b1 && b < kNumScorerBufferFlags; ++b) flags[b] = 0;
}

}  // namespace brix
