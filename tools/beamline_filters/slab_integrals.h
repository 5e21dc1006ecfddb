// Integrals of the continuous slowing down of protons in liquid water on a fine grid, for the beam-line
// filter tables (see src/beam/water_slab.h for the formulas they feed).
//
// Sources:
//  - stopping power: our electronic stopping-power model (tools/stopping_power; Bethe with shell, Barkas,
//    Bloch and density corrections above 8 MeV/u, Andersen-Ziegler below 1 MeV/u), water as H 0.111894,
//    O 0.888106 by mass, I = 75 eV, 1 g/cm3;
//  - energy straggling: Bohr, Omega^2 = 4 pi r_e^2 (m_e c^2)^2 N_A (Z/A) (1 - beta^2/2)/(1 - beta^2) per g/cm2
//    (ICRU 49, sec. 2.3);
//  - scattering power: differential Highland, T = (13.6 MeV / pv)^2 / X0, X0 = 36.08 g/cm2 (PDG), with
//    Highland's logarithm taken over the whole slab (Gottschalk, NIM B 268 (2010) 1580);
//  - nuclear removal: the nonelastic p + 16O cross section of our nuclear tables (tools/nucdata; ICRU 63
//    and Carlson 1996); hydrogen has no nonelastic channel at these energies.
#pragma once

#include <vector>

#include "beam/water_slab.h"

namespace brix::beamline {

constexpr double kProtonMass = 938.272013;  //!< [MeV]
constexpr double kAmu = 931.494028;         //!< [MeV]

class WaterSlabIntegralTable {
 public:
  //! Integrates on a log grid from 1 keV to 400 MeV (steps of ln E / 2000 per decade).
  WaterSlabIntegralTable();
  //! The integrals at E [MeV] (log-linear interpolation of the fine grid).
  WaterSlabIntegrals at(double E) const;
  //! The integrals at the energy of range R [g/cm2].
  WaterSlabIntegrals atRange(double R) const;
  //! What a slab of L g/cm2 does to a proton of E MeV.
  WaterSlabTransfer transfer(double E, double L) const;

 private:
  std::vector<WaterSlabIntegrals> rows_;
};

//! Electronic mass stopping power of water for protons [MeV cm2/g].
double waterProtonStoppingPower(double E);
//! Nonelastic mass attenuation of water for protons [cm2/g].
double waterProtonNuclearAttenuation(double E);

}  // namespace brix::beamline
