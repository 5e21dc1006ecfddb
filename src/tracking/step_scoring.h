// What one transport step adds to the scorers: first the plane-crossing scorers, then every scorer slot
// of the region the step lies in, at the scoring location of the step's voxel (A's voxel: a step never
// leaves its voxel). Each slot's additions are made under ivoxel_scoring_mutex[voxel mod 67]; everything
// a slot needs from tables and models is computed before the lock.
//
// Per step and slot type (values are products in single precision added to the double arena):
//   TRACK      pathLength * wei [cm]                        when pathLength > 0
//   EDEP       E_loc * wei [MeV]                            when E_loc > 0
//   LETD       proton, E_loc > 0, not a ghost: component 0 += S * E_loc * wei [MeV2 cm2/g], component 1 +=
//              E_loc * wei [MeV], S the mass stopping power at the step's mean energy; below the cut-off
//              the residual-LETd table times A.T and A.T
//   ALPHABETA  D = wei * E_loc; D, alpha*D (and sqrt(beta)*D with a third component) from the RBE tables
//   COUNTS     1 when the step ends in another voxel or region (not weighted)
//   TRACKEND   wei when the step ends a proton's track
//   DOSE2WATER E_loc * wei * f when E_loc > 0 and the slot has a component (the region holds a material with
//              stopping-power tables of its own): f = water's mass stopping power over the material's for the
//              step's particle at its mean energy (1/RMSP in HU materials), StopPowManager::toWaterFactor
//   SPECTRA, ACTIVATION, IONIZDETAIL: see step_scoring.cpp.
// DOSE adds nothing, nor does a DOSE2WATER slot without a component: both are derived from the deposit at
// output (dose to water as dose / RMSP).
#pragma once

#include <vector>

namespace brix {

struct Step;
struct Scorer;
struct RegionScorerManager;

//! Scores one step (plane-crossing scorers, then the region's slots).
void fireScorers(Step& step);
//! The spectra scorer of one step.
void scoreSpectrum(Step& step, Scorer* s);
//! The ionization-detail scorer of one step.
void scoreIonizationDetail(Step& step, Scorer* s);
//! Bin of a spectrum value: truncated (value - start) * lin2idx (linear) or ln(value/start) * log2idx
//! (logarithmic); -1 at or above the last bin; the most negative int for a value that is no number.
int getSpectrumScoringBin(const RegionScorerManager* m, float value);

//! Scoring entry of the activation package: out[j] := yield of isotope j over a step of the given path
//! length [cm] at mean kinetic energy T [MeV] in material imat; null until that package is set up.
extern void (*activationScoreMatFn)(int imat, float pathLength, float T, std::vector<float>& out);
//! Scoring entry of the ionization-detail package: adds the step's quantities over track length l [cm]
//! with restricted-to-total stopping-power ratio q into out; null until that package is set up.
extern void (*ionizationDetailScoreFn)(Step& step, float l, float q, std::vector<float>& out);

}  // namespace brix
