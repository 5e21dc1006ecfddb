/*
 * Checks the Voxels grid and one program-wide CT grid. A new grid holds voxels on nodes from 0 to
 * 1, and layoutGrid sets the extent that a later resize subdivides. Copy assignment duplicates the
 * data. adopt uses a caller's array in place and lays the nodes out from a given corner.
 */
#include "core/voxels.h"

#include <gtest/gtest.h>

#include "core/phantom_ct.h"

namespace {

TEST(Voxels, ConstructionResizeAndCopy) {
  brix::Voxels<short> g(1, 1, 1);
  EXPECT_EQ(g.N, 1);
  EXPECT_EQ(g.xnodes, (std::vector<float>{0.f, 1.f}));
  EXPECT_EQ(g.dz, 1.0);

  // Resizing keeps the extent and changes the subdivision.
  g.layoutGrid(-2.f, 2.f, 0.f, 1.f, 0.f, 10.f);
  // The extent -2 to 2 split into 4 voxels gives nodes 1 apart. The z extent 0 to 10 split into 5
  // gives dz = 2 and 6 nodes.
  g.resize(4, 2, 5);
  EXPECT_EQ(g.N, 40);
  EXPECT_EQ(g.stride[1], 4);
  EXPECT_EQ(g.stride[2], 8);
  EXPECT_EQ(g.xnodes, (std::vector<float>{-2.f, -1.f, 0.f, 1.f, 2.f}));
  EXPECT_EQ(g.znodes.size(), 6u);
  EXPECT_EQ(g.dz, 2.0);
  for (int64_t i = 0; i < g.N; ++i) g.data[i] = static_cast<short>(i);

  brix::Voxels<short> copy(1, 1, 1);
  copy = g;
  EXPECT_NE(copy.data, g.data);
  EXPECT_EQ(copy.data[39], 39);
  EXPECT_EQ(copy.ynodes, g.ynodes);

  // Adopting an array lays the nodes out from the corner with the voxel size.
  short* values = new short[6]{1, 2, 3, 4, 5, 6};
  // Starting from corner x = 1 with a 0.5 step over 3 voxels gives nodes 1, 1.5, 2 and 2.5. In z,
  // one voxel of 2 from 3 gives nodes 3 and 5.
  g.adopt(values, 3, 2, 1, 1.f, 2.f, 3.f, 0.5f, 0.25f, 2.f);
  EXPECT_EQ(g.data, values);
  EXPECT_EQ(g.N, 6);
  EXPECT_EQ(g.xnodes, (std::vector<float>{1.f, 1.5f, 2.f, 2.5f}));
  EXPECT_EQ(g.znodes, (std::vector<float>{3.f, 5.f}));
}

TEST(Voxels, ProgramWideCtGridsStartWithOneVoxel) {
  EXPECT_EQ(brix::CTHU_track.N, 1);
  EXPECT_EQ(brix::CTHU_track.xnodes.size(), 2u);
}

}  // namespace
