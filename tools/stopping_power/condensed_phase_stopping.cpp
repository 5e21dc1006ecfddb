#include "stopping_power/condensed_phase_stopping.h"

#include <cmath>

#include "stopping_power/stopping_power_elements.h"
#include "stopping_power/stopping_power_model.h"

namespace brix {

namespace {

constexpr double kAvogadro = 6.02214179e23;  // [1/mol]

// ICRU Report 49 (1993), liquid water: coefficients of 1/S = 1/(A2 T^0.45) + 1/((A3/T) ln(1 + A4/T + A5 T)),
// T in keV, S in eV / (1e15 molecules/cm2).
constexpr AndersenZieglerCoefficients kLiquidWaterFit{4.015, 4.542, 3955.0, 484.7, 0.007904};

}  // namespace

double liquidWaterProtonStoppingFit(double protonEnergy) {
  const double T = protonEnergy * 1000.0;  // [keV]
  const AndersenZieglerCoefficients& c = kLiquidWaterFit;
  const double sLow = c.A2 * std::pow(T, 0.45);
  const double sHigh = c.A3 / T * std::log(1.0 + c.A4 / T + c.A5 * T);
  const double s = 1.0 / (1.0 / sLow + 1.0 / sHigh);  // [eV / (1e15 molecules/cm2)]
  const double molarMass = 2.0 * stoppingElement(1).atomicWeight + stoppingElement(8).atomicWeight;  // [g/mol]
  return s * kAvogadro * 1e-21 / molarMass;                                                          // [MeV cm2/g]
}

double condensedPhaseFactor(double protonEnergy) {
  const StoppingElement& h = stoppingElement(1);
  const StoppingElement& o = stoppingElement(8);
  const double wH = 2.0 * h.atomicWeight / (2.0 * h.atomicWeight + o.atomicWeight);  // mass fraction of H
  const double bragg = wH * lowEnergyProtonStoppingElement(h, protonEnergy) +
                       (1.0 - wH) * lowEnergyProtonStoppingElement(o, protonEnergy);
  return liquidWaterProtonStoppingFit(protonEnergy) / bragg;
}

double condensedPhaseWeight(double energyPerU) {
  if (energyPerU <= kCondensedPhaseFullBelow) return 1.0;
  if (energyPerU >= kLowEnergyRegionEnd) return 0.0;
  const double t = std::log(energyPerU / kCondensedPhaseFullBelow) / std::log(kLowEnergyRegionEnd / kCondensedPhaseFullBelow);
  // Septic smoothstep 35 t^4 - 84 t^5 + 70 t^6 - 20 t^7: first to third derivative vanish at both ends, so
  // the curvature of the logarithmic derivative has no step where the fade begins or ends.
  const double t2 = t * t;
  return 1.0 - t2 * t2 * (35.0 - 84.0 * t + 70.0 * t2 - 20.0 * t2 * t);
}

bool hasGasPhaseLowEnergyFit(int Z) { return Z == 1 || Z == 7 || Z == 8 || Z == 9; }

}  // namespace brix
