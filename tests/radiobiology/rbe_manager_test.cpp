/*
 * Tests RBEManager: which biological models init() picks from the parsed main input, which scoring
 * flags it turns on, and which set-up errors end the run with exit code 1. The RBEMaps fixture
 * builds a four-voxel region and fills scorerAccumulator the way scorers would. calculateRBE()
 * then writes MetaImage maps under outputDir/RBE, and readMap reads them back. Each case follows
 * the same call order: input(), init(), requestScorers(), score(), calculateRBE(). The later steps
 * need the scorers that the earlier ones registered.
 */
#include "radiobiology/rbe_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/output_switches.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "geometry/navigation_fixtures.h"
#include "input/parsed_block.h"
#include "materials/particle_table.h"
#include "output/scorer_accumulator.h"
#include "radiobiology/rbe_letd_models.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

using regiontest::BoxSpec;
using regiontest::RegionTableTest;

// One particle. Each list starts with its count: three kinetic energies per nucleon (0, 1, 100)
// with an alpha and a beta at each. At 1 MeV alpha is 0.2, the value the lookups below expect.
const char* const kLEMTable =
    "Particles = 1 \"proton\"\n"
    "KineticEnergyPerNucleon = 3 0 1 100\n"
    "proton/AlphaLEMI = 3 0.2 0.2 0.1\n"
    "proton/BetaLEMI = 3 0.05 0.05 0.05\n";

class RBEManagerTest : public RegionTableTest {
 protected:
  // Points outputDir at the temporary directory and makes the manager resolve table files against
  // its inp folder. Saved paths and globals are restored in TearDown, so no test leaks them into
  // the next.
  void SetUp() override {
    RegionTableTest::SetUp();
    for (int& v : Verbose) v = 0;
    saved = {outputDir, inputDir};
    outputDir = dir.str();
    std::filesystem::create_directories(dir.file("inp"));
    particleManager.reset();
    particleManager.init();
    // init() sets these global flags, so they are cleared before every test. Otherwise a flag one
    // test turned on would still be on when the next test checks it.
    lScore_LETd = lScore_alphaD = lScore_sqrtBetaD = false;
    lRBE_write_DoseBio = true;
    lRBE_write_RBE = lRBE_write_Alpha = lRBE_write_Beta = false;
    manager.setRootDir(dir.file("inp"));
  }
  void TearDown() override {
    outputDir = saved[0];
    inputDir = saved[1];
    gBRIX = ParsedBlock();
    scorerAccumulator.clear();
    particleManager.reset();
    lScore_LETd = lScore_alphaD = lScore_sqrtBetaD = false;
    RegionTableTest::TearDown();
  }
  // Replaces the global parsed block, so the next init() sees only this text.
  void input(const std::string& text) {
    gBRIX = ParsedBlock();
    gBRIX.init("brix", text, 1, 0);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& m : manager.models) n.push_back(m->name);
    return n;
  }
  // Reads back the float values of a single-file MetaImage.
  static std::vector<float> readMap(const std::string& path) {
    const std::string bytes = brixtest::readFile(path);
    const std::string key = "ElementDataFile = LOCAL\n";
    const std::size_t at = bytes.find(key);
    std::vector<float> v;
    if (at == std::string::npos) return v;
    v.resize((bytes.size() - at - key.size()) / sizeof(float));
    std::memcpy(v.data(), bytes.data() + at + key.size(), v.size() * sizeof(float));
    return v;
  }

  brixtest::TempDir dir;
  std::vector<std::string> saved;
  RBEManager manager;
};

// The input names Wilkens, Constant, McNamara, Carabe, yet the models come out in the manager's
// own fixed order. No table model is active, so alpha x dose scoring stays off.
TEST_F(RBEManagerTest, ModelsFollowTheFixedOrderAndSwitchScoringOn) {
  input("lRBE_Wilkens = t\nRBE_Constant = 1.1\nlRBE_McNamara = t\nlRBE_Carabe = t\n");
  manager.init();
  EXPECT_EQ(names(), (std::vector<std::string>{"Constant", "Carabe", "Wilkens", "McNamara"}));
  EXPECT_TRUE(lScore_LETd);
  EXPECT_FALSE(lScore_alphaD);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("RBE")));
  // Both start non-zero so the checks below prove the call wrote zeros.
  float a = 1, s = 1;
  manager.getRBE_alpha_sqrtBeta(2, 10.0f, a, s);
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(manager.getRBETB_alphaTu(), nullptr);

  // A constant RBE of 1 creates no model at all.
  RBEManager none;
  input("RBE_Constant = 1\n");
  none.init();
  EXPECT_TRUE(none.models.empty());
}

