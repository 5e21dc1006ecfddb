#include "core/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/mad_hatter_prng.h"

namespace brix {
namespace {

constexpr uint64_t kBit = 1;

TEST(Xorshift, FirstDrawsFromStateOne) {
  uint64_t s = 1;
  EXPECT_EQ(mylrand(&s), 72066390130958337ull);
  // One step from 1 sets bits 0, 13, 43 and 56 and no others.
  EXPECT_EQ(s, (kBit << 56) | (kBit << 43) | (kBit << 13) | kBit);
  EXPECT_EQ(mylrand(&s), 4503599627371009ull);
  EXPECT_EQ(s, 4503599627371009ull);
}

TEST(Xorshift, ConversionsOfTheFirstState) {
  // The state 2^56 + 2^43 + 2^13 + 1 rounds to 2^56 + 2^43 in single precision (24-bit mantissa) and to
  // 2^56 + 2^43 + 2^13 in double (53 bits), so the deviates are exact sums of powers of two.
  uint64_t s = 1;
  EXPECT_EQ(myirand(&s), 8193);  // bits 0 and 13
  s = 1;
  EXPECT_EQ(myfrand(&s), std::ldexp(1.0f, -8) + std::ldexp(1.0f, -21));
  s = 1;
  EXPECT_EQ(mydrand(&s), std::ldexp(1.0, -8) + std::ldexp(1.0, -21) + std::ldexp(1.0, -51));
  EXPECT_EQ(s, 72066390130958337ull);  // every draw stores the new state
}

TEST(Xorshift, ZeroStateIsAFixedPoint) {
  uint64_t s = 0;
  EXPECT_EQ(mylrand(&s), 0u);
  EXPECT_EQ(myirand(&s), 0);
  EXPECT_EQ(myfrand(&s), 0.0f);
  EXPECT_EQ(mydrand(&s), 0.0);
  EXPECT_EQ(s, 0u);
}

TEST(Xorshift, LowBitsAsSignedInt) {
  uint64_t s = 1;
  mylrand(&s);
  uint64_t next = xorshift64(s);
  EXPECT_EQ(myirand(&s), static_cast<int32_t>(next & 0xffffffffu));
  // A state whose bit 31 is set gives a negative int: find one along the stream.
  uint64_t t = 12345;
  int found = 0;
  for (int i = 0; i < 100 && !found; ++i) {
    uint64_t before = t;
    int v = myirand(&t);
    if (t & (kBit << 31)) {
      EXPECT_LT(v, 0);
      EXPECT_EQ(static_cast<uint32_t>(v), static_cast<uint32_t>(xorshift64(before)));
      found = 1;
    }
  }
  EXPECT_TRUE(found);
}

TEST(Xorshift, UniformsReachOneAtTheTopButNeverExceedIt) {
  // The step is a bijection: invert it to find the state that leads to a wanted next state.
  auto undoShiftLeft = [](uint64_t y, int k) {
    uint64_t x = y;
    for (int i = 0; i < 64 / k + 1; ++i) x = y ^ (x << k);
    return x;
  };
  auto undoShiftRight = [](uint64_t y, int k) {
    uint64_t x = y;
    for (int i = 0; i < 64 / k + 1; ++i) x = y ^ (x >> k);
    return x;
  };
  auto previous = [&](uint64_t next) {
    return undoShiftLeft(undoShiftRight(undoShiftLeft(next, 43), 17), 13);
  };
  struct Case {
    uint64_t next;
    float f;
    double d;
  } cases[] = {
      {~uint64_t{0}, 1.0f, 1.0},                                            // the largest state
      {~uint64_t{0} - (kBit << 39) + 1, 1.0f, 1.0 - std::ldexp(1.0, -25)},  // 2^64 - 2^39: float rounds up
      {~uint64_t{0} - (kBit << 39), std::nextafter(1.0f, 0.0f), 1.0 - std::ldexp(1.0, -25)},  // just below
      {~uint64_t{0} - (kBit << 10) + 1, 1.0f, 1.0},  // 2^64 - 2^10: double rounds up too
      {~uint64_t{0} - (kBit << 10), 1.0f, std::nextafter(1.0, 0.0)},
  };
  for (const Case& c : cases) {
    uint64_t prev = previous(c.next);
    ASSERT_EQ(xorshift64(prev), c.next);
    uint64_t s = prev;
    EXPECT_EQ(myfrand(&s), c.f) << c.next;
    s = prev;
    EXPECT_EQ(mydrand(&s), c.d) << c.next;
  }
  // Over a long stream nothing leaves [0, 1].
  uint64_t s = 88172645463325252ull;
  for (int i = 0; i < 100000; ++i) {
    float f = myfrand(&s);
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
  }
}

TEST(Xorshift, ConversionsWithoutTheTopBitBranchRoundAsTheCompilerDoes) {
  // The draws convert the state with uint64ToFloat / uint64ToDouble; they must give the bits of the plain
  // conversion for every state. Checked where the two routes meet (2^26, 2^55), at the top bit, at ties
  // to even of both precisions (a halfway value, one above it, one below), at the ends, and along a
  // stream.
  std::vector<uint64_t> states = {0, 1, 2, 3, (kBit << 24) + 1, (kBit << 25) + 1, (kBit << 25) + 3, ~uint64_t{0}};
  for (int k = 20; k < 64; ++k) {
    const uint64_t p = kBit << k;
    for (const uint64_t d : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}}) {
      states.push_back(p + d);
      states.push_back(p - d);
    }
    // Halfway between two floats (k - 24 bits below the leading one) and between two doubles (k - 53).
    for (const int below : {k - 24, k - 53}) {
      if (below < 1) continue;
      const uint64_t half = kBit << (below - 1);
      for (const uint64_t odd : {uint64_t{0}, kBit << below}) {
        states.push_back(p + odd + half);
        states.push_back(p + odd + half + 1);
        states.push_back(p + odd + half - 1);
      }
    }
  }
  uint64_t s = 88172645463325252ull;
  for (int i = 0; i < 200000; ++i) states.push_back(mylrand(&s));
  for (const uint64_t u : states) {
    ASSERT_EQ(uint64ToFloat(u), static_cast<float>(u)) << u;
    ASSERT_EQ(uint64ToDouble(u), static_cast<double>(u)) << u;
  }
}

