// Nuclear cross sections: proton and carbon-12 inelastic, proton elastic, the mass cross section of water
// from the tables and the target draw (chi-square against the elements' shares).
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "core/random.h"
#include "nuclear_fixtures.h"
#include "physics/carbon_reaction_tables.h"
#include "physics/nuclear_elastic.h"
#include "physics/nuclear_inelastic.h"
#include "records/step.h"

namespace brix {
namespace {

using brixtest::NuclearTest;

Step stepIn(int imat, int iray, double T) {
  Step s;
  s.randState = 0x9E3779B97F4A7C15ull;
  s.imatA = static_cast<int16_t>(imat);
  s.iray = static_cast<uint8_t>(iray);
  s.A.T = T;
  return s;
}

// Done-when: the water cross section per gram from the tables. Water: w_O = 0.888 of oxygen (16.00 u);
// hydrogen has no nonelastic channel. With the evaluated p + 16O cross sections (about 290 mb at 100 MeV,
// 280 mb at 150-200 MeV) the nonelastic mass cross section is 0.0097 cm2/g at 100 MeV and 0.0093 cm2/g at
// 150-200 MeV, i.e. about 1 % of the protons per cm of water, as the measured primary-fluence loss.
TEST_F(NuclearTest, WaterInelasticCrossSectionPerGramFromTheTables) {
  loadShippedTables();
  const int water = mat("water");
  for (double T : {100.0, 150.0, 200.0}) {
    Step s = stepIn(water, kPROTON, T);
    double expected = 0;
    for (int j = 0; j < matManager.getMat_numEl(water); ++j)
      expected += matManager.getMat_El_w(water, j) *
                  getXsecInel_pX(matManager.getMat_El_UID(water, j), static_cast<float>(T)) * 0.00060221413 /
                  matManager.getMat_El_amu(water, j);
    EXPECT_NEAR(Sigrho_tot_inel(s, nullptr), expected, 1e-6 * expected);
    const double evaluated = (T == 100.0 ? 290.0 : 280.0) * 0.888 * 0.00060221413 / 15.999;
    EXPECT_NEAR(Sigrho_tot_inel(s, nullptr) / evaluated, 1.0, 0.03) << T << " MeV";
  }
  // Hydrogen has none; a deuteron has none.
  EXPECT_EQ(getXsecInel_pX(7701, 100.0f), 0.0f);
  Step d = stepIn(water, kDEUTERON, 100.0);
  EXPECT_EQ(Sigrho_tot_inel(d, nullptr), 0.0f);
}

// Target draws pass a chi-square test against the elements' shares of the mass cross section.
TEST_F(NuclearTest, TargetDrawsPassAChiSquareTest) {
  loadShippedTables();
  const int m = mat("Gammex");  // H, C, N, O, F, Ca
  const int n = matManager.getMat_numEl(m);
  ASSERT_EQ(n, 6);
  for (int iray : {int(kPROTON), int(kCARBON12)}) {
    Step s = stepIn(m, iray, iray == kPROTON ? 150.0 : 12 * 200.0);
    const float S = Sigrho_tot_inel(s, nullptr);
    std::map<int, double> expected;
    for (int j = 0; j < n; ++j) {
      const int uid = matManager.getMat_El_UID(m, j);
      const float sigma = iray == kPROTON ? getXsecInel_pX(uid, 150.0f) : getXsecInel_C12X(uid, 2400.0f);
      expected[uid] = matManager.getMat_El_w(m, j) * sigma * 0.00060221413 / matManager.getMat_El_amu(m, j) / S;
    }
    constexpr int kDraws = 200000;
    std::map<int, int> counts;
    for (int i = 0; i < kDraws; ++i) {
      int uid = 0;
      const uint64_t before = s.randState;
      Sigrho_tot_inel(s, &uid);
      ASSERT_EQ(s.randState, xorshift64(before));  // one draw per target choice
      ++counts[uid];
    }
    double chi2 = 0;
    int dof = -1;
    for (const auto& [uid, p] : expected) {
      if (p <= 0) {
        EXPECT_EQ(counts[uid], 0) << uid;  // hydrogen: never drawn
        continue;
      }
      const double e = p * kDraws;
      chi2 += (counts[uid] - e) * (counts[uid] - e) / e;
      ++dof;
    }
    // 99.9 % point of chi-square with 4 (protons) or 5 (carbon) degrees of freedom: 18.5 and 20.5.
    EXPECT_LT(chi2, dof == 4 ? 18.47 : 20.52) << "particle " << iray << ", " << dof << " dof";
  }
  // A material without elements: zero, -1 and no draw.
  Step v = stepIn(mat("Vacuum"), kPROTON, 100.0);
  int uid = 0;
  const uint64_t before = v.randState;
  EXPECT_EQ(Sigrho_tot_inel(v, &uid), 0.0f);
  EXPECT_EQ(uid, -1);
  EXPECT_EQ(v.randState, before);
}

TEST_F(NuclearTest, ProtonAndCarbonInelasticCrossSectionsAtWorkedPoints) {
  loadShippedTables();
  // Sodium has no table: carbon's times (A/12)^(2/3).
  const float A = matManager.getElement(7711).A;
  EXPECT_FLOAT_EQ(getXsecInel_pX(7711, 120.0f), getXsecInel_pX(7706, 120.0f) * std::pow(A / 12.0f, 0.6666667f));
  // Carbon on hydrogen at 400 MeV/u: beyond the table, 209.475 mb.
  EXPECT_EQ(getXsecInel_C12X(7701, 4800.0f), 209.475f);
  EXPECT_EQ(sigR_CH(1.0f), 0.0f);
  EXPECT_NEAR(sigR_CH(std::pow(10.0f, 0.7f + 0.02f * 31)), 441.485f, 1e-2f);
  // Carbon on carbon equals the table (the Shen-Sihver ratio is 1 up to rounding).
  for (float Eu : {10.0f, 100.0f, 1000.0f}) {
    const long k = static_cast<long>(std::log(Eu / 0.1) * 43.429447174072266);
    EXPECT_NEAR(sigR_brix(12 * Eu, 12, 6, 12, 6), sigR_CC_table[k], 1e-3f * sigR_CC_table[k]) << Eu;
  }
  EXPECT_EQ(sigR_CC(1e5f), 800.6593f);
  // Below the Coulomb barrier (0.9 MeV/u) and at 0.95 MeV/u (table entry 0): zero.
  EXPECT_EQ(sigR_brix(10.8f, 12, 6, 12, 6), 0.0f);
  EXPECT_EQ(sigR_brix(11.4f, 12, 6, 12, 6), 0.0f);
  // Every element has a positive carbon cross section at therapy energies (why a CT with Na, Mg, Cl, K
  // or Fe needs the nearest-library rule).
  for (int uid : {7711, 7712, 7717, 7719, 7726}) EXPECT_GT(getXsecInel_C12X(uid, 12 * 200.0f), 0.0f) << uid;
  EXPECT_EQ(getXsecInel(kNEUTRON, 7708, 100.0f), 0.0f);
  EXPECT_EQ(getXsecInel(kPROTON, 7708, 100.0f), getXsecInel_pX(7708, 100.0f));
}

TEST_F(NuclearTest, ProtonElasticCrossSections) {
  // Oxygen: the reference fit from 50 MeV up.
  EXPECT_NEAR(getXsecEl(kPROTON, 7708, 100.0f), 1.1840847f * 100 + 56379.3f / 100 - 441.42f, 1e-3f);
  // Below 50 MeV the nuclear elastic cross section of 16O stays near 1 b (the elastic part of the mirror
  // n + 16O cross section, total minus nonelastic, from 10 to 40 MeV); the fits' T^-2.1 branch below 50 MeV
  // is Coulomb-like and gave 3.3 b at 20 MeV and 11.7 b at 10 MeV. C, O and Al hold their 50-MeV values.
  for (int uid : {7706, 7708, 7713})
    for (float T : {5.0f, 10.0f, 20.0f, 40.0f}) {
      EXPECT_EQ(getXsecEl(kPROTON, uid, T), getXsecEl(kPROTON, uid, 50.0f)) << uid << " at " << T;
      EXPECT_NEAR(getXsecEl(kPROTON, uid, 49.99f) / getXsecEl(kPROTON, uid, 50.0f), 1.0f, 1e-4f) << uid;
    }
  EXPECT_NEAR(getXsecEl(kPROTON, 7708, 20.0f), 745.4f, 0.5f);
  EXPECT_NEAR(getXsecEl(kPROTON, 7701, 100.0f), (0.315f * std::pow(100.0f, -1.126f) + 3.78e-6f * 100) / 6.6860957e-5f, 1e-2f);
  // An element without a fit: the Coulomb-like factor at 5 MeV, the mass factor at 80 MeV.
  const Element na = matManager.getElement(7711), o = matManager.getElement(7708);
  const float mp = PData[kPROTON].m, muX = na.m / mp, muO = o.m / mp;
  const float rc = ((muX + 1) / muX) * na.Z / (((muO + 1) / muO) * 8.0f);
  EXPECT_NEAR(getXsecEl(kPROTON, 7711, 5.0f) / getXsecEl(kPROTON, 7708, 5.0f), rc * rc, 1e-4);
  EXPECT_NEAR(getXsecEl(kPROTON, 7711, 80.0f) / getXsecEl(kPROTON, 7708, 80.0f), std::pow(muX / muO, 0.9f), 1e-4);
  // Other particles: none, and no draw.
  Step s = stepIn(mat("water"), kDEUTERON, 100.0);
  int uid = 0;
  const uint64_t before = s.randState;
  EXPECT_EQ(Sigrho_tot_el(s, &uid), 0.0f);
  EXPECT_EQ(uid, -1);
  EXPECT_EQ(s.randState, before);
  EXPECT_EQ(betaCM(938.272f, 0.0f, 938.272f), 0.0f);
}

}  // namespace
}  // namespace brix
