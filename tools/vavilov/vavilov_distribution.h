#pragma once
// Vavilov's distribution of the energy loss of a fast charged particle in a layer, computed numerically:
// characteristic function in closed form, density and distribution function on a grid by fast Fourier
// inversion, quantiles by inversion of the distribution function.
//
// Theory (P.V. Vavilov, Sov. Phys. JETP 5 (1957) 749): single collisions with free electrons follow the
// spectrum dN/d(eps) = (xi / eps^2) (1 - beta^2 eps / Tmax) for 0 < eps <= Tmax, Poisson distributed along
// the path. With kappa = xi / Tmax the loss Delta is written in the reduced variable
//   lambda = (Delta - <Delta>) / xi + lambdaMean,   lambdaMean = -(ln kappa + 1 - C + beta^2)
// (C = 0.5772156649, Euler's constant), so that Delta = <Delta> + xi (lambda - lambdaMean) as the
// straggling samples it. In this variable
//   ln E[exp(-p lambda)] = -p lambdaMean + psi(p),
//   psi(p) = Int_0^{1/kappa} (exp(-p t) - 1 + p t)(1 - beta^2 kappa t) / t^2 dt
//          = (p + kappa beta^2) Ein(p/kappa) - kappa (exp(-p/kappa) - 1) - p (1 + beta^2),
// Ein(z) = Int_0^z (1 - exp(-s))/s ds. Mean lambdaMean, variance (1 - beta^2/2)/kappa, third cumulant
// (1/2 - beta^2/3)/kappa^2. For kappa -> 0 the transform tends to exp(p ln p): the standard Landau
// distribution in the same variable; for kappa -> infinity the distribution tends to the Gaussian.
// Valid for kappa in (0, infinity) and 0 <= beta^2 <= 1; the table uses kappa 0.01..10.

#include <complex>
#include <vector>

namespace brix::vavilov_gen {

inline constexpr double kEulerGamma = 0.57721566490153286061;

// Ein(z) = Int_0^z (1 - exp(-s))/s ds for complex z (entire function).
std::complex<double> ein(std::complex<double> z);

// Mean of the reduced loss lambda: -(ln kappa + 1 - C + beta^2).
double vavilovMean(double kappa, double beta2);
// Variance of lambda: (1 - beta^2/2) / kappa.
double vavilovVariance(double kappa, double beta2);

// psi(p) of the header comment (closed form).
std::complex<double> vavilovPsi(double kappa, double beta2, std::complex<double> p);
// ln E[exp(i omega lambda)], the logarithm of the characteristic function.
std::complex<double> vavilovLogCharacteristic(double kappa, double beta2, double omega);

// Density and distribution function on the grid lambda_j = lambda0 + j step (j = 0..n-1). The grid spans
// every lambda with a probability above about 1e-15 below it or above it; density and distribution are
// accurate to about 1e-12 absolute.
struct VavilovDistribution {
  double kappa = 0.0;
  double beta2 = 0.0;
  double lambda0 = 0.0;               // first grid point
  double step = 0.0;                  // grid spacing
  std::vector<double> density;        // f(lambda_j)
  std::vector<double> distribution;   // F(lambda_j)
  std::vector<double> firstMoment;    // Int_{-inf}^{lambda_j} lambda f(lambda) dlambda
  double norm = 0.0;                  // Int f over the grid
  double mean = 0.0;                  // mean of the grid density
  double variance = 0.0;              // variance of the grid density
};

// Computes the distribution for 0.001 <= kappa <= 100, 0 <= beta2 <= 1; throws std::invalid_argument
// outside.
VavilovDistribution computeVavilovDistribution(double kappa, double beta2);

// The lambda with F(lambda) = u, 0 < u < 1, by cubic Hermite inversion between grid points.
double vavilovQuantile(const VavilovDistribution& d, double u);

// Int_{-inf}^{x} lambda f(lambda) dlambda.
double vavilovPartialMoment(const VavilovDistribution& d, double x);

// The ncdf quantile nodes of the table at u = q/(ncdf - 1). Interior nodes are the quantiles. The two end
// nodes (u = 0 and 1, where the quantile is infinite) are set so that the linear interpolation over the
// first and last interval has the distribution's conditional mean over that probability slice: the table,
// read linearly in u, then keeps the distribution's mean.
std::vector<double> vavilovQuantileNodes(const VavilovDistribution& d, int ncdf);

// Independent evaluation for checks: the density at lambda by direct Gauss-Legendre quadrature of the
// Fourier integral (1/pi) Int_0^inf Re[exp(-i omega lambda) chi(omega)] d omega.
double vavilovDensityDirect(double kappa, double beta2, double lambda);

}  // namespace brix::vavilov_gen
