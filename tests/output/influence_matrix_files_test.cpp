// Influence-matrix files: the harvest of each pencil beam's scorer buffer into its column and the
// accumulator, and the files of both layouts, read back by a reader written here from the file layout
// alone (header, the beam count patched at closing, every record or entry list). Errors end the run with
// the file named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "beam/delivery_manager.h"
#include "beam/pencil_beams.h"
#include "core/colors.h"
#include "core/gpu_settings.h"
#include "core/output_switches.h"
#include "core/run_paths.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "geometry/navigation_fixtures.h"
#include "materials/material_manager.h"
#include "output/influence_matrix_files.h"
#include "output/scorer_accumulator.h"
#include "physics/ionization_detail_manager.h"
#include "setup/run_setup.h"
#include "support/influence_matrix_reader.h"
#include "support/temp_dir.h"
#include "tracking/variance_reduction.h"

namespace brix {
namespace {

using regiontest::BoxSpec;
using regiontest::RegionTableTest;
using brixtest::IJFile;
using brixtest::readIJ;

using regiontest::kDoseOfOneMeVInOneCubicMillimetre;

// ---- the fixture: regions laid out in a private arena, a plan of beams and one batch ----

class InfluenceMatrix : public RegionTableTest {
 protected:
  brixtest::TempDir dir;
  std::vector<std::vector<double>> arenas;
  std::vector<DeliveryPhaseElement> elements;

