// Mass-attenuation tables: the total mass cross-section of the discrete processes (nuclear elastic,
// nuclear inelastic, plugin processes) of every (material, particle) couple, precomputed once per run on
// one energy grid so that a step looks it up instead of summing the processes.
//
// Grid: E_c = 10^(0.02 c - 2) MeV, c = 0..300 (0.01 MeV to 10 GeV, 50 per decade). MACtables[0] is the
// grid, MACtables[1] the zero table shared by every couple without a discrete process, then one table per
// couple with a non-zero cross-section, material-major. MACTAB holds them flat (mactab_nlut rows of
// mactab_npmax floats). A couple's row of matPartMatrix gets macIdx (its row in MACTAB), macTmin, macTmax
// and macLog2Idx = (points - 1)/ln(Tmax/Tmin).
//
// Lookup (continuous step): below macTmin the first value scaled by T/macTmin, at or above macTmax the
// last value, else linear in energy between neighbouring grid energies. Units: cm2/g.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brix {

//! Builds the tables for every couple (each couple is computed on its own: no couple's result is taken
//! from another material's), writes MAC.txt at physics verbosity above 4, sets imat_Water.
void precomputeMAC();

//! The ions among `particles` (each counted once) that nothing nuclear acts on while nuclear interactions
//! are on: ions other than protons and carbon-12 (which have nuclear models) whose total mass attenuation
//! (nuclear processes and the plugins' attenuation hooks) is 0 in every material of the run at every energy
//! of the grid above. Empty while both nuclear switches are off. Call once the nuclear packages and the
//! plugins are set up.
std::vector<uint8_t> ionsWithoutNuclearModel(const std::vector<uint8_t>& particles);

//! The warning for beams of such a species, one line without colour or line end.
std::string noNuclearModelWarning(uint8_t particle);

}  // namespace brix
