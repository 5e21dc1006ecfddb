// Result maps of the region scorers: the accumulator read-out, the dose, dose-to-water, LETd, fluence,
// counts, track-end and spectrum maps, the masked voxels, the Phantom grids and the skipped slot of a
// failed read-out. Maps are read back with the independent MetaImage reader of the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/colors.h"
#include "core/input_files.h"
#include "core/output_switches.h"
#include "core/phantom_grid.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "formats/map3d.h"
#include "geometry/navigation_fixtures.h"
#include "materials/material_manager.h"
#include "output/region_scorer_maps.h"
#include "output/scorer_accumulator.h"
#include "support/metaimage.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

using regiontest::BoxSpec;
using regiontest::RegionTableTest;
using regiontest::kDoseOfOneMeVInOneCubicMillimetre;

// Fixture that writes the region scorer maps into a temporary output folder and reads them back.
// Global switches, verbosity and materials are set in SetUp, and TearDown restores what the tests
// change.
class ScorerMaps : public RegionTableTest {
 protected:
  brixtest::TempDir dir;
  std::vector<std::vector<double>> store;  // accumulator values

  void SetUp() override {
    RegionTableTest::SetUp();
    regManager.regions.reserve(32);  // references to regions stay valid while a test adds more
    disableOutputColoring();
    // Verbosity is zeroed so the writers print nothing during the tests.
    for (int& v : Verbose) v = 0;
    outputDir = dir.str();
    lOutput_mhd = true;
    // A fresh material table is built so that findMat("water") has an index to put in Imat.
    matManager = MaterialManager();
    matManager.init();
    matManager.buildMatTable();
  }
  void TearDown() override {
    scorerAccumulator.clear();
    // The program-wide Edep and LETd grids filled by the Phantom writes are emptied, so they do
    // not leak into the next test.
    Edep.resize(0, 0, 0);
    LETd.resize(0, 0, 0);
    // The output format switches are set back, because single tests turn them on and off.
    lOutput_mhd = true;
    lOutput_m3d = false;
    lMap3d_deflate = false;
    RegionTableTest::TearDown();
  }
  // A water region of nx x ny x nz voxels of 1 mm.
  Region& water(const char* id, i3d nn) {
    BoxSpec b;
    b.id = id;
    b.nn = nn;
    // Each side is 0.1 times the voxel count, so every voxel is 0.1 on a side (1 mm).
    b.L = {0.1f * float(nn.x), 0.1f * float(nn.y), 0.1f * float(nn.z)};
    Region& r = region(add(b));
    r.rho[0] = 1.0f;
    // The water index is needed for dose to water, which divides by the material's RMSP.
    r.Imat[0] = static_cast<int16_t>(matManager.findMat("water"));
    return r;
  }
  void accumulate(const Region& r, int slot, uint32_t ni, uint32_t ncomp, std::vector<double> v) {
    // The inner vector is moved, so its heap buffer stays where it is when the outer vector grows.
    // Pointers taken for earlier slots therefore stay valid.
    store.push_back(std::move(v));
    scorerAccumulator[r.ireg][slot] = tag_DenseMap{ni, ncomp, store.back().data()};
  }
  std::string map(const Region& r, const std::string& name) const {
    // Maps land in score/<region ID>.<map name>.mhd under the temporary folder.
    return dir.file("score/" + r.ID + "." + name + ".mhd");
  }
};