TEST(PolarGauss, MomentsOfTheSinglePrecisionPairs) {
  // Standard normal: mean 0, variance 1, fourth moment 3. With n = 2e5 deviates the standard errors are
  // 1/sqrt(n) = 0.0022 (mean), sqrt(2/n) = 0.0032 (variance) and sqrt(96/n) = 0.022 (fourth moment);
  // the tolerances are five of them.
  uint64_t s = 0x9E3779B97F4A7C15ull;
  const int pairs = 100000;
  double m1 = 0, m2 = 0, m4 = 0, corr = 0;
  for (int i = 0; i < pairs; ++i) {
    float a, b;
    polarGaussPairF(&s, a, b);
    ASSERT_TRUE(std::isfinite(a) && std::isfinite(b));
    for (double g : {double(a), double(b)}) {
      m1 += g;
      m2 += g * g;
      m4 += g * g * g * g;
    }
    corr += double(a) * b;
  }
  const double n = 2.0 * pairs;
  EXPECT_NEAR(m1 / n, 0.0, 0.011);
  EXPECT_NEAR(m2 / n, 1.0, 0.016);
  EXPECT_NEAR(m4 / n, 3.0, 0.11);
  EXPECT_NEAR(corr / pairs, 0.0, 0.016);  // the two deviates of a pair are uncorrelated
}

TEST(PolarGauss, PairFollowsTheTwoUniformsOfTheAcceptedTry) {
  uint64_t s = 42;
  uint64_t r = 42;
  float a, b;
  polarGaussPairF(&s, a, b);
  // Replay by hand: tries of two uniforms until 0 < p^2 + q^2 < 1.
  float p, q, w;
  do {
    p = 2.0f * myfrand(&r) - 1.0f;
    q = 2.0f * myfrand(&r) - 1.0f;
    w = p * p + q * q;
  } while (w >= 1.0f || w == 0.0f);
  float f = std::sqrt(-2.0f * std::log(w) / w);
  EXPECT_EQ(a, p * f);
  EXPECT_EQ(b, q * f);
  EXPECT_EQ(s, r);
}

