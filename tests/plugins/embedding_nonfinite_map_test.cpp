// The last guard on maps through the embedding interface: a scorer map that holds NaN or inf (here forced
// into the energy-deposit buffer after an evaluation: the interface's own entries refuse such values) is
// handed over as it stands, but its read returns -320, and the error sink names the map, how many voxels
// and the first of them; its save writes the file and returns -320 too. A finite map reads with 0.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/finite_maps.h"
#include "geometry/geometry_test_support.h"
#include "geometry/region_manager.h"
#include "plugins/embedding_api.h"
#include "support/temp_dir.h"

namespace {

class EmbeddingNonFiniteMap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(brixInit(BRIX_TEST_BRIXDIR), 0);
    geomtest::freshRegions(false);
  }
  void TearDown() override {
    brixRedirectError(nullptr, nullptr);
    geomtest::freshRegions(false);
    brix::takeNonFiniteMapFaults();
  }
  brixtest::TempDir dir;
};

TEST_F(EmbeddingNonFiniteMap, AMapHoldingNaNOrInfReadsWithItsOwnCode) {
  const int uid = brixAddRegion("Water");
  ASSERT_GT(uid, 0);
  const float L[3] = {3, 2, 2};
  const int n[3] = {3, 2, 2};
  ASSERT_EQ(brixSetRegion_extent(uid, L), 0);
  ASSERT_EQ(brixSetRegion_voxels(uid, n), 0);
  ASSERT_EQ(brixSetRegion_material(uid, brixMaterial_index("water")), 0);
  const int slot = brixAddScorer(uid, 2);  // dose, over an energy-deposit scorer
  ASSERT_GE(slot, 0);
  ASSERT_EQ(brixCloseSetup(), 0);
  ASSERT_EQ(brixScorer_evaluate(uid, slot), 0);
  std::vector<float> values(12, -1.f);
  ASSERT_EQ(brixGetScorer_buffer(uid, slot, values.data()), 0);
  for (float v : values) EXPECT_EQ(v, 0.f);

  // NaN in voxel [2,0,1] (flat 8), inf in voxel [1,1,1] (flat 10).
  brix::Region& R = brix::regManager.regions[static_cast<std::size_t>(uid)];
  const brix::Scorer& edep = R.scorerManager.scorers[R.scorerManager.findScorer(brix::eDepScorer)];
  edep.base[edep.scoringMaskIndex(8) * edep.stride] = std::numeric_limits<double>::quiet_NaN();
  edep.base[edep.scoringMaskIndex(10) * edep.stride] = std::numeric_limits<double>::infinity();

  const std::string sink = dir.file("errors.txt");
  ASSERT_EQ(brixRedirectError(sink.c_str(), nullptr), 0);
  EXPECT_EQ(brixGetScorer_buffer(uid, slot, values.data()), -320);
  EXPECT_TRUE(std::isnan(values[8]));
  EXPECT_TRUE(std::isinf(values[10]));
  EXPECT_EQ(values[0], 0.f);
  const std::string saved = dir.file("dose");
  EXPECT_EQ(brixScorer_save(uid, slot, saved.c_str()), -320);
  brixRedirectError(nullptr, nullptr);
  EXPECT_TRUE(brixtest::readFile(saved + ".mhd").size() > 12 * sizeof(float))
      << "the map is written all the same";
  const std::string errors = brixtest::readFile(sink);
  EXPECT_NE(
      errors.find(
          "brixGetScorer_buffer: the map of scorer slot " + std::to_string(slot) +
          " of region Water holds non-finite values (NaN or inf) in 2 voxels, the first at voxel [2,0,1]"),
      std::string::npos)
      << errors;
  EXPECT_NE(errors.find("the map " + saved + ".mhd holds non-finite values (NaN or inf) in 2 voxels"),
            std::string::npos)
      << errors;
  EXPECT_TRUE(brix::nonFiniteMapFaults().empty()) << "an embedded engine keeps no fault for a run's end";
}

}  // namespace
