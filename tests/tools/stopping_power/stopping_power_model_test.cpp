#include "stopping_power/stopping_power_model.h"

#include "stopping_power/condensed_phase_stopping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

constexpr double kAmu = 931.494028;          // [MeV]
constexpr double kProtonMass = 938.272029;   // [MeV]
constexpr double kAlphaMass = 3727.37917;    // [MeV]

// Liquid water with I = 75 eV, as the NIST PSTAR/ASTAR reference values assume.
brix::StoppingMedium water() { return {{{1, 0.111894}, {8, 0.888106}}, 75.0, 1.0, false}; }

double protonS(const brix::PreparedMedium& m, double T) {
  return brix::electronicMassStoppingPower(m, T * kAmu / kProtonMass, 1);
}

// CSDA range [g/cm2] of a proton of kinetic energy T [MeV]: Simpson's rule in ln T from 1 keV/u (the range
// below is under 1e-5 g/cm2).
double protonCsdaRange(const brix::PreparedMedium& m, double T) {
  const double x0 = std::log(1.0e-3 * kProtonMass / kAmu), x1 = std::log(T);
  const int n = 4000;
  const double h = (x1 - x0) / n;
  double sum = 0;
  for (int i = 0; i <= n; ++i) {
    const double t = std::exp(x0 + i * h);
    const double f = t / protonS(m, t);
    sum += (i == 0 || i == n) ? f : (i % 2 ? 4 * f : 2 * f);
  }
  return sum * h / 3;
}

}  // namespace

// NIST PSTAR electronic mass stopping powers of protons in liquid water (I = 75 eV) [MeV cm2/g].
// Tolerance 1 %: the Bethe regime's corrections (shell, Barkas, Bloch) come from published formulas other than
// those behind PSTAR; their combined spread in water between 10 and 200 MeV is a few tenths of a per cent, and
// the Bethe theory itself is quoted with 1-2 % uncertainty (ICRU 49) in this range.
TEST(StoppingPowerModel, WaterProtonsMatchPstar) {
  const brix::PreparedMedium m = brix::prepareStoppingMedium(water());
  struct Case {
    double T, S;
  };
  const Case cases[] = {{10, 45.67}, {20, 26.07}, {50, 12.45}, {100, 7.289}, {150, 5.445}, {200, 4.492}};
  for (const auto& c : cases) EXPECT_NEAR(protonS(m, c.T), c.S, 0.01 * c.S) << "T = " << c.T << " MeV";
}

// NIST PSTAR CSDA ranges in water, 7.718 g/cm2 at 100 MeV and 15.77 g/cm2 at 150 MeV. Tolerance 0.5 %, the
// accuracy a treatment planning system needs of the range (0.4 mm at 100 MeV); the range is dominated by the
// stopping power above 10 MeV, which the test above pins to the same level.
TEST(StoppingPowerModel, WaterProtonCsdaRangesMatchPstar) {
  const brix::PreparedMedium m = brix::prepareStoppingMedium(water());
  EXPECT_NEAR(protonCsdaRange(m, 100), 7.718, 0.005 * 7.718);
  EXPECT_NEAR(protonCsdaRange(m, 150), 15.77, 0.005 * 15.77);
}

// Alphas in water above 1 MeV/u. Above ~1 MeV/u NIST ASTAR rests on the same Bethe treatment as PSTAR, so at
// equal velocity it is 4 x PSTAR up to the z^3 (Barkas) and z^4 (Bloch) terms, together at most about +1.5 %
// at 1 MeV/u and a few tenths of a per cent above 10 MeV/u. The references are 4 x the PSTAR values at the same
// velocity; tolerance 2 %, the agreement asked of the alpha tables, which covers that z^3 term.
TEST(StoppingPowerModel, WaterAlphasAboveOneMeVPerNucleon) {
  const brix::PreparedMedium m = brix::prepareStoppingMedium(water());
  struct Case {
    double Tp, Sp;  // proton energy [MeV] and PSTAR stopping power [MeV cm2/g]
  };
  const Case cases[] = {{1, 260.8}, {3, 117.2}, {5, 79.11}, {10, 45.67}, {20, 26.07}, {50, 12.45}, {100, 7.289}, {200, 4.492}};
  for (const auto& c : cases) {
    const double E = c.Tp * kAmu / kProtonMass;  // same velocity [MeV/u]
    const double S = brix::electronicMassStoppingPower(m, E, 2);
    EXPECT_NEAR(S, 4 * c.Sp, 0.02 * 4 * c.Sp) << "alpha " << E * kAlphaMass / kAmu << " MeV";
  }
}