  void SetUp() override {
    RegionTableTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    regManager.regions.reserve(16);
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    outputDir = dir.str();
    numGPUDevAvail = 0;
    lScoringij = true;
    lVarianceReduction = false;
    VERSIONIJ = 21;
    scorerAccumulator.clear();
    releaseInfluenceMatrix();
    files_ij.clear();
    penbeams_all.clear();
    // Three beams in the plan: fluences 1e6, 2e6 and 4e6 particles.
    const int32_t tags[3] = {1000001, 1000002, 2000001};
    for (int i = 0; i < 3; ++i) {
      PencilBeam b;
      b.pbtag = tags[i];
      b.N = 1e6f * float(1 << i);
      penbeams_all.push_back(b);
    }
    matManager = MaterialManager();
    matManager.init();
    matManager.buildMatTable();
  }
  void TearDown() override {
    for (ScoringijFile& f : files_ij)
      if (f.fp) std::fclose(f.fp);
    files_ij.clear();
    scorerAccumulator.clear();
    releaseInfluenceMatrix();
    penbeams_all.clear();
    deliveryManager.batches.clear();
    lScoringij = false;
    VERSIONIJ = 21;
    RegionTableTest::TearDown();
  }
  // A water box of nn voxels of 1 mm placed at O, with the given scorers (type, ncomp), all marked for
  // influence-matrix output, and `buffers` scorer buffers.
  Region& box(const char* id, i3d nn, std::vector<std::pair<int, int>> scorers, int buffers = 2,
              vec3dRT O = {0, 0, 0}) {
    BoxSpec s;
    s.id = id;
    s.nn = nn;
    s.O = O;
    s.L = {0.1f * float(nn.x), 0.1f * float(nn.y), 0.1f * float(nn.z)};
    Region& r = region(add(s));
    r.rho[0] = 1.0f;
    r.Imat[0] = static_cast<int16_t>(matManager.findMat("water"));
    for (auto [type, ncomp] : scorers) {
      const int k = r.scorerManager.addScorer(type, ncomp);
      r.scorerManager.scorers[k].scoreij = true;
      r.scorerManager.scorers[k].ijoutputRequested = true;
    }
    layout(r, buffers);
    return r;
  }
  void layout(Region& r, int buffers) {
    RegionScorerManager& m = r.scorerManager;
    m.resize(uint64_t(r.nn.x) * r.nn.y * r.nn.z, buffers);
    arenas.emplace_back(m.getNumScoringLocations(), 0.0);
    m.layoutBasePointers(arenas.back().data());
  }
  // One batch delivering the beams, beam j of the list scored into buffer j.
  void batch(std::vector<int> beams) {
    elements.clear();
    elements.reserve(beams.size());
    for (std::size_t j = 0; j < beams.size(); ++j) {
      DeliveryPhaseElement e;
      e.isource = beams[j];
      e.ibatch = 0;
      e.ibuff = static_cast<int32_t>(j);
      elements.push_back(e);
    }
    deliveryManager.batches.assign(1, {});
    for (DeliveryPhaseElement& e : elements) deliveryManager.batches[0].push_back(&e);
  }
  static Scorer& slot(Region& r, int type) { return r.scorerManager.scorers[r.scorerManager.findScorer(type)]; }
  std::string file(const std::string& name) const { return dir.file("scoreij/" + name); }
};

TEST_F(InfluenceMatrix, Version21HeaderRecordsAndTheBeamCountPatchedAtClosing) {
  // With and without per-particle normalisation: the same voxels, values divided by N or not.
  for (bool perPrim : {true, false}) {
    SCOPED_TRACE(perPrim ? "per particle" : "per beam");
    scorerAccumulator.clear();
    releaseInfluenceMatrix();
    regManager.regions.resize(1);
    Region& r = box("Box", {10, 10, 10}, {{eDepScorer, 1}}, 2, {1, 2, 3});
    r.lWriteIJPerPrim = perPrim;
    initAccumulatorAndInfluenceMatrixBuffers();
    Scoringij_openFiles();
    const std::string path = file("Box.Edep.bin");
    // Before closing the file holds its header with the plan's three beams.
    std::fflush(files_ij[0].fp);
    IJFile opened = readIJ(path);
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.npb, 3);
    EXPECT_TRUE(opened.records.empty());

    // Beam 0 deposits in three voxels (out of order), beam 2 deposits nothing; beam 1 is not delivered.
    Scorer& s = slot(r, eDepScorer);
    s.add(5.0, 999, 0, 0);
    s.add(2.0, 7, 0, 0);
    s.add(1.5, 123, 0, 0);
    s.add(0.5, 123, 0, 0);
    batch({0, 2});
    Scoringij_updateInfluenceMatrix(0);
    Scoringij_closeFiles();

    IJFile f = readIJ(path);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(std::filesystem::file_size(path), 84u + (8 + 3 * 4 + 3 * 4) + 8);
    EXPECT_EQ(f.version, 21);
    EXPECT_EQ(f.n[0], 10);
    EXPECT_EQ(f.n[2], 10);
    EXPECT_FLOAT_EQ(f.hs[1], 0.1f);
    // Centre of voxel (0,0,0): O - L/2 + h/2 per axis.
    EXPECT_NEAR(f.centre[0], 0.55f, 1e-6);
    EXPECT_NEAR(f.centre[1], 1.55f, 1e-6);
    EXPECT_NEAR(f.centre[2], 2.55f, 1e-6);
    const float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(f.axes[i], axes[i]);
    EXPECT_EQ(f.ncomp, 1);
    EXPECT_EQ(f.npb, 2);  // patched: two beams written, whatever the plan held at opening
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.records[0].id, 1000001);
    EXPECT_EQ(f.records[0].voxels, (std::vector<int32_t>{7, 123, 999}));
    const float N = perPrim ? 1e6f : 1.f;
    EXPECT_EQ(f.records[0].values, (std::vector<float>{2.f / N, 2.f / N, 5.f / N}));
    EXPECT_EQ(f.records[1].id, 2000001);
    EXPECT_TRUE(f.records[1].voxels.empty());

    // The accumulator holds the deposits themselves; the harvested buffers are clear.
    const tag_DenseMap& A = scorerAccumulator[r.ireg][r.scorerManager.findScorer(eDepScorer)];
    EXPECT_EQ(A.Ai[123], 2.0);
    EXPECT_EQ(A.Ai[999], 5.0);
    std::vector<double> buf;
    s.unravelBuffer(buf, 0);
    for (double v : buf) ASSERT_EQ(v, 0.0);
    EXPECT_EQ(Scoringij_addedPBidx, (std::vector<int>{0, 2}));
  }
}

