/*
 * Tests the material setup steps. These read override: and reassignHU: directives, gather the HU
 * values CT regions use, clamp CT values to a range, and load materials from material: and
 * matColumns: input plus a built-in calibration text. The fixture resets the global flags and the
 * material manager, points the input and output folders at a scratch directory, and registers a
 * fake 2x2x1 CT region "Phantom" with HU values -5, 0, 7, 0, which the parsers look up by name. HU
 * values mentioned by directives or found in regions are marked with kHUInUse in
 * matManager.huLink(...).flags. Refusals are death tests that expect exit code 1.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/colors.h"
#include "core/material_settings.h"
#include "core/phantom_grid.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "input/parsed_block.h"
#include "materials/fake_regions.h"
#include "materials/material_manager.h"
#include "setup/material_setup.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

using ::testing::ExitedWithCode;
namespace fs = std::filesystem;

class MaterialSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    uidBaseHUMat = 10000;
    lUseInternalHU2Mat = false;
    lAllowHUClamping = false;
    isUsingMrHead = false;
    dir = tmp.str();
    inputDir = dir.string();
    outputDir = dir.string();
    matManager = MaterialManager();
    matManager.init();
    compositionTolerance = 0.005f;
    // Directives and HU scans below rely on this region and its four values -5, 0, 7 and 0.
    regions.addCT("Phantom", {2, 2, 1}, {-5, 0, 7, 0});
  }

  ParsedBlock& parse(const std::string& text) {
    // root is reset before each parse, so the returned reference always points at the latest text.
    root = ParsedBlock();
    root.init("test", text, 1, 0);
    return root;
  }
  void writeHeader(const std::string& name, const char* dims) {
    // Only a MetaImage header with the given DimSize is written, which is enough for the ROI name
    // and dimension checks.
    std::ofstream(dir / name) << "ObjectType = Image\nNDims = 3\nDimSize = " << dims
                              << "\nElementType = MET_SHORT\nElementDataFile = x.raw\n";
  }

  brixtest::TempDir tmp;  //!< the test's scratch folder
  fs::path dir;           //!< its path
  ParsedBlock root;
  brixtest::FakeRegions regions;
};

TEST_F(MaterialSetup, OverrideDirectivesAreRead) {
  writeHeader("External.mhd", "2 2 1");
  bool needHU = false;
  parseOverrideDirectives(parse("override: phantom air outside External.mhd\n"
                                "override: Phantom, HU-100, inside, External.mhd\n"),
                          needHU);
  ASSERT_EQ(matManager.overrideDirectives.size(), 2u);
  EXPECT_EQ(matManager.overrideDirectives[0],
            (std::vector<std::string>{"phantom", "air", "outside", "External.mhd"}));
  EXPECT_EQ(matManager.overrideDirectives[1][1], "HU-100");
  // A material given as HU-100 sets needHU and marks HU -100 as in use.
  EXPECT_TRUE(needHU);
  EXPECT_TRUE(matManager.huLink(-100).flags & MaterialManager::kHUInUse);
  // Each call starts afresh.
  needHU = false;
  // The list is replaced rather than extended, and needHU stays false because this directive names
  // a material, not an HU.
  parseOverrideDirectives(parse("override: phantom air outside External.mhd\n"), needHU);
  EXPECT_EQ(matManager.overrideDirectives.size(), 1u);
  EXPECT_FALSE(needHU);
}

TEST_F(MaterialSetup, OverrideDirectiveErrors) {
  writeHeader("External.mhd", "2 2 1");
  writeHeader("Small.mhd", "2 1 1");
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"override: phantom air outside", "Error in parsing directive override: phantom air outside\nPlease check "
                                        "input syntax:\noverride: region material inside\\|outside ROI.mhd\na correct "
                                        "example is:\noverride: phantom air outside External.mhd"},
      {"override: nowhere air outside External.mhd", "region nowhere not found"},
      {"override: phantom unobtainium outside External.mhd", "material unobtainium not found"},
      {"override: phantom air Inside External.mhd", "Please check input syntax"},
      {"override: phantom air inside Missing.mhd", "ROI file Missing.mhd not found"},
      {"override: phantom air outside Small.mhd", "ROI Small.mhd dimensions mismatch"},
      {"override: phantom 'air outside External.mhd", "Unbalanced quotes : .*Unbalanced quotes\\."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    bool needHU = false;
    EXPECT_EXIT(parseOverrideDirectives(parse(std::string(c.line) + "\n"), needHU), ExitedWithCode(1), c.message);
  }
}

TEST_F(MaterialSetup, ReassignHUDirectives) {
  // The material HU5 marks HU 5 as in use, the same way HU-100 does for overrides.
  parseReassignHUDirectives(parse("reassignHU: phantom air -1000 -900\nreassignHU: phantom HU5 3 3\n"));
  ASSERT_EQ(matManager.reassignHUDirectives.size(), 2u);
  EXPECT_EQ(matManager.reassignHUDirectives[0], (std::vector<std::string>{"phantom", "air", "-1000", "-900"}));
  EXPECT_TRUE(matManager.huLink(5).flags & MaterialManager::kHUInUse);
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"reassignHU: phantom air -1000", "reassignHU: region material HUmin HUmax\na correct example is:\n"
                                        "reassignHU: phantom air -1000 -900"},
      {"reassignHU: box air 0 1", "region box not found"},
      {"reassignHU: phantom nothing 0 1", "material nothing not found"},
      {"reassignHU: phantom air low 1", "HUmin value is not correct: low"},
      {"reassignHU: phantom air 0 1.5", "HUmax value is not correct: 1.5"},
      {"reassignHU: phantom air 10 1", "HUmin > HUmax !!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EXIT(parseReassignHUDirectives(parse(std::string(c.line) + "\n")), ExitedWithCode(1), c.message);
  }
}

TEST_F(MaterialSetup, ActiveHUValuesAndClamping) {
  regions.addCT("Slab", {3, 1, 1}, {300});
  regions.bomHU = {-20};
  int lo = 0, hi = 0;
  // The range runs from -20, taken from bomHU, to 7, the top value of Phantom. Slab's 300 is
  // marked in use but does not widen the range, while HU 1, which no region uses, stays unmarked.
  determineActiveHU(lo, hi);
  EXPECT_EQ(lo, -20);
  EXPECT_EQ(hi, 7);
  for (int hu : {-20, -5, 0, 7, 300}) EXPECT_TRUE(matManager.huLink(hu).flags & MaterialManager::kHUInUse) << hu;
  EXPECT_FALSE(matManager.huLink(1).flags & MaterialManager::kHUInUse);

  Verbose[4] = 4;
  ::testing::internal::CaptureStdout();
  // With Verbose[4] at 4, each region prints its HU range after clamping. Phantom's -5 and 7
  // become -2 and 5, and Slab's 300 becomes 5; CTHU follows imat.
  clampCTScans(-2, 5);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Min HU -2\nMax HU 5\nMin HU 5\nMax HU 5\n");
  EXPECT_EQ(regions.regions[0].imat, (std::vector<int16_t>{-2, 0, 5, 0}));
  EXPECT_EQ(regions.regions[0].CTHU, regions.regions[0].imat);
  EXPECT_EQ(regions.regions[1].imat, (std::vector<int16_t>{5}));

  // Only homogeneous regions: values marked, range empty.
  regions.regions.erase(regions.regions.begin());
  regions.bomHU.clear();
  determineActiveHU(lo, hi);
  // With Phantom removed and bomHU empty, only Slab's value remains, and the range is left empty
  // with lo above hi.
  EXPECT_GT(lo, hi);
}

TEST_F(MaterialSetup, LoadMaterialsFromBlocksAndColumns) {
  loadMaterials(parse("material: Bone; rho = 1.85; composition = [Ca]\nmatColumns: HU rho O\nmat: 0 1 100\n"),
                "matColumns: HU rho O\nmat: 50 1.1 100\n");
  // The material: block and the input row are loaded in that order, giving 17.
  ASSERT_EQ(matManager.nmat(), 17);  // the built-in rows are read only with lUseInternalHU2Mat
  EXPECT_EQ(matManager.materials[15].ID, "Bone");
  EXPECT_EQ(matManager.materials[16].HU, 0);

  SetUp();
  lUseInternalHU2Mat = true;
  // With the flag on, the built-in row at HU 50 is loaded after the input row at HU 0.
  loadMaterials(parse("matColumns: HU rho O\nmat: 0 1 100\n"), "matColumns: HU rho O\nmat: 50 1.1 100\n");
  ASSERT_EQ(matManager.nmat(), 17);
  EXPECT_EQ(matManager.materials[16].HU, 50);

  SetUp();
  EXPECT_EXIT(
      {
        dup2(2, 1);
        loadMaterials(parse("material: ID = W3; basedOn = Later; rho = 1.05\n"), "");
      },
      ExitedWithCode(1), "Error: there are still deferred materials to be defined!.*W3");
}

TEST_F(MaterialSetup, MrHeadSwitchesOnTheBuiltInCalibrationAndClamping) {
  isUsingMrHead = true;
  Verbose[4] = 3;
  ::testing::internal::CaptureStdout();
  // isUsingMrHead turns on both flags, so the one built-in row is loaded, giving 16 with no input
  // rows.
  loadMaterials(parse(""), "matColumns: HU rho O\nmat: 50 1.1 100\n");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("MrHead quick'n'dirty setup: setting lUseInternalHU2Mat and lAllowHUClamping to true"),
            std::string::npos);
  EXPECT_NE(out.find("Loading HU materials from built-in table"), std::string::npos);
  EXPECT_TRUE(lUseInternalHU2Mat);
  EXPECT_TRUE(lAllowHUClamping);
  EXPECT_EQ(matManager.nmat(), 16);

  SetUp();
  isUsingMrHead = true;
  // An explicit input setting switches clamping back off, while the built-in calibration stays on.
  loadMaterials(parse("lAllowHUClamping = false\n"), "");
  EXPECT_TRUE(lUseInternalHU2Mat);
  EXPECT_FALSE(lAllowHUClamping);
}

}  // namespace
}  // namespace brix
