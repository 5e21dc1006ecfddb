// Per-element data of the stopping-power generator.
//
// Sources:
//  - atomic weights [g/mol]: IUPAC standard atomic weights (the values the built-in element table uses);
//  - mean excitation energies I [eV] of the elements: ICRU Report 37 (1984), Table 4.3 recommended values for
//    condensed media (H, N, O, F, Ne, Ar and Cl as in ICRU 37 for the gases); for Z > 30 the Sternheimer
//    fit I/Z = 9.76 + 58.8 Z^-1.19 eV (Sternheimer, Phys. Rev. 145 (1966) 247); both held in
//    src/materials/element_excitation_energy.h, which the engine reads as well;
//  - low-energy proton stopping coefficients A1..A5 for Z = 1..30: H.H. Andersen and J.F. Ziegler,
//    "Hydrogen Stopping Powers and Ranges in All Elements", Pergamon (1977), as adopted in ICRU Report 49
//    (1993) for the elements; units eV / (10^15 atoms/cm2) with the proton energy in keV.
#pragma once

namespace brix {

//! Fit coefficients of the Andersen-Ziegler proton electronic stopping (see lowEnergyProtonStoppingElement).
struct AndersenZieglerCoefficients {
  double A1;  //!< eV/(1e15 atoms/cm2) per keV^0.5 (the fit's velocity-proportional branch below 10 keV)
  double A2;  //!< eV/(1e15 atoms/cm2) per keV^0.45
  double A3;  //!< eV keV/(1e15 atoms/cm2)
  double A4;  //!< keV
  double A5;  //!< 1/keV
};

//! What the generator knows of one element.
struct StoppingElement {
  int Z = 0;                     //!< atomic number
  double atomicWeight = 0;       //!< [g/mol]
  double Ipot = 0;               //!< mean excitation energy of the element [eV]
  bool hasFit = false;           //!< true when Andersen-Ziegler coefficients exist for this element
  AndersenZieglerCoefficients fit{};
};

//! Highest atomic number the generator accepts.
inline constexpr int kMaxStoppingZ = 92;

//! The element of atomic number Z (1..92, except 43, 61 and 84-89, which the element table does not hold).
//! Throws std::invalid_argument for any other Z.
const StoppingElement& stoppingElement(int Z);

}  // namespace brix
