#include "geometry/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "geometry/region_manager.h"
#include "geometry_test_support.h"

namespace {

using brix::Region;
using brix::vec3dRT;

void expectNearInRegion(const vec3dRT& a, const vec3dRT& b, float tol = 2e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

vec3dRT apply(const brix::AffineMatrix& m, vec3dRT p) {
  brix::applyTransformToPoint(&m, p);
  return p;
}

TEST(Region, DefaultRecord) {
  Region r;
  EXPECT_EQ(r.ID, "noregion");
  EXPECT_EQ(r.type, "Box");
  EXPECT_EQ(r.material, "vacuum");
  EXPECT_EQ(r.maxStepSize, 10);
  EXPECT_EQ(r.ireg, 255);
  EXPECT_EQ(r.parIdx, 255);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(r.children[i], 255);
  EXPECT_TRUE(r.lWriteIJPerPrim);
  EXPECT_FALSE(r.lWriteDensity);
  EXPECT_EQ(r.isHomogeneous, 1);
  EXPECT_EQ(r.rho[0], 0);
  EXPECT_EQ(r.Imat[0], 0);
  EXPECT_EQ(r.scoringMask_offset, brix::kNoScoringMaskOffset);
  EXPECT_EQ(r.scorerManager.nbuff, 1);
  EXPECT_EQ(r.scorerManager.spectrumBinNum, 100);
  EXPECT_EQ(r.scorerManager.scorers[31].type, -1);
  EXPECT_EQ(r.scorerManager.scorers[0].iAccumulator, -1);
  expectNearInRegion(apply(r.global2bbox_norm, vec3dRT(0, 0, 0)), vec3dRT(0.5f, 0.5f, 0.5f));
  expectNearInRegion(apply(r.global2bbox_norm, vec3dRT(0.5f, 0.5f, 0.5f)), vec3dRT(1, 1, 1));
}

// The six matrices of a rotated, off-centre region against a direct computation from O, axes, pivot, L.
TEST(Region, PlacementMatricesAgreeWithDirectComputation) {
  Region r;
  const float c = std::cos(0.4f), s = std::sin(0.4f);
  r.bbox.frame.O = vec3dRT(1, -2, 5);
  r.bbox.frame.l = vec3dRT(c, 0, -s);
  r.bbox.frame.u = vec3dRT(0, 1, 0);
  r.bbox.frame.f = vec3dRT(s, 0, c);
  r.bbox.pivot = vec3dRT(0.25f, 0.5f, 0.1f);
  r.bbox.L = vec3dRT(2, 4, 10);
  r.updateTransformations();
  const vec3dRT p(3, 1, 7);
  const vec3dRT d(p.x - 1, p.y + 2, p.z - 5);
  const vec3dRT local(d.x * c - d.z * s, d.y, d.x * s + d.z * c);
  expectNearInRegion(apply(r.global2local, p), local);
  expectNearInRegion(apply(r.global2bbox, p), vec3dRT(local.x + 0.5f, local.y + 2, local.z + 1));
  expectNearInRegion(apply(r.global2bbox_norm, p),
                     vec3dRT((local.x + 0.5f) / 2, (local.y + 2) / 4, (local.z + 1) / 10));
  expectNearInRegion(apply(r.local2global, local), p);
  expectNearInRegion(apply(r.bbox2global, apply(r.global2bbox, p)), p);
  expectNearInRegion(apply(r.bbox_norm2global, apply(r.global2bbox_norm, p)), p);
}

TEST(Region, OffsetVerticesAndSetup) {
  Region r;
  r.bbox.frame.O = vec3dRT(10, 20, 30);
  r.bbox.pivot = vec3dRT(0.25f, 0.5f, 0.75f);
  r.bbox.L = vec3dRT(2, 4, 8);
  r.ireg = 0;
  r.setVoxels(2, 4, 8);
  r.updateTransformations();
  expectNearInRegion(r.getOffset(), vec3dRT(9.5f, 18, 24));
  vec3dRT v[8];
  r.getOwnBBoxVertices(v);
  expectNearInRegion(v[0], vec3dRT(9.5f, 18, 24));
  expectNearInRegion(v[6], vec3dRT(11.5f, 22, 32));
  expectNearInRegion(r.getFirstVoxelCentre(), vec3dRT(10, 18.5f, 24.5f));
  brix::GeometryLayout_s g{};
  g.bbox = r.bbox;
  g.global2bbox_norm = r.global2bbox_norm;
  g.bbox_norm2global = r.bbox_norm2global;
  g.global2bbox = r.global2bbox;
  g.hs = r.hs;
  g.isActive = 1;
  r.geometries = &g;
  r.ngeom = 1;
  r.getBBoxVertices(0, v);
  expectNearInRegion(v[6], vec3dRT(11.5f, 22, 32));
  expectNearInRegion(r.localCoords(0, brix::ui3ds{1, 0, 0}, vec3dRT(0.5f, 0.5f, 0.5f)), vec3dRT(1.0f, -1.5f, -5.5f));

  // Containment is closed; closeToBoundary is measured in box coordinates.
  EXPECT_TRUE(r.contains(0, vec3dRT(9.5f, 19, 25)));
  EXPECT_FALSE(r.contains(0, vec3dRT(9.49f, 19, 25)));
  EXPECT_TRUE(r.closeToBoundary(0, vec3dRT(9.4995f, 19, 25), 0.001f));
  EXPECT_FALSE(r.closeToBoundary(0, vec3dRT(10.5f, 19, 25), 0.001f));
  const vec3dRT pts[3] = {vec3dRT(10, 20, 30), vec3dRT(0, 0, 0), vec3dRT(11.5f, 22, 32)};
  EXPECT_EQ(r.contains(0, pts, 3), 2);
  EXPECT_EQ(r.contains(pts, 3), 2);
  EXPECT_EQ(r.contains(pts, 0), 0);
}

// A box of sides L at the origin with nx x ny x nz voxels, set up as region 0 in one geometry set-up.
const Region& placeBoxAsWorld(const vec3dRT& L, int nx, int ny, int nz, std::vector<brix::GeometryLayout_s>& layouts) {
  geomtest::freshRegions(false);
  Region r;
  r.bbox.frame.O = vec3dRT(0, 0, 0);
  r.bbox.pivot = vec3dRT(0, 0, 0);
  r.bbox.L = L;
  r.setVoxels(nx, ny, nz);
  r.updateTransformations();
  r.ireg = 0;
  brix::regManager.regions[0] = r;
  geomtest::singleSetup(layouts);
  return brix::regManager.regions[0];
}

TEST(Region, LocateVoxelSnapsAndClamps) {
  std::vector<brix::GeometryLayout_s> layouts;
  const Region& reg = placeBoxAsWorld(vec3dRT(4, 4, 4), 4, 2, 8, layouts);
  struct Case {
    vec3dRT x;
    brix::ui3ds vox;
    vec3dRT inVoxel;
  } cases[] = {
      {{4, 4, 4}, {3, 1, 7}, {1, 2, 0.5f}},            // far corner: last voxel, position hs
      {{2.5f, 1, 0.2f}, {2, 0, 0}, {0.5f, 1, 0.2f}},   // inside
      {{-3, 5, 2}, {0, 1, 4}, {0, 2, 0}},              // outside: clamped onto the box
      {{3.99999f, 0, 0}, {3, 0, 0}, {0.99999f, 0, 0}},  // within 1e-4 voxel of the far face
  };
  for (const auto& c : cases) {
    brix::tag_phaseSpace ps{};
    ps.x = c.x;
    ps.ireg = 0;
    reg.locateVoxel(0, ps);
    EXPECT_EQ(ps.currvxl.x, c.vox.x);
    EXPECT_EQ(ps.currvxl.y, c.vox.y);
    EXPECT_EQ(ps.currvxl.z, c.vox.z);
    expectNearInRegion(ps.x, c.inVoxel, 2e-5f);
    EXPECT_EQ(ps.idx, brix::proximityCheck(0, ps));
  }
}

// A fine grid (1700 voxels along the 4 cm z axis): a point a float step below the far face, where c / h
// rounds up to the voxel count, is in the last voxel, never one past it (which stopped the run).
TEST(Region, LocateVoxelOnAFineGridKeepsPointsBelowTheFarFaceInTheLastVoxel) {
  std::vector<brix::GeometryLayout_s> layouts;
  const Region& reg = placeBoxAsWorld(vec3dRT(1, 1, 4), 1, 1, 1700, layouts);
  float z = 4.0f;
  for (int step = 0; step < 16; ++step, z = std::nextafter(z, 0.0f)) {
    brix::tag_phaseSpace ps{};
    ps.x = vec3dRT(0.5f, 0.5f, z);
    ps.ireg = 0;
    reg.locateVoxel(0, ps);
    EXPECT_EQ(ps.currvxl.z, 1699) << "z = " << z;
    EXPECT_GE(ps.x.z, 0.0f);
    EXPECT_LE(ps.x.z, reg.hs.z);
  }
}

TEST(Region, CopySharesVoxelArraysOnly) {
  Region a;
  a.ID.replace(0, a.ID.size(), 1, 'A');
  a.allowOverlapping = {3};
  Region b(a);
  b.ID += "2";
  b.allowOverlapping.push_back(4);
  EXPECT_EQ(a.ID, "A");
  EXPECT_EQ(a.allowOverlapping.size(), 1u);
  b.rho[0] = 2.5f;
  EXPECT_EQ(a.rho[0], 2.5f);
  Region& alias = a;
  a = alias;  // self-assignment leaves the record unchanged
  EXPECT_EQ(a.ID, "A");
}

TEST(Region, VoxelsAndExtentAndMaterial) {
  Region a, b;
  a.setExtent(vec3dRT(2, 4, 6));
  a.setVoxels(2, 8, 3);
  b.setVoxels(2, 8, 3);
  b.setExtent(vec3dRT(2, 4, 6));
  EXPECT_EQ(a.hs.x, b.hs.x);
  EXPECT_EQ(a.hs.y, 0.5f);
  EXPECT_EQ(b.hs.z, 2);
  // Neither changes the matrices.
  EXPECT_EQ(a.global2bbox_norm.mat[0][0], 1);
  int16_t* old = a.Imat;
  EXPECT_EQ(a.setMaterial(100000), -1);
  EXPECT_EQ(a.Imat, old);
}

TEST(Region, SpraySurfaceLiesOnTheBox) {
  Region r;
  r.bbox.L = vec3dRT(2, 4, 8);
  r.updateTransformations();
  std::vector<vec3dRT> pts(500);
  r.spraySurface(-1, pts);
  int faces[6] = {0, 0, 0, 0, 0, 0};
  for (vec3dRT p : pts) {
    brix::applyTransformToPoint(&r.global2bbox, p);
    int on = 0;
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(p[k], -1e-5f);
      EXPECT_LE(p[k], r.bbox.L[k] + 1e-5f);
      if (std::fabs(p[k]) < 1e-5f) {
        ++on;
        ++faces[2 * k];
      }
      if (std::fabs(p[k] - r.bbox.L[k]) < 1e-5f) {
        ++on;
        ++faces[2 * k + 1];
      }
    }
    EXPECT_GE(on, 1);
  }
  for (int f : faces) EXPECT_GT(f, 0);
}

}  // namespace

// Every live region array is freed once, and a later release of one of them is a no-op. Checked in a
// child process: the release empties the registry of the whole process, the regions of other tests
// included.
TEST(RegionArrays, ReleaseAllFreesEachLiveArrayOnce) {
  EXPECT_EXIT(
      {
        float* rho = brix::newRegionArray<float>(8);
        int16_t* imat = brix::newRegionArray<int16_t>(8);
        uint32_t* mask = brix::newRegionArray<uint32_t>(8);
        const bool releasedOne = brix::releaseRegionArray(mask);
        brix::releaseAllRegionArrays();
        const bool again = brix::releaseRegionArray(rho) || brix::releaseRegionArray(imat) ||
                           brix::releaseRegionArray(mask);
        int32_t* fresh = brix::newRegionArray<int32_t>(4);
        const bool freshReleased = brix::releaseRegionArray(fresh);
        std::exit(releasedOne && !again && freshReleased ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
