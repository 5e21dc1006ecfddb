#include "radiobiology/rbe_letd_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/verbosity.h"
#include "input/parsed_block.h"

namespace {

using brix::RBE_LETdModel;
using brix::RBEModel;

// The reference voxel: photon parameters of late-reacting tissue, LETd 20 MeV/cm (2 keV/um), 2 Gy.
constexpr float kAlphaX = 0.0722f, kBetaX = 0.0502f;
constexpr double kLETd = 20.0, kDose = 2.0;
// The published worked values are given to three or four digits.
constexpr double kWorkedTolerance = 1e-3;

class LETdModels : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int& v : brix::Verbose) v = 0;
    brix::gBRIX = brix::ParsedBlock();
    brix::gBRIX.init("brix", "", 1, 0);
  }
  void TearDown() override { brix::gBRIX = brix::ParsedBlock(); }

  static void oneVoxel(double dose, double letd, float ax, float bx) {
    RBEModel::Dose = {dose};
    RBE_LETdModel::LETd = {letd};
    RBEModel::AlphaX = {ax};
    RBEModel::BetaX = {bx};
  }
  static std::unique_ptr<RBE_LETdModel> make(const std::string& name) {
    std::unique_ptr<RBE_LETdModel> m;
    if (name == "Carabe") m = std::make_unique<brix::RBE_Carabe>();
    if (name == "McNamara") m = std::make_unique<brix::RBE_McNamara>();
    if (name == "Chen") m = std::make_unique<brix::RBE_Chen>();
    if (name == "Wedenberg") m = std::make_unique<brix::RBE_Wedenberg>();
    if (name == "Wilkens") m = std::make_unique<brix::RBE_Wilkens>();
    m->init("");
    return m;
  }
};