TEST_F(InfluenceMatrix, DoseDoseToWaterAndEdepListTheSameVoxelsAndAMasslessRegionHoldsZeros) {
  Region& w = box("W", {2, 2, 2}, {{eDepScorer, 1}, {doseScorer, 0}, {dose2waterScorer, 0}});
  Region& v = box("V", {2, 2, 2}, {{eDepScorer, 1}, {doseScorer, 0}});
  // Aluminium, whose dose to water is scored step by step (its slot has a component): the deposit water
  // would take, 1.28 MeV for the 1 MeV left in the aluminium.
  Region& a = box("A", {2, 2, 2}, {{eDepScorer, 1}, {dose2waterScorer, 1}});
  a.rho[0] = 2.699f;
  a.Imat[0] = static_cast<int16_t>(matManager.findMat("Al"));
  v.rho[0] = 0.f;
  for (Region* r : {&w, &v, &a}) r->lWriteIJPerPrim = false;
  initAccumulatorAndInfluenceMatrixBuffers();
  Scoringij_openFiles();
  ASSERT_EQ(files_ij.size(), 7u);
  slot(w, eDepScorer).add(1.0, 3, 0, 0);
  slot(w, eDepScorer).add(4.0, 6, 0, 0);
  slot(v, eDepScorer).add(2.0, 1, 0, 0);
  slot(a, eDepScorer).add(1.0, 5, 0, 0);
  slot(a, dose2waterScorer).add(1.28, 5, 0, 0);
  batch({1});
  Scoringij_updateInfluenceMatrix(0);
  Scoringij_closeFiles();

  const IJFile edep = readIJ(file("W.Edep.bin")), dose = readIJ(file("W.Dose.bin")),
               dtw = readIJ(file("W.DoseToWater.bin")), vdose = readIJ(file("V.Dose.bin"));
  for (const IJFile* f : {&edep, &dose, &dtw, &vdose}) ASSERT_TRUE(f->ok && f->records.size() == 1) << f->error;
  EXPECT_EQ(dose.records[0].voxels, edep.records[0].voxels);
  EXPECT_EQ(dose.records[0].voxels, (std::vector<int32_t>{3, 6}));
  // 1 MeV in a 1 mm3 water voxel is 1.602176462e-7 Gy (single precision: 1e-6 relative).
  EXPECT_NEAR(dose.records[0].values[0], kDoseOfOneMeVInOneCubicMillimetre, 1e-6 * kDoseOfOneMeVInOneCubicMillimetre);
  EXPECT_NEAR(dose.records[0].values[1], 4 * kDoseOfOneMeVInOneCubicMillimetre, 4e-6 * kDoseOfOneMeVInOneCubicMillimetre);
  // Water's relative mass stopping power is 1: dose to water equals dose.
  EXPECT_NEAR(dtw.records[0].values[1], dose.records[0].values[1], 1e-6 * dose.records[0].values[1]);
  EXPECT_EQ(vdose.records[0].voxels, (std::vector<int32_t>{1}));
  EXPECT_EQ(vdose.records[0].values, (std::vector<float>{0.f}));
  const IJFile adtw = readIJ(file("A.DoseToWater.bin"));
  ASSERT_TRUE(adtw.ok && adtw.records.size() == 1) << adtw.error;
  EXPECT_EQ(adtw.records[0].voxels, (std::vector<int32_t>{5}));
  const double aluminium = 1.28 * kDoseOfOneMeVInOneCubicMillimetre / 2.699;
  EXPECT_NEAR(adtw.records[0].values[0], aluminium, 1e-6 * aluminium);
}

TEST_F(InfluenceMatrix, MaskedScorerWritesVoxelIndicesOfTheFullGrid) {
  Region& r = box("M", {4, 2, 1}, {{eDepScorer, 1}});
  std::vector<int32_t> list{1, 5, 6};
  std::vector<uint32_t> mask(8, 0xFFFFFFFFu);
  for (uint32_t j = 0; j < 3; ++j) mask[std::size_t(list[j])] = j;
  r.hasScoringMask = 1;
  r.scoringMaskIndex = mask.data();
  r.maskedVoxelIndex = list.data();
  r.scorerManager.setScoringMask(mask.data(), 3);
  layout(r, 2);
  r.lWriteIJPerPrim = false;
  initAccumulatorAndInfluenceMatrixBuffers();
  Scoringij_openFiles();
  slot(r, eDepScorer).add(3.0, 6, 0, 1);  // location 2
  slot(r, eDepScorer).add(1.0, 1, 0, 1);  // location 0
  batch({2, 0});                          // beam 0 in buffer 1
  Scoringij_updateInfluenceMatrix(0);
  Scoringij_closeFiles();
  const IJFile f = readIJ(file("M.Edep.bin"));
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(f.records.size(), 2u);
  EXPECT_TRUE(f.records[0].voxels.empty());  // beam 2, buffer 0: nothing
  EXPECT_EQ(f.records[1].voxels, (std::vector<int32_t>{1, 6}));
  EXPECT_EQ(f.records[1].values, (std::vector<float>{1.f, 3.f}));
  r.maskedVoxelIndex = nullptr;
  r.scoringMaskIndex = nullptr;
}

