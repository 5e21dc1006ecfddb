// Sampling of the delta electrons that carry the part of a proton's energy loss above the delta-ray
// production threshold (ionisation detail with delta rays made on the fly).
#pragma once

#include <cstdint>
#include <vector>

namespace brix {

//! Shares Edelta [MeV] among delta electrons of a proton of kinetic energy T [MeV] and mass M [MeV]:
//! energies are drawn from the free-electron (spin-1/2) cross section between Tmin (the production
//! threshold) and Tmax (the largest energy transfer), Tmax > Tmin, and taken while the remaining budget
//! exceeds the energy drawn; a remainder of at least Tmin is the last electron. Uniform deviates come
//! from the xorshift64 state rngState (two per trial), as the step's own deviates do.
//! Returns the electron energies [MeV] in the order they were made.
std::vector<float> splitDeltaElectronEnergies(uint64_t& rngState, float T, float Edelta, float Tmin, float Tmax,
                                              float M);

}  // namespace brix