TEST_F(ScorerMaps, ReadOutDenseMaskedAndFailures) {
  Region& r = water("R", {2, 3, 4});
  const int edep = r.addScorer(eDepScorer);
  const int let = r.addScorer(LETdScorer);
  std::vector<double> values(24);
  // The small offset keeps the values from being exact floats, so the float read-out's rounding
  // can be seen.
  for (int i = 0; i < 24; ++i) values[std::size_t(i)] = 0.5 * i + 1e-9;
  accumulate(r, edep, 24, 1, values);
  std::vector<double> lv(48);
  for (int i = 0; i < 48; ++i) lv[std::size_t(i)] = i;
  accumulate(r, let, 24, 2, lv);

  std::vector<double> d;
  ASSERT_EQ(getScorerAccumulator(r.ireg, edep, d), 0);
  EXPECT_EQ(d, values);
  std::vector<float> f;
  ASSERT_EQ(getScorerAccumulator(r.ireg, edep, f), 0);
  ASSERT_EQ(f.size(), 24u);
  EXPECT_EQ(f[3], static_cast<float>(values[3]));  // nearest float
  // A two-component scorer is read out raw, 48 values, rather than as a ratio.
  ASSERT_EQ(getScorerAccumulator(r.ireg, let, d), 0);
  EXPECT_EQ(d, lv);  // numerator and denominator of a voxel adjacent

  // Failures leave the vector as it was.
  d.assign(5, 7.0);
  // Slot 9 holds no entry and region 42 has none either, so both return -300. A 23-value entry for
  // a 24-voxel region gives -60.
  EXPECT_EQ(getScorerAccumulator(r.ireg, 9, d), -300);
  EXPECT_EQ(getScorerAccumulator(42, edep, d), -300);
  accumulate(r, 2, 23, 1, std::vector<double>(23, 1.0));
  EXPECT_EQ(getScorerAccumulator(r.ireg, 2, d), -60);
  EXPECT_EQ(d, std::vector<double>(5, 7.0));

  // Masked: 3 of 24 voxels scored, the rest 0 even over an earlier read-out's values.
  std::vector<uint32_t> mask(24, 0xFFFFFFFFu);
  std::vector<int32_t> list{4, 11, 20};
  // mask maps voxel to location, and list maps location back to voxel: voxels 4, 11 and 20 are
  // locations 0, 1 and 2.
  for (uint32_t j = 0; j < 3; ++j) mask[std::size_t(list[j])] = j;
  r.hasScoringMask = 1;
  r.scoringMaskIndex = mask.data();
  r.maskedVoxelIndex = list.data();
  // kind 1 marks the scorer as masked, so its 3 values are spread over the 24 voxels.
  r.scorerManager.scorers[edep].kind = 1;
  accumulate(r, edep, 3, 1, {10, 20, 30});
  d.assign(24, 99.0);
  ASSERT_EQ(getScorerAccumulator(r.ireg, edep, d), 0);
  // The read-out overwrites all 99s: 10 goes to voxel 4, 20 to voxel 11, 30 to voxel 20, and 0
  // everywhere else.
  for (int v = 0; v < 24; ++v) EXPECT_EQ(d[std::size_t(v)], v == 4 ? 10 : v == 11 ? 20 : v == 20 ? 30 : 0) << v;
  r.maskedVoxelIndex = nullptr;
  r.scoringMaskIndex = nullptr;
  r.hasScoringMask = 0;
}

TEST_F(ScorerMaps, OneMeVInOneCubicMillimetreOfWater) {
  Region& r = water("Phantom", {3, 1, 1});
  const int dose = r.addScorer(doseScorer);
  r.addScorer(dose2waterScorer);
  // Maps are written only for slots whose outputRequested flag is set, so all three are requested
  // here.
  r.scorerManager.scorers[dose].outputRequested = true;
  r.scorerManager.scorers[r.findScorerIndex(dose2waterScorer)].outputRequested = true;
  const int edep = r.findScorerIndex(eDepScorer);
  r.scorerManager.scorers[edep].outputRequested = true;
  // Only the deposit slot is filled; Dose and DoseToWater are both derived from it.
  accumulate(r, edep, 3, 1, {1.0, 0.0, 2.5});
  writeScorersForAllRegions("score");

  const auto e = brixtest::readMetaImage(map(r, "Edep"));
  ASSERT_TRUE(e.ok) << e.error;
  EXPECT_EQ(e.values, (std::vector<float>{1.0f, 0.0f, 2.5f}));
  const auto d = brixtest::readMetaImage(map(r, "Dose"));
  ASSERT_TRUE(d.ok) << d.error;
  // Single-precision arithmetic: within 1e-6 relative.
  EXPECT_NEAR(d.values[0], kDoseOfOneMeVInOneCubicMillimetre, kDoseOfOneMeVInOneCubicMillimetre * 1e-6);
  EXPECT_NEAR(d.values[2], 2.5 * kDoseOfOneMeVInOneCubicMillimetre, 2.5 * kDoseOfOneMeVInOneCubicMillimetre * 1e-6);
  // The voxel is 0.1 cm, so a spacing of 1.0 shows the header is written in mm.
  EXPECT_EQ(d.spacing[0], 1.0);
  const auto w = brixtest::readMetaImage(map(r, "DoseToWater"));
  ASSERT_TRUE(w.ok) << w.error;
  // Dose to water is the dose divided by the voxel material's RMSP.
  EXPECT_NEAR(w.values[0], d.values[0] / matManager.getMat_RMSP(r.Imat[0]), 1e-15);
  EXPECT_NEAR(matManager.getMat_RMSP(r.Imat[0]), 1.0, 1e-3);  // water relative to water
  // The Phantom's program-wide deposit grid, taken before the dose conversion.
  ASSERT_EQ(Edep.N, 3);
  EXPECT_EQ(Edep.data[2], 2.5);
}

