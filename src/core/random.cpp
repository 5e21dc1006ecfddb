#include "core/random.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iostream>

namespace brix {

namespace {

// L'Ecuyer (1988) constants: modulus, multiplier, and Schrage's quotient and remainder (m = a*q + r).
constexpr int32_t kM1 = 2147483563, kA1 = 40014, kQ1 = 53668, kR1 = 12211;
constexpr int32_t kM2 = 2147483399, kA2 = 40692, kQ2 = 52774, kR2 = 3791;
constexpr int32_t kOutMax = kM1 - 1;  // 2147483562, the largest integer output
constexpr int32_t kSlotDiv = 1 + kOutMax / 32;  // 67108862: maps an output onto one of the 32 slots
constexpr double kScale = 4.656613057391769e-10;  // 1/2147483563
constexpr double kLargest = 0.9999999999999997;   // the double nearest to 1 - 3e-16

// a*s mod m without overflow (Schrage's method; integer division truncates).
inline int32_t schrage(int32_t s, int32_t a, int32_t q, int32_t r, int32_t m) {
  int32_t k = s / q;
  s = a * (s - k * q) - r * k;
  if (s < 0) s += m;
  return s;
}

}  // namespace

void ran2ts::set(int seed) {
  int32_t a;
  if (seed < 0) {
    // Negate without signed overflow (the most negative int maps onto itself).
    a = static_cast<int32_t>(0u - static_cast<uint32_t>(seed));
  } else {
    a = state1 == 0 ? 1 : state1;
  }
  state2 = a;
  for (int j = 39; j >= 0; --j) {
    a = schrage(a, kA1, kQ1, kR1, kM1);
    if (j < 32) table[j] = a;
  }
  state1 = a;
  last = table[0];
}

int ran2ts::nexti() {
  state1 = schrage(state1, kA1, kQ1, kR1, kM1);
  state2 = schrage(state2, kA2, kQ2, kR2, kM2);
  int32_t j = last / kSlotDiv;
  // A corrupted state could point outside the table: keep the slot inside it.
  j = std::clamp<int32_t>(j, 0, 31);
  last = table[j] - state2;
  table[j] = state1;
  if (last < 1) last += kOutMax;
  return last;
}

double ran2ts::next() { return std::min(kScale * nexti(), kLargest); }

void randSeed(ran2ts& r, int seed) {
  if (seed == 0) {
    std::time_t now = std::time(nullptr);
    seed = static_cast<int>(now);
    std::srand(static_cast<unsigned>(now));
  }
  // -|seed| without overflow for the most negative int.
  int negAbs = seed > 0 ? -seed : seed;
  std::cout << "Seed " << negAbs << '\n';
  r.set(negAbs);
}

}  // namespace brix
