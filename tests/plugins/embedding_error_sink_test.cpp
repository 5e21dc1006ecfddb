// A refusal of the embedding interface names its reason in the error sink: each refused call of the table
// returns its documented code and writes a line naming the call and why to the error sink (a file here, which
// holds the line when the call returns), never "Fatal error: aborting simulation", which an embedded engine does not do. A failed geometry check
// (1) names its findings there too. After brixTrackBeams the primary list holds the beams' particles as
// they started, so that brixTrackRays tracks them again with the same deposit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "core/run_paths.h"
#include "geometry/geometry_test_support.h"
#include "plugins/embedding_api.h"
#include "support/temp_dir.h"

namespace {

constexpr int kSinkProton = 2212;

class EmbeddingErrorSink : public ::testing::Test {
 protected:
  void SetUp() override {
    savedOutputDir = brix::outputDir;
    brix::outputDir = dir.str();
    ASSERT_EQ(brixInit(BRIX_TEST_BRIXDIR), 0);
    geomtest::freshRegions(false);
    ASSERT_EQ(brixRedirectError(sinkFile().c_str(), nullptr), 0);
  }
  void TearDown() override {
    brixRedirectError(nullptr, nullptr);
    geomtest::freshRegions(false);
    brix::outputDir = savedOutputDir;
  }
  std::string sinkFile() const { return dir.file("errors.txt"); }
  // What the error sink received since the last call of this.
  std::string newSinkText() {
    const std::string all = brixtest::readFile(sinkFile());
    const std::string fresh = all.substr(std::min(seen, all.size()));
    seen = all.size();
    return fresh;
  }
  // A water column of 10 x 10 x 12 cm in 12 layers from z = 0 with a dose scorer: its UID.
  int waterColumn() {
    const int uid = brixAddRegion("Water");
    const float L[3] = {10, 10, 12}, pivot[3] = {0.5f, 0.5f, 0};
    const int n[3] = {1, 1, 12};
    EXPECT_EQ(brixSetRegion_extent(uid, L), 0);
    EXPECT_EQ(brixSetRegion_pivot(uid, pivot), 0);
    EXPECT_EQ(brixSetRegion_voxels(uid, n), 0);
    EXPECT_EQ(brixSetRegion_material(uid, brixMaterial_index("water")), 0);
    EXPECT_EQ(brixAddScorer(uid, 2), 1);
    return uid;
  }

