#include "records/step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "../geometry/geometry_test_support.h"
#include "geometry/region.h"
#include "geometry/region_manager.h"

namespace brix {
namespace {

// ---- records ----

TEST(RayRecords, PlainRecordsOfTheWireSizes) {
  // The sizes and offsets themselves are pinned by static_asserts in ray.h and step.h; here the records
  // must stay plain bytes, since dumps write them whole and the GPU engine copies them.
  static_assert(std::is_trivially_copyable_v<RayGPU_s> && std::is_standard_layout_v<RayGPU_s>);
  static_assert(std::is_trivially_copyable_v<Ray> && std::is_standard_layout_v<Ray>);
  EXPECT_EQ(sizeof(RayGPU), 136u);
  EXPECT_EQ(sizeof(Ray), 192u);
}

TEST(RayRecords, GpuCopyKeepsTheLeadingBytesAndTheTail) {
  Ray r = blankRay();
  r.T = 150;
  r.randState = 0x123456789abcdefull;
  r.x = vec3dRT(1, 2, 3);
  r.jpb = 70000;
  r.generation = 1;
  r.UID = 42;
  r.pluginBuffer[23] = 7;
  RayGPU_s g = toRayGPU(r);
  EXPECT_EQ(std::memcmp(&g, &r, sizeof g), 0);
  g.T = 20;
  Ray back = fromRayGPU(g, r);
  EXPECT_EQ(back.T, 20);
  EXPECT_EQ(back.UID, 42);
  EXPECT_EQ(back.pluginBuffer[23], 7);
  EXPECT_EQ(back.jpb, 70000u);
}

TEST(RayRecords, BlankRayIsUnlocatedWithoutUid) {
  Ray r = blankRay();
  EXPECT_EQ(r.UID, -1);
  EXPECT_EQ(r.parentUID, -1);
  EXPECT_EQ(r.ancestorUID, -1);
  EXPECT_EQ(r.ireg, 255);
  EXPECT_EQ(r.wei, 1.0f);
  for (uint8_t p : r.padding) EXPECT_EQ(p, 0);
}

// ---- the step's life cycle ----

Ray sampleRay() {
  Ray r = blankRay();
  r.x = vec3dRT(0.1f, 0.2f, 0.3f);
  r.v = vec3dRT(0, 0, 1);
  r.T = 100;
  r.ireg = 2;
  r.currvxl = ui3ds{4, 5, 6};
  r.idxin = 0;
  r.nlambda = 3.5f;
  r.iray = 1;
  r.generation = 1;
  r.jpb = 0x12345;  // the step keeps the low 16 bits
  r.igeom = 1;
  r.wei = 0.5f;
  r.randState = 99;
  r.UID = 10;
  r.parentUID = 9;
  r.ancestorUID = 8;
  std::memset(r.pluginBuffer, 'p', sizeof r.pluginBuffer);
  return r;
}

TEST(StepLifeCycle, InitWithRayCopiesThePointAndBookkeeping) {
  Step s;
  s.A.ireg = 77;
  s.E_loc = 5;
  s.initWithRay(sampleRay(), 3);
  EXPECT_EQ(s.flags, 168);
  EXPECT_EQ(s.B.T, 100);
  EXPECT_EQ(s.B.ireg, 2);
  EXPECT_EQ(s.B.currvxl.z, 6);
  EXPECT_EQ(s.jpb, 0x2345);
  EXPECT_EQ(s.imatB, 3);
  EXPECT_EQ(s.randState, 99u);
  EXPECT_EQ(s.UID, 10);
  EXPECT_EQ(s.parentUID, 9);
  EXPECT_EQ(s.ancestorUID, 8);
  EXPECT_EQ(s.pluginBuffer[0], 'p');
  // A and the energies are left for the first advance.
  EXPECT_EQ(s.A.ireg, 77);
  EXPECT_EQ(s.E_loc, 5);
}

TEST(StepLifeCycle, FirstAdvanceKeepsTheInitialFlagsWhateverThePreviousTrackDid) {
  Step s;
  // A previous track on the same thread ended in region 2 with all sorts of flags.
  s.initWithRay(sampleRay(), 3);
  s.advance();
  s.flags = fFinalStep | fLastStepInRegion;
  Ray next = sampleRay();
  next.ireg = 2;  // same region as the stale A: no region change to see
  s.initWithRay(next, 3);
  s.E_lost = 1;
  s.advance();
  EXPECT_EQ(s.flags, kInitialStepFlags);
  EXPECT_EQ(s.A.ireg, 2);
  EXPECT_EQ(s.imatA, 3);
  EXPECT_EQ(s.B.ireg, 255);
  EXPECT_EQ(s.B.idx, -1);
  EXPECT_EQ(s.B.T, 100);  // B keeps its point for the step that follows
  EXPECT_EQ(s.E_lost, 0);
}

TEST(StepLifeCycle, AdvanceFlagsFollowRegionChangesAndTheInitialBit) {
  struct Case {
    int16_t flagsBefore;
    uint8_t regionB;
    int16_t expected;
  };
  const Case cases[] = {
      {fInitialStep | fStepCont, 2, fInitialStep},                                    // same region
      {fInitialStep | fStepCont, 3, fInitialStep | fFirstStepInRegion | fFirstStepInVoxel},  // crossed
      {fStepCont | fLastStepInVoxel, 3, fFirstStepInRegion | fFirstStepInVoxel},      // no initial bit
      {fStepCont | fLastStepInVoxel, 2, 0},
  };
  for (const Case& c : cases) {
    Step s;
    s.initWithRay(sampleRay(), 0);
    s.advance();                 // A = region 2
    s.B.ireg = c.regionB;        // the step ended here
    s.flags = c.flagsBefore;
    s.pathLength = 1;
    s.advance();
    EXPECT_EQ(s.flags, c.expected) << "before " << c.flagsBefore << " region " << int(c.regionB);
    EXPECT_EQ(s.pathLength, 0);
  }
}

TEST(StepLifeCycle, ResetClearsEnergiesAndFlags) {
  Step s;
  s.pathLength = 1;
  s.E_loc = 2;
  s.E_loc_nonIoniz = 3;
  s.E_lost = 4;
  s.flags = 5;
  s.wei = 0.25f;
  s.reset();
  EXPECT_EQ(s.pathLength + s.E_loc + s.E_loc_nonIoniz + s.E_lost, 0);
  EXPECT_EQ(s.flags, 0);
  EXPECT_EQ(s.wei, 0.25f);
}

TEST(StepLifeCycle, NewRaysCarryTheStepAndPointToTheirParent) {
  Step s;
  s.initWithRay(sampleRay(), 0);
  s.advance();
  s.B.x = vec3dRT(0.5f, 0.5f, 0.5f);
  s.B.T = 80;
  s.B.ireg = 3;
  s.B.idx = 4;
  s.B.currvxl = ui3ds{1, 1, 1};
  getUnifRndDevL(s);  // the stream has moved on during the step
  for (int which = 0; which < 2; ++which) {
    Ray r = which == 0 ? s.newRayFromA() : s.newRayFromB();
    const tag_phaseSpace& p = which == 0 ? s.A : s.B;
    EXPECT_EQ(r.T, p.T);
    EXPECT_EQ(r.ireg, p.ireg);
    EXPECT_EQ(r.idxin, p.idx);
    EXPECT_EQ(r.x.x, p.x.x);
    EXPECT_EQ(r.currvxl.x, p.currvxl.x);
    EXPECT_EQ(r.UID, -1);
    EXPECT_EQ(r.parentUID, 10);
    EXPECT_EQ(r.ancestorUID, 8);
    EXPECT_EQ(r.randState, s.randState);
    EXPECT_EQ(r.generation, 1);
    EXPECT_EQ(r.jpb, 0x2345u);
    EXPECT_EQ(r.wei, 0.5f);
    EXPECT_EQ(r.pluginBuffer[23], 'p');
    EXPECT_EQ(r.reserved0, 0);
    EXPECT_EQ(r.reserved1, std::numeric_limits<float>::infinity());
  }
}

TEST(StepLifeCycle, SecondariesListIsReusedWithoutFreeing) {
  Step s;
  s.secondaries.reserve(8);
  const Ray* before = s.secondaries.data();
  for (int i = 0; i < 8; ++i) s.secondaries.push_back(s.newRayFromB());
  s.secondaries.clear();
  s.secondaries.push_back(s.newRayFromA());
  EXPECT_EQ(s.secondaries.data(), before);
}

// ---- the step's random stream ----

TEST(StepRandom, DrawsAdvanceAndStoreTheState) {
  Step s;
  s.randState = 1;
  EXPECT_EQ(getUnifRndDevL(s), 72066390130958337ull);
  EXPECT_EQ(s.randState, 72066390130958337ull);
  s.randState = 1;
  EXPECT_EQ(getUnifRndDevI(s), 8193);
  s.randState = 1;
  EXPECT_EQ(getUnifRndDevF(s), std::ldexp(1.0f, -8) + std::ldexp(1.0f, -21));
}

TEST(StepRandom, UniformReachesExactlyOneButNeverAbove) {
  // A state within 2^39 of 2^64 rounds up to 2^64 in single precision, so the draw reads exactly 1.0
  // (the logarithms that follow a uniform must guard it); nothing rounds above 2^64.
  const uint64_t top = ~0ull;
  EXPECT_EQ(static_cast<float>(top) * 0x1p-64f, 1.0f);
  Step s;
  s.randState = 0;
  EXPECT_EQ(getUnifRndDevF(s), 0.0f);  // the zero state is a fixed point
  EXPECT_EQ(s.randState, 0u);
}

TEST(StepRandom, OneGaussianReturnsTheSecondOfTheAcceptedPair) {
  for (uint64_t seed : {1ull, 12345ull, 0xdeadbeefull}) {
    Step s;
    s.randState = seed;
    uint64_t ref = seed;
    float a, b;
    polarGaussPairF(&ref, a, b);
    const float g = getOneGaussRndDevF(s);
    EXPECT_EQ(g, b);
    EXPECT_EQ(s.randState, ref);
    // an even number of states, at least two, were consumed
    uint64_t probe = seed;
    int steps = 0;
    while (probe != s.randState && steps < 1000) probe = xorshift64(probe), ++steps;
    EXPECT_GE(steps, 2);
    EXPECT_EQ(steps % 2, 0);
    s.randState = seed;
    EXPECT_EQ(getGaussRndDevF(s), b);
    s.randState = seed;
    float p, q;
    getTwoGaussRndDevF(s, p, q);
    EXPECT_EQ(p, a);
    EXPECT_EQ(q, b);
  }
}

TEST(StepRandom, GaussianMomentsOfTheStepStream) {
  // 2e5 draws: the standard error of the mean is 1/sqrt(2e5) = 0.0022 and of the variance
  // sqrt(2/2e5) = 0.0032; five standard errors are allowed.
  Step s;
  s.randState = 0x9e3779b97f4a7c15ull;
  const int n = 200000;
  double sum = 0, sum2 = 0;
  for (int i = 0; i < n; ++i) {
    double g = getOneGaussRndDevF(s);
    sum += g;
    sum2 += g * g;
  }
  const double mean = sum / n, var = sum2 / n - mean * mean;
  EXPECT_NEAR(mean, 0, 5 * 0.0022);
  EXPECT_NEAR(var, 1, 5 * 0.0032);
}

TEST(StepRandom, SeedOfASecondaryIsTheComplementOfTheNextState) {
  Step s;
  s.randState = 1;
  const uint64_t seed = getOneSeed(s);
  EXPECT_EQ(seed, ~72066390130958337ull);
  EXPECT_EQ(s.randState, 72066390130958337ull);  // the parent's stream moved on by one state
  EXPECT_NE(seed, 0u);
}

// ---- step points in global coordinates ----

TEST(StepGlobalPoints, LocatedPointsGoBackToWhereTheyWereFound) {
  geomtest::freshRegions();
  std::vector<GeometryLayout_s> layouts;
  geomtest::singleSetup(layouts);
  const int iPhantom = getRegionIdx("Phantom");
  ASSERT_NE(iPhantom, 255);
  const Region& R = regManager.regions[iPhantom];
  const vec3dRT centre = R.getFirstVoxelCentre();
  const vec3dRT inside(centre.x + 0.123f, centre.y + 0.2f, centre.z + 0.3f);

  Step s;
  s.igeom = 0;
  s.A.x = inside;
  s.A.v = vec3dRT(0, 0, 1);
  R.locateVoxel(0, s.A);
  s.A.ireg = static_cast<uint8_t>(iPhantom);
  s.B = s.A;
  s.B.ireg = 255;
  s.B.x = vec3dRT(7, 8, 9);  // unlocated points are global already
  const vec3dRT a = getGlobalPosition_A(s);
  EXPECT_NEAR(a.x, inside.x, 1e-4);
  EXPECT_NEAR(a.y, inside.y, 1e-4);
  EXPECT_NEAR(a.z, inside.z, 1e-4);
  const vec3dRT d = getGlobalDirection_A(s);
  EXPECT_NEAR(d.z, 1, 1e-6);
  EXPECT_EQ(getGlobalPosition_B(s).y, 8);

  Ray r = s.newRayFromA();
  const vec3dRT g = getGlobalPosition(r);
  const vec3dRT g2 = getGlobalPosition(toRayGPU(r));
  EXPECT_NEAR(g.x, inside.x, 1e-4);
  EXPECT_EQ(g.x, g2.x);
}

}  // namespace
}  // namespace brix
