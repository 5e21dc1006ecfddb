#pragma once
// The standard Landau distribution computed numerically to near double precision: density, distribution
// function and quantile. Used by the generator of the compiled-in Landau quantile table.
//
// Variable: the standard Landau variable lambda (location 0, scale 1), whose Laplace transform is
// E[exp(-p lambda)] = exp(p ln p) (L. Landau, J. Phys. USSR 8 (1944) 201). With the contour turned onto the
// real axis (W. Boersch-Supan, J. Res. NBS 65B (1961) 245):
//   density                f(x) = (1/pi) Int_0^inf exp(-t ln t - x t) sin(pi t) dt
//   upper-tail probability S(x) = (1/pi) Int_0^inf exp(-t ln t - x t) sin(pi t) / t dt
// Both integrands are smooth for t > 0; near t = 0 they behave like t ln t, which the geometrically graded
// panels below absorb. Absolute accuracy about 1e-14 for -3.5 <= x <= 1e6 (the cancellation of the
// oscillating integrand grows like exp(exp(-x - 1)) below that range).

namespace brix::landau_gen {

// Density of the standard Landau distribution at x.
double landauDensity(double x);

// Upper-tail probability 1 - F(x).
double landauUpperTail(double x);

// Distribution function F(x).
double landauDistribution(double x);

// Quantile: the x with F(x) = u, for 0 < u < 1 (u = 0.0002 .. 0.9999 keeps the accuracy above); found by
// bracketed Newton iteration on F to |F(x) - u| below 1e-14 or a step below 1e-12 x.
double landauQuantile(double u);

// Number of entries of the quantile table F: F[k] is the quantile at u = k/1000.
inline constexpr int kLandauTableEntries = 983;
// First and last entries that hold a quantile (F[0] to F[5] are 0 and never read).
inline constexpr int kLandauTableFirst = 6;
inline constexpr int kLandauTableLast = 982;

}  // namespace brix::landau_gen