// Low-energy protons in liquid water against NIST PSTAR (I = 75 eV; electronic mass stopping powers
// [MeV cm2/g]). Below 0.15 MeV/u PSTAR tabulates the ICRU Report 49 liquid-water fit, which the model uses
// there: 424 at 10 keV, 569 at 20 keV, 775 at 50 keV, 824 at 80 keV (the maximum, i.e. 82.4 keV/um),
// 814 at 100 keV, 647 at 200 keV. Tolerance 2 %: rounding of the references and the conversion per molecule
// stay under 0.5 %, and 2 % is well inside the few per cent ICRU 49 quotes for the fit yet catches the
// gas-phase Bragg sum (532, 923, 957, 937 and 735 at 10, 50, 80, 100 and 200 keV: up to 16 % high).
// At 1 MeV (260.8, tolerance 1 % as for the Bethe regime: the fit's end is tied to the validated join) and
// 2 MeV (162.4; the interpolated bridge between the regimes lies 2.1 % low there, tolerance 2.5 %).
TEST(StoppingPowerModel, WaterProtonsAtLowEnergyMatchPstar) {
  const brix::PreparedMedium m = brix::prepareStoppingMedium(water());
  struct Case {
    double T, S, tol;
  };
  const Case cases[] = {{0.01, 424, 0.02}, {0.02, 569, 0.02}, {0.05, 775, 0.02}, {0.08, 824, 0.02},
                        {0.1, 814, 0.02},  {0.2, 647, 0.02},  {1.0, 260.8, 0.01}, {2.0, 162.4, 0.025}};
  for (const auto& c : cases) EXPECT_NEAR(protonS(m, c.T), c.S, c.tol * c.S) << "T = " << c.T << " MeV";
  // The maximum: PSTAR ~ 824 MeV cm2/g near 80 keV (the gas-phase sum gave 958 at 75 keV).
  double peak = 0, peakT = 0;
  for (double T = 0.02; T < 0.3; T *= 1.005) {
    const double s = protonS(m, T);
    if (s > peak) {
      peak = s;
      peakT = T;
    }
  }
  EXPECT_NEAR(peak, 824, 0.02 * 824);
  EXPECT_GT(peakT, 0.065);
  EXPECT_LT(peakT, 0.1);
}

// The low-energy end of the track: NIST PSTAR CSDA range of 1 MeV protons in water, 2.458e-3 g/cm2 (24.6 um).
// It integrates the whole low-energy regime including the fade of the phase correction between 0.15 and
// 1 MeV/u. Tolerance 2 %, the uncertainty ICRU 49 gives for the stopping powers below 1 MeV; PSTAR's range
// also holds the nuclear stopping, which shortens it by under 0.1 % here.
TEST(StoppingPowerModel, WaterProtonCsdaRangeAtOneMeVMatchesPstar) {
  const brix::PreparedMedium m = brix::prepareStoppingMedium(water());
  EXPECT_NEAR(protonCsdaRange(m, 1.0), 2.458e-3, 0.02 * 2.458e-3);
}

// Alphas in water at low energy against NIST ASTAR (ICRU 49): electronic maximum ~ 2.26e3 MeV cm2/g (226
// keV/um). Here the helium curve is the proton curve at equal velocity times the Ziegler-Biersack-Littmark
// effective charge, which they give as good to a few per cent; tolerance 4 %. (The gas-phase Bragg sum gave
// 2562, 13 % high.) The model's maximum lies near 0.5 MeV, ASTAR's is broad and somewhat higher in energy,
// so only its height is checked.
TEST(StoppingPowerModel, WaterAlphaMaximumMatchesAstar) {
  const brix::PreparedMedium m = brix::prepareStoppingMedium(water());
  double peak = 0;
  for (double T = 0.1; T < 3.0; T *= 1.005) peak = std::max(peak, brix::electronicMassStoppingPower(m, T * kAmu / kAlphaMass, 2));
  EXPECT_NEAR(peak, 2260, 0.04 * 2260);
}