TEST_F(LETdModels, WorkedValuesAtTwoGray) {
  struct Case {
    const char* name;
    double rbe, alpha, beta;  // alpha and beta < 0: not checked against a published value
  } cases[] = {{"Carabe", 1.185, 0.1024, 0.0621},
               {"McNamara", 1.186, -1, -1},
               {"Chen", 1.283, -1, kBetaX},
               {"Wedenberg", 1.151, -1, kBetaX},
               {"Wilkens", 1.229, 0.1 + 0.02 * 2.0, kBetaX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    oneVoxel(kDose, kLETd, kAlphaX, kBetaX);
    auto m = make(c.name);
    EXPECT_EQ(m->name, c.name);
    m->calculate();
    ASSERT_EQ(m->RBE.size(), 1u);
    EXPECT_NEAR(m->RBE[0], c.rbe, kWorkedTolerance);
    if (c.alpha > 0) {
      EXPECT_NEAR(m->alpha[0], c.alpha, kWorkedTolerance);
    }
    if (c.beta > 0) {
      EXPECT_NEAR(m->beta[0], c.beta, kWorkedTolerance);
    }
    // Every model's RBE solves alphaX Dx + betaX Dx^2 = alpha D + beta D^2 for Dx = RBE x D.
    const double Dx = m->RBE[0] * kDose;
    EXPECT_NEAR(kAlphaX * Dx + kBetaX * Dx * Dx, m->alpha[0] * kDose + m->beta[0] * kDose * kDose, 1e-5);
  }
}

TEST_F(LETdModels, LowDoseFormAndZeroDose) {
  constexpr double kLow = 5e-5;  // below the 1e-4 Gy switch to the low-dose limit
  for (const char* name : {"Carabe", "McNamara", "Chen", "Wedenberg", "Wilkens"}) {
    SCOPED_TRACE(name);
    oneVoxel(kLow, kLETd, kAlphaX, kBetaX);
    auto m = make(name);
    m->calculate();
    const double expected = m->alpha[0] / kAlphaX + (m->beta[0] / kAlphaX) * kLow;
    EXPECT_NEAR(m->RBE[0], expected, 1e-6);
    EXPECT_GT(m->alpha[0], 0);

    oneVoxel(0.0, kLETd, kAlphaX, kBetaX);
    m->calculate();
    EXPECT_EQ(m->RBE[0], 0.0);
    EXPECT_EQ(m->alpha[0], 0.0);
    EXPECT_EQ(m->beta[0], 0.0);
  }
}

TEST_F(LETdModels, EdgeCasesOfChenAndWilkens) {
  oneVoxel(kDose, 0.0, kAlphaX, kBetaX);
  auto chen = make("Chen");
  chen->calculate();
  EXPECT_EQ(chen->RBE[0], 0.0);
  EXPECT_EQ(chen->alpha[0], 0.0);
  EXPECT_EQ(chen->beta[0], 0.0);

  // Tissue without photon alpha: Wilkens keeps alpha and beta but gives RBE 0; the others give 0 for all.
  oneVoxel(kDose, kLETd, 0.0f, kBetaX);
  auto wilkens = make("Wilkens");
  wilkens->calculate();
  EXPECT_EQ(wilkens->RBE[0], 0.0);
  EXPECT_NEAR(wilkens->alpha[0], 0.1 + 0.02 * 2.0, 1e-6);
  EXPECT_NEAR(wilkens->beta[0], kBetaX, 1e-7);
  auto carabe = make("Carabe");
  carabe->calculate();
  EXPECT_EQ(carabe->alpha[0], 0.0);
}

TEST_F(LETdModels, RBEAlongA150MeVProtonBeamInWater) {
  // LET of the primaries along a 150 MeV proton beam in water from the Bragg-Kleeman rule R = a E^p
  // (a = 0.0022 cm MeV^-p, p = 1.77; Bortfeld, Med Phys 24 (1997) 2024): R = 15.6 cm (PSTAR CSDA 15.77)
  // and S = E^(1-p) / (p a) [MeV/cm] at the residual energy E(z). Primaries only: secondaries raise the
  // LETd of a real run somewhat in the plateau.
  constexpr double a = 0.0022, p = 1.77;
  const double R = a * std::pow(150.0, p);
  const std::vector<double> depths = {1.0, 5.0, 10.0, 14.0, R - 0.5, R - 0.1};
  RBEModel::Dose.assign(depths.size(), 2.0);
  RBEModel::AlphaX.assign(depths.size(), kAlphaX);
  RBEModel::BetaX.assign(depths.size(), kBetaX);
  RBE_LETdModel::LETd.clear();
  for (double z : depths) {
    const double E = std::pow((R - z) / a, 1.0 / p);
    RBE_LETdModel::LETd.push_back(std::pow(E, 1.0 - p) / (p * a));
  }
  EXPECT_NEAR(RBE_LETdModel::LETd[0], 5.5, 0.3);  // PSTAR: 5.45 MeV/cm at 145 MeV
  // Plateau RBE near 1.1 (the clinical generic value), rising towards the distal edge in every model.
  constexpr double kPlateauBand = 0.1;
  for (const char* name : {"Carabe", "McNamara", "Chen", "Wedenberg", "Wilkens"}) {
    SCOPED_TRACE(name);
    auto m = make(name);
    m->calculate();
    EXPECT_NEAR(m->RBE[0], 1.1, kPlateauBand);
    for (std::size_t k = 1; k < depths.size(); ++k) EXPECT_GT(m->RBE[k], m->RBE[k - 1]) << depths[k];
    EXPECT_GT(m->RBE.back(), 1.2);
  }
}

TEST_F(LETdModels, ParametersComeFromTheMainInput) {
  brix::gBRIX.init("brix", "RBE_Carabe_p1 = 0.9\nRBE_Wilkens_lambda = 0.03\n", 1, 0);
  auto carabe = std::make_unique<brix::RBE_Carabe>();
  carabe->init("ignored text");
  EXPECT_FLOAT_EQ(carabe->p1, 0.9f);
  EXPECT_FLOAT_EQ(carabe->p2, 0.154f);
  testing::internal::CaptureStdout();
  carabe->info();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("RBE model: Carabe\np1:     0.9\np2:     0.154\n"), std::string::npos) << out;
  auto wilkens = std::make_unique<brix::RBE_Wilkens>();
  wilkens->init("");
  EXPECT_FLOAT_EQ(wilkens->lambda, 0.03f);
}

TEST_F(LETdModels, UnreadableParameterEndsTheRun) {
  brix::gBRIX.init("brix", "RBE_Chen_lambda1 = abc\n", 1, 0);
  auto chen = std::make_unique<brix::RBE_Chen>();
  EXPECT_EXIT(chen->init(""), ::testing::ExitedWithCode(1),
              "definition of parameter RBE_Chen_lambda1 is not correct");
}

}  // namespace
