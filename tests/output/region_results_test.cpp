// Region scorers and per-region results: adding and finding scorers, the scoring mask test, dose, LETd,
// alpha/beta and alphaX/betaX maps, and the Phantom's result accessors.
#include <gtest/gtest.h>

#include <vector>

#include "core/gpu_settings.h"
#include "geometry/navigation_fixtures.h"
#include "output/phantom_results.h"
#include "output/scorer_accumulator.h"

namespace brix {
namespace {

using regiontest::BoxSpec;
using regiontest::RegionTableTest;

// 1 MeV in 1 g of matter: 1.602176462e-13 J / 1e-3 kg [Gy per (MeV/g)].
constexpr double kGyPerMeVPerGram = 1.602176462e-10;

// Fixture for one water region per test: it adds a helper that builds the region and one that
// hands a dense value array to scorerAccumulator for a given region and slot. Each TearDown
// empties that store before the base TearDown runs.
class RegionResultsTest : public RegionTableTest {
 protected:
  // The tag_DenseMap built in store() keeps a raw pointer into this vector, so the next store()
  // leaves an earlier entry pointing at freed memory.
  std::vector<double> acc;  // accumulated values handed to the result store
  void TearDown() override {
    // Cleared first so that no accumulator entry still points at acc or at a test's local vectors
    // after the test.
    scorerAccumulator.clear();
    RegionTableTest::TearDown();
  }
  // A water region of 2 x 2 x 3 voxels of 1 mm, UID 1.
  int addWater(const char* id = "Water") {
    // L is 0.2 x 0.2 x 0.3 over 2 x 2 x 3 voxels, so each voxel is 0.1 on a side and the region
    // has 12 voxels; with rho[0] = 1 each voxel holds 1 mg.
    BoxSpec b;
    b.id = id;
    b.L = {0.2f, 0.2f, 0.3f};
    b.nn = {2, 2, 3};
    const int u = add(b);
    region(u).rho[0] = 1.0f;
    return u;
  }
  void store(int ireg, int slot, uint32_t ni, uint32_t ncomp, std::vector<double> values) {
    acc = std::move(values);
    // ni is the number of locations and ncomp the values per location, so values must hold ni *
    // ncomp entries.
    scorerAccumulator[ireg][slot] = tag_DenseMap{ni, ncomp, acc.data()};
  }
};

// The dose scorer needs the energy-deposit scorer, which addScorer puts in slot 0 first, so dose
// gets slot 1. Asking again returns the existing slot and adds nothing.
TEST_F(RegionResultsTest, AddScorerAddsDependenciesOnceAndRefusesUnknownTypes) {
  Region& r = region(addWater());
  EXPECT_EQ(r.addScorer(doseScorer), 1);
  EXPECT_EQ(r.scorerManager.nScorers, 2);
  EXPECT_EQ(r.scorerManager.scorers[0].type, eDepScorer);
  EXPECT_EQ(r.scorerManager.scorers[1].type, doseScorer);
  EXPECT_EQ(r.addScorer(doseScorer), 1);
  EXPECT_EQ(r.scorerManager.nScorers, 2);
  // dose-to-water reuses the deposit scorer already in slot 0, so only one scorer is added.
  EXPECT_EQ(r.addScorer(dose2waterScorer), 2);
  EXPECT_EQ(r.scorerManager.nScorers, 3);
  EXPECT_EQ(r.scorerManager.scorers[2].ncomp, 0);  // the set-up gives it one where a material needs it
  // LETd keeps two values per voxel, which getLETd below divides one by the other.
  EXPECT_EQ(r.addScorer(LETdScorer), 3);
  EXPECT_EQ(r.scorerManager.scorers[3].ncomp, 2);
  // The spectrum scorer's component count is read from spectrumBinNum when the scorer is added, so
  // the bin count must be set before this call.
  r.scorerManager.spectrumBinNum = 37;
  EXPECT_EQ(r.addScorer(spectraScorer), 4);
  EXPECT_EQ(r.scorerManager.scorers[4].ncomp, 37);
  // Five types that take one component each fill slots 5 to 9, which brings the count to the 10
  // checked below.
  for (int t : {0, 5, 6, 9, 10}) EXPECT_EQ(r.scorerManager.scorers[r.addScorer(t)].ncomp, 1);
  // Region::addScorer refuses alpha/beta, but the set's own addScorer accepts it when given a
  // component count, as the next test does.
  EXPECT_EQ(r.addScorer(alphaBetaScorer), -1);
  EXPECT_EQ(r.addScorer(11), -1);
  EXPECT_EQ(r.addScorer(-1), -1);
  EXPECT_EQ(r.scorerManager.nScorers, 10);
  // The set itself refuses a type below zero (the mark of a free slot) as it refuses one above 10.
  for (int t : {-1, -2, 11}) EXPECT_EQ(r.scorerManager.addScorer(t, 1), -1) << t;
  EXPECT_EQ(r.scorerManager.nScorers, 10);
  // findScorerIndex searches by type and returns the slot, or -1 when no scorer of that type is
  // present.
  EXPECT_EQ(r.findScorerIndex(LETdScorer), 3);
  EXPECT_EQ(r.findScorerIndex(alphaBetaScorer), -1);
  EXPECT_EQ(r.getScorer(3), &r.scorerManager.scorers[3]);
  // Slot 10 is one past the 10 scorers, so getScorer returns null for it, as it does for -1.
  EXPECT_EQ(r.getScorer(10), nullptr);
  EXPECT_EQ(r.getScorer(-1), nullptr);
}

// Without a mask every voxel is scored. With a mask, a voxel is scored unless its entry is
// 0xFFFFFFFF; entries 0 and 1 are positions in the list of masked voxels.
TEST_F(RegionResultsTest, ShouldScoreVoxelFollowsTheMask) {
  Region& r = region(addWater());
  for (unsigned i = 0; i < 12; ++i) EXPECT_TRUE(r.shouldScoreVoxel(i));
  std::vector<uint32_t> mask(12, 0xFFFFFFFFu);
  mask[3] = 0;
  mask[7] = 1;
  r.hasScoringMask = 1;
  r.scoringMaskIndex = mask.data();
  for (unsigned i = 0; i < 12; ++i) EXPECT_EQ(r.shouldScoreVoxel(i), i == 3 || i == 7) << i;
  // Reset so the region no longer points at the test's local mask once the test ends.
  r.hasScoringMask = 0;
  r.scoringMaskIndex = nullptr;
}

TEST_F(RegionResultsTest, OneMeVInAOneCubicMillimetreWaterVoxel) {
  const int u = addWater();
  Region& r = region(u);
  std::vector<double> dose;
  // With no deposit scorer, getDose still sizes the output to the 12 voxels and zero-fills it
  // before it returns the code.
  EXPECT_EQ(r.getDose(dose), -300);  // no energy-deposit scorer yet
  EXPECT_EQ(dose, std::vector<double>(12, 0.0));
  r.addScorer(doseScorer);
  // The deposit scorer sits in slot 0, so the deposits are stored there and not in the dose slot.
  store(u, 0, 12, 1, {1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(r.getDose(dose), 0);
  // 1 MeV in 1 mm3 of water (1 mg): 1.602176462e-7 Gy, to the single-precision rounding of the factor
  EXPECT_NEAR(dose[0], 1.602176462e-7, 1.602176462e-7 * 2e-7);
  EXPECT_NEAR(dose[2], 2 * 1.602176462e-7, 1.602176462e-7 * 4e-7);
  EXPECT_EQ(dose[1], 0);
  // With density 0 every voxel's dose is 0 rather than a division by zero.
  r.rho[0] = 0;
  ASSERT_EQ(r.getDose(dose), 0);
  EXPECT_EQ(dose, std::vector<double>(12, 0.0));
}

TEST_F(RegionResultsTest, HeterogeneousDoseUsesEachVoxelsDensity) {
  const int u = addWater();
  Region& r = region(u);
  r.addScorer(eDepScorer);
  std::vector<float> rho(12, 1.0f);
  rho[1] = 2.0f;
  rho[2] = 0.0f;
  // The region's own density array is kept here so it can be put back before teardown.
  float* own = r.rho;
  r.rho = rho.data();
  r.isHomogeneous = 0;
  store(u, 0, 12, 1, std::vector<double>(12, 3.0));
  std::vector<double> dose;
  ASSERT_EQ(r.getDose(dose), 0);
  // Expected factor: 1.602176462e-10 Gy per MeV/g divided by the float voxel volume 0.001 cm3
  // gives about 1.602e-7 Gy per MeV at density 1. It is rounded to float, which is why DOUBLE_EQ
  // can match it exactly.
  const double g = double(float(kGyPerMeVPerGram / double(0.1f * 0.1f * 0.1f)));
  EXPECT_DOUBLE_EQ(dose[0], 3.0 * g);
  // Voxel 1 has density 2, so the same 3 MeV gives half the dose; voxel 2 has density 0 and gives
  // 0.
  EXPECT_DOUBLE_EQ(dose[1], 3.0 * g / 2.0);
  EXPECT_EQ(dose[2], 0.0);
  r.rho = own;
  r.isHomogeneous = 1;
}

TEST_F(RegionResultsTest, LETdAlphaBetaAndMissingValues) {
  const int u = addWater();
  Region& r = region(u);
  std::vector<double> out;
  EXPECT_EQ(r.getLETd(out), -300);
  EXPECT_EQ(r.getAlphaBeta(out, 1), -300);
  const int il = r.addScorer(LETdScorer);
  std::vector<double> let(24, 0.0);
  let[0] = 6;
  // Components are stored per voxel: voxel v's numerator is at 2v and its denominator at 2v+1.
  // Voxel 0 gives 6 / 2 = 3, and voxel 1's (5, 0) gives 0.
  let[1] = 2;  // voxel 0: 3
  let[2] = 5;  // voxel 1: zero denominator
  store(u, il, 12, 2, let);
  ASSERT_EQ(r.getLETd(out), 0);
  EXPECT_DOUBLE_EQ(out[0], 3.0);
  EXPECT_EQ(out[1], 0.0);
  // alpha/beta scorers are made by the set-up with three components
  const int ia = r.scorerManager.addScorer(alphaBetaScorer, 3);
  std::vector<double> ab(36);
  // Each value equals its own index, so reading component c of voxel v returns 3v + c. For example
  // component 2 gives 2 for voxel 0 and 17 for voxel 5.
  for (int i = 0; i < 36; ++i) ab[i] = i;
  std::vector<double> keep = ab;
  scorerAccumulator[u][ia] = tag_DenseMap{12, 3, keep.data()};
  ASSERT_EQ(r.getAlphaBeta(out, 2), 0);
  EXPECT_DOUBLE_EQ(out[0], 2);
  EXPECT_DOUBLE_EQ(out[5], 17);
  // With three components, index 3 is out of range and the call returns -1.
  EXPECT_EQ(r.getAlphaBeta(out, 3), -1);
  // a scorer whose values the result store does not hold: zeros and the store's code
  scorerAccumulator.clear();
  // The scorer still exists but the store has no entry for it, so out is zero-filled to 12 voxels
  // and -300 is returned.
  EXPECT_EQ(r.getLETd(out), -300);
  EXPECT_EQ(out, std::vector<double>(12, 0.0));
}

TEST_F(RegionResultsTest, AlphaXAndBetaXMaps) {
  Region& r = region(addWater());
  // out starts with two elements; each call resizes it to the region's 12 voxels.
  std::vector<float> out{9, 9};
  // With no per-voxel alphaX, the map is filled with the given default value, 0.1.
  EXPECT_EQ(r.getAlphaX(out, 0.1f, 0.05f), 0);
  EXPECT_EQ(out, std::vector<float>(12, 0.1f));
  EXPECT_EQ(r.getBetaX(out, 0.1f, 0.05f), 0);
  EXPECT_EQ(out, std::vector<float>(12, 0.05f));
  r.alphaX.assign(12, 0.3f);
  r.alphaX[4] = 0.4f;
  EXPECT_EQ(r.getAlphaX(out, 0.1f, 0.05f), 0);
  EXPECT_FLOAT_EQ(out[4], 0.4f);
  EXPECT_FLOAT_EQ(out[0], 0.3f);
  EXPECT_EQ(r.getBetaX(out, 0.1f, 0.05f), 0);
  // Only alphaX was set, so betaX still falls back to its default, 0.05.
  EXPECT_FLOAT_EQ(out[4], 0.05f);
}

// ---- the Phantom's results ----

class PhantomResultsTest : public RegionResultsTest {
 protected:
  // The memory that layout() points every scorer's buffers into; it must outlive any read through
  // Scorer::base.
  std::vector<double> arena;
  int phantom = 0;
  void SetUp() override {
    RegionResultsTest::SetUp();
    phantom = addWater("phantom");  // names compare ignoring case
  }
  // Places the region's scorer set on a fresh arena (one buffer per scorer unless given).
  void layout(int buffers = 1) {
    RegionScorerManager& m = region(phantom).scorerManager;
    // The set is sized for the region's 12 voxels and the given number of buffers, and the arena
    // is sized to match.
    m.resize(12, buffers);
    arena.assign(m.getNumScoringLocations(), 0.0);
    m.layoutBasePointers(arena.data());
  }
};

// Each getPhantom_* call shapes its output like the phantom region (2 x 2 x 3) and fills it with
// zeros when the scorer is missing.
TEST_F(PhantomResultsTest, MapsAreZeroWithoutTheScorer) {
  Arr3d<double> out;
  getPhantom_LETd(out, 0);
  ASSERT_EQ(out.N, 12);
  EXPECT_EQ(out.nx, 2);
  EXPECT_EQ(out.nz, 3);
  for (int64_t j = 0; j < out.N; ++j) EXPECT_EQ(out.data[j], 0.0);
  getPhantom_alphaBeta(out, 1, 0);
  for (int64_t j = 0; j < out.N; ++j) EXPECT_EQ(out.data[j], 0.0);
}

// mask[2] = 0 and mask[9] = 1 make voxels 2 and 9 locations 0 and 1 of the masked LETd scorer;
// every other voxel reads 0.
TEST_F(PhantomResultsTest, LETdIsFinalisedAndMaskedVoxelsGiveZero) {
  Region& r = region(phantom);
  const int il = r.scorerManager.addScorer(LETdScorer, 2);
  std::vector<uint32_t> mask(12, 0xFFFFFFFFu);
  mask[2] = 0;
  mask[9] = 1;
  r.hasScoringMask = 1;
  r.scoringMaskIndex = mask.data();
  r.scorerManager.setScoringMask(mask.data(), 2);
  layout();
  const Scorer& s = r.scorerManager.scorers[il];
  // After setScoringMask the scorer must be in its masked form, so its buffer is indexed by
  // location, not by voxel.
  ASSERT_EQ(s.kind, 1);
  // The layout is base[location * stride + component], with component 0 the numerator and
  // component 1 the denominator.
  s.base[0 * s.stride + 0] = 8;  // location 0 (voxel 2): 8 / 4
  s.base[0 * s.stride + 1] = 4;
  s.base[1 * s.stride + 0] = 5;  // location 1 (voxel 9): zero denominator
  Arr3d<double> out;
  getPhantom_LETd(out, 0);
  EXPECT_DOUBLE_EQ(out.data[2], 2.0);
  EXPECT_EQ(out.data[9], 0.0);
  EXPECT_EQ(out.data[0], 0.0);
  // finalised once: a second read gives the same values
  getPhantom_LETd(out, 0);
  EXPECT_DOUBLE_EQ(out.data[2], 2.0);
  r.hasScoringMask = 0;
  r.scoringMaskIndex = nullptr;
}

TEST_F(PhantomResultsTest, AlphaBetaComponentsFromTheGivenBuffer) {
  Region& r = region(phantom);
  const int ia = r.scorerManager.addScorer(alphaBetaScorer, 3);
  layout(2);
  const Scorer& s = r.scorerManager.scorers[ia];
  // With two buffers the address is buffer * buffStride + location * stride + component; here that
  // is buffer 1, location 4, component 1.
  s.base[1 * s.buffStride + 4 * s.stride + 1] = 0.25;
  Arr3d<double> out;
  getPhantom_alphaBeta(out, 1, 1);
  EXPECT_DOUBLE_EQ(out.data[4], 0.25);
  // Buffer 0 was never written, so the same component read from it is 0.
  getPhantom_alphaBeta(out, 1, 0);
  EXPECT_EQ(out.data[4], 0.0);
}

TEST_F(PhantomResultsTest, ScorerLookupByName) {
  int ireg = 0, isc = 0;
  // No region has this name: -100, and both outputs are set to -1.
  EXPECT_EQ(getRegionScorerByName("nowhere", 1, ireg, isc), -100);
  EXPECT_EQ(ireg, -1);
  EXPECT_EQ(isc, -1);
  // The region is found (name matched ignoring case) but holds no scorer of type 1: -300, with
  // ireg set and isc -1.
  EXPECT_EQ(getRegionScorerByName("PHANTOM", 1, ireg, isc), -300);
  EXPECT_EQ(ireg, phantom);
  EXPECT_EQ(isc, -1);
  region(phantom).addScorer(doseScorer);
  // Type 2 is found at slot 1, right after the deposit scorer in slot 0.
  EXPECT_EQ(getRegionScorerByName("Phantom", 2, ireg, isc), 0);
  EXPECT_EQ(isc, 1);
}

// Each build turns the accumulated deposits into a new dose array, adds them to a running sum and
// zeroes the accumulator. restorePhantomEdepAccumulator writes the sum back, and resetPhantomEdep
// zeroes the accumulator and the deposit scorer's buffer.
TEST_F(PhantomResultsTest, DoseFromTheDepositWithRunningSumAndRestore) {
  Region& r = region(phantom);
  r.addScorer(doseScorer);
  layout();
  std::vector<double> edep(12, 0.0);
  edep[0] = 1;  // 1 MeV in 1 mm3 of water
  edep[5] = 4;
  scorerAccumulator[phantom][0] = tag_DenseMap{12, 1, edep.data()};
  tag_DenseMap dose, sum;
  buildPhantomDoseAndStoreEdep(dose, sum);
  ASSERT_EQ(dose.ni, 12u);
  EXPECT_NEAR(dose.Ai[0], 1.602176462e-7, 1.602176462e-7 * 2e-7);
  EXPECT_NEAR(dose.Ai[5], 4 * 1.602176462e-7, 4 * 1.602176462e-7 * 2e-7);
  EXPECT_DOUBLE_EQ(sum.Ai[5], 4);
  // The accumulator is emptied once its values are moved into the sum.
  EXPECT_EQ(edep[5], 0.0);
  // a second call without new deposits adds nothing and gives zero dose
  buildPhantomDoseAndStoreEdep(dose, sum);
  EXPECT_EQ(dose.Ai[5], 0.0);
  EXPECT_DOUBLE_EQ(sum.Ai[5], 4);
  edep[5] = 1;
  // A new deposit of 1 is added to the kept sum: 4 + 1 = 5.
  buildPhantomDoseAndStoreEdep(dose, sum);
  EXPECT_DOUBLE_EQ(sum.Ai[5], 5);
  restorePhantomEdepAccumulator(sum);
  EXPECT_DOUBLE_EQ(edep[5], 5);
  EXPECT_DOUBLE_EQ(edep[0], 1);
  // clearing: accumulator and the deposit scorer's buffers (the dose scorer beside it is kept)
  const Scorer& s = r.scorerManager.scorers[0];
  // One value is written at location 1 of the deposit scorer and one just past it; the reset
  // clears only the first.
  s.base[1 * s.stride] = 7;
  s.base[1 * s.stride + 1] = 8;
  resetPhantomEdep();
  EXPECT_EQ(edep[5], 0.0);
  EXPECT_EQ(s.base[1 * s.stride], 0.0);
  EXPECT_EQ(s.base[1 * s.stride + 1], 8.0);
  // The build allocates dose.Ai and sum.Ai with new[], and the caller frees them.
  delete[] dose.Ai;
  delete[] sum.Ai;
}

TEST_F(PhantomResultsTest, MaskedPhantomDoseUsesTheDensityOfEachScoredVoxel) {
  Region& r = region(phantom);
  r.addScorer(eDepScorer);
  std::vector<float> rho(12, 1.0f);
  rho[7] = 2.0f;
  float* own = r.rho;
  r.rho = rho.data();
  r.isHomogeneous = 0;
  // Under a mask the accumulator holds one value per location, and maskedVoxelIndex maps locations
  // 0 and 1 to voxels 3 and 7.
  std::vector<int32_t> voxelOf = {3, 7};
  r.hasScoringMask = 1;
  r.maskedVoxelIndex = voxelOf.data();
  std::vector<double> edep = {2, 2};
  scorerAccumulator[phantom][0] = tag_DenseMap{2, 1, edep.data()};
  tag_DenseMap dose, sum;
  buildPhantomDoseAndStoreEdep(dose, sum);
  ASSERT_EQ(dose.ni, 2u);
  // Location 1 is voxel 7, whose density is 2, so the same 2 MeV gives half the dose of location
  // 0.
  EXPECT_NEAR(dose.Ai[1], dose.Ai[0] / 2, 1e-20);
  EXPECT_NEAR(dose.Ai[0], 2 * 1.602176462e-7, 2 * 1.602176462e-7 * 2e-7);
  delete[] dose.Ai;
  delete[] sum.Ai;
  r.rho = own;
  r.isHomogeneous = 1;
  r.hasScoringMask = 0;
  r.maskedVoxelIndex = nullptr;
}

TEST_F(PhantomResultsTest, MissingDepositScorerOrAccumulatorEndsTheRun) {
  tag_DenseMap dose, sum;
  // With no deposit scorer, both the build and the reset end the process with code 1.
  EXPECT_EXIT(buildPhantomDoseAndStoreEdep(dose, sum), ::testing::ExitedWithCode(1),
              "edep scorer for Phantom not found!");
  EXPECT_EXIT(resetPhantomEdep(), ::testing::ExitedWithCode(1), "edep scorer for Phantom not found!");
  region(phantom).addScorer(eDepScorer);
  // The deposit scorer now exists but the store holds nothing for it, so the restore ends the run
  // and names scorer 0 of region 1.
  EXPECT_EXIT(restorePhantomEdepAccumulator(sum), ::testing::ExitedWithCode(1),
              "no accumulated values for scorer 0 of region 1");
}

TEST_F(PhantomResultsTest, GpuResetWithoutAnEngineEndsTheRun) {
  region(phantom).addScorer(eDepScorer);
  // With a GPU counted as available, the reset takes the GPU path; it must find its engine entry
  // point or the run ends.
  numGPUDevAvail = 1;
  EXPECT_EXIT(resetPhantomEdep(), ::testing::ExitedWithCode(1), "bge_resetScorer not found");
  numGPUDevAvail = 0;
}

}  // namespace
}  // namespace brix
