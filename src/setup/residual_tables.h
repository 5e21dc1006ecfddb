// Per-material tables of a proton below its tracking cut-off Tcutoff, built once per run from the
// material's proton stopping-power table S(T) [MeV cm2/g]:
//   residualLETtables[imat]       f = T/Tcutoff -> LETd of the path from T to rest, (1/T) * int_0^T S dT'
//                                 [MeV cm2/g];
//   residualRangetables[imat]     f = T/Tcutoff -> R(T)/R(Tcutoff), R the CSDA range;
//   residualEvsRangetables[imat]  g = R/R(Tcutoff) -> T/Tcutoff.
// The proton row of matPartMatrix gets residualRange = R(Tcutoff) [g/cm2] and residualPathLength =
// R(Tcutoff)/rho [cm].
//
// Grid: every stored table has the same 100 abscissae, logarithmic from 0.001 to 1 (x_i = exp(ln 0.001 +
// i * ln(1000)/99) in single precision), looked up by ln(x/x_0) * 99/ln(x_99/x_0) and linear
// interpolation; below x_0 the straight line to 0 at 0, above x_99 the last value. Below the table's
// lowest energy Emin the stopping power follows the power law S = A * T^b fitted over half a decade above
// Emin; the range below Emin/100 is neglected (under 1e-6 of the cut-off range for a 5 um cut).
//
// A material without a usable proton table (none, or Emin == Emax) gets a placeholder (the grid, values
// 0) and keeps its row fields. The flat copies (Nmat x 100, row-major, -1 past the material list) are
// what the GPU engine uploads.
#pragma once

#include <vector>

namespace brix {

//! One residual-LETd table per material (computed when LETd scoring or a residual-LETd request is on,
//! else placeholders); rebuilds the flat material table when it computed any.
void computeResidualPathLETd();
//! RESIDUALPROTONLET_TAB from the tables; values outside [0, 1000] MeV cm2/g are reported.
void buildResidualProtonLETdTable();
//! One residual-range and one residual-energy table per material, and the proton rows' residual range
//! and path length. A table holding a NaN ends the run (status 1).
void computeResidualRange();
//! RESIDUALPROTONRANGE_TAB and RESIDUALPROTONEVSRANGE_TAB from the tables.
void buildResidualProtonRangeTable();
//! Least-squares line y = slope*x + intercept through the points (sums in double precision).
void linearInterpolation(std::vector<float> x, std::vector<float> y, float& slope, float& intercept);

//! Set by a plugin request or a spectrum that needs the residual LETd: compute the residual-LETd tables.
extern bool pluginRequestedResidualPathLETd;

}  // namespace brix