// The condensed-phase correction: liquid water is the ICRU 49 fit below 0.15 MeV/u whatever the medium's
// I-value; water vapour (a gas) keeps the gas-phase Bragg sum, 12-16 % higher near the maximum, as the
// measured vapour/liquid difference is; above 1 MeV/u phase no longer matters. Elements whose fits were
// measured on solids (C, Al) are left alone, and in a compound only H, N, O and F are corrected.
TEST(StoppingPowerModel, CondensedPhaseCorrection) {
  const brix::PreparedMedium liquid = brix::prepareStoppingMedium(water());
  brix::StoppingMedium vapourMedium = water();
  vapourMedium.isGas = true;
  vapourMedium.density = 0.000756;
  const brix::PreparedMedium vapour = brix::prepareStoppingMedium(vapourMedium);
  brix::StoppingMedium otherI = water();
  otherI.Ipot = 78;
  const brix::PreparedMedium liquid78 = brix::prepareStoppingMedium(otherI);
  for (double T : {0.005, 0.03, 0.08, 0.14}) {
    const double fit = brix::liquidWaterProtonStoppingFit(T);
    // (the test's mass fractions differ from the element masses' H2O in the fifth digit)
    EXPECT_NEAR(protonS(liquid, T), fit, 1e-4 * fit) << T;
    EXPECT_NEAR(protonS(liquid78, T), fit, 1e-4 * fit) << T;
  }
  const double ratio = protonS(vapour, 0.08) / protonS(liquid, 0.08);
  EXPECT_GT(ratio, 1.10);
  EXPECT_LT(ratio, 1.20);
  for (double E : {1.0, 3.0, 100.0}) {
    const double s = brix::electronicMassStoppingPower(liquid, E, 1);
    EXPECT_NEAR(brix::electronicMassStoppingPower(vapour, E, 1), s, 1e-6 * s) << E;
  }
  // The correction and its weight: below 1 near the maximum, 1 from 1 MeV/u on, weight 1 to 0 monotonically.
  EXPECT_LT(brix::condensedPhaseFactor(0.08), 0.9);
  EXPECT_EQ(brix::condensedPhaseWeight(0.1), 1.0);
  EXPECT_EQ(brix::condensedPhaseWeight(1.0), 0.0);
  double prev = 1.0;
  for (double E = 0.15; E <= 1.0; E *= 1.05) {
    const double w = brix::condensedPhaseWeight(E);
    EXPECT_LE(w, prev);
    prev = w;
  }
  // Carbon and aluminium: untouched (no gas-phase fit); polyethylene: only its hydrogen is corrected.
  for (int Z : {6, 13}) {
    const brix::StoppingElement& e = brix::stoppingElement(Z);
    const brix::PreparedMedium solid = brix::prepareStoppingMedium({{{Z, 1}}, e.Ipot, 2.0, false});
    EXPECT_NEAR(protonS(solid, 0.05), brix::lowEnergyProtonStoppingElement(e, 0.05), 1e-9) << Z;
  }
  const double wH = 4 * brix::stoppingElement(1).atomicWeight /
                    (4 * brix::stoppingElement(1).atomicWeight + 2 * brix::stoppingElement(6).atomicWeight);
  const brix::PreparedMedium polyethylene = brix::prepareStoppingMedium({{{1, wH}, {6, 1 - wH}}, 57.4, 0.94, false});
  const double T = 0.05;
  const double expected = wH * brix::condensedPhaseFactor(T) * brix::lowEnergyProtonStoppingElement(brix::stoppingElement(1), T) +
                          (1 - wH) * brix::lowEnergyProtonStoppingElement(brix::stoppingElement(6), T);
  EXPECT_NEAR(protonS(polyethylene, T), expected, 1e-9 * expected);
  EXPECT_TRUE(brix::hasGasPhaseLowEnergyFit(1) && brix::hasGasPhaseLowEnergyFit(8));
  EXPECT_FALSE(brix::hasGasPhaseLowEnergyFit(6) || brix::hasGasPhaseLowEnergyFit(18));
}

