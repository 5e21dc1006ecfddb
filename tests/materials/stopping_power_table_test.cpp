#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/colors.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "materials/stopping_power_table.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

// Synthetic tables on a grid of 10 points per decade from 1 to 1000 MeV, with stopping powers whose
// ranges and interpolations have closed forms.
class SPTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    particleManager.reset();
    particleManager.init();
    matManager.materials.clear();
    Material m;
    m.ID = "Slab";
    m.rho = 2.5f;
    m.Ipot = 75.f;
    m.ZoverA = 0.5f;
    m.RMSP = 1.f;
    matManager.materials.push_back(m);
    for (int i = 0; i <= 30; ++i) E.push_back(static_cast<float>(std::pow(10.0, i / 10.0)));
  }
  void TearDown() override {
    matManager.materials.clear();
    particleManager.reset();
  }
  // A proton table in material 0 with S(E) = a + b E [MeV cm2/g], I = 75 eV.
  SPTable linear(float a, float b) {
    std::vector<float> S;
    for (float e : E) S.push_back(a + b * e);
    SPTable t;
    t.Ipot = 75.f;
    t.ZoverA = 0.5f;
    t.load(0, kPROTON, static_cast<int>(E.size()), E.data(), S.data(), 0);
    return t;
  }
  std::vector<float> E;
};

TEST_F(SPTableTest, DefaultIsTheEmptyTable) {
  SPTable t;
  EXPECT_EQ(t.imat, -1);
  EXPECT_EQ(t.npoints, 3);
  EXPECT_EQ(t.Ekin, (std::vector<float>{0, 1, 1}));
  EXPECT_TRUE(std::isinf(t.csdaRange[1]));
  EXPECT_EQ(t.lookup(50.f), 0.f);
  t.consolidate();  // touches no material
  t.computeTcutoff(0.005f);
  t.computeDxmax(0.07f);
  EXPECT_EQ(t.Tcutoff, 0.f);
  EXPECT_TRUE(std::isinf(t.minResRange));
  EXPECT_EQ(t.dxMax, std::vector<float>(3, 1e32f));
}

TEST_F(SPTableTest, LoadAddsTheExtrapolatedPointAndLooksUpByFormula) {
  SPTable t = linear(10.f, 0.5f);
  ASSERT_EQ(t.npoints, 32);
  for (auto* v : {&t.Ekin, &t.dEds, &t.dEdx, &t.csdaRange, &t.dxMax, &t.dEdsRestricted, &t.dEdxRestricted})
    EXPECT_EQ(v->size(), 32u);
  EXPECT_EQ(t.Emin, 1.f);
  EXPECT_EQ(t.Emax, 1000.f);
  EXPECT_FLOAT_EQ(t.Ekin[31], 1000.f + 0.1f * (1000.f - t.Ekin[29]));
  EXPECT_EQ(t.dEds[31], t.dEds[30]);
  EXPECT_NEAR(t.fLog2Idx, 30 / std::log(1000.0), 1e-5);
  // Linear in E inside each bin: exact for a linear stopping power.
  for (float T : {1.7f, 3.3f, 47.f, 99.9f, 512.f, 999.f}) EXPECT_NEAR(t.lookup(T), 10.f + 0.5f * T, 1e-4f * T) << T;
  EXPECT_EQ(t.lookup(1.f), t.dEds[0]);
  EXPECT_EQ(t.lookup(0.2f), t.dEds[0]);
  EXPECT_EQ(t.lookup(1000.f), t.dEds[31]);
  EXPECT_EQ(t.lookup(5000.f), t.dEds[31]);
}

// The step's lookups find their bin from a nearby one by comparing with the grid instead of taking a
// logarithm. They must give the lookup's value (to float rounding: at a grid energy the two lines meet)
// from any starting bin, and leave the bin that holds the energy.
TEST_F(SPTableTest, LookupFromANearbyBinEqualsTheLookup) {
  std::vector<float> S;
  for (float e : E) S.push_back(2.f + 100.f / std::pow(e, 0.8f));  // curved, as a stopping power is
  SPTable t;
  t.Ipot = 75.f;
  t.ZoverA = 0.5f;
  t.load(0, kPROTON, static_cast<int>(E.size()), E.data(), S.data(), 0);
  std::vector<float> energies = {0.2f, 1.f, 1000.f, 5000.f};
  for (std::size_t k = 0; k + 1 < E.size(); ++k)
    for (float f : {-1e-7f, 0.f, 1e-7f, 0.37f}) energies.push_back(E[k] + f * (E[k + 1] - E[k]));
  constexpr float kRoundingTolerance = 2e-6f;  // relative: a few ulp of the interpolated value
  for (float T : energies) {
    const float expected = t.lookup(T);
    const int home = (T > t.Emin && T < t.Emax) ? t.bin(T) : 0;
    for (int start : {0, t.npoints - 2, home, std::max(0, home - 3), std::min(t.npoints - 2, home + 3)}) {
      int i = start;
      EXPECT_NEAR(t.interpolateNear(t.dEds, T, i), expected, kRoundingTolerance * expected) << T << " from " << start;
      if (T > t.Emin && T < t.Emax) {
        EXPECT_LE(t.Ekin[static_cast<std::size_t>(i)], T) << T << " from " << start;
        EXPECT_LT(T, t.Ekin[static_cast<std::size_t>(i) + 1]) << T << " from " << start;
      }
    }
  }
}