// LEMItable names a file relative to the root directory set in SetUp.
TEST_F(RBEManagerTest, TableModelsFromTheInputFolder) {
  brixtest::writeFile(dir.file("inp/my_lem.txt"), kLEMTable);
  input("LEMItable = my_lem.txt\n");
  manager.init();
  EXPECT_EQ(names(), (std::vector<std::string>{"LEMI"}));
  ASSERT_NE(manager.tableModel, nullptr);
  EXPECT_TRUE(manager.tableModel->useScorer);
  EXPECT_TRUE(lScore_alphaD);
  EXPECT_TRUE(lScore_sqrtBetaD);
  EXPECT_EQ(manager.getRBETB_Tumin(), &manager.tableModel->Tumin);
  float a = 0, s = 0;
  manager.getRBE_alpha_sqrtBeta(2, 1.0f, a, s);  // particle index 2: proton
  EXPECT_NEAR(a, 0.2f, 1e-6);

  // A table saved with a byte-order mark (a Windows editor) reads as the plain one.
  brixtest::writeFile(dir.file("inp/bom_lem.txt"), "\xEF\xBB\xBF" + std::string(kLEMTable));
  RBEManager bom;
  bom.setRootDir(dir.file("inp"));
  input("LEMItable = bom_lem.txt\n");
  bom.init();
  ASSERT_NE(bom.tableModel, nullptr);
  float bomAlpha = 0, bomRootBeta = 0;
  bom.getRBE_alpha_sqrtBeta(2, 1.0f, bomAlpha, bomRootBeta);
  EXPECT_EQ(bomAlpha, a);
  EXPECT_EQ(bomRootBeta, s);

  // An explicit lRBE_LEMI = f switches the model off even though a table file is named.
  RBEManager off;
  off.setRootDir(dir.file("inp"));
  input("LEMItable = my_lem.txt\nlRBE_LEMI = f\n");
  off.init();
  EXPECT_TRUE(off.models.empty());

  // MKMPIDE alone scores alpha but no beta.
  std::string mkm = kLEMTable;
  // "AlphaLEMI" is nine characters. The file gets the name the manager loads when lRBE_MKMPIDE is
  // given without a table key.
  mkm.replace(mkm.find("AlphaLEMI"), 9, "AlphaMKMPIDE");
  brixtest::writeFile(dir.file("inp/MKMPIDEtable.txt"), mkm);
  RBEManager mk;
  mk.setRootDir(dir.file("inp"));
  input("lRBE_MKMPIDE = t\n");
  mk.init();
  EXPECT_EQ(mk.models[0]->name, "MKMPIDE");
  EXPECT_TRUE(lScore_alphaD);
  EXPECT_FALSE(lScore_sqrtBetaD);
}

TEST_F(RBEManagerTest, SetUpErrorsEndTheRun) {
  // With no table key, lRBE_LEMI loads LEMI.txt from the root directory. Both models load, and the
  // second table model ends the run.
  brixtest::writeFile(dir.file("inp/LEMI.txt"), kLEMTable);
  std::string mkm = kLEMTable;
  mkm.replace(mkm.find("AlphaLEMI"), 9, "AlphaMKMPIDE");
  brixtest::writeFile(dir.file("inp/MKMPIDEtable.txt"), mkm);
  input("lRBE_MKMPIDE = t\nlRBE_LEMI = t\n");
  EXPECT_EXIT(
      manager.init(), ::testing::ExitedWithCode(1),
      ::testing::HasSubstr(
          "\nLEMI is Table-based\nMKMPIDE is Table-based\nOnly one table-based RBE model is allowed!\n"));
  // LEMIV.txt was never written, so loading fails and the message carries the full path.
  input("lRBE_LEMIV = t\n");
  EXPECT_EXIT(manager.init(), ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("Cannot find or load table file: " + dir.file("inp/LEMIV.txt")));
  input("RBE_alphaX = much\n");
  EXPECT_EXIT(manager.init(), ::testing::ExitedWithCode(1),
              "Error: definition of parameter RBE_alphaX is not correct");
}