TEST(MadHatter, DrawsAndCache) {
  MadHatterPRNG g{7, 1, 0.0, false};
  EXPECT_EQ(g.step(), 72066390130958337ull);
  EXPECT_EQ(g.seed, 7u);  // no draw reads or writes the seed word
  g.state = 1;
  EXPECT_EQ(g.uniform(), std::ldexp(1.0f, -8) + std::ldexp(1.0f, -21));
  g.state = 1;
  EXPECT_EQ(g.newSeed(), ~72066390130958337ull);
  EXPECT_EQ(g.state, 72066390130958337ull);

  // A Gaussian draw consumes an even number of states and caches the first deviate of the pair; the
  // next one returns it without consuming state, even after a uniform draw in between.
  g.state = 1;
  float first = g.gauss();
  EXPECT_TRUE(g.hasCachedGauss);
  uint64_t r = 1;
  double a, b, s;
  int tries = 0;
  do {
    a = 2.0 * myfrand(&r) - 1.0;
    b = 2.0 * myfrand(&r) - 1.0;
    s = a * a + b * b;
    ++tries;
  } while (s >= 1.0 || s == 0.0);
  double f = std::sqrt(-2.0 * std::log(s) / s);
  EXPECT_EQ(g.state, r);
  EXPECT_EQ(first, static_cast<float>(b * f));
  EXPECT_EQ(g.cachedGauss, a * f);
  g.uniform();
  uint64_t before = g.state;
  float second = g.gauss();
  EXPECT_EQ(second, static_cast<float>(a * f));
  EXPECT_EQ(g.state, before);
  EXPECT_FALSE(g.hasCachedGauss);
  EXPECT_GE(tries, 1);
}

// Reference for the combined generator: the two congruential steps by direct 64-bit modular products
// (no Schrage decomposition).
struct Ran2Reference {
  int64_t s1, s2, last;
  int64_t t[32];
  explicit Ran2Reference(int64_t seed) {
    int64_t a = seed;
    s2 = a;
    for (int j = 39; j >= 0; --j) {
      a = a * 40014 % 2147483563;
      if (j < 32) t[j] = a;
    }
    s1 = a;
    last = t[0];
  }
  int64_t next() {
    s1 = s1 * 40014 % 2147483563;
    s2 = s2 * 40692 % 2147483399;
    int j = static_cast<int>(last / 67108862);
    last = t[j] - s2;
    t[j] = s1;
    if (last < 1) last += 2147483562;
    return last;
  }
};

TEST(Ran2ts, FixedSequenceAfterNegativeSeed) {
  ran2ts r;
  r.set(-1);
  const int expected[] = {612850790, 544082547, 200722134, 1306737071, 1940080159};
  for (int e : expected) EXPECT_EQ(r.nexti(), e);

  ran2ts g;
  g.set(-987654);
  Ran2Reference ref(987654);
  for (int i = 0; i < 20000; ++i) {
    int v = g.nexti();
    ASSERT_EQ(v, ref.next()) << "draw " << i;
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 2147483562);
  }
}

TEST(Ran2ts, DoubleDrawsAndNonNegativeSeeds) {
  ran2ts a, b;
  a.set(-42);
  b.set(-42);
  for (int i = 0; i < 1000; ++i) {
    double d = a.next();
    int v = b.nexti();
    ASSERT_GT(d, 0.0);
    ASSERT_LT(d, 1.0);
    ASSERT_EQ(d, std::min(4.656613057391769e-10 * v, 0.9999999999999997));
  }
  // A zero or positive seed is ignored: a fresh generator restarts from 1, i.e. as set(-1).
  ran2ts fresh, one;
  fresh.set(12345);
  one.set(-1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fresh.nexti(), one.nexti());
  // On a used generator it restarts the table from the current first state.
  ran2ts used;
  used.set(-5);
  used.nexti();
  int32_t from = used.state1;
  used.set(0);
  EXPECT_EQ(used.state2, from);
  ran2ts same;
  same.set(-from);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(used.nexti(), same.nexti());
}

TEST(Ran2ts, RandSeedAnnouncesTheNegatedSeed) {
  ran2ts r1, r2, ref;
  ref.set(-42);
  testing::internal::CaptureStdout();
  randSeed(r1, 42);
  randSeed(r2, -42);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Seed -42\nSeed -42\n");
  for (int i = 0; i < 5; ++i) {
    int e = ref.nexti();
    EXPECT_EQ(r1.nexti(), e);
    EXPECT_EQ(r2.nexti(), e);
  }
  // Seed 0 takes the clock: the announced seed is negative.
  ran2ts r3;
  testing::internal::CaptureStdout();
  randSeed(r3, 0);
  std::string line = testing::internal::GetCapturedStdout();
  ASSERT_EQ(line.rfind("Seed -", 0), 0u) << line;
  EXPECT_EQ(line.back(), '\n');
}

}  // namespace
}  // namespace brix