TEST_F(SPTableTest, RescaleForIsotopeTurnsPerUGridIntoParticleEnergies) {
  SPTable t = linear(10.f, 0.f);
  t.rescaleForIsotope(2.f);
  EXPECT_EQ(t.Emin, 2.f);
  EXPECT_EQ(t.Emax, 2000.f);
  EXPECT_EQ(t.Ekin[10], 2 * E[10]);
  EXPECT_NEAR(t.fLog2Idx, 30 / std::log(1000.0), 1e-5);
}

TEST_F(SPTableTest, IonizationPotentialCorrectionFollowsTheBetheLogTerm) {
  SPTable t = linear(10.f, 0.f);
  const SPTable before = t;
  t.setIonizationPotential(75.005f);  // within 1e-4 relative: nothing changes
  EXPECT_EQ(t.Ipot, 75.f);
  EXPECT_EQ(t.dEds, before.dEds);

  t.setIonizationPotential(80.f);
  EXPECT_EQ(t.Ipot, 80.f);
  const double m = PData[kPROTON].m;
  for (int i = 0; i < t.npoints; ++i) {
    const double T = t.Ekin[static_cast<std::size_t>(i)];
    const double u = T / m * 931.494028;
    const double beta2 = 1 - 1 / ((T / m + 1) * (T / m + 1));
    const double full = -0.307075 * 0.5 / beta2 * std::log(80.0 / 75.0);
    const double change = t.dEds[static_cast<std::size_t>(i)] - before.dEds[static_cast<std::size_t>(i)];
    if (u < 0.65) {
      EXPECT_EQ(change, 0.0) << T;  // below the Bethe regime: no correction
    } else if (u > 2.65) {
      EXPECT_NEAR(change, full, 1e-5 + 1e-5 * std::fabs(full)) << T;
    } else {
      EXPECT_LE(std::fabs(change), std::fabs(full) * 1.05) << T;  // ramped in
    }
  }
  // At 100 MeV the correction is applied in full.
  EXPECT_LT(t.lookup(100.f), 10.f);

  // Electrons carry no proton number: only the I-value changes.
  SPTable e = linear(10.f, 0.f);
  e.jpart = kELECTRON;
  e.setIonizationPotential(90.f);
  EXPECT_EQ(e.Ipot, 90.f);
  EXPECT_EQ(e.dEds, before.dEds);
}

TEST_F(SPTableTest, ConsolidateAppliesMaterialAndIntegratesTheRange) {
  matManager.materials[0].RMSP = 1.2f;
  // Constant S: range = 3 E0/S below the grid plus (E - E0)/S.
  SPTable c = linear(20.f, 0.f);
  c.consolidate();
  EXPECT_TRUE(c.isConsolidated);
  EXPECT_EQ(c.rho, 2.5f);
  const float S = 20.f * 1.2f;
  EXPECT_FLOAT_EQ(c.dEds[5], S);
  EXPECT_FLOAT_EQ(c.dEdx[5], S * 2.5f);
  for (int i : {0, 7, 30}) {
    const float Ei = c.Ekin[static_cast<std::size_t>(i)];
    EXPECT_NEAR(c.csdaRange[static_cast<std::size_t>(i)], 3 * 1.f / S + (Ei - 1.f) / S, 1e-5 * (1 + Ei / S)) << i;
  }
  // Linear S = a + bE: the range between points is ln(S2/S1)/b, exactly.
  matManager.materials[0].RMSP = 1.f;
  SPTable l = linear(10.f, 0.5f);
  l.consolidate();
  const double expect = 3.0 / 10.5 + std::log((10.0 + 0.5 * l.Ekin[25]) / 10.5) / 0.5;
  EXPECT_NEAR(l.csdaRange[25], expect, 1e-5 * expect);
  // The inverse of the range.
  EXPECT_NEAR(l.getTforRange(static_cast<float>(expect)), l.Ekin[25], 1e-3);
  EXPECT_EQ(l.getTforRange(0.f), l.Ekin[0]);
}

