// The scene dump: folders per call, the files of the active regions, point format and printer mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/run_paths.h"
#include "support/temp_dir.h"
#include "geometry/navigation_fixtures.h"

namespace brix {
namespace {

using regiontest::BoxSpec;
using regiontest::RegionTableTest;

// Fixture that points the global outputDir at a fresh temporary directory for each test and puts
// the old value back afterwards.
class SceneDumpTest : public RegionTableTest {
 protected:
  brixtest::TempDir dir;
  std::string savedOutput;
  void SetUp() override {
    RegionTableTest::SetUp();
    // The old outputDir is kept before being replaced, so TearDown can restore it and later tests
    // do not keep writing into this test's folder.
    savedOutput = outputDir;
    outputDir = dir.str();
  }
  void TearDown() override {
    // Restored before the base TearDown runs, which is the reverse of the order used in SetUp.
    outputDir = savedOutput;
    RegionTableTest::TearDown();
  }
  // Reads the number of a dump folder. rfind(..., 0) only matches at position 0, so it works as a
  // prefix test: "geom3" gives 3. std::stoi throws if no digit follows the prefix.
  static int folderNumber(const std::string& d) {
    const std::string name = std::filesystem::path(d).filename().string();
    EXPECT_EQ(name.rfind("geom", 0), 0u) << d;
    return std::stoi(name.substr(4));
  }
};

TEST_F(SceneDumpTest, RoomOnlyGivesEmptyListsAndTheRoomRecord) {
  // With only the Room present, writeScene still creates a numbered folder under outputDir/geom
  // and records its path in currentGeometryDir.
  regManager.writeScene("geom");
  const std::string D = currentGeometryDir;
  EXPECT_EQ(std::filesystem::path(D).parent_path(), std::filesystem::path(dir.str()) / "geom");
  EXPECT_EQ(brixtest::readFile(D + "/vertices.txt"), "");
  EXPECT_EQ(brixtest::readFile(D + "/origin.txt"), "");
  EXPECT_EQ(brixtest::readFile(D + "/bboxes.txt"),
            "# bounding boxes of regions\n# example of visualization with gnuplot:\n# sp 'bboxes.txt' w lp\n");
  // The Room's record is its ID, then its origin, then eight corners: the bottom face at z = -50
  // listed counterclockwise, then the top face at z = 50.
  EXPECT_EQ(brixtest::readFile(D + "/reg_Room.txt"),
            "Room\n0 0 0\n-50 -50 -50\n50 -50 -50\n50 50 -50\n-50 50 -50\n-50 -50 50\n50 -50 50\n50 50 50\n-50 50 "
            "50\n");
  // Only regular files are counted: the three shared lists plus the Room's record.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(D)) files += e.is_regular_file();
  EXPECT_EQ(files, 4);
}

TEST_F(SceneDumpTest, UnitCubeCornersEdgesAndPrinterMode) {
  BoxSpec b;
  b.id = "Cube";
  add(b);
  BoxSpec off;
  off.id = "Off";
  off.O = {5, 0, 0};
  add(off);
  region(2).isActive = 0;
  // The test checks that writeScene leaves the global point format vec3dRT::outMode at the value
  // it had before the call.
  ASSERT_EQ(vec3dRT::outMode, 3);
  regManager.writeScene("geom");
  EXPECT_EQ(vec3dRT::outMode, 3);
  const std::string D = currentGeometryDir;
  const std::string P[8] = {"-0.5 -0.5 -0.5", "0.5 -0.5 -0.5", "0.5 0.5 -0.5", "-0.5 0.5 -0.5",
                            "-0.5 -0.5 0.5",  "0.5 -0.5 0.5",  "0.5 0.5 0.5",  "-0.5 0.5 0.5"};
  std::string corners;
  for (const std::string& p : P) corners += p + "\n";
  EXPECT_EQ(brixtest::readFile(D + "/vertices.txt"), corners);
  EXPECT_EQ(brixtest::readFile(D + "/origin.txt"), "0 0 0\n");
  // The bottom loop is closed by repeating P[0], and two blank lines separate gnuplot line blocks.
  // The top loop follows, then the four vertical edges.
  std::string edges = P[0] + "\n" + P[1] + "\n" + P[2] + "\n" + P[3] + "\n" + P[0] + "\n\n\n" + P[4] + "\n" + P[5] +
                      "\n" + P[6] + "\n" + P[7] + "\n" + P[4] + "\n\n\n";
  for (int k = 0; k < 4; ++k) edges += P[k] + "\n" + P[k + 4] + "\n\n\n";
  EXPECT_EQ(brixtest::readFile(D + "/bbox_Cube.txt"), edges);
  const std::string bboxes = brixtest::readFile(D + "/bboxes.txt");
  // The shared bboxes.txt ends with the same cube edges that follow its header.
  EXPECT_EQ(bboxes.substr(bboxes.size() - edges.size()), edges);
  EXPECT_EQ(brixtest::readFile(D + "/reg_Cube.txt"), "Cube\n0 0 0\n" + corners);
  // the inactive region is in no file
  EXPECT_FALSE(std::filesystem::exists(D + "/reg_Off.txt"));
  EXPECT_FALSE(std::filesystem::exists(D + "/bbox_Off.txt"));
  // reactivated before the next dump, which goes to the next folder
  region(2).isActive = 1;
  regManager.writeScene("geom");
  const std::string D2 = currentGeometryDir;
  EXPECT_EQ(folderNumber(D2), folderNumber(D) + 1);
  EXPECT_TRUE(std::filesystem::exists(D2 + "/reg_Off.txt"));
  // origin.txt lists one origin per active non-Room region: the cube at (0,0,0) and Off at
  // (5,0,0).
  EXPECT_EQ(brixtest::readFile(D2 + "/origin.txt"), "0 0 0\n5 0 0\n");
}

TEST_F(SceneDumpTest, RegionIDsThatWouldLeaveTheFolderAreRefused) {
  for (const char* id : {"../escape", "a/b", "..", "x\\y"}) {
    BoxSpec b;
    b.id = id;
    add(b);
  }
  ::testing::internal::CaptureStderr();
  regManager.writeScene("geom");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("region ID \"../escape\" holds a path separator or \"..\""), std::string::npos) << err;
  const std::string D = currentGeometryDir;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(D).parent_path() / "bbox_.txt"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(D).parent_path() / "reg_.txt"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(D).parent_path() / "escape.txt"));
  int files = 0;
  // The recursive count shows no per-region file was written anywhere under the temporary
  // directory, not even outside the dump folder.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.str())) files += e.is_regular_file();
  EXPECT_EQ(files, 4);  // vertices, origin, bboxes and the Room's record
  // the regions are still drawn in the shared files
  const std::string origins = brixtest::readFile(D + "/origin.txt");
  // Four lines, one for each rejected region, so their origins are still written.
  EXPECT_EQ(std::count(origins.begin(), origins.end(), '\n'), 4);
}

}  // namespace
}  // namespace brix
