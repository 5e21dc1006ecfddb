// Nuclear inelastic interactions of protons and carbon-12 ions: cross sections, target draw and events.
//
// Cross sections [mb]: protons from the nuclear parameter tables (nuclear_inelastic_data.h; elements without
// a table scale carbon's with (A/12)^(2/3); hydrogen 0); carbon-12 ions from the Shen-Sihver reaction cross
// section (Shen et al., Nucl. Phys. A 491 (1989) 130) rescaled by the ratio of the tabulated to the
// Shen-Sihver carbon-carbon cross section, and the tabulated carbon-hydrogen cross section
// (physics/carbon_reaction_tables.h). A mass cross section [cm2/g] is w sigma 0.00060221413 / a.
//
// Events: a proton draws a stored event from its target's library when one is loaded, otherwise it emits
// protons and deuterons by the parametrised model of the tables; a carbon-12 ion draws from the library of
// its target, or of the loaded carbon library of the nearest target mass. The projectile ends with the
// step; products become secondaries or local deposits. Energy carried by nothing (binding, excitation, the
// heavy residue, unemitted particles) is not scored: an event never creates energy.
//
// All functions run on the tracking threads without locks, writing only the step they are given (and the
// particle UID counter, under brix::secondaryList_mutex).
#pragma once

#include <cstdint>

namespace brix {

struct Step;

// ---- cross sections ----

//! Inelastic mass cross section [cm2/g] of the step's particle in the material at A; with uid not null
//! also draws the target element (one uniform from the step) and stores its UID, or -1 when the
//! material has no elements or the cross section is not positive (then nothing is drawn).
float Sigrho_tot_inel(Step& step, int* uid);
float getXsecInel_pX(int UID, float T);     //!< proton on element UID [mb]
float getXsecInel_C12X(int UID, float T);   //!< carbon-12 (total kinetic energy T) on element UID [mb]
float getXsecInel(int particleIndex, int UID, float T);  //!< either, by particle; 0 for others
//! Carbon-12 reaction cross section [mb] at total kinetic energy T on target (At, Zt).
float sigR_brix(float T, float Ap, float Zp, float At, float Zt);
//! Shen-Sihver reaction cross section [mb].
float sigR_Shen_Sihver(float T, float Ap, float Zp, float At, float Zt);
float sigR_CH(float Eu);  //!< tabulated carbon-hydrogen cross section at Eu [MeV/u] [mb]
float sigR_CC(float Eu);  //!< tabulated carbon-carbon cross section at Eu [MeV/u] [mb]
//! Writes "sigmaR_C12.dat" (a diagnostic table of the carbon cross sections) and ends the run.
[[noreturn]] void checkSigmaR_C12();

// ---- events ----

//! Carries out an inelastic event at A on the drawn target: CARBON12 and PROTON; nothing for others.
void doDiscreteInteraction_NuclearInelastic(Step& step, float& Tcutoff, int targetUID);
void nucl_inelastic_pX(Step& step, float& Tcutoff, int targetUID);
void nucl_inelastic_CX(Step& step, int targetUID);
//! One stored event from a loaded library block; nothing happens outside its energy range.
void sampleEventFromLibrary(Step& step, char* library);
//! Poisson count of the given mean from the step's stream (0 without a draw for a mean <= 0).
int Poisson(Step& step, float mean);
//! The carbon-12 library slot for a target: its own when loaded, else the loaded carbon library of the
//! nearest target mass number; -1 when no carbon library is loaded.
int carbonLibrarySlot(int targetUID);
//! Particle index of a library fragment (Z, A); 255 for (0, 0) and for species the table lacks.
uint8_t fragmentSpecies(int Z, int A);

}  // namespace brix
