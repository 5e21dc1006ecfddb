// Whole runs that load a custom-region plugin (the fixture shape of tests/plugins: a ball of radius 1 cm in
// a 2 cm box, named "Ball", with no sample count of its own): the set-up imports the shape, writes its
// sample files into the output directory and ends the run there with status 0, before any particle is
// tracked. A shape whose name the host refuses stops the run with status 1 and says why.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"

namespace {

namespace fs = std::filesystem;
using brixtest::RunResult;

#if defined(BRIX_TEST_REGION_PLUGIN) && defined(BRIX_TEST_BAD_REGION_PLUGIN) && defined(BRIX_TEST_HUGE_REGION_PLUGIN)

class CustomRegionRun : public brixtest::ProgramRunTest {
 protected:
  // A plain water-phantom deck run with the given plugin library (BRIXPLUGINS), output in "out".
  RunResult runWithShape(const char* plugin) {
    env["BRIXPLUGINS"] = plugin;
    write("brix.inp",
          "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
          "score = [Edep]\npb: 1 0 ; particle = proton ; T = 100 ; nprim = 100\n");
    return run({"-f", "brix.inp", "-o", "out"});
  }
  // The lines of a sample file, each parsed as three numbers.
  std::vector<std::vector<double>> samplePoints(const std::string& name, int* blankLines = nullptr) {
    std::ifstream in(dir / "out" / name);
    EXPECT_TRUE(in.good()) << name << " was not written";
    std::vector<std::vector<double>> pts;
    std::string line;
    int blanks = 0;
    while (std::getline(in, line)) {
      if (line.empty()) {
        ++blanks;
        continue;
      }
      std::istringstream s(line);
      std::vector<double> p(3);
      s >> p[0] >> p[1] >> p[2];
      EXPECT_FALSE(s.fail()) << name << ": " << line;
      pts.push_back(p);
    }
    if (blankLines) *blankLines = blanks;
    return pts;
  }
};

TEST_F(CustomRegionRun, ShapeOfALoadedPluginIsImportedAndSampledAndTheRunEnds) {
  const RunResult r = runWithShape(BRIX_TEST_REGION_PLUGIN);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Custom regions: 1 shape(s) imported"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ball"), std::string::npos) << "the plugin's info text";
  // No sample count from the plugin: 20000 surface points (the fixture puts them all at (1,0,0) of the
  // shape's frame), at most 20000 inside points, each inside the ball.
  const auto spray = samplePoints("custom_region_spray_Ball.txt");
  EXPECT_EQ(spray.size(), 20000u);
  const auto inside = samplePoints("custom_region_inside_Ball.txt");
  EXPECT_LE(inside.size(), 20000u);
  // Uniform points in the 2 cm box [0,2)^3 fall in the ball's octant (radius 1 at the origin) with
  // probability pi/48 = 6.5 %: about 1300 of 20000 (binomial sigma ~35).
  EXPECT_NEAR(double(inside.size()), 20000 * M_PI / 48, 200);
  for (const auto& p : inside) EXPECT_LT(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0);
  // The fixture's line test never hits: the tracks file is written and empty.
  int blanks = 0;
  EXPECT_TRUE(samplePoints("custom_region_tracks_Ball.txt", &blanks).empty());
  EXPECT_EQ(blanks, 0);
  // The run ended at the set-up: nothing was tracked or scored.
  EXPECT_EQ(r.out.find("Tracking particles"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "out" / "score" / "Phantom.Edep.mhd"));
}

// A shape asking for 2e9 sample points (48 GB while the surface is sprayed) on a machine with less memory
// left: the count is refused before anything is allocated, with a message, and the run ends as usual.
TEST_F(CustomRegionRun, SampleCountBeyondTheMemoryLeftIsRefused) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  unsigned long long kB = 0;
  std::string unit;
  while (meminfo >> key >> kB >> unit && key != "MemAvailable:") {}
  if (key == "MemAvailable:" && kB * 1024ull >= 2000000000ull * 24ull) GTEST_SKIP() << "this machine could hold the samples";
  const RunResult r = runWithShape(BRIX_TEST_HUGE_REGION_PLUGIN);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("custom region Ball: the plugin asks for 2000000000 sample points, 45776 MiB, more than the "),
            std::string::npos)
      << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("MiB of memory left; no points are sampled"), std::string::npos) << r.out << r.err;
  EXPECT_TRUE(samplePoints("custom_region_spray_Ball.txt").empty());
  EXPECT_TRUE(samplePoints("custom_region_inside_Ball.txt").empty());
  EXPECT_NE(r.out.find("Custom regions: 1 shape(s) imported"), std::string::npos) << r.out;
}

// A box the shape's init hook gives that is no box (an extent that is not a finite length above 0, a voxel
// count below 1) is refused with one warning naming the hook: the region keeps the extent or the counts
// the engine offered, and the run goes on to its samples ("Volume: nan" and "-7 voxels" went on silently).
TEST_F(CustomRegionRun, ABoxThatIsNoBoxIsRefusedWithOneWarning) {
  struct Case {
    const char* box;      // BALL_BOX: the extent along x, the voxel count along y
    const char* warning;  // after "Warning: plugin hook CustomRegion_init (<library>): wrote "
  };
  const Case cases[] = {
      {"nan 1", "the extent (nan, 2, 2) cm for custom region Ball: "},
      {"-3 1", "the extent (-3, 2, 2) cm for custom region Ball: "},
      {"2 0", "the voxel counts 1 x 0 x 1 for custom region Ball: "},
      {"2 -7", "the voxel counts 1 x -7 x 1 for custom region Ball: "},
      {"inf -7", "the extent (inf, 2, 2) cm and the voxel counts 1 x -7 x 1 for custom region Ball: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    fs::remove_all(dir / "out");
    env["BALL_BOX"] = c.box;
    const RunResult r = runWithShape(BRIX_TEST_REGION_PLUGIN);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string console = r.out + r.err;
    const std::string head = std::string("Warning: plugin hook CustomRegion_init (") + BRIX_TEST_REGION_PLUGIN +
                             "): wrote " + c.warning;
    const std::size_t at = console.find(head);
    EXPECT_NE(at, std::string::npos) << console;
    EXPECT_EQ(console.find("Warning: plugin hook CustomRegion_init", at + 1), std::string::npos) << console;
    EXPECT_NE(console.find("; the region keeps the engine's "), std::string::npos) << console;
    EXPECT_EQ(console.find("Volume: nan"), std::string::npos) << console;
    EXPECT_EQ(console.find("-7 voxels"), std::string::npos) << console;
    EXPECT_NE(r.out.find("Custom regions: 1 shape(s) imported"), std::string::npos) << r.out;
    EXPECT_EQ(samplePoints("custom_region_spray_Ball.txt").size(), 20000u);
  }
  env.erase("BALL_BOX");
}

TEST_F(CustomRegionRun, ShapeWithARefusedNameStopsTheRun) {
  const RunResult r = runWithShape(BRIX_TEST_BAD_REGION_PLUGIN);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("only alphanumeric characters are allowed in a region name: my-ball"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir / "out" / "custom_region_spray_my-ball.txt"));
  EXPECT_EQ(r.out.find("Tracking particles"), std::string::npos);
}

#endif

}  // namespace