// A 1 x 1 x 4 region of 1 cm voxels: water, water, bone (1.85 g/cm3), and a voxel outside the scoring
// mask; energy deposits and mass LETd filled in as the scorers would have left them.
class RBEMaps : public RBEManagerTest {
 protected:
  // One region of 1 x 1 x 4 cm split into four 1 cm voxels. rho and scoringMaskIndex point into
  // fixture vectors, which must outlive the region. The mask maps voxels 0 to 2 onto scored
  // indices 0 to 2.
  void SetUp() override {
    RBEManagerTest::SetUp();
    BoxSpec b;
    b.id = "Phantom";
    b.L = {1, 1, 4};
    b.nn = {1, 1, 4};
    const int u = add(b);
    Region& r = region(u);
    r.isHomogeneous = 0;
    r.rho = rho.data();
    r.hasScoringMask = 1;
    r.scoringMaskIndex = mask.data();
    uid = u;
  }
  // Call after requestScorers(): without a registered deposit scorer the ASSERT fails. The deposit
  // map has three scored voxels with one component each. The LETd map has two components per voxel
  // and is filled only when an LETd scorer exists.
  void score() {
    Region& r = region(uid);
    const int e = r.findScorerIndex(eDepScorer);
    ASSERT_GE(e, 0);
    scorerAccumulator[uid][e] = tag_DenseMap{3, 1, edep.data()};
    const int l = r.findScorerIndex(LETdScorer);
    if (l >= 0) scorerAccumulator[uid][l] = tag_DenseMap{3, 2, letd.data()};
  }
  std::vector<float> rho{1.0f, 1.0f, 1.85f, 1.0f};
  // 0xFFFFFFFF marks voxel 3 as unscored; its map entries come out NaN.
  std::vector<uint32_t> mask{0, 1, 2, 0xFFFFFFFFu};
  // 1 J/kg in 1 g is 6.2415e9 MeV: voxel 0 gets 2 Gy, voxel 1 nothing, voxel 2 (bone) 2 Gy.
  std::vector<double> edep{2 * 6.241509e9, 0.0, 2 * 1.85 * 6.241509e9};
  // Mass LETd 20 MeV cm2/g in water and 20/1.85 in bone (numerator, denominator pairs): both 20 MeV/cm.
  std::vector<double> letd{20.0, 1.0, 0.0, 0.0, 20.0 / 1.85, 1.0};
  int uid = 0;
};

// A region asking for RBE in its scorer list gets the LETd and alpha/beta sums the run scores, with a model
// or without one; only an active model adds the dose and deposit and marks the region "Phantom".
TEST_F(RBEMaps, RegionsAskingForRBEGetTheScoredSumsWithOrWithoutAModel) {
  // Each case gives the RBE request, the three scoring flags and the scorers expected afterwards.
  const struct {
    const char* input;
    bool requested, letd, alphaD, sqrtBeta;
    bool wantRequested, wantDose, wantLETd;
    int wantAlphaBetaComponents;  // 0: no alpha/beta scorer
  } cases[] = {
      {"", true, true, false, false, true, false, true, 0},        // score = [RBE] and LETd scored elsewhere
      {"", true, true, true, false, true, false, true, 2},         // alpha x dose scored elsewhere
      {"", true, false, true, true, true, false, false, 3},        // and sqrt(beta) x dose
      {"", false, true, true, false, false, false, false, 0},      // not asked for: nothing added
      {"RBE_Constant = 1.1\n", false, false, false, false, true, true, false, 0},  // a model marks Phantom
  };
  for (const auto& c : cases) {
    // A fresh scorer manager per case, so scorers from an earlier case do not count.
    region(uid).scorerManager = RegionScorerManager();
    region(uid).scorerManager.requestedRBE = c.requested ? 1 : 0;
    input(c.input);
    RBEManager m;
    m.setRootDir(dir.file("inp"));
    m.init();
    // Set after init(), which would otherwise decide these flags itself.
    lScore_LETd = c.letd;
    lScore_alphaD = c.alphaD;
    lScore_sqrtBetaD = c.sqrtBeta;
    m.requestScorers();
    const RegionScorerManager& s = region(uid).scorerManager;
    SCOPED_TRACE(std::string(c.input) + (c.requested ? "requested" : "not requested"));
    EXPECT_EQ(s.requestedRBE != 0, c.wantRequested);
    EXPECT_EQ(s.findScorer(doseScorer) >= 0, c.wantDose);
    EXPECT_EQ(s.findScorer(LETdScorer) >= 0, c.wantLETd);
    const int ab = s.findScorer(alphaBetaScorer);
    EXPECT_EQ(ab >= 0 ? s.scorers[ab].ncomp : 0, c.wantAlphaBetaComponents);
  }
}

// 1.1 x 2 Gy gives 2.2 in the water voxel and in the bone voxel. The zero-deposit voxel stays 0,
// and the unmasked voxel is NaN. Only DoseBio is written.
TEST_F(RBEMaps, ConstantModelWritesTheBiologicalDoseMaskedByNaN) {
  input("RBE_Constant = 1.1\n");
  lRBE_write_Alpha = lRBE_write_Beta = true;  // no effect on the constant model
  manager.init();
  manager.requestScorers();
  EXPECT_TRUE(region(uid).scorerManager.requestedRBE);
  score();
  manager.calculateRBE();
  const std::string path = dir.file("RBE/Phantom.DoseBio_Constant.mhd");
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(dir.file("RBE/Phantom.RBE_Constant.mhd")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("RBE/Phantom.alpha_Constant.mhd")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("RBE/Phantom.beta_Constant.mhd")));
  const std::vector<float> v = readMap(path);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_NEAR(v[0], 2.2, 1e-4);
  EXPECT_EQ(v[1], 0.0f);  // no dose: no biological dose
  EXPECT_NEAR(v[2], 2.2, 1e-4);
  EXPECT_TRUE(std::isnan(v[3]));  // outside the scoring mask
}

