// Particles that start exactly on a face of a region, as an embedding host or a user source may hand them
// over: on each face of a water box of one voxel, of a voxel grid, of a rotated grid and of a CT-like grid
// of varying density, moving out through the face, in through it, or along it. Moving out, the particle
// leaves the region at once: nothing is deposited in it and its whole energy leaves the world. Moving in, it
// crosses the region and leaves there what the CSDA range over the region's areal density says. Along the
// face it runs on to the world's boundary. The world's own face, a face that a region shares with the world
// and an edge of two neighbouring regions that the path leaves both are cases of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/physics_settings.h"
#include "geometry/affine_transformation.h"
#include "materials/stop_pow_manager.h"
#include "tracking/tracking_threads.h"
#include "tracking/tracking_world.h"
#include "tracking/transport.h"

namespace brix {
namespace {

using brixtest::gDeposited;
using brixtest::gFinals;
using brixtest::kWater;

constexpr double kFaceT0 = 100.0;  // [MeV] kinetic energy of every particle here

// Kinetic energy [MeV] left to a proton of kFaceT0 after d g/cm2 of water: the inverse of the water
// table's CSDA range (bisection; the table is what the transport integrates).
double energyAfterWater(double d) {
  const SPTable* p = spManager.getTable(kWater, kPROTON);
  const double target = p->interpolate(p->csdaRange, float(kFaceT0)) - d;
  double lo = 0.01, hi = kFaceT0;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (p->interpolate(p->csdaRange, float(mid)) < target ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// True when the point lies on the world's boundary (the 100 cm Room centred on the origin).
bool onWorldBoundary(const vec3dRT& x) {
  return std::max({std::fabs(x.x), std::fabs(x.y), std::fabs(x.z)}) > 50.f - 1e-3f;
}

enum class FaceRegion { kOneVoxel, kVoxelGrid, kRotatedGrid, kCtGrid };

// The phantom of the tracking world made a 4 cm water cube (x, y from -2 to 2, z from 0 to 4 before any
// turn) of the kind the parameter names. The rotated grid is turned 30 degrees about z, then 20 degrees
// about its own left axis, about the centre of its front face; the CT-like grid holds 0.2 cm voxels of
// densities 1.0, 1.4 and 1.8 g/cm3 in turn.
class StartOnFace : public brixtest::TrackingWorld, public ::testing::WithParamInterface<FaceRegion> {
 protected:
  vec3dRT phantomExtent() const override { return {4, 4, 4}; }
  i3d phantomVoxels() const override {
    switch (GetParam()) {
      case FaceRegion::kOneVoxel:
        return {1, 1, 1};
      case FaceRegion::kCtGrid:
        return {20, 20, 20};
      default:
        return {4, 4, 4};
    }
  }
  void SetUp() override {
    TrackingWorld::SetUp();
    Region& r = regManager.regions[1];
    if (GetParam() == FaceRegion::kRotatedGrid) {
      const float a = 30 * 3.14159265f / 180, b = 20 * 3.14159265f / 180;
      r.bbox.frame.l = vec3dRT(std::cos(a), std::sin(a), 0);
      r.bbox.frame.u = vec3dRT(-std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), std::sin(b));
      r.bbox.frame.f = vec3dRT(std::sin(a) * std::sin(b), -std::cos(a) * std::sin(b), std::cos(b));
      r.updateTransformations();
      regManager.glayouts.clear();
      regManager.addGeometrySetup();
      regManager.consolidateGeometrySetups();
    }
    if (GetParam() == FaceRegion::kCtGrid) {
      const std::size_t n = 20 * 20 * 20;
      float* rho = newRegionArray<float>(n);
      int16_t* imat = newRegionArray<int16_t>(n);
      for (std::size_t v = 0; v < n; ++v) {
        const std::size_t i = v % 20, j = (v / 20) % 20, k = v / 400;
        rho[v] = 1.0f + 0.4f * float((i + 2 * j + 3 * k) % 3);
        imat[v] = int16_t(kWater);
      }
      r.rho = rho;
      r.Imat = imat;
      r.isHomogeneous = 0;
    }
  }

  // Areal density [g/cm2] along axis k of the phantom's row of voxels through voxel (c[0], c[1], c[2]), from
  // box coordinate `from` [cm] to the far face.
  static double areal(int k, const int* c, float from) {
    const Region& r = regManager.regions[1];
    const float h = (*r.get_hs(0))[k];
    int v[3] = {c[0], c[1], c[2]};
    double s = 0;
    for (v[k] = int(from / h); v[k] < r.nn[k]; ++v[k]) {
      const std::size_t i = std::size_t(v[0]) + std::size_t(r.nn.x) * (std::size_t(v[1]) + std::size_t(r.nn.y) * v[2]);
      s += double(r.getRho(i)) * (double(h) * (v[k] + 1) - std::max(double(h) * v[k], double(from)));
    }
    return s;
  }
};

TEST_P(StartOnFace, OutLeavesAtOnceInCrossesAlongRunsOn) {
  const Region& r = regManager.regions[1];
  const FoR_s& F = *r.get_frame(0);
  const vec3dRT axes[3] = {F.l, F.u, F.f};
  // The start point's normalised coordinates on the axes across the face: on no voxel face of these grids.
  const float across[3] = {0.37f, 0.61f, 0.43f};
  enum Motion { kOut, kIn, kAlong };
  const char* const motionName[] = {"out", "in", "along"};
  for (int k = 0; k < 3; ++k)
    for (int side = 0; side < 2; ++side)
      for (int motion : {kOut, kIn, kAlong}) {
        SCOPED_TRACE(::testing::Message() << "face " << "xyz"[k] << (side ? " high" : " low") << ", moving "
                                          << motionName[motion]);
        vec3dRT p(across[0], across[1], across[2]);
        p[k] = float(side);
        applyTransformToPoint(r.get_bbox_norm2global(0), p);
        const float outward = side ? 1.f : -1.f;
        vec3dRT v = axes[k];
        if (motion == kOut) v = vec3dRT(outward * v.x, outward * v.y, outward * v.z);
        if (motion == kIn) v = vec3dRT(-outward * v.x, -outward * v.y, -outward * v.z);
        if (motion == kAlong) v = axes[(k + 1) % 3];
        gFinals.clear();
        gDeposited = 0;
        std::fill(arena.begin(), arena.end(), 0.0);
        const uint64_t cutBefore = numTracksCutAtStepCap.load();
        std::vector<Ray> list{particle(p, v, kFaceT0, 101 + 6 * k + 3 * side + motion)};
        trackParticles(list);
        EXPECT_EQ(numTracksCutAtStepCap.load(), cutBefore);
        ASSERT_EQ(gFinals.size(), 1u);
        EXPECT_EQ(gFinals[0].ireg, 0);
        EXPECT_TRUE(onWorldBoundary(gFinals[0].x)) << gFinals[0].x;
        EXPECT_NEAR(gFinals[0].T + gDeposited, kFaceT0, 1e-4);
        EXPECT_NEAR(phantomEdep(), gDeposited, 1e-4);
        if (motion == kOut) {
          EXPECT_EQ(phantomEdep(), 0.0);
          EXPECT_EQ(gFinals[0].T, kFaceT0);
          continue;
        }
        // In: across the region along the face's normal. Along: on the face's row of voxels, from the start
        // to the region's edge; on the rotated grid rounding puts that path just inside or just outside.
        int c[3];
        for (int j = 0; j < 3; ++j) c[j] = int(across[j] * float(r.nn[j]));
        c[k] = side ? r.nn[k] - 1 : 0;
        const int j = (k + 1) % 3;
        const double lost = kFaceT0 - energyAfterWater(motion == kIn ? areal(k, c, 0)
                                                                     : areal(j, c, across[j] * r.bbox.L[j]));
        if (motion == kAlong && GetParam() == FaceRegion::kRotatedGrid && phantomEdep() == 0) continue;
        EXPECT_NEAR(phantomEdep(), lost, 0.005 * lost);
      }
}

std::string faceRegionName(const ::testing::TestParamInfo<FaceRegion>& i) {
  const char* const names[] = {"OneVoxel", "VoxelGrid", "RotatedGrid", "CtGrid"};
  return names[int(i.param)];
}

INSTANTIATE_TEST_SUITE_P(Regions, StartOnFace,
                         ::testing::Values(FaceRegion::kOneVoxel, FaceRegion::kVoxelGrid, FaceRegion::kRotatedGrid,
                                           FaceRegion::kCtGrid),
                         faceRegionName);

// A water box (a child of the Room) from the lower corner c [cm], extent L, n voxels; returns its UID.
int addFaceTestBox(const char* id, vec3dRT c, vec3dRT L, i3d n) {
  RegionManager& m = regManager;
  Region b;
  b.ID = id;
  b.bbox.frame.O = c;
  b.bbox.pivot = vec3dRT(0, 0, 0);
  b.setExtent(L);
  b.setVoxels(n);
  b.maxStepSize = 100;
  b.updateTransformations();
  b.ireg = uint8_t(m.regions.size());
  b.parIdx = 0;
  b.rho[0] = 1;
  b.Imat[0] = int16_t(kWater);
  m.regions.push_back(b);
  m.regions[0].children[m.regions[0].nchild++] = b.ireg;
  m.glayouts.clear();
  m.addGeometrySetup();
  m.consolidateGeometrySetups();
  return b.ireg;
}

class StartOnWorldFace : public brixtest::TrackingWorld {};

TEST_F(StartOnWorldFace, OutIsOutsideInIsTransported) {
  // On the world's face at z = 50 moving out: outside every region, not transported (no track, nothing
  // deposited). Moving in, down the axis of the phantom (z from 0 to 30): the proton stops in it.
  std::vector<Ray> out{particle({3, 4, 50}, {0, 0, 1}, kFaceT0, 7)};
  trackParticles(out);
  EXPECT_EQ(out[0].T, kRayFinishedT);
  EXPECT_TRUE(gFinals.empty());
  EXPECT_EQ(gDeposited, 0.0);
  std::vector<Ray> in{particle({3, 4, 50}, {0, 0, -1}, kFaceT0, 8)};
  trackParticles(in);
  ASSERT_EQ(gFinals.size(), 1u);
  EXPECT_EQ(gFinals[0].T, 0.0);
  EXPECT_NEAR(phantomEdep(), kFaceT0, 1e-4);
}

TEST_F(StartOnWorldFace, AFaceSharedWithTheWorldLeadsOutside) {
  // A box whose far face lies on the world's (z from 45 to 50), as a field may lie in a small Room: a point
  // on that face, found in the box as a source's particle is, moving out of both is outside the world.
  const int rim = addFaceTestBox("Rim", {-10, -10, 45}, {20, 20, 5}, {1, 1, 5});
  tag_phaseSpace p{{3, 4, 50}, {0, 0, 1}, kFaceT0, uint8_t(rim), 0, {0, 0, 0}};
  regManager.regions[std::size_t(rim)].locateVoxel(0, p);
  resetStepperLogic(0, p);
  EXPECT_EQ(p.ireg, kNoRegion);
  // Tracked from there: no track, nothing deposited.
  Ray r = particle({3, 4, 50}, {0, 0, 1}, kFaceT0, 9);
  r.ireg = uint8_t(rim);
  tag_phaseSpace q{r.x, r.v, r.T, uint8_t(rim), 0, {0, 0, 0}};
  regManager.regions[std::size_t(rim)].locateVoxel(0, q);
  r.x = q.x;
  r.currvxl = q.currvxl;
  r.idxin = q.idx;
  std::vector<Ray> list{r};
  trackParticles(list);
  EXPECT_TRUE(gFinals.empty());
  EXPECT_EQ(gDeposited, 0.0);
}

TEST_F(StartOnWorldFace, AnEdgeOfTwoNeighboursThatThePathLeavesBoth) {
  // Two water boxes side by side (x from -2 to 0 and from 0 to 2; y from -2 to 2; z from 40 to 44): a point
  // on their common top edge (x = 0, y = 2) moving up and to +x leaves both. It goes on to the world's
  // boundary, having taken at most a hair's step in one of them.
  addFaceTestBox("Left", {-2, -2, 40}, {2, 4, 4}, {2, 4, 4});
  addFaceTestBox("Right", {0, -2, 40}, {2, 4, 4}, {2, 4, 4});
  const float s = std::sqrt(0.5f);
  std::vector<Ray> list{particle({0, 2, 42}, {s, s, 0}, kFaceT0, 10)};
  const uint64_t cutBefore = numTracksCutAtStepCap.load();
  trackParticles(list);
  EXPECT_EQ(numTracksCutAtStepCap.load(), cutBefore);
  ASSERT_EQ(gFinals.size(), 1u);
  EXPECT_EQ(gFinals[0].ireg, 0);
  EXPECT_NEAR(gFinals[0].x.x, 48.f, 1e-3);
  EXPECT_NEAR(gFinals[0].x.y, 50.f, 1e-3);
  EXPECT_LT(gDeposited, 1e-3);
  EXPECT_NEAR(gFinals[0].T + gDeposited, kFaceT0, 1e-6);
}

}  // namespace
}  // namespace brix
