// Rays that run along voxel faces, through voxel edges and corners, and that touch or graze the phantom
// box: each advances to the world's boundary, is counted in every voxel it passes exactly once, and its
// region crossings are recorded once; no track reaches the step cap.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "core/physics_settings.h"
#include "tracking/tracking_threads.h"
#include "tracking/tracking_world.h"
#include "tracking/transport.h"

namespace brix {
namespace {

using brixtest::gCrossings;
using brixtest::gFinals;

struct PhantomStep {
  int ix, iy, iz;
  float length;
};
std::vector<PhantomStep> gPhantomSteps;  // every step taken in the phantom (region 1)

void recordPhantomStep(Step* s) {
  if (s->A.ireg == 1) gPhantomSteps.push_back({s->A.currvxl.x, s->A.currvxl.y, s->A.currvxl.z, s->pathLength});
}

// The phantom as a 10 cm cube of 1 cm voxels (x, y from -5 to 5, z from 0 to 10), so that voxel faces,
// edges and corners lie on integer coordinates. Energy loss off: every ray flies straight.
class BoundaryCrossing : public brixtest::TrackingWorld {
 protected:
  vec3dRT phantomExtent() const override { return {10, 10, 10}; }
  i3d phantomVoxels() const override { return {10, 10, 10}; }
  void SetUp() override {
    TrackingWorld::SetUp();
    lTracking_dEdx = false;
    pluginManager.master.UserHook_step_aft.push_back(recordPhantomStep);
    gPhantomSteps.clear();
  }
};

vec3dRT unit(float x, float y, float z) {
  const float n = std::sqrt(x * x + y * y + z * z);
  return {x / n, y / n, z / n};
}

TEST_F(BoundaryCrossing, RaysOnVoxelFacesEdgesAndCornersAdvanceAndCrossOnce) {
  const float r2 = std::sqrt(2.f), r3 = std::sqrt(3.f), r6 = std::sqrt(6.f);
  struct Case {
    const char* what;
    vec3dRT start, dir;
    int voxels;       // voxels of the phantom passed, one step each (0: the ray does not enter it)
    float inPhantom;  // path length in the phantom [cm]
    vec3dRT end;      // where the track leaves the world
  } cases[] = {
      {"along a voxel face (x = 0)", {0, 0.5f, -1}, {0, 0, 1}, 10, 10, {0, 0.5f, 50}},
      {"along a voxel edge (x = y = 0)", {0, 0, -1}, {0, 0, 1}, 10, 10, {0, 0, 50}},
      {"along the phantom's side face", {-5, 0.5f, -1}, {0, 0, 1}, 10, 10, {-5, 0.5f, 50}},
      {"along the phantom's side edge", {-5, -5, -1}, {0, 0, 1}, 10, 10, {-5, -5, 50}},
      {"through voxel edges, entering on the phantom's side edge", {-6, -6, 0.5f}, unit(1, 1, 0), 10, 10 * r2,
       {50, 50, 0.5f}},
      {"through voxel corners, entering on the phantom's corner", {-6, -6, -1}, unit(1, 1, 1), 10, 10 * r3,
       {45, 45, 50}},
      {"through a voxel corner at every second layer", {-5.5f, -5.5f, -1}, unit(1, 1, 2), 10, 5 * r6,
       {20, 20, 50}},
      {"touching the phantom's front edge only", {-6, 0, 1}, unit(1, 0, -1), 0, 0, {45, 0, -50}},
      {"touching the phantom's front corner only", {-6, -6, 1}, unit(1, 1, -1), 0, 0, {45, 45, -50}},
      {"touching the phantom's side edge only", {-6, -4, 0.5f}, unit(1, -1, 0), 0, 0, {40, -50, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gFinals.clear();
    gCrossings.clear();
    gPhantomSteps.clear();
    const uint64_t cutBefore = numTracksCutAtStepCap.load();
    std::vector<Ray> list{particle(c.start, c.dir, 100.0, 11)};
    trackParticles(list);
    EXPECT_EQ(numTracksCutAtStepCap.load(), cutBefore);
    ASSERT_EQ(gFinals.size(), 1u);
    EXPECT_EQ(gFinals[0].T, 100.0);
    EXPECT_EQ(gFinals[0].ireg, 0);
    EXPECT_NEAR(gFinals[0].x.x, c.end.x, 1e-3);
    EXPECT_NEAR(gFinals[0].x.y, c.end.y, 1e-3);
    EXPECT_NEAR(gFinals[0].x.z, c.end.z, 1e-3);
    if (c.voxels == 0) {
      EXPECT_TRUE(gCrossings.empty());
      EXPECT_TRUE(gPhantomSteps.empty());
      continue;
    }
    ASSERT_EQ(gCrossings.size(), 2u);
    EXPECT_EQ(gCrossings[0], std::make_pair(0, 1));
    EXPECT_EQ(gCrossings[1], std::make_pair(1, 0));
    // Each voxel is passed once. The point placed inside a region on entry sits ~1e-5 cm off the exact
    // line, so a corner passage may clip a neighbouring voxel by about that much: only steps longer than
    // 1e-3 cm count as voxels passed.
    std::set<std::tuple<int, int, int>> voxels;
    int passed = 0;
    float length = 0;
    for (const PhantomStep& s : gPhantomSteps) {
      voxels.insert({s.ix, s.iy, s.iz});
      passed += s.length > 1e-3f;
      length += s.length;
    }
    EXPECT_EQ(voxels.size(), gPhantomSteps.size());
    EXPECT_EQ(passed, c.voxels);
    EXPECT_NEAR(length, c.inPhantom, 1e-3);
  }
}

}  // namespace
}  // namespace brix
