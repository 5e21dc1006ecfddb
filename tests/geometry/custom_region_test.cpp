// Custom regions, host side: regions built from a plugin shape (a test library loaded in place of a
// plugin), their initialisation, queries through the set-up transforms, and the sample files.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_paths.h"
#include "support/temp_dir.h"
#include "geometry/region_manager.h"

namespace brix {
namespace {

// The shape library, loaded once for the test program.
void* shapeLibrary() {
  static void* h = dlopen(BRIX_TEST_CUSTOM_SHAPE_LIB, RTLD_NOW);
  return h;
}

template <typename F>
F symbol(const char* name) {
  return reinterpret_cast<F>(dlsym(shapeLibrary(), name));
}

class CustomRegionTest : public ::testing::Test {
 protected:
  brixtest::TempDir dir;
  std::string savedOutput;
  void SetUp() override {
    ASSERT_NE(shapeLibrary(), nullptr) << dlerror();
    savedOutput = outputDir;
    outputDir = dir.str();
    regManager.customRegions.clear();
    pluginHooks = MasterPlugin{};
    setNumDebug(100);
  }
  void TearDown() override {
    outputDir = savedOutput;
    regManager.customRegions.clear();
    pluginHooks = MasterPlugin{};
  }
  static void setNumDebug(int n) { symbol<void (*)(int)>("test_setNumDebug")(n); }
  // Registers the shape as the one loaded custom-region plugin (without numDebug when asked).
  static void registerShape(bool withNumDebug) {
    MasterPlugin& m = pluginHooks;
    m.CustomRegion_name.push_back(symbol<void (*)(char*)>("CustomRegion_name"));
    m.CustomRegion_info.push_back(symbol<void (*)(char*)>("CustomRegion_info"));
    m.CustomRegion_init.push_back(symbol<void (*)(float*, int*)>("CustomRegion_init"));
    m.CustomRegion_numDebug.push_back(withNumDebug ? symbol<int (*)()>("CustomRegion_numDebug") : nullptr);
    m.CustomRegion_spraySurface.push_back(symbol<void (*)(int, tag_f3d*)>("CustomRegion_spraySurface"));
    m.CustomRegion_isInside.push_back(symbol<int (*)(tag_f3d*)>("CustomRegion_isInside"));
    m.CustomRegion_straightLineHitsSurface.push_back(
        symbol<int (*)(tag_f3d*, tag_f3d*, tag_f3d*)>("CustomRegion_straightLineHitsSurface"));
  }
  // The region the import would build, without the import's end of the run.
  static CustomRegion& buildShape(bool withNumDebug) {
    registerShape(withNumDebug);
    const MasterPlugin& m = pluginHooks;
    regManager.customRegions.emplace_back();
    CustomRegion& r = regManager.customRegions.back();
    char name[kCustomRegionNameSize] = {};
    m.CustomRegion_name[0](name);
    r.type = name;
    r.type.erase(0, r.type.find_first_not_of(" \t"));
    r.type.erase(r.type.find_last_not_of(" \t") + 1);
    r.spraySurface_f = m.CustomRegion_spraySurface[0];
    r.isInside_f = m.CustomRegion_isInside[0];
    r.straightLineHitsSurface_f = m.CustomRegion_straightLineHitsSurface[0];
    r.info_f = m.CustomRegion_info[0];
    r.init_f = m.CustomRegion_init[0];
    r.numDebug_f = m.CustomRegion_numDebug[0];
    r.init();
    return r;
  }
  static std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  static double distanceFromCentre(const std::string& line) {
    double x, y, z;
    std::istringstream(line) >> x >> y >> z;
    return std::sqrt((x - 5) * (x - 5) + (y - 10) * (y - 10) + (z - 15) * (z - 15));
  }
};

TEST_F(CustomRegionTest, DefaultsAndInitialisation) {
  CustomRegion fresh;
  EXPECT_EQ(fresh.geomPrimitive, 3);
  EXPECT_EQ(fresh.numDebug_f, nullptr);
  CustomRegion& r = buildShape(true);
  EXPECT_EQ(r.type, "Ball");
  EXPECT_FLOAT_EQ(r.bbox.L.y, 20);
  EXPECT_EQ(r.nn.z, 10);
  EXPECT_FLOAT_EQ(r.hs.x, 1);
  EXPECT_FLOAT_EQ(r.hs.y, 2);
  EXPECT_FLOAT_EQ(r.hs.z, 3);
  // the own transforms follow the new extent: the box's far corner is normalised (1,1,1)
  vec3dRT p{5, 10, 15};
  applyTransformToPoint(&r.global2bbox_norm, p);
  EXPECT_FLOAT_EQ(p.x, 1);
  EXPECT_FLOAT_EQ(p.z, 1);
  std::ostringstream os;
  ::testing::internal::CaptureStdout();
  r.info(os);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(os.str(), "ball of radius 4 cm\n");
}

TEST_F(CustomRegionTest, NoPluginImportsNothingAndWritesNothing) {
  regManager.importCustomRegions();
  EXPECT_TRUE(regManager.customRegions.empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.str()));
}

TEST_F(CustomRegionTest, SampleFilesWithTheDefaultCount) {
  CustomRegion& r = buildShape(false);
  (void)r;
  regManager.debugCustomRegions();
  // points are printed with six significant digits: 1e-4 cm at coordinates of 10 cm
  const std::vector<std::string> spray = lines(dir.file("custom_region_spray_Ball.txt"));
  ASSERT_EQ(spray.size(), 20000u);
  for (std::size_t i = 0; i < spray.size(); i += 997) EXPECT_NEAR(distanceFromCentre(spray[i]), 4, 1e-4);
  const std::vector<std::string> inside = lines(dir.file("custom_region_inside_Ball.txt"));
  // the ball fills 4/3 pi 64 / 6000 = 4.5 % of the box: about 900 of 20000 trials
  EXPECT_GT(inside.size(), 600u);
  EXPECT_LT(inside.size(), 1200u);
  for (const std::string& l : inside) EXPECT_LT(distanceFromCentre(l), 4);
  const std::vector<std::string> tracks = lines(dir.file("custom_region_tracks_Ball.txt"));
  // from the centre every direction hits the surface: 2000 records of start, hit and two empty lines
  ASSERT_EQ(tracks.size(), 4u * 2000u);
  EXPECT_EQ(tracks[0], "5 10 15");
  EXPECT_NEAR(distanceFromCentre(tracks[1]), 4, 1e-4);
  EXPECT_EQ(tracks[2], "");
  EXPECT_EQ(tracks[3], "");
}

TEST_F(CustomRegionTest, ZeroAndNegativeSampleCounts) {
  buildShape(true);
  setNumDebug(0);
  regManager.debugCustomRegions();
  EXPECT_EQ(brixtest::readFile(dir.file("custom_region_spray_Ball.txt")), "");
  EXPECT_EQ(brixtest::readFile(dir.file("custom_region_inside_Ball.txt")), "");
  EXPECT_EQ(lines(dir.file("custom_region_tracks_Ball.txt")).size(), 8000u);
  setNumDebug(-5);
  ::testing::internal::CaptureStderr();
  regManager.debugCustomRegions();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("-5 sample points"), std::string::npos);
  EXPECT_EQ(brixtest::readFile(dir.file("custom_region_spray_Ball.txt")), "");
}

