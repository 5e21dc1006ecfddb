// Refused embedding calls change nothing. A CT file the loader refuses (a broken header, short data, a grid
// without usable spacing) leaves the region it was meant for as it was: frame, pivot, grid and the voxel
// values of the CT it held, readable in full; the embedding program goes on. A region holding a CT keeps its
// grid when new voxel counts are asked for. Under AddressSanitizer the refused calls neither leak the arrays
// they read nor leave the region on freed memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_paths.h"
#include "formats/map3d.h"
#include "geometry/geometry_test_support.h"
#include "geometry/region_manager.h"
#include "plugins/embedding_api.h"

namespace {

using brix::i3d;
using brix::vec3dRT;

class EmbeddingRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(brixInit(BRIX_TEST_BRIXDIR), 0);
    geomtest::freshRegions(false);
    savedInputDir = brix::inputDir;
    brix::inputDir = dir.str();
  }
  void TearDown() override {
    brix::inputDir = savedInputDir;
    geomtest::freshRegions(false);
  }
  // A 2 x 2 x 2 CT of 0.5 cm voxels whose values are base, base+1, ...
  std::string goodCt(const std::string& name, short base) {
    std::vector<short> v(8);
    for (int i = 0; i < 8; ++i) v[static_cast<std::size_t>(i)] = static_cast<short>(base + i);
    geomtest::writeShortMhd(dir.file(name), v, i3d{2, 2, 2}, geomtest::cornerBox(vec3dRT(1, 2, 3), vec3dRT(1, 1, 1)));
    return dir.file(name);
  }
  // A map3d CT of int16 values with the given counts and spacing.
  std::string map3dCt(const std::string& name, int nx, const float spacing[3]) {
    std::vector<short> v(static_cast<std::size_t>(nx) * 4, 100);
    StructMap3d m{};
    const float offset[3] = {0, 0, 0};
    EXPECT_EQ(attachMap3d(m, nx, 2, 2, 1, spacing, offset, getDatatype("int16"), v.data()), 0);
    EXPECT_EQ(map3d_write(dir.file(name).c_str(), m), 0);
    return dir.file(name);
  }

  brixtest::TempDir dir;
  std::string savedInputDir;
};

struct RegionState {
  i3d nn;
  vec3dRT L, O, l, u, f, pivot;
  int homogeneous;
  std::vector<short> values;
};

RegionState stateOf(int uid) {
  const brix::Region& r = brix::regManager.regions[static_cast<std::size_t>(uid)];
  RegionState s{r.nn, r.bbox.L, r.bbox.frame.O, r.bbox.frame.l, r.bbox.frame.u, r.bbox.frame.f, r.bbox.pivot,
                r.isHomogeneous, {}};
  const std::size_t n = r.isHomogeneous ? 1 : static_cast<std::size_t>(r.nn.x) * r.nn.y * r.nn.z;
  s.values.assign(r.Imat, r.Imat + n);  // read in full: under ASan a freed or short array fails here
  return s;
}

void expectSameState(const RegionState& a, const RegionState& b) {
  EXPECT_TRUE(a.nn.x == b.nn.x && a.nn.y == b.nn.y && a.nn.z == b.nn.z);
  for (const auto& [x, y] : {std::pair{a.L, b.L}, {a.O, b.O}, {a.l, b.l}, {a.u, b.u}, {a.f, b.f}, {a.pivot, b.pivot}})
    EXPECT_TRUE(x.x == y.x && x.y == y.y && x.z == y.z) << x << " != " << y;
  EXPECT_EQ(a.homogeneous, b.homogeneous);
  EXPECT_EQ(a.values, b.values);
}

TEST_F(EmbeddingRefusals, ARefusedCtLeavesTheRegionAndItsCtAsTheyWere) {
  const int uid = brixAddRegion("Insert");
  ASSERT_GT(uid, 0);
  ASSERT_EQ(brixLoadRegion_CTscan(uid, goodCt("first.mhd", 100).c_str()), 0);
  // A frame of its own after the load: a refused file must not put back the identity axes or pivot 0.
  const float O[3] = {4, 5, 6}, f[3] = {1, 0, 0}, u[3] = {0, 1, 0}, pivot[3] = {0.5f, 0.5f, 0.5f};
  ASSERT_EQ(brixSetRegion_FoR(uid, O, f, u, nullptr, 0), 0);
  ASSERT_EQ(brixSetRegion_pivot(uid, pivot), 0);
  const RegionState before = stateOf(uid);
  ASSERT_EQ(before.values.size(), 8u);
  ASSERT_EQ(before.values[7], 107);

  const float zeroSpacing[3] = {0, 0.5f, 0.5f}, nanSpacing[3] = {0.5f, NAN, 0.5f};
  std::string shortData = brixtest::readFile(goodCt("short.mhd", 0));
  shortData.resize(shortData.size() - 4);
  brixtest::writeFile(dir.file("short.mhd"), shortData);
  brixtest::writeFile(dir.file("text.mhd"), "not an image\n");
  const std::vector<std::string> refused = {dir.file("text.mhd"), dir.file("short.mhd"),
                                            map3dCt("zero.m3d", 2, zeroSpacing), map3dCt("nan.m3d", 2, nanSpacing)};
  for (const std::string& file : refused) {
    SCOPED_TRACE(file);
    EXPECT_EQ(brixLoadRegion_CTscan(uid, file.c_str()), -10);
    expectSameState(stateOf(uid), before);
  }
  EXPECT_EQ(brixLoadRegion_CTscan(uid, dir.file("none.mhd").c_str()), -11);
  expectSameState(stateOf(uid), before);

  // The region still takes a good CT after the refusals, and that CT replaces the first one whole.
  ASSERT_EQ(brixLoadRegion_CTscan(uid, goodCt("second.mhd", 200).c_str()), 0);
  const RegionState after = stateOf(uid);
  EXPECT_EQ(after.values.front(), 200);
  EXPECT_EQ(after.values.back(), 207);
}

// New voxel counts for a region that holds a CT are refused (its arrays hold one value per voxel of the old
// grid); the same counts, or any counts for a homogeneous region, are taken.
TEST_F(EmbeddingRefusals, ARegionHoldingACtKeepsItsGrid) {
  const int ct = brixAddRegion("Ct");
  const int box = brixAddRegion("Box");
  ASSERT_EQ(brixLoadRegion_CTscan(ct, goodCt("ct.mhd", 100).c_str()), 0);
  const RegionState before = stateOf(ct);
  const int more[3] = {4, 4, 4}, same[3] = {2, 2, 2};
  EXPECT_EQ(brixSetRegion_voxels(ct, more), -51);
  expectSameState(stateOf(ct), before);
  EXPECT_EQ(brixSetRegion_voxels(ct, same), 0);
  expectSameState(stateOf(ct), before);
  EXPECT_EQ(brixSetRegion_voxels(box, more), 0);
  int n[3] = {};
  ASSERT_EQ(brixGetRegion_voxels(box, n), 0);
  EXPECT_EQ(n[2], 4);
}

}  // namespace