// No kink where the regimes meet. On a grid of 100 points per decade the logarithmic derivative
// d = d ln S / d ln E changes smoothly: its step-to-step change varies by less than 1e-3 between neighbouring
// steps (a kink, a jump of d, shows up as a spike there as large as the jump; the natural curvature of the
// curve varies by a few 1e-4 per step near the Bragg peak). The left and right derivatives at each join agree.
TEST(StoppingPowerModel, LogarithmicDerivativeIsSmoothThroughTheJoins) {
  const brix::PreparedMedium m = brix::prepareStoppingMedium(water());
  for (int z : {1, 2, 6, 8}) {
    SCOPED_TRACE("z = " + std::to_string(z));
    const auto lnS = [&](double x) { return std::log(brix::electronicMassStoppingPower(m, std::exp(x), z)); };
    for (double join : {brix::kLowEnergyRegionEnd, brix::kBetheRegionStart}) {
      const double xj = std::log(join), h = 1e-4;
      const double left = (lnS(xj) - lnS(xj - h)) / h, right = (lnS(xj + h) - lnS(xj)) / h;
      EXPECT_NEAR(left, right, 2e-3) << "join at " << join << " MeV/u";
      const double step = std::log(10.0) / 100;
      std::vector<double> d;
      for (int i = -30; i <= 30; ++i) {
        const double x = xj + (i + 0.5) * step;  // grid points straddle the join
        d.push_back((lnS(x + 0.5 * step) - lnS(x - 0.5 * step)) / step);
      }
      for (size_t i = 2; i < d.size(); ++i)
        EXPECT_LT(std::fabs((d[i] - d[i - 1]) - (d[i - 1] - d[i - 2])), 1e-3) << "near " << join << " MeV/u, step " << i;
    }
  }
}

// Bragg additivity: a mixture's stopping power in the low-energy regime is the mass-weighted sum of its
// elements'; the composition is normalised and a repeated element counts as one.
TEST(StoppingPowerModel, CompositionHandling) {
  const brix::StoppingMedium w = water();
  brix::StoppingMedium scaled = w;
  for (auto& e : scaled.composition) e.massFraction *= 3;
  brix::StoppingMedium split = w;
  split.composition = {{1, 0.05}, {8, 0.888106}, {1, 0.061894}};
  for (double E : {0.01, 0.5, 3.0, 100.0}) {
    const double s = brix::electronicMassStoppingPower(w, E, 1);
    EXPECT_NEAR(brix::electronicMassStoppingPower(scaled, E, 1), s, 1e-9 * s);
    EXPECT_NEAR(brix::electronicMassStoppingPower(split, E, 1), s, 1e-9 * s);
  }
  // Denser media stop less per unit mass at high energy (density effect), never more.
  brix::StoppingMedium dense = w;
  dense.density = 2.0;
  EXPECT_LT(brix::electronicMassStoppingPower(dense, 5000, 1), brix::electronicMassStoppingPower(w, 5000, 1));
  EXPECT_DOUBLE_EQ(brix::electronicMassStoppingPower(dense, 50, 1), brix::electronicMassStoppingPower(w, 50, 1));
}

// Elements beyond the fitted ones (Z > 30) use the Lindhard-Scharff / Bethe interpolation. Tried on elements
// that have fits, it meets them within 4 % at 1 MeV (where both approach the Bethe asymptote); heavy media
// such as lead then give finite, positive stopping powers over the whole range, peaking below 1 MeV/u.
TEST(StoppingPowerModel, ElementsWithoutFitsUseTheGenericLowEnergyForm) {
  for (int Z : {6, 8, 13, 20, 26, 29}) {
    brix::StoppingElement generic = brix::stoppingElement(Z);
    generic.hasFit = false;
    EXPECT_NEAR(brix::lowEnergyProtonStoppingElement(generic, 1.0),
                brix::lowEnergyProtonStoppingElement(brix::stoppingElement(Z), 1.0),
                0.04 * brix::lowEnergyProtonStoppingElement(brix::stoppingElement(Z), 1.0)) << "Z = " << Z;
  }
  const brix::StoppingMedium lead{{{82, 1}}, 823, 11.35, false};
  double peak = 0, peakE = 0;
  for (double E = 1e-3; E <= 1e4; E *= 1.1) {
    const double s = brix::electronicMassStoppingPower(lead, E, 1);
    ASSERT_TRUE(s > 0 && std::isfinite(s)) << E;
    if (s > peak) {
      peak = s;
      peakE = E;
    }
  }
  EXPECT_LT(peakE, 1.0);
  EXPECT_GT(peakE, 0.05);
}

