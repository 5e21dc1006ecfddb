// Electronic mass stopping power of ions (charge numbers 1 to 8) in any medium given by its elemental
// composition, mean excitation energy and density.
//
// Model, by energy per atomic mass unit E [MeV/u]:
//  - E >= kBetheRegionStart: Bethe formula with Tmax from two-body kinematics, the shell correction of
//    Barkas and Berger, the Barkas (z^3) term of Lindhard, the Bloch (z^4) term and the Sternheimer-Peierls
//    density effect; the medium's own I-value in the logarithm.
//  - E <= kLowEnergyRegionEnd: Andersen-Ziegler proton fits per element (Bragg additivity), in condensed
//    media with the ICRU 49 liquid-water phase correction for the gas-phase-fitted H, N, O and F (liquid
//    water itself follows the ICRU 49 water fit), scaled to ions by an effective charge
//    (Ziegler-Biersack-Littmark for helium, Barkas for z >= 3).
//  - between the two: a quintic Hermite bridge in (ln E, ln S) that matches value, first and second
//    logarithmic derivative at both ends, so the logarithmic derivative is continuous and has no corner.
// Sources are listed in stopping_power_model.cpp.
#pragma once

#include <vector>

namespace brix {

//! One element of a composition: atomic number and mass fraction.
struct ElementMassFraction {
  int Z = 0;                //!< atomic number
  double massFraction = 0;  //!< mass fraction (the composition is normalised to a sum of 1)
};

//! A stopping medium.
struct StoppingMedium {
  std::vector<ElementMassFraction> composition;  //!< elements with mass fractions
  double Ipot = 0;                               //!< mean excitation energy [eV]
  double density = 0;                            //!< mass density [g/cm3]
  bool isGas = false;                            //!< gas: density effect with the gas parameters and no
                                                 //!< condensed-phase correction of the low-energy regime
};

//! Electronic mass stopping power [MeV cm2/g] of an ion of charge number z (1..8) with kinetic energy
//! energyPerU [MeV/u] (per atomic mass unit: the ion's velocity is that of a particle of 931.494028 MeV
//! with this kinetic energy) in the medium. Valid from 1 keV/u to 10 GeV/u.
//! Throws std::invalid_argument for an empty or non-positive composition, an unknown element, I <= 0,
//! density <= 0, a charge outside 1..8 or an energy outside the valid range.
double electronicMassStoppingPower(const StoppingMedium& medium, double energyPerU, int z);

}  // namespace brix