TEST_F(CustomRegionTest, ImportBuildsWritesAndEndsTheRun) {
  registerShape(true);
  EXPECT_EXIT(regManager.importCustomRegions(), ::testing::ExitedWithCode(0), "");
  // the child process wrote the sample files before it ended
  EXPECT_EQ(lines(dir.file("custom_region_spray_Ball.txt")).size(), 100u);
  EXPECT_TRUE(std::filesystem::exists(dir.file("custom_region_tracks_Ball.txt")));
}

TEST_F(CustomRegionTest, QueriesThroughASetupPlacement) {
  CustomRegion& r = buildShape(true);
  r.bbox.frame.O = {100, 0, 0};
  r.updateTransformations();
  GeometryLayout_s g[1];
  g[0].bbox = r.bbox;
  g[0].global2local = r.global2local;
  g[0].local2global = r.local2global;
  g[0].global2bbox_norm = r.global2bbox_norm;
  g[0].bbox_norm2global = r.bbox_norm2global;
  g[0].global2bbox = r.global2bbox;
  g[0].bbox2global = r.bbox2global;
  g[0].isActive = 1;
  g[0].hs = r.hs;
  r.ireg = 0;
  r.ngeom = 1;
  r.geometries = g;
  vec3dRT x0{105, 10, 15}, dir{1, 0, 0}, hit{0, 0, 0};
  EXPECT_EQ(r.straightLineHitsSurface(0, x0, dir, hit), 1);
  EXPECT_NEAR(hit.x, 109, 1e-4);
  EXPECT_NEAR(hit.y, 10, 1e-5);
  EXPECT_FLOAT_EQ(x0.x, 105);  // the caller's line is not changed
  // in region coordinates the same line starts at the centre
  vec3dRT c{5, 10, 15};
  EXPECT_EQ(r.straightLineHitsSurface(-1, c, dir, hit), 1);
  EXPECT_NEAR(hit.x, 9, 1e-5);
  std::vector<vec3dRT> pts(10);
  r.spraySurface(0, pts);
  for (const vec3dRT& p : pts) EXPECT_NEAR(std::hypot(p.x - 105, p.y - 10, p.z - 15), 4, 1e-4);
  EXPECT_TRUE(r.contains(-1, vec3dRT{5, 10, 15}));
  EXPECT_FALSE(r.contains(-1, vec3dRT{105, 10, 15}));
  EXPECT_EXIT(r.contains(0, vec3dRT{105, 10, 15}), ::testing::ExitedWithCode(1), "not implemented yet!!!");
}

