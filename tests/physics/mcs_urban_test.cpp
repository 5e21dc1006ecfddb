// Urban transport cross sections (no run path uses them): the charge-dependent corrections, the
// high-energy Z scaling, the per-volume sum and the set-up.
#include "physics/mcs_urban.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/colors.h"
#include "core/verbosity.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"

namespace brix {
namespace {

class McsUrbanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    particleManager.reset();
    particleManager.init();
    matManager.init();
    matManager.activateAllMaterials();
    matManager.buildMatTable();
  }
  void TearDown() override {
    matManager.materials.clear();
    particleManager.reset();
  }
};

TEST_F(McsUrbanTest, SetUpAndTheta0) {
  xSectionTable = 5;
  EXPECT_EQ(initMCS_Urban(), 0);
  EXPECT_EQ(xSectionTable, 0);
  const int water = matManager.findMat("water");
  EXPECT_EQ(ComputeTheta0(water, kPROTON, 1.0f, 2.0f), 36.08f);
}

TEST_F(McsUrbanTest, CrossSectionsPerAtomAndPerVolume) {
  // At 1 keV (a T node) electrons and positrons differ by the ratio of their corrections (1.347 / 1.047),
  // the charge entering squared.
  const double e = ComputeCrossSectionPerAtom(kELECTRON, 4.0, 0.001);
  const double p = ComputeCrossSectionPerAtom(kPOSITRON, 4.0, 0.001);
  EXPECT_NEAR(e / p, 1.347 / 1.047, 1e-9);
  // Above 10 MeV (electron-equivalent) the cross section follows the tabulated high-energy values; at the
  // end nodes Z = 4 and 82 it is the node value, and the ratio of a 100-MeV proton's cross sections on two
  // nodes is the ratio of their sig0 (1 + hecorr (beta^2 - beta^2_lim)) terms.
  const double s4 = ComputeCrossSectionPerAtom(kPROTON, 4.0, 100.0);
  const double s82 = ComputeCrossSectionPerAtom(kPROTON, 82.0, 100.0);
  EXPECT_GT(s82 / s4, 300.0);  // close to (82/4)^2 = 420, modulated by the slope terms
  EXPECT_LT(s82 / s4, 600.0);
  EXPECT_GT(s4, 0.0);
  // Per volume: the number-fraction sum (water: 2/3 H + 1/3 O).
  const int water = matManager.findMat("water");
  const double h = ComputeCrossSectionPerAtom(kPROTON, 1.0, 100.0), o = ComputeCrossSectionPerAtom(kPROTON, 8.0, 100.0);
  EXPECT_NEAR(CrossSectionPerVolume(water, kPROTON, 100.0f), (2 * h + o) / 3, 1e-5 * (2 * h + o) / 3);
}

}  // namespace
}  // namespace brix
