// Set-up of the activation and ionization-detail packages: imported only when a region scores them,
// their blocks consumed silently otherwise, a second block refused.
#include <gtest/gtest.h>

#include <string>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/physics_settings.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "input/parsed_block.h"
#include "materials/material_manager.h"
#include "physics/activation_manager.h"
#include "physics/ionization_detail_manager.h"
#include "../support/temp_dir.h"

namespace brix {
namespace {

// Two regions, with region 1 as the one that scores; each test parses its own main input into
// gBRIX, and TearDown empties both again.
class ScoringPackageSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Death tests in threadsafe style rerun the test binary for the child, so the child builds its
    // globals through this SetUp instead of inheriting the parent's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    regManager.regions.clear();
    regManager.regions.resize(2);
  }
  void TearDown() override {
    regManager.regions.clear();
    gBRIX = ParsedBlock();
  }
  void input(const std::string& text) {
    // A fresh ParsedBlock before parsing means each call sees only the text given here, not blocks
    // left by an earlier call in the same test.
    gBRIX = ParsedBlock();
    gBRIX.init("main", text, 1, 0);
  }
  // Adding a one-component scorer to region 1 is what makes a package needed; without it, the
  // package's blocks are only consumed.
  void score(int type) { regManager.regions[1].scorerManager.addScorer(type, 1); }
};

TEST_F(ScoringPackageSetup, BlocksWithoutScorersAreConsumedSilently) {
  // Each package appears twice; because no region scores either, the second block is not refused,
  // unlike in the next test.
  input("activation<\n isotopes = [C11]\nactivation>\nactivation<\n isotopes = [O15]\nactivation>\n"
        "ionizationDetail<\n database = nowhere.db\nionizationDetail>\n"
        "ionizationDetail<\n mode = 7\nionizationDetail>\n");
  Verbose[kVerbosityActivation] = 1;
  ::testing::internal::CaptureStdout();
  initActivation();
  initIonizationDetail();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "no activation was requested\n");
  EXPECT_EQ(gBRIX.checkUnparsedSections(), 0);  // nothing left for the final input check
  EXPECT_FALSE(ionizationDetailManager.lActive);
}

TEST_F(ScoringPackageSetup, SecondBlockIsRefusedWhenThePackageIsNeeded) {
  brixtest::TempDir dir;
  brixtest::writeFile(dir.file("id.db"), "2 2\nE Q\n1 5\n10 6\n");
  brixtest::writeFile(dir.file("BRIXID_delta.db"), "h\nh\n0.001 1 0.1\n0.1 2 0.2\n");
  score(ionizationDetailScorer);
  const std::string block = "ionizationDetail<\n database = " + dir.file("id.db") + "\nionizationDetail>\n";
  input(block + block);
  EXPECT_EXIT(initIonizationDetail(), ::testing::ExitedWithCode(1),
              "Error: only one IonizationDetail block is allowed in input file");
  // The refused run happened in a child process, so here the single block is parsed against
  // unchanged state and accepted.
  input(block);
  initIonizationDetail();
  EXPECT_TRUE(ionizationDetailManager.lActive);
  EXPECT_EQ(ionizationDetailManager.nQuantities, 1);
  EXPECT_EQ(regManager.regions[1].scorerManager.scorers[0].ncomp, 2);  // track length and Q
}

TEST_F(ScoringPackageSetup, MissingBlockImportsTheDefaults) {
  score(ionizationDetailScorer);
  input("");
  // The empty block has no database.
  EXPECT_EXIT(initIonizationDetail(), ::testing::ExitedWithCode(1), "error: file not found: ");
  score(activationScorer);
  matManager = MaterialManager();
  matManager.init();
  dataManager.init(std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data");
  ASSERT_EQ(regManager.regions[1].setMaterial(matManager.findMat("Water")), 0);  // not the default vacuum
  // With activation now needed by region 1, a duplicated block ends the run.
  input("activation<\n isotopes = [C11]\nactivation>\nactivation<\n isotopes = [O15]\nactivation>\n");
  EXPECT_EXIT(initActivation(), ::testing::ExitedWithCode(1), "Error: only one activation block is allowed");
}

}  // namespace
}  // namespace brix
