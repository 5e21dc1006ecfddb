// The components of the electronic stopping-power model behind electronicMassStoppingPower, exposed for the
// generator and its tests. Energies per atomic mass unit E in MeV/u; stopping powers in MeV cm2/g.
#pragma once

#include <vector>

#include "stopping_power/electronic_stopping.h"
#include "stopping_power/stopping_power_elements.h"

namespace brix {

//! Lowest energy of the model [MeV/u].
inline constexpr double kStoppingMinEnergy = 1e-3;
//! Highest energy of the model [MeV/u].
inline constexpr double kStoppingMaxEnergy = 1e4;
//! Upper end of the low-energy (fit) regime [MeV/u]: the Andersen-Ziegler fits hold up to about 1 MeV.
inline constexpr double kLowEnergyRegionEnd = 1.0;
//! Lower end of the Bethe regime [MeV/u]: the Barkas-Berger shell correction holds for beta*gamma >= 0.13,
//! i.e. above 7.9 MeV/u.
inline constexpr double kBetheRegionStart = 8.0;

//! A medium checked and prepared for repeated evaluation.
struct PreparedMedium {
  std::vector<const StoppingElement*> elements;  //!< elements of the composition
  std::vector<double> massFractions;             //!< normalised mass fractions
  std::vector<double> electronShares;            //!< share of the medium's electrons on each element
  double ZoverA = 0;                             //!< <Z/A> [mol/g]
  double Ipot = 0;                               //!< mean excitation energy [eV]
  double density = 0;                            //!< [g/cm3]
  double Cbar = 0, X0 = 0, X1 = 0, a = 0, m = 3;  //!< Sternheimer-Peierls density-effect parameters
  double lowEnergyScale = 1;                     //!< I-value correction of the additive low-energy regime at its end
  std::vector<bool> condensedPhase;              //!< element gets the condensed-phase factor (gas-phase fit in a
                                                 //!< condensed medium; see condensed_phase_stopping.h)
};

//! Checks and prepares a medium; throws std::invalid_argument naming what is wrong.
PreparedMedium prepareStoppingMedium(const StoppingMedium& medium);

//! Sternheimer-Peierls density-effect correction delta at beta*gamma = eta.
double densityEffectDelta(const PreparedMedium& m, double eta);

//! Barkas-Berger shell correction C of an element of mean excitation energy I [eV] at beta*gamma = eta
//! (the Bethe bracket holds -C/Z). Valid for eta >= 0.13.
double shellCorrectionBarkasBerger(double Ipot, double eta);

//! Lindhard's high-velocity Barkas term L1 of an element with mean excitation energy I [eV] at velocity beta
//! and beta*gamma = eta (enters the bracket as z*L1).
double barkasL1(double Ipot, double beta, double eta);

//! Bloch term L2 = -y^2 sum 1/(n (n^2 + y^2)) with y = z alpha / beta (enters the bracket as is).
double blochL2(double y);

//! Ziegler-Biersack-Littmark helium effective-charge fraction gamma^2 (effective charge squared over 4)
//! in an element Z2 at E [MeV/u].
double heliumEffectiveChargeSquaredFraction(int Z2, double energyPerU);

//! Barkas effective charge of an ion of charge number z at velocity beta: z (1 - exp(-125 beta z^(-2/3))).
double barkasEffectiveCharge(int z, double beta);

//! Rest mass [MeV] the model takes for the ion of charge number z (1H, 4He, 7Li, 9Be, 11B, 12C, 14N, 16O).
double ionRestMass(int z);

//! Andersen-Ziegler proton electronic stopping of element e at proton kinetic energy Tp [MeV] [MeV cm2/g].
double lowEnergyProtonStoppingElement(const StoppingElement& e, double protonEnergy);

//! Low-energy regime: electronic mass stopping power of charge z at E [MeV/u] (Bragg additivity with the
//! condensed-phase correction).
double lowEnergyMassStoppingPower(const PreparedMedium& m, double energyPerU, int z);

//! Bethe regime: electronic mass stopping power of charge z at E [MeV/u].
double betheMassStoppingPower(const PreparedMedium& m, double energyPerU, int z);

//! The full model with the bridge between the two regimes.
double electronicMassStoppingPower(const PreparedMedium& m, double energyPerU, int z);

}  // namespace brix
