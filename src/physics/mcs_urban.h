// Transport cross sections of the Urban multiple-scattering model (L. Urban, "A model for multiple
// scattering in Geant4", CERN-OPEN-2006-077): per atom and per volume, for a particle, a material and an
// energy. Built beside the engine's scattering models; no run path uses them.
#pragma once

namespace brix {

extern int xSectionTable;  //!< cleared by initMCS_Urban

//! Clears xSectionTable; returns 0.
int initMCS_Urban();
//! Transport cross section per atom of element Z for the particle (particle-table index) at kinetic energy
//! T [MeV], in the model's units.
double ComputeCrossSectionPerAtom(int particle, double Z, double T);
//! Sum over the elements of material imat of the number fraction times the cross section per atom.
float CrossSectionPerVolume(int imat, int particle, float T);
//! The radiation length of material imat [g/cm2]; the other arguments are not read.
float ComputeTheta0(int imat, int particle, float, float);

}  // namespace brix
