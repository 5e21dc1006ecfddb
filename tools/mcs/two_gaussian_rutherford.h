#pragma once
// The double-Gaussian-plus-tail (2GR) form of a multiple-scattering angular distribution and its fit.
//
// Form, as the transport samples it (space angle theta): with probability w1 a two-dimensional Gaussian
// of width sigmaC per projection (theta = sigmaC sqrt(-2 ln r)), with probability w2 one of width
// sigmaT, and with the remaining probability a = 1 - w1 - w2 a single-scattering-like tail whose survival
// function is (1 + theta^2 / b)^-(2m - 1) (theta = sqrt(b (r^(-1/(2m-1)) - 1))): per unit solid angle
// it falls as (1 + theta^2/b)^(-2m), Rutherford's theta^-4 for m = 1.
//   P(angle > theta) = w1 exp(-theta^2 / (2 sigmaC^2)) + w2 exp(-theta^2 / (2 sigmaT^2))
//                      + a (1 + theta^2 / b)^-(2m - 1).

#include <vector>

namespace brix::mcs_gen {

struct TwoGaussianRutherford {
  double w1 = 0.0;      // probability of the core Gaussian
  double sigmaC = 0.0;  // core width per projection [angle unit]
  double w2 = 0.0;      // probability of the second Gaussian
  double sigmaT = 0.0;  // its width per projection [angle unit]
  double a = 0.0;       // probability of the tail, 1 - w1 - w2
  double b = 0.0;       // tail parameter [angle unit squared]
  double m = 0.0;       // tail exponent parameter (> 1/2)
};

// P(angle > theta).
double tgrSurvival(const TwoGaussianRutherford& p, double theta);
// Density per unit solid angle (small-angle: per d^2 theta).
double tgrSolidAngleDensity(const TwoGaussianRutherford& p, double theta);
// Angle below which the fraction u lies (0 < u < 1).
double tgrQuantile(const TwoGaussianRutherford& p, double u);

struct TgrFit {
  TwoGaussianRutherford params;
  double maxCoreError = 0.0;  // largest |C_fit - C| where max(0.01, floor) <= C <= 0.99
  double maxTailError = 0.0;  // largest |S_fit / S - 1| where 1e-4 <= S <= 0.01 (S = 1 - C)
};

// Least-squares fit of the form to a distribution function C(theta) given at ascending angles (theta
// unit arbitrary, best of order 1 at the core). Points with C below `floor` (e.g. an unscattered
// fraction at theta = 0) or S below 1e-4 are left out. Residuals are relative: ln(C_fit/C) where C <= 1/2
// and ln(S_fit/S) above, weighted by the square root of the probability a point stands for (at least
// 0.002). Levenberg-Marquardt from several standard starts; when `start` is given (a neighbouring cell's
// fit) also from it, and that continuation is kept unless a standard start fits clearly better (cost 20 %
// lower), so that neighbouring cells of a table stay on the same branch of the fit where they can.
TgrFit fitTwoGaussianRutherford(const std::vector<double>& theta, const std::vector<double>& C, double floor,
                                const TwoGaussianRutherford* start = nullptr);

}  // namespace brix::mcs_gen
