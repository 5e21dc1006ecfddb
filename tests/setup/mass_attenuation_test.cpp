#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "materials/material_manager.h"
#include "physics/nuclear_inelastic_data.h"
#include "plugins/plugin_manager.h"
#include "records/step.h"
#include "setup/mass_attenuation.h"
#include "tracking/tracking_fixtures.h"

namespace brix {
namespace {

// A plugin process with a mass attenuation of 0.01 cm2/g for deuterons in every material but water.
float deuteronsOutsideWater(Step* s) { return s->iray == kDEUTERON && s->imatA != brixtest::kWater ? 0.01f : 0.f; }

class MassAttenuation : public ::testing::Test {
 protected:
  void SetUp() override {
    brixtest::buildPhysicsTables();
    lTracking_nuc_el = lTracking_nuc_inel = false;
    pluginManager.master = MasterPlugin();
  }
  void TearDown() override { pluginManager.master = MasterPlugin(); }
  static const MatPartProperties_struct& row(int imat, int ipart) {
    return matPartMatrix[std::size_t(imat) * Npart + std::size_t(ipart)];
  }
};

TEST_F(MassAttenuation, GridAndZeroTablesWithoutDiscreteProcesses) {
  precomputeMAC();
  EXPECT_EQ(mactab_nlut, 2);
  EXPECT_EQ(mactab_npmax, 301);
  EXPECT_FLOAT_EQ(MACTAB[0], 0.01f);
  EXPECT_FLOAT_EQ(MACTAB[300], 10000.f);
  EXPECT_NEAR(MACTAB[150], 10.f, 1e-4f);
  EXPECT_EQ(MACTAB[301 + 77], 0.f);
  EXPECT_EQ(imat_Water, brixtest::kWater);
  for (int imat = 0; imat < Nmat; ++imat) {
    EXPECT_EQ(row(imat, kPROTON).macIdx, 1);
    EXPECT_FLOAT_EQ(row(imat, kPROTON).macLog2Idx, 21.714724f);
  }
}

// A couple whose cross-section is zero in water still gets its own table in every later material (the
// water result is not carried over to other materials).
TEST_F(MassAttenuation, EveryCoupleIsComputedOnItsOwn) {
  pluginManager.master.UserHook_Mass_Attenuation.push_back(deuteronsOutsideWater);
  precomputeMAC();
  EXPECT_EQ(row(brixtest::kWater, kDEUTERON).macIdx, 1);
  const int later = matManager.findMat("Air");
  ASSERT_GT(later, brixtest::kWater);
  const int k = row(later, kDEUTERON).macIdx;
  ASSERT_GT(k, 1);
  EXPECT_FLOAT_EQ(MACTAB[std::size_t(k) * 301 + 200], 0.01f);
  EXPECT_EQ(row(later, kPROTON).macIdx, 1);
}

TEST_F(MassAttenuation, NuclearCrossSectionsOfWater) {
  lTracking_nuc_el = lTracking_nuc_inel = true;
  ASSERT_EQ(initInelasticNuclearInteractions(), 0);
  precomputeMAC();
  const int k = row(brixtest::kWater, kPROTON).macIdx;
  ASSERT_GT(k, 1);
  // Proton non-elastic cross-section of water around 100-200 MeV: about 0.0113 cm2/g from the oxygen
  // reaction cross-section (~300 mb) per 18 g/mol (ICRU 63); the elastic share adds a little. 30 %
  // covers the spread of evaluations and the elastic part.
  const float mac = MACTAB[std::size_t(k) * 301 + 215];  // E = 10^(0.02*215 - 2) = 199.5 MeV
  EXPECT_GT(mac, 0.008f);
  EXPECT_LT(mac, 0.016f);
  lTracking_nuc_el = lTracking_nuc_inel = false;
}

// The beam ions no nuclear process acts on while nuclear interactions are on: each species once; protons
// and carbon-12 (which have models), particles that are no ions, and ions a plugin gives an attenuation of
// in any material are not among them.
TEST_F(MassAttenuation, IonsWithoutNuclearModel) {
  const std::vector<uint8_t> beams = {kHELIUM4, kPROTON, kHELIUM4, kCARBON12, kDEUTERON,
                                      kNEUTRON, kELECTRON, kGEORAY,  kHELIUM3};
  const std::vector<uint8_t> none;
  EXPECT_EQ(ionsWithoutNuclearModel(beams), none);  // nuclear interactions off
  lTracking_nuc_el = lTracking_nuc_inel = true;
  ASSERT_EQ(initInelasticNuclearInteractions(), 0);
  EXPECT_EQ(ionsWithoutNuclearModel(beams), (std::vector<uint8_t>{kHELIUM4, kDEUTERON, kHELIUM3}));
  pluginManager.master.UserHook_Mass_Attenuation.push_back(deuteronsOutsideWater);
  EXPECT_EQ(ionsWithoutNuclearModel(beams), (std::vector<uint8_t>{kHELIUM4, kHELIUM3}));
  // Elastic alone: carbon-12, which has a nonelastic model only (switched off here), is not named.
  lTracking_nuc_inel = false;
  EXPECT_EQ(ionsWithoutNuclearModel(beams), (std::vector<uint8_t>{kHELIUM4, kHELIUM3}));
  lTracking_nuc_el = false;
  EXPECT_EQ(ionsWithoutNuclearModel(beams), none);
}

}  // namespace
}  // namespace brix
