// Condensed-phase low-energy stopping: the dedicated liquid-water fit of ICRU Report 49 and the phase
// correction it implies for the elements whose elemental fits were measured in the gas phase.
//
// Why: the elemental Andersen-Ziegler fits of H, N, O and F come from gas targets. Bragg additivity of them
// describes water vapour, not liquid water: near the stopping maximum (~80 keV) the gas-phase sum for H2O is
// ~ 16 % above the liquid (958 against 824 MeV cm2/g), the physical-state and chemical-binding effect
// measured for water and organic condensed media (D.I. Thwaites, "Bragg's rule of stopping power
// additivity: a compilation and summary of results", Radiat. Res. 95 (1983) 495; ICRU Report 49,
// "Stopping Powers and Ranges for Protons and Alpha Particles" (1993)). It fades with velocity and is gone
// in the Bethe regime.
//
// What the model does, by energy per atomic mass unit E (protons at equal velocity; the other ions follow
// through the effective-charge scaling of the low-energy regime):
//  - liquid water: the ICRU 49 fit for liquid water (the low-energy basis of NIST PSTAR and ASTAR for water,
//    I = 75 eV), of the same form as the elemental fits, per H2O molecule (T in keV, S in eV/(1e15
//    molecules/cm2)): A2..A5 = 4.542, 3955, 484.7, 0.007904. Its maximum is 824 MeV cm2/g at 81 keV
//    (82.4 keV/um). Its branch below 10 keV, A1 T^0.5 with A1 = 4.015, is not used (stopping_power_model.cpp
//    [6]): the smooth form lies up to 13 % above it at 1 keV, 0.04 um of residual range in water.
//  - every condensed medium: the contributions of H, N, O and F to the Bragg sum are multiplied by the
//    condensed-phase factor p(T) = S_water fit(T) / S_Bragg(H2O from the gas-phase H and O fits)(T)
//    (0.86 at 80 keV). For liquid water this is the ICRU 49 fit exactly. For the other condensed compounds
//    (plastics, tissue substitutes) it carries the phase effect measured in water over to their H and O,
//    and treats N and F (minor constituents of the built-in materials) alike: an approximation, good to a
//    few per cent near the maximum where the whole correction is 5-10 % for these materials. Carbon and the
//    metals keep their elemental fits, which were measured on solids.
//  - the correction applies in full below kCondensedPhaseFullBelow (0.15 MeV/u) and fades to none at
//    kLowEnergyRegionEnd (1 MeV/u) with a septic smoothstep in ln E (continuous up to the third
//    derivative: no kink, no step in the curvature of the logarithmic derivative). At 1 MeV the water fit
//    lies 4 % above PSTAR's 260.8 while the Bragg sum with the medium's I-value meets it within 0.5 %, so the
//    join with the Bethe regime stays the one validated against PSTAR between 1 and 10 MeV.
#pragma once

namespace brix {

//! Below this energy [MeV/u] the condensed-phase correction applies in full.
inline constexpr double kCondensedPhaseFullBelow = 0.15;

//! ICRU 49 liquid-water electronic stopping of protons of kinetic energy protonEnergy [MeV], without the
//! velocity-proportional branch below 10 keV [MeV cm2/g].
double liquidWaterProtonStoppingFit(double protonEnergy);

//! Condensed-phase factor p(T) at proton energy protonEnergy [MeV]: the ICRU 49 liquid-water fit over the
//! Bragg sum of the gas-phase H and O fits for H2O.
double condensedPhaseFactor(double protonEnergy);

//! Weight of the correction at E [MeV/u]: 1 at and below kCondensedPhaseFullBelow, 0 at and above the end
//! of the low-energy regime, a septic smoothstep in ln E between.
double condensedPhaseWeight(double energyPerU);

//! True for the elements whose low-energy fits come from gas-phase data and get the condensed-phase factor
//! in a condensed medium (H, N, O, F).
bool hasGasPhaseLowEnergyFit(int Z);

}  // namespace brix
