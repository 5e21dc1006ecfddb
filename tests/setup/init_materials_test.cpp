/*
 * Tests initMaterials. It turns the input's calibration (matColumns and mat lines), material
 * definitions and overrides, together with the regions registered through FakeRegions, into the
 * material list of matManager, and it reindexes the regions' material and density arrays. The
 * fixture puts every material-related global in a known state and points the input and output
 * folders at a scratch directory, because initMaterials writes hu2materials.txt and
 * log/materials.txt there. Each test loads its text into gBRIX with input() before the call.
 * Failing set-ups are checked as death tests on the printed message and exit code 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/phantom_grid.h"
#include "core/physics_settings.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "input/parsed_block.h"
#include "materials/fake_regions.h"
#include "materials/material_manager.h"
#include "setup/mat_columns.h"
#include "setup/material_setup.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

using ::testing::ExitedWithCode;
namespace fs = std::filesystem;

// A calibration from -100 to +100 HU and a CT that reaches beyond it on both sides.
constexpr const char* kCalibration =
    "matColumns: HU rho H O\n"
    "mat: -100 0.9 11 89\n"
    "mat: 100 1.1 11 89\n";

class InitMaterials : public ::testing::Test {
 protected:
  void SetUp() override {
    disableOutputColoring();
    // All verbosity levels start at 0. The last check of ClampedCTIsReindexed relies on level 4
    // staying 0.
    for (int& v : Verbose) v = 0;
    uidBaseHUMat = 10000;
    lUseInternalHU2Mat = false;
    lAllowHUClamping = false;
    isUsingMrHead = false;
    lWaterPhantom = false;
    roomHU = kNoHU;
    phantomHU = kNoHU;
    WaterIonizPotential = 78.f;
    HUIonizPotential = -1.f;
    HUReferenceMaterial = "water";
    dir = tmp.str();
    inputDir = dir.string();
    outputDir = dir.string();
    // A fresh manager, so that materials made by an earlier test do not carry over.
    matManager = MaterialManager();
    compositionTolerance = 0.005f;
  }
  void input(const std::string& text) {
    gBRIX = ParsedBlock();
    gBRIX.init("main", text, 1, 0);
  }
  brixtest::TempDir tmp;  //!< the test's scratch folder
  fs::path dir;           //!< its path
  brixtest::FakeRegions regions;
};

TEST_F(InitMaterials, UndefinedHUValuesStopUnlessClampingIsAllowed) {
  // HU -150 and 150 lie outside the -100..100 calibration, so without clamping the run stops and
  // lists both.
  regions.addCT("Phantom", {5, 1, 1}, {-150, -100, 0, 100, 150});
  input(kCalibration);
  EXPECT_EXIT(initMaterials(), ExitedWithCode(1),
              "Error: HU values were found for which no HU-to-material definition has been given.\n"
              "List of undefined HU materials = \\[-150,150\\]\n\nHU values definition range: -100,100\n"
              "Clamping of HU values was not allowed \\[ lAllowHUClamping = false \\]\n\n... aborting simulation");
}

TEST_F(InitMaterials, ClampedCTIsReindexed) {
  regions.addCT("Phantom", {5, 1, 1}, {-150, -100, 0, 100, 150});
  regions.addHomogeneous("Box", "PMMA");
  regions.addCT("Slab", {2, 1, 1}, {-400});  // homogeneous, named HU-400 before clamping
  // The legacy CT array is clamped along with the regions.
  regions.legacyCT = {-150, 0, 150};
  // A room HU above the calibration is clamped as well, to 100.
  roomHU = 300;
  lAllowHUClamping = true;
  input(std::string(kCalibration) + "material: Unused; rho = 2; composition = [Pb]\n");
  initMaterials();

  // Clamping moves each out-of-range value to the nearer end of the calibration (-150 to -100, 150
  // to 100) and leaves in-range values as they are.
  EXPECT_EQ(regions.legacyCT, (std::vector<int16_t>{-100, 0, 100}));
  EXPECT_EQ(roomHU, 100);
  const brixtest::FakeRegion& ph = regions.regions[0];
  EXPECT_EQ(ph.CTHU, (std::vector<int16_t>{-100, -100, 0, 100, 100}));
  // One reindexing pass serves all regions.
  EXPECT_EQ(regions.reindexCalls, 1);
  EXPECT_EQ(regions.regions[2].CTHU, (std::vector<int16_t>{-100}));
  // The Slab's -400 clamps to -100, so its material becomes HU-100 and not HU-400.
  EXPECT_EQ(regions.regions[2].imat[0], matManager.matID_to_idx("HU-100"));
  // Vacuum, BlackHole and Water are kept at the head (activated by name), PMMA for the Box, the HU
  // materials in use; the unused material is gone.
  EXPECT_EQ(matManager.findMat("Unused"), -1);
  EXPECT_EQ(matManager.materials[0].ID, "Vacuum");
  EXPECT_EQ(matManager.materials[1].ID, "BlackHole");
  EXPECT_EQ(matManager.findMat("water"), 2);
  // Water's ionisation potential is taken from WaterIonizPotential, which SetUp sets to 78.
  EXPECT_EQ(matManager.materials[2].Ipot, 78.f);  // WaterIpot
  EXPECT_GE(matManager.findMat("PMMA"), 0);
  EXPECT_EQ(Nmat, matManager.nmat());
  EXPECT_EQ(ph.imat[0], matManager.matID_to_idx("HU-100"));
  EXPECT_EQ(ph.imat[2], matManager.matID_to_idx("HU0"));
  // HU 0 lies halfway between the calibration points, so the density interpolates from 0.9 and 1.1
  // to 1.0.
  EXPECT_FLOAT_EQ(ph.rho[2], 1.0f);
  EXPECT_EQ(imat_Water, 2);
  EXPECT_TRUE(fs::exists(dir / "hu2materials.txt"));
  std::ifstream report(dir / "log" / "materials.txt");
  std::stringstream text;
  text << report.rdbuf();
  EXPECT_NE(text.str().find("Num of defined materials: " + std::to_string(Nmat)), std::string::npos);
  EXPECT_NE(text.str().find("Material: HU   +0"), std::string::npos);
  EXPECT_EQ(Verbose[4], 0);
}

TEST_F(InitMaterials, OverrideWithAnHUMaterialBuildsTheCalibration) {
  regions.addHomogeneous("Box", "Water", {2, 1, 1});
  std::ofstream(dir / "roi.mhd") << "ObjectType = Image\nNDims = 3\nDimSize = 2 1 1\nElementType = MET_SHORT\n"
                                    "ElementDataFile = roi.raw\n";
  const int16_t mask[2] = {1, 0};
  // Two int16 values, 4 bytes in all. The first voxel is inside the mask and gets the override;
  // the second keeps Water.
  std::ofstream(dir / "roi.raw", std::ios::binary).write(reinterpret_cast<const char*>(mask), 4);
  input(std::string(kCalibration) + "override: Box HU-50 inside roi.mhd\n");
  initMaterials();
  EXPECT_TRUE(fs::exists(dir / "hu2materials.txt"));
  const int hu = matManager.matID_to_idx("HU-50");
  ASSERT_GE(hu, 0);
  EXPECT_EQ(regions.regions[0].imat[0], hu);
  EXPECT_EQ(regions.regions[0].imat[1], matManager.matID_to_idx("Water"));
  // HU -50 is a quarter of the way from -100 to 100, so the density is 0.9 + 0.25*0.2 = 0.95.
  EXPECT_FLOAT_EQ(regions.regions[0].rho[0], 0.95f);
}

TEST_F(InitMaterials, SetUpErrors) {
  // Setting phantomHU stops the run, and the message shows the replacement region syntax with the
  // given value.
  phantomHU = -235;
  input("");
  EXPECT_EXIT(initMaterials(), ExitedWithCode(1),
              "Error: the parameter \"phantomHU\" has been discontinued since version 3.0.z13\n\nPlease, use the "
              "following syntax for requiring a homogeneous phantom filled with HU -235 :\n\nregion: phantom ; "
              "material = HU-235");
  phantomHU = kNoHU;
  // The fractions add up to 90, not 100.
  input("material: Bad; rho = 1; composition = [H, O]; fractions = [50, 40]\n");
  EXPECT_EXIT(initMaterials(), ExitedWithCode(1), "Composition error for material Bad");
  // A CT region with no calibration in the input stops the run.
  regions.addCT("Phantom", {2, 1, 1}, {0, 1});
  input("");
  EXPECT_EXIT(initMaterials(), ExitedWithCode(1), "needs a calibration table HU2Mat");
}

// The built-in calibration read from the data repository of the build tree: a MrHead-like CT from -1024 to
// 3071 HU runs without any switch in the input, with the built-in table and clamping.
TEST_F(InitMaterials, MrHeadRunsWithTheBuiltInCalibrationFromTheRepository) {
  const std::string repository = std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data";
  std::string error;
  // The test is skipped when the repository lacks the built-in table.
  if (!dataManager.tryInit(repository, error) || dataManager.find(kBuiltInHU2MaterialsEntry) < 0)
    GTEST_SKIP() << "no built-in calibration in " << repository;
  // This flag alone, with no input switches, turns on the built-in table and clamping, as the
  // checks after the call show.
  isUsingMrHead = true;
  regions.addCT("Phantom", {4, 1, 1}, {-1024, -50, 1200, 3071});
  input("");
  initMaterials();
  EXPECT_TRUE(lUseInternalHU2Mat);
  EXPECT_TRUE(lAllowHUClamping);
  const std::string text = dataManager.getTextFile(kBuiltInHU2MaterialsEntry);
  // These start values lie outside the int16 range, so the first HU material replaces them.
  int lowest = 40000, highest = -40000;
  for (const Material& m : matManager.materials)
    if (m.HU != kNoHU) {
      lowest = std::min(lowest, m.HU);
      highest = std::max(highest, m.HU);
    }
  const brixtest::FakeRegion& ph = regions.regions[0];
  // The CT's ends are clamped to the table's lowest and highest HU wherever the table is narrower
  // than -1024..3071.
  EXPECT_EQ(ph.CTHU.front(), std::max<int>(-1024, lowest));
  EXPECT_EQ(ph.CTHU.back(), std::min<int>(3071, highest));
  for (int16_t imat : ph.imat) EXPECT_TRUE(matManager.isHUMaterial(imat));
  // Soft tissue near water density, bone denser.
  EXPECT_NEAR(ph.rho[1], 0.97, 0.05);
  EXPECT_GT(ph.rho[2], 1.5f);
}

}  // namespace
}  // namespace brix