TEST_F(ScorerMaps, DoseAndEdepFollowTheirOwnFlagsAndDensityZeroGivesZero) {
  Region& a = water("A", {2, 1, 1});
  const int dose = a.addScorer(doseScorer);
  // Region A asks only for Dose, so no Edep map is written even though Dose is computed from the
  // deposits.
  a.scorerManager.scorers[dose].outputRequested = true;  // the EDEP slot is not requested
  accumulate(a, a.findScorerIndex(eDepScorer), 2, 1, {1, 1});
  Region& b = water("B", {2, 1, 1});
  b.addScorer(doseScorer);
  // Region B asks only for Edep, so the Dose map is skipped.
  b.scorerManager.scorers[b.findScorerIndex(eDepScorer)].outputRequested = true;
  accumulate(b, b.findScorerIndex(eDepScorer), 2, 1, {1, 1});
  Region& z = water("Z", {2, 1, 1});
  // Homogeneous density 0 gives a Dose map of zeros.
  z.rho[0] = 0;
  z.scorerManager.scorers[z.addScorer(doseScorer)].outputRequested = true;
  accumulate(z, z.findScorerIndex(eDepScorer), 2, 1, {1, 1});
  // Heterogeneous: a voxel whose density is not above 0 has dose 0.
  Region& h = water("H", {2, 1, 1});
  std::vector<float> rho{0.0f, 2.0f};
  // A heterogeneous region reads Imat per voxel as well, so it gets an array of the same length as
  // rho.
  std::vector<int16_t> imat(2, h.Imat[0]);
  h.isHomogeneous = 0;
  h.rho = rho.data();
  h.Imat = imat.data();
  h.scorerManager.scorers[h.addScorer(doseScorer)].outputRequested = true;
  accumulate(h, h.findScorerIndex(eDepScorer), 2, 1, {1, 1});
  writeScorersForAllRegions("score");

  EXPECT_TRUE(std::filesystem::exists(map(a, "Dose")));
  EXPECT_FALSE(std::filesystem::exists(map(a, "Edep")));
  EXPECT_TRUE(std::filesystem::exists(map(b, "Edep")));
  EXPECT_FALSE(std::filesystem::exists(map(b, "Dose")));
  EXPECT_EQ(brixtest::readMetaImage(map(z, "Dose")).values, (std::vector<float>{0, 0}));
  const auto hd = brixtest::readMetaImage(map(h, "Dose")).values;
  EXPECT_EQ(hd[0], 0.0f);
  // Voxel 1 has density 2, which halves the 1 MeV dose.
  EXPECT_NEAR(hd[1], kDoseOfOneMeVInOneCubicMillimetre / 2, 1e-13);
  h.rho = nullptr;  // not owned by the region
  h.Imat = nullptr;
}

