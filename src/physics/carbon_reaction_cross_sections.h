// Carbon-ion reaction cross sections [mb] from the tabulated carbon-on-hydrogen and carbon-on-carbon values
// (layout in physics/carbon_reaction_tables.h). Self-contained (the built-in tables and the standard library
// only): the engine evaluates them on its built-in tables (sigR_brix and its parts, physics/nuclear_inelastic.h,
// defined beside these), and the nuclear data generator (tools/nucdata) on the tables it has just made, to
// write the GPU engine's table with the host's numbers.
#pragma once

namespace brix {

//! Shen-Sihver reaction cross section of a projectile (Ap, Zp) of kinetic energy T [MeV] on a target
//! (At, Zt) [mb], single precision; 0 at and below the Coulomb barrier.
float shenSihverXsec(float T, float Ap, float Zp, float At, float Zt);

//! The carbon-on-hydrogen table ch at Eu [MeV/u]: linear between entries, 0 below the first, the last entry
//! beyond the table.
float carbonHydrogenXsec(const float* ch, float Eu);

//! The carbon-on-carbon table cc at Eu [MeV/u]: the entry at or below Eu, 0 below 0.1 MeV/u, the last entry
//! beyond the table.
float carbonCarbonXsec(const float* cc, float Eu);

//! Reaction cross section of a carbon ion of kinetic energy T [MeV] on a target (At, Zt) [mb]: on hydrogen
//! the carbon-on-hydrogen table at T/12; on any other target Shen-Sihver scaled by the carbon-on-carbon
//! table over Shen-Sihver for carbon on carbon (that reference in double precision). Ap and Zp are the
//! projectile's (12 and 6).
float carbonReactionXsec(const float* ch, const float* cc, float T, float Ap, float Zp, float At, float Zt);

}  // namespace brix
