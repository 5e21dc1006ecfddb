// The standard Landau distribution (location 0, scale 1, Laplace transform exp(p ln p)): quantile, density
// and distribution function as single-precision rational approximations (Kölbig and Schorr, Comput. Phys.
// Commun. 31 (1984) 97; the coefficients of their routines RANLAN, DENLAN and DISLAN). The quantile reads
// the compiled-in quantile table (physics/landau_table.h) on its central range and uses the asymptotic
// rational forms in both tails. Pure functions: reentrant, no allocation.
#pragma once

namespace brix {

//! The lambda whose distribution function equals u, for u in (0, 1). u outside (0, 1) is not guarded:
//! callers pass uniform deviates (u = 1 divides by zero, u <= 0 takes the logarithm of a non-positive
//! number). Grows without bound as u approaches 1.
float landau(float u);

//! Landau density at lambda.
float landau_pdf(float lambda);

//! Landau distribution function at lambda.
float landau_integral(float lambda);

}  // namespace brix
