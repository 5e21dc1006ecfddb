// Particles handed in through the embedding interface: the records they become in the primary list and in
// a beam's own list, and the UID counter and random stream that run on across calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "beam/pencil_beams.h"
#include "beam/primary_lists.h"
#include "core/primary_counters.h"
#include "core/random_seeds.h"
#include "materials/particle_table.h"
#include "plugins/embedding_api.h"

namespace {

constexpr int kProton = 2212;

// n particles of seven floats, all different.
std::vector<float> someRays(int n) {
  // Each particle is seven floats, read by the tests as position (0-2), direction (3-5) and
  // kinetic energy (6); for j = 2 that is {0.2, 0, -5, 0, 0.02, 1, 52}.
  std::vector<float> r;
  for (int j = 0; j < n; ++j) r.insert(r.end(), {0.1f * j, 0, -5, 0, 0.01f * j, 1, 50.0f + j});
  return r;
}

class EmbeddingRays : public ::testing::Test {
 protected:
  // Fixes the random stream and the UID counter, so that each test and each repeated SetUp starts
  // from the same state and the records can be compared byte for byte.
  void SetUp() override {
    ASSERT_EQ(brixInit(BRIX_TEST_BRIXDIR), 0);
    brix::primaryList.clear();
    brix::penbeams.clear();
    brix::randSeedAddRays = 0x9E3779B97F4A7C15ull;
    // The counter holds the last UID given out, so the first record of a test gets 1001.
    brix::lastRayUID = 1000;
  }
  void TearDown() override {
    brix::primaryList.clear();
    brix::penbeams.clear();
  }
};

TEST_F(EmbeddingRays, RecordsTakeTheGivenValuesAndTheFixedStartFields) {
  const std::vector<float> in = someRays(3);
  ASSERT_EQ(brixAddRays(kProton, 3, in.data()), 0);
  ASSERT_EQ(brix::primaryList.size(), 3u);
  for (int j = 0; j < 3; ++j) {
    const brix::Ray& r = brix::primaryList[static_cast<std::size_t>(j)];
    const float* p = &in[7 * static_cast<std::size_t>(j)];
    EXPECT_EQ(r.x.x, p[0]);
    // Directions of any length are taken as unit vectors: a longer one would stretch every step.
    const double norm = std::sqrt(double(p[3]) * p[3] + double(p[4]) * p[4] + double(p[5]) * p[5]);
    EXPECT_FLOAT_EQ(r.v.y, float(p[4] / norm));
    EXPECT_FLOAT_EQ(r.v.z, float(p[5] / norm));
    EXPECT_EQ(r.T, static_cast<double>(p[6]));
    EXPECT_EQ(r.iray, brix::particleManager.ID2idx(kProton));
    EXPECT_EQ(r.jpb, 0xFFFFFFFFu);
    EXPECT_EQ(r.ireg, 255);
    EXPECT_EQ(r.idxin, -1);
    EXPECT_EQ(r.generation, 1);
    EXPECT_EQ(r.wei, 1.0f);
    EXPECT_EQ(r.UID, 1001 + j);
    EXPECT_EQ(r.ancestorUID, -1);
    EXPECT_GT(r.nlambda, 0.0f);
    EXPECT_TRUE(std::isinf(r.reserved1));
  }
  // Each record draws its own random state from the stream rather than sharing one.
  EXPECT_NE(brix::primaryList[0].randState, brix::primaryList[1].randState);
}

TEST_F(EmbeddingRays, TwoCallsGiveTheSameRecordsAsOne) {
  const std::vector<float> in = someRays(8);
  ASSERT_EQ(brixAddRays(kProton, 8, in.data()), 0);
  const std::vector<brix::Ray> once = brix::primaryList;
  // Calling SetUp again empties the list and puts the stream and counter back, so the split calls
  // below start exactly where the single call did.
  SetUp();
  ASSERT_EQ(brixAddRays(kProton, 4, in.data()), 0);
  // 28 = 4 particles x 7 floats, the start of the fifth particle.
  ASSERT_EQ(brixAddRays(kProton, 4, in.data() + 28), 0);
  ASSERT_EQ(brix::primaryList.size(), once.size());
  for (std::size_t j = 0; j < once.size(); ++j)
    EXPECT_EQ(std::memcmp(&once[j], &brix::primaryList[j], sizeof(brix::Ray)), 0) << "record " << j;
}

TEST_F(EmbeddingRays, BeamParticlesCarryTheBeamIndexAndRefusalsChangeNothing) {
  // Each new beam returns its index, 0 to 3 here.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(brixAddBeam(i), i);
  const std::vector<float> in = someRays(2);
  ASSERT_EQ(brixAddBeam_rays(3, kProton, 2, in.data()), 0);
  ASSERT_EQ(brix::penbeams[3].rays.size(), 2u);
  EXPECT_EQ(brix::penbeams[3].rays[1].jpb, 3u);
  EXPECT_TRUE(brix::primaryList.empty());
  const std::uint64_t stream = brix::randSeedAddRays;
  const std::uint64_t uid = brix::lastRayUID;
  struct Case {
    int pdg, n;
    const float* rays;
    int code;
  } cases[] = {{kProton, -1, in.data(), -20}, {kProton, 1, nullptr, -29}, {424242, 1, in.data(), -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(brixAddBeam_rays(3, c.pdg, c.n, c.rays), c.code);
    EXPECT_EQ(brixAddRays(c.pdg, c.n, c.rays), c.code);
  }
  EXPECT_EQ(brix::penbeams[3].rays.size(), 2u);
  EXPECT_TRUE(brix::primaryList.empty());
  // The refused calls advanced neither the random stream nor the UID counter.
  EXPECT_EQ(brix::randSeedAddRays, stream);
  EXPECT_EQ(brix::lastRayUID, uid);
}

}  // namespace
