// MadHatterPRNG: the small self-contained generator used where no transport step exists (the run's root
// generator, the generator lent to plugins, the single-ray test modes).
//
// A plain 32-byte record without a constructor: the owner fills seed and state (state never 0) and
// clears hasCachedGauss. Not locked: one instance is used by one thread at a time.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/random.h"

namespace brix {

struct MadHatterPRNG {
  uint64_t seed;         //!< the seed the generator was made from; no draw reads it
  uint64_t state;        //!< xorshift64 state (shifts 13, 17, 43)
  double cachedGauss;    //!< the second deviate of the last polar draw
  bool hasCachedGauss;   //!< cachedGauss holds a deviate not yet returned

  // One xorshift64 step; returns the new state.
  uint64_t step() {
    state = xorshift64(state);
    return state;
  }

  // Uniform float in [0, 1]: the new state rounded to single precision times 2^-64. Exactly 1.0 when
  // the state is within 2^39 of 2^64.
  float uniform() { return static_cast<float>(step()) * 0x1p-64f; }

  // Standard normal deviate by the polar method with one cached deviate. With a cached deviate it is
  // returned (as float) and no state is consumed; otherwise pairs a = 2u - 1, b = 2u' - 1 are drawn (in
  // this order) until 0 < s = a^2 + b^2 < 1, which keeps ln s finite even for uniforms of exactly 0 or
  // 1; f = sqrt(-2 ln s / s); a f is cached and b f returned. A uniform draw in between keeps the cache.
  float gauss() {
    if (hasCachedGauss) {
      hasCachedGauss = false;
      return static_cast<float>(cachedGauss);
    }
    double a, b, s;
    do {
      a = 2.0 * uniform() - 1.0;
      b = 2.0 * uniform() - 1.0;
      s = a * a + b * b;
    } while (s >= 1.0 || s == 0.0);
    double f = std::sqrt(-2.0 * std::log(s) / s);
    cachedGauss = a * f;
    hasCachedGauss = true;
    return static_cast<float>(b * f);
  }

  // Seed for another generator: one step, then the bitwise complement of the new state.
  uint64_t newSeed() { return ~step(); }
};

static_assert(sizeof(MadHatterPRNG) == 32);
static_assert(offsetof(MadHatterPRNG, state) == 8 && offsetof(MadHatterPRNG, cachedGauss) == 16 &&
              offsetof(MadHatterPRNG, hasCachedGauss) == 24);

}  // namespace brix