TEST_F(ScorerMaps, LetdFluenceCountsTrackEndsAndMaskedVoxels) {
  Region& r = water("Phantom", {2, 2, 1});
  // lWriteLETd_parts adds the numerator (LETd_Num) and denominator (LETd_Den) maps beside the
  // ratio.
  r.lWriteLETd_parts = true;
  for (int t : {LETdScorer, trackScorer, countsScorer, trackEndScorer})
    r.scorerManager.scorers[r.addScorer(t)].outputRequested = true;
  // The (numerator, denominator) pairs are (6,2), (5,0), (1,-1) and (8,4). A denominator that is
  // not above 0 gives 0, so LETd is 3, 0, 0, 2.
  accumulate(r, r.findScorerIndex(LETdScorer), 4, 2, {6, 2, 5, 0, 1, -1, 8, 4});
  accumulate(r, r.findScorerIndex(trackScorer), 4, 1, {0.1, 0.2, 0, 0});
  accumulate(r, r.findScorerIndex(countsScorer), 4, 1, {1, 2, 3, 4});
  accumulate(r, r.findScorerIndex(trackEndScorer), 4, 1, {0, 0, 1, 0});
  writeScorersForAllRegions("score");

  EXPECT_EQ(brixtest::readMetaImage(map(r, "LETd")).values, (std::vector<float>{3, 0, 0, 2}));
  EXPECT_EQ(brixtest::readMetaImage(map(r, "LETd_Num")).values, (std::vector<float>{6, 5, 1, 8}));
  EXPECT_EQ(brixtest::readMetaImage(map(r, "LETd_Den")).values, (std::vector<float>{2, 0, -1, 4}));
  // Writing the Phantom's LETd also fills the program-wide LETd grid.
  ASSERT_EQ(LETd.N, 4);
  EXPECT_EQ(LETd.data[3], 2.0);
  const auto fl = brixtest::readMetaImage(map(r, "Fluence")).values;
  EXPECT_NEAR(fl[0], 0.1f / 0.001f, 1e-2);  // track length over the voxel volume [cm^-2]
  EXPECT_EQ(brixtest::readMetaImage(map(r, "Counts")).values, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_TRUE(std::filesystem::exists(dir.file("score/Phantom.TrackEnd.mhd")));

  // A scoring mask: the single-channel maps hold NaN where the mask leaves voxels out.
  std::vector<uint32_t> mask{0, 0xFFFFFFFFu, 1, 0xFFFFFFFFu};
  r.hasScoringMask = 1;
  r.scoringMaskIndex = mask.data();
  writeScorersForAllRegions("score");
  const auto c = brixtest::readMetaImage(map(r, "Counts")).values;
  EXPECT_EQ(c[0], 1);
  EXPECT_TRUE(std::isnan(c[1]));
  EXPECT_TRUE(std::isnan(c[3]));
  r.hasScoringMask = 0;
  r.scoringMaskIndex = nullptr;
}

TEST_F(ScorerMaps, FailedReadOutSkipsTheSlotInsteadOfWritingThePreviousValues) {
  Region& r = water("R", {2, 1, 1});
  r.scorerManager.scorers[r.addScorer(countsScorer)].outputRequested = true;
  r.scorerManager.scorers[r.addScorer(trackEndScorer)].outputRequested = true;
  // The track-end slot gets no accumulator entry, so its read-out fails.
  accumulate(r, r.findScorerIndex(countsScorer), 2, 1, {5, 6});
  // No accumulator for the track-end slot: the other maps are written, then the run ends non-zero, since a
  // result it scored is missing.
  EXPECT_EXIT(writeScorersForAllRegions("score"), ::testing::ExitedWithCode(1),
              "error getting scorer; error code: -300(.|\n)*scorer slot\\(s\\) 1 of region R could not be read back");
  EXPECT_TRUE(std::filesystem::exists(map(r, "Counts")));
  EXPECT_FALSE(std::filesystem::exists(map(r, "TrackEnd")));
}

TEST_F(ScorerMaps, RegionWithoutScorersMakesNoFolderAndMapSwitchOffWritesOnlyTheSpectrum) {
  // A region with no scorers creates no score folder at all.
  water("Empty", {1, 1, 1});
  writeScorersForAllRegions("score");
  EXPECT_FALSE(std::filesystem::exists(dir.file("score")));

  Region& r = water("S", {3, 1, 1});
  // Start 0, width 2 and 3 bins give the edges "0 2 4 6" written into the spectrum header.
  r.scorerManager.spectrumBinScale = 0;
  r.scorerManager.spectrumBinStart = 0;
  r.scorerManager.spectrumBinWidth = 2;
  r.scorerManager.spectrumBinNum = 3;
  const int sp = r.addScorer(spectraScorer);
  r.scorerManager.scorers[sp].outputRequested = true;
  r.scorerManager.scorers[r.addScorer(countsScorer)].outputRequested = true;
  spectrumFileName = "specEdep.mhd";
  spectrumUnit = "MeV";
  // 3 voxels with 3 channels, channel fastest: voxel 1, channel 2 is value index 5, which holds 6.
  accumulate(r, sp, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  accumulate(r, r.findScorerIndex(countsScorer), 3, 1, {1, 1, 1});
  // With the MetaImage switch off, Counts is skipped but the spectrum file is still written.
  lOutput_mhd = false;
  writeScorersForAllRegions("score");
  EXPECT_FALSE(std::filesystem::exists(map(r, "Counts")));
  const auto s = brixtest::readMetaImage(dir.file("score/S.specEdep.mhd"));
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(s.channels, 3);
  EXPECT_EQ(s.header.at("spectrumBins"), "0 2 4 6");
  EXPECT_EQ(s.header.at("spectrumUnit"), "MeV");
  EXPECT_EQ(s.at(1, 0, 0, 2), 6.0f);
}

// map3d maps (lOutput_m3d) with the MetaImage maps off: the same values, NaN where a scoring mask leaves a
// voxel out, the voxel size and the grid's minimum corner in cm; dense, or in the sparse coding when
// lMap3d_deflate is on. No MetaImage file is written.
TEST_F(ScorerMaps, Map3dMapsAreWrittenWithoutMetaImageMaps) {
  BoxSpec b;
  b.id = "Phantom";
  b.nn = {10, 1, 10};
  b.L = {1.0f, 0.1f, 1.0f};
  // The offset is O minus pivot times L: x is 1 - 0.5 * 1 = 0.5, y is 2 - 0.5 * 0.1 = 1.95, and z
  // is 3 - 0 = 3.
  b.O = {1, 2, 3};
  b.pivot = {0.5f, 0.5f, 0};
  Region& r = region(add(b));
  r.rho[0] = 1.0f;
  r.Imat[0] = static_cast<int16_t>(matManager.findMat("water"));
  r.scorerManager.scorers[r.addScorer(countsScorer)].outputRequested = true;
  std::vector<double> counts(100, 0.0);
  counts[2] = 3;
  counts[99] = 7;
  accumulate(r, r.findScorerIndex(countsScorer), 100, 1, counts);
  std::vector<uint32_t> mask(100);
  for (uint32_t j = 0; j < 100; ++j) mask[j] = j;
  // An identity mask except for voxel 99, which is left out; it is applied only in the deflate
  // pass.
  mask[99] = 0xFFFFFFFFu;
  lOutput_mhd = false;
  lOutput_m3d = true;
  // The dense pass runs without a mask, so voxel 99 keeps its 7. The deflate pass applies the
  // mask, so voxel 99 reads NaN.
  for (const bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflate1" : "dense");
    lMap3d_deflate = deflate;
    r.hasScoringMask = deflate ? 1 : 0;
    r.scoringMaskIndex = deflate ? mask.data() : nullptr;
    writeScorersForAllRegions("score");
    EXPECT_FALSE(std::filesystem::exists(map(r, "Counts")));
    StructMap3d m;
    ASSERT_EQ(map3d_read(dir.file("score/Phantom.Counts.m3d").c_str(), m), 0);
    // map3d_read allocates data as a char array, and this takes ownership so it is freed.
    const std::unique_ptr<char[]> owned(static_cast<char*>(m.data));
    EXPECT_EQ(m.nx, 10);
    EXPECT_EQ(m.ny, 1);
    EXPECT_EQ(m.nz, 10);
    EXPECT_EQ(m.type, 9);  // float32
    EXPECT_FLOAT_EQ(m.spacing[0], 0.1f);
    EXPECT_FLOAT_EQ(m.spacing[2], 0.1f);
    EXPECT_FLOAT_EQ(m.offset[0], 0.5f);  // O - pivot L
    EXPECT_FLOAT_EQ(m.offset[1], 1.95f);
    EXPECT_FLOAT_EQ(m.offset[2], 3.0f);
    EXPECT_EQ(m.coding[2], deflate ? map3d::codingDeflate1 : map3d::codingDense);
    const float* v = static_cast<const float*>(m.data);
    EXPECT_EQ(v[2], 3.0f);
    EXPECT_EQ(v[0], 0.0f);
    if (deflate)
      EXPECT_TRUE(std::isnan(v[99]));
    else
      EXPECT_EQ(v[99], 7.0f);
  }
  r.hasScoringMask = 0;
  r.scoringMaskIndex = nullptr;
}

TEST_F(ScorerMaps, MapThatCannotBeWrittenEndsTheRunNamingThePath) {
  Region& r = water("R", {1, 1, 1});
  r.scorerManager.scorers[r.addScorer(countsScorer)].outputRequested = true;
  accumulate(r, r.findScorerIndex(countsScorer), 1, 1, {1});
  // A plain file named "score" blocks the folder from being created, so the write must fail.
  brixtest::writeFile(dir.file("score"), "a file where the folder should be");
  EXPECT_EXIT(writeScorersForAllRegions("score"), ::testing::ExitedWithCode(1), "score");
  // The failed write leaves that file's contents untouched.
  EXPECT_EQ(brixtest::readFile(dir.file("score")), "a file where the folder should be");
}

}  // namespace
}  // namespace brix
