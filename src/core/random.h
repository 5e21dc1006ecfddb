// Random draws.
//
// The engine's streams are 64-bit xorshift generators (Marsaglia, "Xorshift RNGs", J. Stat. Softw. 8
// (2003), shift triple 13, 17, 43). The state is a bare unsigned 64-bit integer owned by whoever draws
// from it (pencil beam, particle, step, region manager); the GPU device program advances the same state
// with the same step. A state of 0 is a fixed point and must never be used: every draw from it gives 0
// (and a Gaussian draw from it would never accept a pair).
//
// The draws touch only the state they are given: reentrant, no lock, no allocation. Two threads must not
// advance one state at the same time.
//
// ran2ts is an independent 32-bit generator: L'Ecuyer's combination of two multiplicative congruential
// generators (Commun. ACM 31 (1988) 742) with a Bays-Durham shuffle table of 32 entries.
#pragma once

#include <cstdint>
#include <cmath>

namespace brix {

// One xorshift64 step on x: x ^= x << 13; x ^= x >> 17 (logical); x ^= x << 43.
inline uint64_t xorshift64(uint64_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 43;
  return x;
}

// Advances *s and returns the new state.
inline uint64_t mylrand(uint64_t* s) {
  *s = xorshift64(*s);
  return *s;
}

// Advances *s and returns the low 32 bits of the new state as a signed int.
inline int myirand(uint64_t* s) {
  *s = xorshift64(*s);
  return static_cast<int32_t>(static_cast<uint32_t>(*s));
}

// u rounded to the nearest float (ties to even): the value of static_cast<float>(u), without the branch on
// the top bit that the compiler's unsigned conversion takes. The top bit of a state is a coin toss, so
// that branch goes the wrong way at every other draw; here the branch is on u < 2^26, which a stream
// meets once in 2^38 draws. At or above 2^26, u/2 rounded to an odd integer (the lost bit kept as a
// sticky bit) carries at least two bits more than a float holds, so it rounds to the same float as u/2
// itself, and doubling is exact; below 2^26 the signed conversion is exact already.
inline float uint64ToFloat(uint64_t u) {
  if (u < (uint64_t{1} << 26)) [[unlikely]]
    return static_cast<float>(static_cast<int64_t>(u));
  return static_cast<float>(static_cast<int64_t>((u >> 1) | (u & 1))) * 2.0f;
}

// The same for double: static_cast<double>(u), the halved route from 2^55 (53 + 2 bits) on.
inline double uint64ToDouble(uint64_t u) {
  if (u < (uint64_t{1} << 55)) [[unlikely]]
    return static_cast<double>(static_cast<int64_t>(u));
  return static_cast<double>(static_cast<int64_t>((u >> 1) | (u & 1))) * 2.0;
}

// Advances *s and returns a uniform float in [0, 1]: the new state rounded to single precision, times
// 2^-64 in single precision. Exactly 1.0 when the state is at least 2^64 - 2^39; never above 1.
inline float myfrand(uint64_t* s) {
  *s = xorshift64(*s);
  return uint64ToFloat(*s) * 0x1p-64f;
}

// Advances *s and returns a uniform double in [0, 1]: the new state rounded to double, times 2^-64.
// Exactly 1.0 when the state is at least 2^64 - 2^10; never above 1.
inline double mydrand(uint64_t* s) {
  *s = xorshift64(*s);
  return uint64ToDouble(*s) * 0x1p-64;
}

// Two standard normal deviates by the Marsaglia polar method in single precision: p = 2u - 1 and
// q = 2u' - 1 from two successive myfrand draws, tried again while s = p^2 + q^2 is 0 or at least 1;
// then f = sqrt(-2 ln s / s), g1 = p f, g2 = q f. The loop condition keeps the logarithm's argument
// inside (0, 1), also when a uniform comes out exactly 0 or 1. Each try advances the state by two.
//! The largest |g1| or |g2| polarGaussPairF gives: |g| <= sqrt(-2 ln s), and the smallest s above 0 is
//! 2^-48 (the float u nearest 0.5 gives |2u - 1| = 2^-24), so |g| <= sqrt(96 ln 2) = 8.157, with margin for
//! the rounding of f. A sampler's reach (a beam's highest energy) is its mean plus this many sigmas.
inline constexpr double kPolarGaussReach = 8.2;

inline void polarGaussPairF(uint64_t* s, float& g1, float& g2) {
  float p, q, r;
  do {
    p = 2.0f * myfrand(s) - 1.0f;
    q = 2.0f * myfrand(s) - 1.0f;
    r = p * p + q * q;
  } while (r >= 1.0f || r == 0.0f);
  float f = std::sqrt(-2.0f * std::log(r) / r);
  g1 = p * f;
  g2 = q * f;
}

// 32-bit combined congruential generator with a shuffle table. The same seed gives the same draws on
// every run and platform (integer arithmetic only, Schrage's method).
struct ran2ts {
  int32_t state1 = 0;        //!< first congruential generator (0: set() starts from 1)
  int32_t state2 = 123456789;  //!< second congruential generator
  int32_t last = 0;          //!< last output; selects the next shuffle slot
  int32_t table[32] = {};    //!< shuffle table

  // Fills the shuffle table. A negative seed starts from -seed; a zero or positive seed is ignored and
  // the table restarts from the current state1 (from 1 when state1 is 0).
  void set(int seed);
  // Advances and returns a double in (0, 1), at most 0.9999999999999997.
  double next();
  // Advances and returns the integer output, 1 to 2147483562.
  int nexti();
};

// Seeds r: a seed of 0 is replaced by the calendar time in seconds (which also seeds the C library's
// generator); writes "Seed " and -|seed| on a line of standard output; then r.set(-|seed|).
void randSeed(ran2ts& r, int seed);

}  // namespace brix
