// The discontinued auxiliary-file keys, the legacy phantom arrays, the "searchpath:" directive, the
// settings requests and the parallel geometry check.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/colors.h"
#include "core/input_files.h"
#include "core/phantom_grid.h"
#include "core/run_paths.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "geometry/navigation_fixtures.h"
#include "input/parsed_block.h"
#include "input/settings_manager.h"
#include "setup/legacy_grid.h"
#include "setup/run_setup.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

using ::testing::ExitedWithCode;

// loadAuxiliaryFiles stops when one of the old file keys is set. For each key set it prints an
// include: line in place of that key.
TEST(LegacyKeys, DiscontinuedKeysStopWithIncludeGuidanceInTheirOrder) {
  disableOutputColoring();
  loadAuxiliaryFiles();  // all empty: nothing happens
  EXPECT_EXIT(
      {
        fRegions = "reg.txt";
        loadAuxiliaryFiles();
      },
      ExitedWithCode(1),
      "You have to replace old input style with include: directives placed in the appropriate order\n\n"
      "In the present case, you could change the input file in this way:\n"
      "fRegions=reg.txt         =========>          include: reg.txt\n$");
  // The keys are set here in a different order from the one the message lists: fRegions,
  // fMaterials, fRTPlan, then fHU2Materials.
  EXPECT_EXIT(
      {
        fRTPlan = "p";
        fMaterials = "m";
        fHU2Materials = "h";
        fRegions = "r";
        loadAuxiliaryFiles();
      },
      ExitedWithCode(1), "fRegions=r .*\nfMaterials=m .*\nfRTPlan=p .*\nfHU2Materials=h .*include: h\n$");
}

class PhantomArrays : public regiontest::RegionTableTest {};

TEST_F(PhantomArrays, EdepAndDoseTakeThePhantomGridZeroedAndLetdFollows) {
  regiontest::BoxSpec b;
  b.id = "phantom";
  // 41*41*400 = 672400 voxels, the size both arrays must take.
  b.nn = {41, 41, 400};
  add(b);
  // A stale size and value, so the test shows that sizing replaces them and zeroes the data.
  Dose.resize(1, 1, 1);
  Dose.data[0] = 5;
  sizePhantomArrays();
  EXPECT_EQ(Edep.N, 672400);
  EXPECT_EQ(Dose.N, 672400);
  // stride[2] steps one z slice: 41*41 voxels.
  EXPECT_EQ(Dose.stride[2], 41 * 41);
  EXPECT_EQ(Dose.data[0], 0.0);
  EXPECT_EQ(Edep.data[672399], 0.0);
  // LETd is sized after Edep and Dose, on the same 400-slice grid.
  sizePhantomLETd();
  EXPECT_EQ(LETd.nz, 400);
  EXPECT_EQ(LETd.data[1000], 0.0);
  // These arrays are globals, so they are emptied to free memory for later tests.
  Edep.resize(0, 0, 0);
  Dose.resize(0, 0, 0);
  LETd.resize(0, 0, 0);
}

class SetupDirectives : public ::testing::Test {
 protected:
  brixtest::TempDir dir;
  std::vector<std::string> saved;
  void SetUp() override {
    disableOutputColoring();
    // searchPath is saved and replaced by one known entry, and TearDown restores it.
    saved = searchPath;
    searchPath = {"/previous"};
    // The directories must exist, or the searchpath directive stops the run.
    for (const char* d : {"a", "b", "c"}) std::filesystem::create_directories(dir.file(d));
  }
  void TearDown() override {
    searchPath = saved;
    gBRIX = ParsedBlock();
  }
  void input(const std::string& text) { gBRIX.init("main", text, 1, 0); }
};

TEST_F(SetupDirectives, SearchPathDirectoriesGoToTheFrontInReverseOrder) {
  input("searchpath: " + dir.file("a") + ", " + dir.file("b") + "\nsearchpath:" + dir.file("c") + "\n");
  ::testing::internal::CaptureStdout();
  parseSetupDirectives();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("searchpath :  " + dir.file("a") + ", " + dir.file("b") + "\n"), std::string::npos) << out;
  // Each directory is put at the front as it is read, so the last one named comes first and the
  // earlier entry stays last.
  EXPECT_EQ(searchPath, (std::vector<std::string>{dir.file("c"), dir.file("b"), dir.file("a"), "/previous"}));
}

TEST_F(SetupDirectives, BadDirectivesStopTheRun) {
  // One missing directory fails the whole directive, with exit code 255.
  input("searchpath: " + dir.file("a") + " /no/such/brix/dir\n");
  EXPECT_EXIT(parseSetupDirectives(), ExitedWithCode(255),
              "Error in extending searchpath: \n\t=> directory \"/no/such/brix/dir\" not found\n"
              "Error in parsing directive searchpath: .*\nPlease check input syntax.");
  // An opening quote without a closing one exits with code 1.
  input("searchpath: \"/tmp\n");
  EXPECT_EXIT(parseSetupDirectives(), ExitedWithCode(1), "Unbalanced quotes.");
}

TEST_F(SetupDirectives, SettingsRequestsAreImportedInOrder) {
  input("set<\nregions = Phantom\nmaxStep = 0.1\nset>\n");
  // Requests are reset before and after, so that requests from other tests are not counted.
  settingsManager.reset();
  loadSettingsRequests();
  ASSERT_EQ(settingsManager.requests.size(), 1u);
  // The block yields one request, which carries the region list and the setting name maxStep.
  EXPECT_EQ(settingsManager.requests[0].regions, std::vector<std::string>{"Phantom"});
  EXPECT_EQ(settingsManager.requests[0].name, "maxStep");
  settingsManager.reset();
}

class GeometryCheck : public regiontest::RegionTableTest {};

TEST_F(GeometryCheck, ValidGeometryPassesAndABrokenSetupIsListed) {
  regiontest::BoxSpec b;
  b.id = "Phantom";
  b.L = {4, 4, 10};
  add(b);
  // The check may run on up to 4 threads.
  pthreads_max_num = 4;
  for (int& v : Verbose) v = 0;
  EXPECT_FALSE(checkGeometrySetups_in_parallel());  // the geometry as it stands is set-up 0
  EXPECT_EQ(regManager.regions[1].ngeom, 1);

  // Two set-ups, the second with the phantom outside the room.
  regManager.glayouts.clear();
  // The layouts are cleared and every region's ngeom is reset before the two set-ups are recorded.
  for (Region& r : regManager.regions) r.ngeom = -1;
  regManager.addGeometrySetup();
  // Moving the phantom 500 along x puts it outside the room. updateTransformations applies the
  // move before the second set-up is recorded.
  regManager.regions[1].bbox.frame.O = vec3dRT(500, 0, 0);
  regManager.regions[1].updateTransformations();
  regManager.addGeometrySetup();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const bool failed = checkGeometrySetups_in_parallel();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(failed);
  // Only set-up 1, the one with the moved phantom, is listed.
  EXPECT_NE(err.find("Error(s) found for the following geometry setup(s):\n1 \n"), std::string::npos) << err;
}

}  // namespace
}  // namespace brix
