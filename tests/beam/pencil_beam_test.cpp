/*
 * Tests the PencilBeam record on its own: its defaults, copies that own their rays and voxel
 * elements, the names of the cross-section kinds, the radius that encloses each kind at the
 * origin, emittance propagation and the pack/unpack byte block. The expected numbers are worked
 * from the defaults the first test pins down.
 */
#include "beam/pencil_beam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace brix {
namespace {

TEST(PencilBeamRecord, Defaults) {
  PencilBeam b;
  EXPECT_EQ(b.particle, 1);
  EXPECT_EQ(b.ID, "AAA");
  EXPECT_EQ(b.fieldID, "none");
  EXPECT_EQ(b.Xsec, XsecPin);
  EXPECT_EQ(b.Tmean, 100.0f);
  EXPECT_EQ(b.Emax, std::numeric_limits<float>::infinity());
  EXPECT_EQ(b.rmax, std::numeric_limits<double>::infinity());
  EXPECT_EQ(b.N, 1.0f);
  EXPECT_EQ(b.nprim, 0);
  EXPECT_TRUE(b.lDeliver);
  EXPECT_FALSE(b.lMaster);
  EXPECT_EQ(b.sigmaSqrModel.size(), 7u);
  EXPECT_EQ(b.sigmaSqrGiven.size(), 7u);
  // A beam without voxel elements packs into 712 bytes; the round-trip test shows that each
  // element adds 12 bytes, a double value and a uint32 index.
  EXPECT_EQ(b.getPackSize(), 712);
}

TEST(PencilBeamRecord, CopiesOwnTheirRaysAndVoxels) {
  auto first = std::make_unique<PencilBeam>();
  first->rays.resize(3);
  first->rays[0].T = 42;
  first->numVoxels = 1;
  first->voxelValues = {2.5};
  first->voxelIndices = {7};
  first->lBorrowedVoxels.value = true;
  // The copy clears lBorrowedVoxels, and the original is then destroyed, to show that the copy's
  // rays and voxel vectors are its own.
  PencilBeam copy = *first;
  EXPECT_FALSE(copy.lBorrowedVoxels.value);
  copy.rays[0].T = 1;
  EXPECT_EQ(first->rays[0].T, 42);
  first.reset();
  EXPECT_EQ(copy.rays.size(), 3u);
  EXPECT_EQ(copy.voxelValues[0], 2.5);
}

TEST(PencilBeamRecord, XsecNames) {
  // Codes with no name of their own, such as 7 and 32, read as "unknown".
  const std::pair<int, const char*> cases[] = {{0, "pin"},       {1, "box"},       {2, "disc"},
                                               {3, "gauss"},     {4, "emittance"}, {5, "point source"},
                                               {11, "uparrow"},  {32, "unknown"},  {55, "sigma squared source"},
                                               {666, "Brix"},    {667, "Kep"},     {7, "unknown"}};
  for (auto [code, name] : cases) {
    PencilBeam b;
    b.Xsec = code;
    EXPECT_EQ(b.xsecName(), name) << code;
  }
}

TEST(PencilBeamRecord, EnclosingRadiusAtOrigin) {
  PencilBeam b;
  EXPECT_EQ(b.enclosingRadiusAtOrigin(), 0);
  b.Xsec = XsecPointSource;
  EXPECT_EQ(b.enclosingRadiusAtOrigin(), 0);
  b.Xsec = XsecBox;
  b.FWHMx = 2;
  b.FWHMy = 1;
  // A 2 x 1 box gives half its diagonal: 0.5 * sqrt(4 + 1) = 1.118.
  EXPECT_FLOAT_EQ(b.enclosingRadiusAtOrigin(), 0.5f * std::sqrt(5.0f));
  // The bitmap kinds fill the same rectangle as a box: half its diagonal (they used to stop the run).
  for (int kind : {XsecBrix, XsecKep}) {
    b.Xsec = kind;
    EXPECT_FLOAT_EQ(b.enclosingRadiusAtOrigin(), 0.5f * std::sqrt(5.0f));
  }
  b.Xsec = XsecDisc;
  // A disc gives half of FWHMx: 2 / 2 = 1.
  EXPECT_FLOAT_EQ(b.enclosingRadiusAtOrigin(), 1.0f);
  b.Xsec = XsecGauss;
  b.FWHMx = 2.35482f;
  // An FWHM of 2.35482 is a sigma of 1, and the expected radius is 3, three sigma.
  EXPECT_NEAR(b.enclosingRadiusAtOrigin(), 3.0f, 1e-6);
  b.Xsec = XsecDoubleGauss;
  b.sigma1X = 0.5f;
  b.sigma1Y = 0.25f;
  // The expected 1.5 equals 3 * sigma1X = 3 * 0.5.
  EXPECT_FLOAT_EQ(b.enclosingRadiusAtOrigin(), 1.5f);
  PencilBeam e;
  e.Xsec = XsecEmittance;  // defaults: alpha 0, beta 16, gamma 1/16, eps 1/16, plane at 20 cm
  // At the origin d = 0 - 20 = -20, so sigma = sqrt(eps * (beta + gamma * 400)) and the radius is
  // three of these.
  EXPECT_NEAR(e.enclosingRadiusAtOrigin(), 3 * std::sqrt(0.0625 * (16 + 0.0625 * 400)), 1e-5);
}

TEST(PencilBeamRecordDeathTest, EnclosingRadiusOfAnUnknownKindStops) {
  PencilBeam b;
  // 77 names no kind, so the call exits with code 1 and the message names the kind as "unknown".
  b.Xsec = 77;
  EXPECT_EXIT(b.enclosingRadiusAtOrigin(), ::testing::ExitedWithCode(1),
              "enclosingRadiusAtOrigin not implemented for Xsec = unknown");
}

TEST(PencilBeamRecord, EmittancePropagation) {
  PencilBeam b;  // waist-free defaults: sigma^2 = eps (beta + gamma d^2), d = z - 20
  float sx, spx, sy, spy;
  b.emittanceBeamParameters(20, sx, spx, sy, spy);
  EXPECT_FLOAT_EQ(sx, 1.0f);  // sqrt(1/16 * 16)
  // At the reference plane d = 0, so spx = sqrt(eps * gamma) = sqrt(1/256).
  EXPECT_FLOAT_EQ(spx, 0.0625f);
  b.emittanceBeamParameters(0, sx, spx, sy, spy);
  EXPECT_NEAR(sy, std::sqrt(0.0625 * (16 + 0.0625 * 400)), 1e-6);
}

TEST(PencilBeamRecord, TransferBlockRoundTrip) {
  PencilBeam b;
  b.T = 123.5;
  b.P = vec3dRT(1, 2, 3);
  b.randState = 0x123456789ull;
  b.numOOB = 9;
  b.Xsec = XsecGauss;
  b.numVoxels = 2;
  b.voxelValues = {1.5, 2.5};
  b.voxelIndices = {10, 20};
  int size = 0;
  std::unique_ptr<char[]> block(b.pack(size));
  EXPECT_EQ(size, 712 + 24);
  // c starts with an ID of its own so that unpack can be seen to leave strings alone.
  PencilBeam c;
  c.ID = "kept";
  c.unpack(block.get());
  EXPECT_EQ(c.T, 123.5);
  EXPECT_EQ(c.P.z, 3.0f);
  EXPECT_EQ(c.randState, 0x123456789ull);
  EXPECT_EQ(c.numOOB, 9u);
  EXPECT_EQ(c.Xsec, XsecGauss);
  ASSERT_EQ(c.numVoxels, 2);
  EXPECT_EQ(c.voxelValues[1], 2.5);
  EXPECT_EQ(c.voxelIndices[1], 20u);
  EXPECT_EQ(c.ID, "kept");  // strings are not part of the block
}

}  // namespace
}  // namespace brix