TEST_F(InfluenceMatrix, Version31EntriesComponentByComponentForATwoComponentLetdFile) {
  VERSIONIJ = 31;
  Region& r = box("L", {3, 1, 1}, {{LETdScorer, 2}}, 3);
  r.lWriteIJPerPrim = false;
  initAccumulatorAndInfluenceMatrixBuffers();
  Scoringij_openFiles();
  Scorer& s = slot(r, LETdScorer);
  s.add(10.0, 2, 0, 0);  // beam 1: numerator and denominator at voxel 2
  s.add(2.0, 2, 1, 0);
  s.add(7.0, 0, 0, 2);  // beam 0: voxel 0, numerator only (still kept)
  batch({1, 2, 0});     // beam 2 deposits nothing
  Scoringij_updateInfluenceMatrix(0);
  Scoringij_closeFiles();
  const IJFile f = readIJ(file("L.LETd.bin"), 3);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.version, 31);
  EXPECT_EQ(f.ncomp, 2);
  EXPECT_EQ(f.npb, 3);
  EXPECT_EQ(f.info[0], (std::array<int32_t, 3>{0, 1, 1}));
  EXPECT_EQ(f.info[1], (std::array<int32_t, 3>{1, 1, 2}));
  EXPECT_EQ(f.info[2], (std::array<int32_t, 3>{2, 2, 1}));
  EXPECT_EQ(f.counts, (std::vector<uint32_t>{2, 2}));
  // Entries in delivery order (beam 1, then beam 0), every kept voxel in every component.
  EXPECT_EQ(f.entryBeams[0], (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(f.entryVoxels[1], (std::vector<uint32_t>{2, 0}));
  EXPECT_EQ(f.entryValues[0], (std::vector<float>{10.f, 7.f}));
  EXPECT_EQ(f.entryValues[1], (std::vector<float>{2.f, 0.f}));
}

TEST_F(InfluenceMatrix, ABeamDeliveredAgainAddsToItsColumnAndIsWrittenOnce) {
  Region& r = box("B", {4, 1, 1}, {{eDepScorer, 1}});
  r.lWriteIJPerPrim = false;
  initAccumulatorAndInfluenceMatrixBuffers();
  Scoringij_openFiles();
  Scorer& s = slot(r, eDepScorer);
  s.add(1.0, 1, 0, 0);
  s.add(std::numeric_limits<double>::quiet_NaN(), 3, 0, 0);  // a NaN is kept, not dropped as zero
  batch({0});
  Scoringij_updateInfluenceMatrix(0);
  s.add(2.0, 1, 0, 0);
  s.add(4.0, 2, 0, 0);
  Scoringij_updateInfluenceMatrix(0);  // the same beam again (a second phase)
  Scoringij_closeFiles();
  const IJFile f = readIJ(file("B.Edep.bin"));
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(f.records.size(), 1u);
  EXPECT_EQ(f.npb, 1);
  EXPECT_EQ(f.records[0].voxels, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(f.records[0].values[0], 3.f);
  EXPECT_EQ(f.records[0].values[1], 4.f);
  EXPECT_TRUE(std::isnan(f.records[0].values[2]));
  EXPECT_EQ(scorerAccumulator[r.ireg][0].Ai[1], 3.0);
}

TEST_F(InfluenceMatrix, IonizationDetailFilesPerKeptQuantityPerUnitMass) {
  IonizationDetailManager saved = ionizationDetailManager;
  ionizationDetailManager.componentNames = {"E", "P1", "f3", "Q2"};
  ionizationDetailManager.nQuantities = 3;
  Region& r = box("I", {2, 1, 1}, {{ionizationDetailScorer, 4}});
  r.lWriteIJPerPrim = false;
  initAccumulatorAndInfluenceMatrixBuffers();
  Scoringij_openFiles();
  // No file for the track length (component 0) nor for the per-track-length quantity f3.
  ASSERT_EQ(files_ij.size(), 2u);
  EXPECT_EQ(files_ij[0].path, file("I.ID_gP1.bin"));
  EXPECT_EQ(files_ij[1].path, file("I.ID_gQ2.bin"));
  EXPECT_EQ(files_ij[1].icomp, 3);
  Scorer& s = slot(r, ionizationDetailScorer);
  s.add(0.2, 1, 0, 0);  // track length at voxel 1
  s.add(8.0, 1, 3, 0);
  s.add(5.0, 0, 3, 0);  // voxel 0: a quantity without track length gives 0
  batch({0});
  Scoringij_updateInfluenceMatrix(0);
  Scoringij_closeFiles();
  const IJFile f = readIJ(file("I.ID_gQ2.bin"));
  ionizationDetailManager = saved;
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.ncomp, 1);
  ASSERT_EQ(f.records.size(), 1u);
  EXPECT_EQ(f.records[0].voxels, (std::vector<int32_t>{0, 1}));
  // 8 / (V rho) with V = 1e-3 cm3 and rho = 1 g/cm3.
  EXPECT_EQ(f.records[0].values[0], 0.f);
  EXPECT_NEAR(f.records[0].values[1], 8000.f, 1e-3f);
}

TEST_F(InfluenceMatrix, RefusalsAndFailuresEndTheRunNamingTheCause) {
  box("E", {2, 1, 1}, {{eDepScorer, 1}});
  initAccumulatorAndInfluenceMatrixBuffers();
  VERSIONIJ = 22;
  EXPECT_EXIT(Scoringij_openFiles(), ::testing::ExitedWithCode(1),
              "influence matrix file format version 22 not implemented\navailable versions are: 21 and 31");
  VERSIONIJ = 21;
  lVarianceReduction = true;
  EXPECT_EXIT(Scoringij_openFiles(), ::testing::ExitedWithCode(1), "Variance reduction does not allow ij-scoring");
  lVarianceReduction = false;

  // A file that cannot be opened (a folder stands in its place).
  std::filesystem::create_directories(file("E.Edep.bin"));
  EXPECT_EXIT(Scoringij_openFiles(), ::testing::ExitedWithCode(255),
              "could not open file for writing: .*scoreij/E.Edep.bin");
  std::filesystem::remove(file("E.Edep.bin"));

  // A file whose writes fail (the disk is full): reported at closing, naming the file, status 1.
  if (std::filesystem::exists("/dev/full")) {
    std::filesystem::create_symlink("/dev/full", file("E.Edep.bin"));
    EXPECT_EXIT(
        {
          Scoringij_openFiles();
          batch({0});
          Scoringij_updateInfluenceMatrix(0);
          Scoringij_closeFiles();
        },
        ::testing::ExitedWithCode(1), "could not write influence-matrix file: .*scoreij/E.Edep.bin");
  }

  // A quantity without an influence-matrix form is named by its own type.
  Region& a = box("A", {2, 1, 1}, {{alphaBetaScorer, 3}});
  (void)a;
  EXPECT_EXIT(Scoringij_openFiles(), ::testing::ExitedWithCode(255), "Scoreij for ALPHABETA \\(region A\\) not");

  // Version 31 needs every beam of the plan delivered.
  regManager.regions.pop_back();
  VERSIONIJ = 31;
  std::filesystem::remove(file("E.Edep.bin"));
  EXPECT_EXIT(
      {
        Scoringij_openFiles();
        batch({0});
        Scoringij_updateInfluenceMatrix(0);
        Scoringij_closeFiles();
      },
      ::testing::ExitedWithCode(1), "error in logic of version 3.0 ij-format");
}

TEST_F(InfluenceMatrix, WorkerThreadsAreCappedAtTheScorerBufferFlagCount) {
  const int saved = pthreads_max_num;
  struct Case {
    int threads;
    bool ij;
    int buffers, threadsAfter;
  };
  const Case cases[] = {
      {600, true, kNumScorerBufferFlags, kNumScorerBufferFlags},
      {kNumScorerBufferFlags, true, kNumScorerBufferFlags, kNumScorerBufferFlags},
      {8, true, 8, 8},
      {600, false, 1, 600},  // without influence matrices every thread scores into buffer 0
  };
  for (const Case& c : cases) {
    pthreads_max_num = c.threads;
    lScoringij = c.ij;
    EXPECT_EQ(scorerBuffersPerSet(), c.buffers) << c.threads;
    EXPECT_EQ(pthreads_max_num, c.threadsAfter) << c.threads;
  }
  pthreads_max_num = saved;
}

}  // namespace
}  // namespace brix