// The bone voxel scores mass LETd 20/1.85. Times its density 1.85 this gives the same 20 MeV/cm as
// water, so both voxels reach the worked Carabe value.
TEST_F(RBEMaps, LETdModelsSeeLETdInMeVPerCmWhateverTheDensity) {
  input("lRBE_Carabe = t\nlRBE_write_RBE = t\n");
  lRBE_write_RBE = true;
  lRBE_write_Alpha = true;
  manager.init();
  manager.requestScorers();
  EXPECT_GE(region(uid).findScorerIndex(LETdScorer), 0);
  score();
  manager.calculateRBE();
  // Water and bone voxels both carry 20 MeV/cm at 2 Gy: the worked Carabe value 1.185 in each.
  EXPECT_NEAR(RBE_LETdModel::LETd[0], 20.0, 1e-9);
  EXPECT_NEAR(RBE_LETdModel::LETd[2], 20.0, 1e-5);  // the density is single precision
  const std::vector<float> rbe = readMap(dir.file("RBE/Phantom.RBE_Carabe.mhd"));
  ASSERT_EQ(rbe.size(), 4u);
  EXPECT_NEAR(rbe[0], 1.185, 1e-3);
  EXPECT_NEAR(rbe[2], 1.185, 1e-3);
  EXPECT_EQ(rbe[1], 0.0f);
  EXPECT_TRUE(std::isnan(rbe[3]));
  EXPECT_NEAR(readMap(dir.file("RBE/Phantom.alpha_Carabe.mhd"))[0], 0.1024, 1e-3);
}

TEST_F(RBEMaps, TableModelTurnsScoredSumsIntoMaps) {
  brixtest::writeFile(dir.file("inp/LEMI.txt"), kLEMTable);
  input("lRBE_LEMI = t\n");
  lRBE_write_Alpha = lRBE_write_Beta = true;
  manager.init();
  manager.requestScorers();
  const int ab = region(uid).findScorerIndex(alphaBetaScorer);
  ASSERT_GE(ab, 0);
  EXPECT_EQ(region(uid).scorerManager.scorers[ab].ncomp, 3);
  score();
  // Per scored voxel: sum of deposits, of alpha x deposit, of sqrt(beta) x deposit.
  std::vector<double> sums{10.0, 3.0, 2.0, 0.0, 0.0, 0.0, 5.0, 0.5, 1.0};
  // Overwrites the alpha/beta map after score(), which fills only deposit and LETd.
  scorerAccumulator[uid][ab] = tag_DenseMap{3, 3, sums.data()};
  ::testing::internal::CaptureStdout();
  manager.calculateRBE();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Table model found for region Phantom"),
            std::string::npos);
  // Voxel 0: alpha = 3/10 = 0.3 and sqrt(beta) = 2/10 = 0.2, so beta = 0.04. Voxel 2: alpha =
  // 0.5/5 = 0.1.
  const std::vector<float> alpha = readMap(dir.file("RBE/Phantom.alpha_LEMI.mhd"));
  const std::vector<float> beta = readMap(dir.file("RBE/Phantom.beta_LEMI.mhd"));
  ASSERT_EQ(alpha.size(), 4u);
  EXPECT_NEAR(alpha[0], 0.3, 1e-6);
  EXPECT_NEAR(beta[0], 0.04, 1e-6);
  EXPECT_NEAR(alpha[2], 0.1, 1e-6);
  EXPECT_EQ(alpha[1], 0.0f);  // no deposit
  EXPECT_TRUE(std::isnan(alpha[3]));
  // The table model writes three numbered RBE maps.
  for (const char* c : {"1", "2", "3"})
    EXPECT_TRUE(std::filesystem::exists(dir.file(std::string("RBE/Phantom.RBE_LEMI.") + c + ".mhd"))) << c;
  EXPECT_EQ(readMap(dir.file("RBE/Phantom.RBE_LEMI.2.mhd"))[2], 0.5f);
}

TEST_F(RBEMaps, MapNamesStayInsideTheOutputDirectory) {
  EXPECT_TRUE(isPlainOutputName("Phantom"));
  // Rejected: parent references, either separator and the empty name.
  for (const char* bad : {"../Phantom", "a/b", "a\\b", "..", ""}) EXPECT_FALSE(isPlainOutputName(bad)) << bad;
  RBE_Constant m(1.1f);
  region(uid).ID = "../escape";
  // Saving under a name that fails the check exits instead of writing outside outputDir.
  EXPECT_EXIT(m.save("../escape"), ::testing::ExitedWithCode(1), "would leave the output directory");
}

}  // namespace
}  // namespace brix