TEST_F(SPTableTest, RangeBeyondTheTableIsClampedWithAWarning) {
  SPTable l = linear(10.f, 0.f);
  l.consolidate();
  testing::internal::CaptureStderr();
  const float T = l.getTforRange(1e6f);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(T, l.Ekin[31]);
  EXPECT_NE(err.find("Warning"), std::string::npos);
  EXPECT_NE(err.find("Slab"), std::string::npos);
  EXPECT_NE(err.find("clamped"), std::string::npos);
}

TEST_F(SPTableTest, CutoffIsTheEnergyOfTheCutoffRange) {
  SPTable t = linear(10.f, 0.f);
  t.consolidate();
  t.computeTcutoff(2.f);  // rho * L = 5 g/cm2 = 3/10 + (T - 1)/10  ->  T = 48 MeV
  EXPECT_EQ(t.minResRange, 2.f);
  EXPECT_NEAR(t.Tcutoff, 48.f, 0.01f);
}

TEST_F(SPTableTest, StepLimitKeepsTheLossBelowTheFraction) {
  const float fE = 0.07f;
  for (float b : {0.f, -0.005f}) {
    SPTable t = linear(10.f, b);
    t.consolidate();
    t.computeDxmax(fE);
    for (int i : {0, 10, 20, 29}) {
      const std::size_t k = static_cast<std::size_t>(i);
      const float T0 = t.Ekin[k];
      const float s0 = T0 * fE / t.dEds[k];
      // The limit is a multiple of 5 % of s0, at least 0.45 s0; the loss over it is below fE T0 and the
      // loss over the next multiple is not (S changes little over one step here).
      const float s = t.dxMax[k] * t.rho;
      EXPECT_GE(s, 0.45f * s0 * 0.999f);
      EXPECT_LT(s * t.dEds[k], fE * T0 * 1.01f) << T0;
      EXPECT_GT((s + 0.05f * s0) * t.dEds[k], fE * T0 * 0.93f) << T0;
    }
    EXPECT_NEAR(t.getDx_max(t.Ekin[10]), t.dxMax[10], 1e-6f * t.dxMax[10]);
  }
}

TEST_F(SPTableTest, DiagnWritesTheLoadedPointsAtHighVerbosity) {
  const brixtest::TempDir tmp;
  const std::filesystem::path dir = tmp.str();
  outputDir = dir.string();
  SPTable t = linear(10.f, 0.f);
  t.diagn();  // verbosity 0: nothing
  EXPECT_FALSE(std::filesystem::exists(dir / "stoppow"));
  Verbose[0] = 5;
  t.diagn();
  std::ifstream in(dir / "stoppow" / "dEdx_Slab_2212.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int n = 0;
  std::getline(in, line);
  EXPECT_EQ(line, "# Ekin (MeV) ; dE/dx (MeV/cm) ; CSDA range (g/cm2)");
  while (std::getline(in, line)) ++n;
  EXPECT_EQ(n, 31);
}

using SPTableDeathTest = SPTableTest;

TEST_F(SPTableDeathTest, MisuseAndBadTablesEndTheRun) {
  {
    SPTable t = linear(10.f, 0.f);
    t.consolidate();
    EXPECT_EXIT(t.consolidate(), ::testing::ExitedWithCode(1), "SPTable already consolidated for couple \\(0,2\\)");
  }
  {
    SPTable t = linear(10.f, 0.f);
    EXPECT_EXIT(t.getTforRange(1.f), ::testing::ExitedWithCode(1),
                "getTforRange called on a non-consolidated SPTable for couple \\(0,2\\)");
    EXPECT_EXIT(t.computeTcutoff(0.005f), ::testing::ExitedWithCode(1),
                "computeDsmax called on a non-consolidated SPTable for couple \\(0,2\\)");
    EXPECT_EXIT(t.computeDxmax(0.07f), ::testing::ExitedWithCode(1),
                "computeDsmax called on a non-consolidated SPTable for couple \\(0,2\\)");
  }
  // A stopping power that is zero or negative anywhere would give infinite ranges and a step-limit search
  // that never ends: it is refused at consolidation, naming the material and particle.
  {
    SPTable t = linear(10.f, -0.05f);  // negative above 200 MeV
    EXPECT_EXIT(t.consolidate(), ::testing::ExitedWithCode(1), "PROTON in material 'Slab' has a non-positive");
  }
  {
    matManager.materials[0].RMSP = 0.f;
    SPTable t = linear(10.f, 0.f);
    EXPECT_EXIT(t.consolidate(), ::testing::ExitedWithCode(1), "'Slab' has a non-positive.*RMSP 0");
  }
}

}  // namespace
}  // namespace brix
