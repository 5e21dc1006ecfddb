// Whole-transport physics checks that run in seconds: a 150 MeV proton pencil beam in water with every
// process on, measured as a dosimetrist would (integrated depth dose in 1 mm layers) and compared with
// published values. The tolerances are set so that a 1 % range error or a 1 % loss of energy fails; the
// statistics behind them are stated at each check. The full validation is bench/validation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/physics_settings.h"
#include "materials/stop_pow_manager.h"
#include "physics/nuclear_inelastic.h"
#include "records/step.h"
#include "support/depth_dose.h"
#include "support/phantom_world.h"
#include "support/published_physics.h"

namespace brixtest {
namespace {

constexpr double kT = 150;          //!< beam energy [MeV]
constexpr int kPrimaries = 600;     //!< pencil-beam primaries
constexpr double kLayer = 0.1;      //!< [cm]
constexpr int kLayers = 200;        //!< 20 cm of water

StoppingPower waterProtons() {
  const brix::SPTable* t = brix::spManager.getTable(kWater, brix::kPROTON);
  return [t](double T) { return double(t->lookup(float(T))); };
}

std::vector<brix::Ray> pencilBeam(int n, double T) {
  std::mt19937_64 g(2024);
  std::normal_distribution<double> gauss(0, 0.4);  // sigma 4 mm
  std::vector<brix::Ray> list;
  for (int i = 0; i < n; ++i) {
    const double x = gauss(g), y = gauss(g);
    list.push_back(PhantomWorld::primary(x, y, T, primarySeed(uint64_t(i))));
  }
  return list;
}

// Range and fall-off. R80 of the integrated depth dose lies within 0.5 % of the PSTAR CSDA range (15.77
// g/cm2; 0.5 % = 0.79 mm is the range accuracy a plan needs, and half the 1 % error the check must catch).
// The statistical spread of R80 with 600 primaries is ~0.1 mm (Bohr sigma 1.7 mm / sqrt(600), plus the
// primaries lost to nuclear events), so a 1 % range error (1.6 mm) fails by many standard deviations. The
// distal 80-20 % width follows Bohr's range straggling: within 15 % of the CSDA curve smeared by Bohr's
// sigma (model ~5 %, statistics of a 2.4 mm width from 600 primaries ~5 %).
TEST(ProtonPhysics, PencilBeamInWaterStopsAtThePstarRangeWithBohrStraggling) {
  PhantomWorld w(10, 10, kLayers * kLayer, 1, 1, kLayers);
  std::vector<brix::Ray> list = pencilBeam(kPrimaries, kT);
  w.track(list);
  const DepthDose idd = integratedDepthDose(w.edep(), 1, 1, kLayers, kLayer);
  const double r80 = distalDepth(idd, 0.8);
  EXPECT_NEAR(r80, 15.77, 0.005 * 15.77);
  const Peak peak = findPeak(idd);
  EXPECT_LT(peak.depth, r80);
  EXPECT_GT(peak.depth, r80 - 0.5);  // the peak sits a few mm before R80, as the straggling curve says
  EXPECT_GT(peakToEntrance(idd), 3.5);

  const StoppingPower S = waterProtons();
  const double sigmaR = bohrRangeStraggling(S, kT, kProtonMass, kWaterZoverA);
  EXPECT_NEAR(sigmaR / 15.77, 0.0108, 0.001);  // ~1.1 % of the range (Bohr)
  DepthDose model;
  model.dz = kLayer;
  model.d = stragglingBraggCurve(S, kT, sigmaR, kLayer, kLayers * kLayer);
  model.d = stragglingBraggCurve(S, kT, sigmaR, kLayer, kLayers * kLayer, r80 - distalDepth(model, 0.8));
  EXPECT_NEAR(distalWidth(idd), distalWidth(model), 0.15 * distalWidth(model));

  // Primaries removed by nonelastic events: as many as the published p + 16O reaction cross section (Letaw et
  // al. 1983) removes along the CSDA path, 15 %. Four binomial standard deviations of 600 primaries (+-0.058):
  // catches a cross section lost or applied twice, not a few per cent (the full validation does that).
  const double removed = double(gPrimaryNonelastic.load()) / kPrimaries;
  const double letaw = waterNonelasticProbability(S, [](double T) { return letawNonelasticCrossSection(16, T); }, kT);
  EXPECT_NEAR(letaw, 0.15, 0.01);
  EXPECT_NEAR(removed, letaw, 4 * std::sqrt(letaw * (1 - letaw) / kPrimaries));
}

// Nonelastic events in a dense material: 150 MeV protons stopping in aluminium (2.699 g/cm3, 7.6 cm) are
// removed as often as the landed mass cross section, times the density, integrated along their CSDA path
// says (16.8 %; 16.6 +- 0.4 % measured with 8,000 primaries). A cross section applied without the density
// (or with it twice) would be off by a factor of 2.7, which water, of density 1, cannot show. Four binomial
// standard deviations of 600 primaries: +-0.061.
TEST(ProtonPhysics, NonelasticEventsInAluminiumFollowTheMassCrossSectionTimesDensity) {
  PhantomWorld w(10, 10, kLayers * kLayer, 1, 1, kLayers);
  const int al = builtinMaterial("Al");
  ASSERT_GE(al, 0);
  w.setLayers(0, kLayers, al);
  std::vector<brix::Ray> list = pencilBeam(kPrimaries, kT);
  w.track(list);
  const double removed = double(gPrimaryNonelastic.load()) / kPrimaries;

  const brix::SPTable* t = brix::spManager.getTable(al, brix::kPROTON);
  const StoppingPower S = [t](double T) { return double(t->lookup(float(T))); };  // [MeV cm2/g]
  brix::Step st;
  st.imatA = int16_t(al);
  st.iray = brix::kPROTON;
  const auto kappa = [&st](double T) {  // landed nonelastic mass cross section of aluminium [cm2/g]
    st.A.T = T;
    return double(brix::Sigrho_tot_inel(st, nullptr));
  };
  const double expected = nonelasticProbability(S, kappa, kT);
  EXPECT_NEAR(expected, 0.168, 0.01);
  EXPECT_NEAR(removed, expected, 4 * std::sqrt(expected * (1 - expected) / kPrimaries));
}

// Energy balance. With nuclear interactions off, what the phantom scores plus what leaves the world is the
// beam's energy (every step's deposit is single precision: 1e-5 relative is far above the rounding and
// a thousand times below a 1 % loss). With them on, the energy the nuclear events hand to no particle
// closes the balance to the same precision.
TEST(ProtonPhysics, EveryDepositSumsToTheBeamEnergy) {
  struct Case {
    bool nuclear;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    PhantomWorld w(10, 10, kLayers * kLayer, 1, 1, kLayers);
    brix::lTracking_nuc_el = brix::lTracking_nuc_inel = c.nuclear;
    std::vector<brix::Ray> list = pencilBeam(300, kT);
    w.track(list);
    const double in = 300 * kT;
    const double out = w.totalEdep() + brix::ledgerEscaped.load() + brix::ledgerNotTransported.load();
    EXPECT_NEAR(out, in, 1e-5 * in) << "nuclear " << c.nuclear;
    if (c.nuclear) {
      EXPECT_GT(brix::ledgerNotTransported.load(), 0.0);  // nuclear events happened and took energy away
    } else {
      EXPECT_EQ(brix::ledgerNotTransported.load(), 0.0);
      EXPECT_NEAR(w.totalEdep(), in, 1e-5 * in);  // nothing leaves a 20 cm phantom without nuclear events
    }
  }
}

}  // namespace
}  // namespace brixtest