  brixtest::TempDir dir;
  std::string savedOutputDir;
  std::size_t seen = 0;
};

struct SinkCase {
  const char* what;
  std::function<int()> call;
  int code;
  const char* reason;  // a part of the line the error sink must receive
};

TEST_F(EmbeddingErrorSink, EveryRefusalNamesItsReason) {
  const int r = waterColumn();
  const int child = brixAddRegion("Child");
  ASSERT_EQ(brixSetRegion_parent(child, r), 0);
  const float zero[3] = {0, 1, 1}, outside[3] = {1.5f, 0, 0}, O[3] = {0, 0, 0};
  const float f[3] = {0, 0, 1}, u[3] = {0, 1, 0}, slanted[3] = {0, 1, 1}, wrongLeft[3] = {-1, 0, 0};
  const int noVoxels[3] = {0, 1, 1};
  static float map[12];
  const float ray[7] = {0, 0, -1, 0, 0, 1, 1e30f};
  const std::string folder = dir.str(), missing = dir.file("no/such/folder/dose");
  const SinkCase cases[] = {
      {"zero extent", [&] { return brixSetRegion_extent(r, zero); }, -50, "brixSetRegion_extent: the extent (0, 1, 1)"},
      {"no voxels", [&] { return brixSetRegion_voxels(r, noVoxels); }, -51, "each must be 1 or more"},
      {"pivot past 1", [&] { return brixSetRegion_pivot(r, outside); }, -50, "brixSetRegion_pivot: the pivot (1.5, 0, 0)"},
      {"one axis", [&] { return brixSetRegion_FoR(r, O, f, nullptr, nullptr, 0); }, -53, "incomplete"},
      {"skew axes", [&] { return brixSetRegion_FoR(r, O, f, slanted, nullptr, 0); }, -56, "not orthogonal"},
      {"left-handed", [&] { return brixSetRegion_FoR(r, O, f, u, wrongLeft, 0); }, -59, "left-handed"},
      {"beam left-handed", [&] { return brixSetBeam_FoR(brixAddBeam(0), O, f, u, wrongLeft, 0); }, -59,
       "brixSetBeam_FoR: the three axes form a left-handed frame"},
      {"Room's parent", [&] { return brixSetRegion_parent(0, r); }, -102, "the Room cannot get a parent"},
      {"self-parent", [&] { return brixSetRegion_parent(r, r); }, -102, "loop"},
      {"parent cycle", [&] { return brixSetRegion_parent(r, child); }, -102, "loop"},
      {"no material", [&] { return brixSetRegion_material(r, 100000); }, -1, "material index 100000 names no material"},
      {"scorer type", [&] { return brixAddScorer(r, 1000); }, -1, "scorer type 1000"},
      {"CT folder", [&] { return brixLoadRegion_CTscan(r, folder.c_str()); }, -11, "is a folder"},
      {"no such beam", [&] { return addRays(kSinkProton, 1, ray, 77); }, -500, "beam 77 does not exist"},
      {"above the tables", [&] { return brixAddRays(kSinkProton, 1, ray); }, -50, "above the"},
      {"null name", [&] { return brixAddRegion(nullptr); }, -29, "brixAddRegion: no name given"},
      {"name in use", [&] { return brixAddRegion("WATER"); }, -101, "is named 'Water'"},
      {"no region", [&] { return brixRegion_info(99); }, -100, "brixRegion_info: refused (-100): no such region"},
      {"beam particle 0", [&] { return brixSetBeam_particle(0, 0); }, -1, "brixSetBeam_particle: particle code 0"},
      {"null version buffer", [&] { return brix_Version(nullptr); }, -29, "brix_Version: refused (-29)"},
      {"no scorer", [&] { return brixGetScorer_buffer(r, 7, map); }, -300, "no scorer in that slot"},
      {"missing folder", [&] { return brixScorer_save(r, 0, missing.c_str()); }, -310, "brixScorer_save: refused (-310)"},
      {"empty directory", [&] { return brixInit(""); }, -11, "empty installation directory"},
      {"bad redirect", [&] { return brixRedirectOutput(missing.c_str(), nullptr); }, 1, "cannot open"},
  };
  for (const SinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    newSinkText();
    EXPECT_EQ(c.call(), c.code);
    const std::string said = newSinkText();
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_EQ(said.find("aborting"), std::string::npos) << said;
  }
  ASSERT_EQ(brixRedirectOutput(nullptr, nullptr), 0);

  // A map written into a folder that is not there: -2, the folder named, the engine still usable.
  ASSERT_EQ(brixCloseSetup(), 0);
  ASSERT_EQ(brixScorer_evaluate(r, 0), 0);
  newSinkText();
  EXPECT_EQ(brixScorer_save(r, 0, missing.c_str()), -2);
  const std::string said = newSinkText();
  EXPECT_NE(said.find("does not exist"), std::string::npos) << said;
  EXPECT_EQ(said.find("aborting"), std::string::npos) << said;
  EXPECT_EQ(brixScorer_save(r, 0, dir.file("dose").c_str()), 0);
}

// What the info calls print goes to the output sink (a file here), not to the host's standard output, and
// is in the file when the call returns.
TEST_F(EmbeddingErrorSink, InfoCallsPrintIntoTheOutputSink) {
  const std::string file = dir.file("output.txt");
  ASSERT_EQ(brixRedirectOutput(file.c_str(), nullptr), 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(brixRegion_info(0), 0);
  EXPECT_EQ(brixMaterial_info(brixMaterial_index("water")), 0);
  const std::string console = ::testing::internal::GetCapturedStdout();
  const std::string sink = brixtest::readFile(file);
  ASSERT_EQ(brixRedirectOutput(nullptr, nullptr), 0);
  EXPECT_EQ(console, "");
  EXPECT_NE(sink.find("Region: Room"), std::string::npos) << sink;
  EXPECT_NE(sink.find("Material: "), std::string::npos) << sink;
}

// Two regions side by side under the Room that overlap: the geometry check fails (1) and its findings
// reach the error sink, not only the output sink.
TEST_F(EmbeddingErrorSink, AFailedGeometryCheckNamesWhatItFound) {
  waterColumn();
  const int other = brixAddRegion("Overlap");
  const float L[3] = {10, 10, 12}, O[3] = {2, 0, 0};
  ASSERT_EQ(brixSetRegion_extent(other, L), 0);
  ASSERT_EQ(brixSetRegion_origin(other, O), 0);
  newSinkText();
  EXPECT_EQ(brixValidateGeometry(), 1);
  const std::string said = newSinkText();
  EXPECT_NE(said.find("brixValidateGeometry: the geometry check failed (1)"), std::string::npos) << said;
  EXPECT_NE(said.find("\"Water\" and \"Overlap\" are partially overlapping"), std::string::npos) << said;
}

// A 100 nm foil without a voxel grid, 2 cm wide: 300 cm from the room's origin, where positions are resolved
// to 3e-5 cm, particles do not cross it right (its dose came out 1e5 times too high), and the check refuses
// it (1) naming it in the error sink; near the origin (resolved to 5e-7 cm) the same foil passes.
TEST_F(EmbeddingErrorSink, AFoilThinnerThanTheResolutionWhereItLiesFailsTheGeometryCheck) {
  const int foil = brixAddRegion("Foil");
  const float L[3] = {2, 2, 1e-5f}, far[3] = {0, 0, 300}, near[3] = {0, 0, 5};
  ASSERT_EQ(brixSetRegion_extent(foil, L), 0);
  ASSERT_EQ(brixSetRegion_material(foil, brixMaterial_index("water")), 0);
  ASSERT_EQ(brixSetRegion_origin(foil, far), 0);
  newSinkText();
  EXPECT_EQ(brixValidateGeometry(), 1);
  std::string said = newSinkText();
  EXPECT_NE(said.find("brixValidateGeometry: the geometry check failed (1): region Foil, a region without a voxel "
                      "grid 1e-05 cm thin"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Place the set-up nearer the room's origin, or make the region thicker."), std::string::npos)
      << said;
  // Refused again while it stays there: a failed check is not taken as done.
  EXPECT_EQ(brixValidateGeometry(), 1);
  ASSERT_EQ(brixSetRegion_origin(foil, near), 0);
  newSinkText();
  EXPECT_EQ(brixValidateGeometry(), 0);
  said = newSinkText();
  EXPECT_EQ(said.find("Foil"), std::string::npos) << said;
}

// Total deposit [MeV] of the column's energy-deposit slot.
double sinkTestDeposit(int uid) {
  std::vector<float> e(12);
  EXPECT_EQ(brixScorer_evaluate(uid, 0), 0);
  EXPECT_EQ(brixGetScorer_buffer(uid, 0, e.data()), 0);
  return std::accumulate(e.begin(), e.end(), 0.0);
}

TEST_F(EmbeddingErrorSink, BrixTrackRaysAfterBrixTrackBeamsTracksTheBeamsParticlesAsTheyStarted) {
  const int uid = waterColumn();
  const int beam = brixAddBeam(0);
  const float O[3] = {0, 0, -1}, f[3] = {0, 0, 1}, u[3] = {0, 1, 0};
  ASSERT_EQ(brixSetBeam_FoR(beam, O, f, u, nullptr, 0), 0);
  std::vector<float> rays;
  for (int j = 0; j < 50; ++j) rays.insert(rays.end(), {0, 0, 0, 0, 0, 1, 100});
  ASSERT_EQ(brixAddBeam_rays(beam, kSinkProton, 50, rays.data()), 0);
  ASSERT_EQ(brixTrackBeams(0, -1), 0);
  const double byBeams = sinkTestDeposit(uid);
  // 50 protons of 100 MeV stop in the 12 cm of water: all their energy but what nuclear reactions carry off
  // (about 10 % at 100 MeV) is deposited.
  EXPECT_GT(byBeams, 0.8 * 50 * 100);
  ASSERT_EQ(brixScorer_reset(uid, 0), 0);
  ASSERT_EQ(brixGetNumRays(), 50);
  ASSERT_EQ(brixTrackRays(0, -1), 0);
  // The same primaries with the same random states, on one thread: the same deposit.
  EXPECT_NEAR(sinkTestDeposit(uid), byBeams, 1e-3 * byBeams);
}

}  // namespace