TEST(StoppingPowerModel, RefusesBadInput) {
  const brix::StoppingMedium good = water();
  EXPECT_THROW(brix::electronicMassStoppingPower(good, 10, 0), std::invalid_argument);
  EXPECT_THROW(brix::electronicMassStoppingPower(good, 10, 9), std::invalid_argument);
  EXPECT_THROW(brix::electronicMassStoppingPower(good, 1e-4, 1), std::invalid_argument);
  EXPECT_THROW(brix::electronicMassStoppingPower(good, 2e4, 1), std::invalid_argument);
  brix::StoppingMedium bad = good;
  bad.composition.clear();
  EXPECT_THROW(brix::electronicMassStoppingPower(bad, 10, 1), std::invalid_argument);
  bad = good;
  bad.composition[0].Z = 43;  // not in the element table
  EXPECT_THROW(brix::electronicMassStoppingPower(bad, 10, 1), std::invalid_argument);
  bad = good;
  bad.composition[0].massFraction = -0.1;
  EXPECT_THROW(brix::electronicMassStoppingPower(bad, 10, 1), std::invalid_argument);
  bad = good;
  bad.Ipot = 0;
  EXPECT_THROW(brix::electronicMassStoppingPower(bad, 10, 1), std::invalid_argument);
  bad = good;
  bad.density = 0;
  EXPECT_THROW(brix::electronicMassStoppingPower(bad, 10, 1), std::invalid_argument);
}

// Components with closed-form checks: the Bloch term for small y is -y^2 (zeta(3) - y^2 zeta(5)); the density effect is 0
// below X0 and tends to 2 ln(beta gamma) - Cbar + ... far above X1; water's Sternheimer parameters.
TEST(StoppingPowerModel, ComponentsHaveTheirKnownLimits) {
  EXPECT_NEAR(brix::blochL2(0.01), -1e-4 * (1.2020569 - 1e-4 * 1.0369278), 1e-11);
  const brix::PreparedMedium m = brix::prepareStoppingMedium(water());
  EXPECT_NEAR(m.Cbar, 3.502, 0.005);  // Sternheimer, Berger, Seltzer (1984): 3.5017 for water
  EXPECT_EQ(brix::densityEffectDelta(m, 1.0), 0.0);
  EXPECT_NEAR(brix::densityEffectDelta(m, 1e3), 2 * std::log(1e3) - m.Cbar, 1e-9);
  // delta meets zero at X0 with zero slope and joins the asymptote at X1 without a step, for a liquid, a
  // metal and a gas.
  for (const brix::StoppingMedium& med : {water(), brix::StoppingMedium{{{29, 1}}, 322, 8.96, false},
                                          brix::StoppingMedium{{{7, 0.755}, {8, 0.232}, {18, 0.013}}, 85.7, 0.001205, true}}) {
    const brix::PreparedMedium p = brix::prepareStoppingMedium(med);
    const double eta0 = std::pow(10.0, p.X0), eta1 = std::pow(10.0, p.X1), h = 1e-5;
    EXPECT_NEAR(brix::densityEffectDelta(p, eta0 * (1 + h)), 0.0, 1e-8);
    EXPECT_NEAR(brix::densityEffectDelta(p, eta1 * (1 - h)), brix::densityEffectDelta(p, eta1 * (1 + h)), 1e-4);
  }
  EXPECT_NEAR(brix::heliumEffectiveChargeSquaredFraction(8, 10.0), 1.0, 2e-3);
  EXPECT_LT(brix::heliumEffectiveChargeSquaredFraction(8, 0.01), 0.5);
  EXPECT_NEAR(brix::barkasEffectiveCharge(6, 0.9), 6.0, 1e-9);
  EXPECT_NEAR(brix::stoppingElement(26).atomicWeight, 55.845, 0.01);
  EXPECT_THROW(brix::stoppingElement(61), std::invalid_argument);
  EXPECT_THROW(brix::stoppingElement(93), std::invalid_argument);
}