// Grids a shape's initialisation may give: the extent over the counts, x of each.
float gShapeInitExtent = 1;
int gShapeInitCount = 1;
void shapeInitOfGivenGrid(float* size, int* n) {
  size[0] = size[1] = size[2] = gShapeInitExtent;
  n[0] = n[1] = n[2] = gShapeInitCount;
}

// A grid the plugin's initialisation gives with voxel edges the transport cannot step through (a voxel volume
// of 0 before, and NaN doses) stops the run naming the hook. (No voxels, or an extent that is no length, keep
// the engine's offered box with a warning: tests/e2e/custom_region_run_test.cpp.)
TEST(CustomRegionInit, AGridOfUnsteppableVoxelsStopsNamingTheHook) {
  const struct {
    float extent;
    int count;
    const char* words;
  } cases[] = {
      {1e-30f, 4, "over 4 x 4 x 4 voxels: a voxel edge must lie from 1e-5 cm"},
      {2e5f, 1,
       "the extent \\(200000, 200000, 200000\\) cm without a voxel grid: a region without a voxel grid"},
      {1e-6f, 1,
       "the extent \\(1e-06, 1e-06, 1e-06\\) cm without a voxel grid: .* at least 2e-6 cm \\(20 nm\\)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    CustomRegion r;
    r.type = "Shape";
    r.init_f = shapeInitOfGivenGrid;
    gShapeInitExtent = c.extent;
    gShapeInitCount = c.count;
    EXPECT_EXIT(r.init(), ::testing::ExitedWithCode(1),
                std::string("plugin hook CustomRegion_init .*the custom region Shape has .*") + c.words);
  }
  gShapeInitExtent = 1e-5f;  // the smallest edge, and one count: a grid
  gShapeInitCount = 1;
  CustomRegion ok;
  ok.init_f = shapeInitOfGivenGrid;
  ok.init();
  EXPECT_EQ(ok.nn.x, 1);
}

}  // namespace
}  // namespace brix
