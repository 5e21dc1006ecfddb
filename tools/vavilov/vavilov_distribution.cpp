#include "vavilov_distribution.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "common/gauss_legendre.h"

namespace brix::vavilov_gen {
namespace {

using cplx = std::complex<double>;

// E1(z) by its continued fraction (modified Lentz), for |z| >= 4 and |arg z| < pi.
cplx expintE1ContinuedFraction(cplx z) {
  const double tiny = 1e-300;
  cplx b = z + 1.0;
  cplx c = 1.0 / tiny;
  cplx d = 1.0 / b;
  cplx h = d;
  for (int i = 1; i < 100000; ++i) {
    const double an = -static_cast<double>(i) * i;
    b += 2.0;
    d = 1.0 / (an * d + b);
    c = b + an / c;
    const cplx del = c * d;
    h *= del;
    if (std::abs(del - 1.0) < 1e-16) break;
  }
  return h * std::exp(-z);
}

// In-place radix-2 FFT: X_j = sum_k x_k exp(-2 pi i k j / n), n a power of two.
void fft(std::vector<cplx>& x) {
  const std::size_t n = x.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t k = 0; k < len / 2; ++k) {
        // Twiddle factors computed directly (no recurrence) to keep full double accuracy.
        const cplx w = std::polar(1.0, angle * static_cast<double>(k));
        const cplx u = x[i + k];
        const cplx v = x[i + k + len / 2] * w;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
    }
  }
}

constexpr int kGaussOrder = 20;
using GaussLegendre = gen::GaussLegendre<kGaussOrder>;

double normalCdf(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }

}  // namespace

cplx ein(cplx z) {
  if (std::abs(z) < 4.0) {
    // Ein(z) = sum_{k>=1} (-1)^(k+1) z^k / (k k!); terms stay below 3 for |z| < 4.
    cplx term = z;  // (-1)^(k+1) z^k / k!
    cplx sum = z;
    for (int k = 2; k < 200; ++k) {
      term *= -z / static_cast<double>(k);
      const cplx add = term / static_cast<double>(k);
      sum += add;
      if (std::abs(add) < 1e-17 * std::abs(sum)) break;
    }
    return sum;
  }
  return expintE1ContinuedFraction(z) + std::log(z) + kEulerGamma;
}

double vavilovMean(double kappa, double beta2) { return -(std::log(kappa) + 1.0 - kEulerGamma + beta2); }

double vavilovVariance(double kappa, double beta2) { return (1.0 - 0.5 * beta2) / kappa; }

cplx vavilovPsi(double kappa, double beta2, cplx p) {
  return (p + kappa * beta2) * ein(p / kappa) - kappa * (std::exp(-p / kappa) - 1.0) - p * (1.0 + beta2);
}

cplx vavilovLogCharacteristic(double kappa, double beta2, double omega) {
  const cplx p(0.0, -omega);  // E[exp(i omega lambda)] = E[exp(-p lambda)] at p = -i omega
  return -p * vavilovMean(kappa, beta2) + vavilovPsi(kappa, beta2, p);
}

VavilovDistribution computeVavilovDistribution(double kappa, double beta2) {
  if (!(kappa >= 0.001 && kappa <= 100.0) || !(beta2 >= 0.0 && beta2 <= 1.0)) {
    throw std::invalid_argument("Vavilov distribution needs 0.001 <= kappa <= 100 and 0 <= beta^2 <= 1");
  }
  VavilovDistribution d;
  d.kappa = kappa;
  d.beta2 = beta2;
  const double mu = vavilovMean(kappa, beta2);
  const double s = std::sqrt(vavilovVariance(kappa, beta2));
  // Grid span. Below: the lower tail falls at least as fast as Landau's (F(-6) ~ 1e-40) and, for wide
  // distributions, as a Gaussian of the same variance. Above: going beyond lambdaMean + k/kappa needs
  // about k collisions near Tmax, each of probability of order kappa, so k = 10 leaves < 1e-20.
  const double sCore = std::min(s, 1.0);
  const double lo = std::min(-6.0, mu - 12.0 * sCore);
  const double hi = mu + 12.0 * s + 10.0 / kappa;
  const double period = hi - lo;
  const double stepTarget = std::min(0.02, s / 50.0);
  std::size_t n = 1024;
  while (static_cast<double>(n) * stepTarget < period) n <<= 1;
  d.lambda0 = lo;
  d.step = period / static_cast<double>(n);
  const double dOmega = 2.0 * std::numbers::pi / period;

  // Density: f(lambda_j) = (dOmega/pi) Re sum_k' chi(omega_k) exp(-i omega_k lambda_j) (k = 0 halved);
  // distribution: F = G + Phi((lambda - mu)/sCore) with the Fourier transform of G being
  // i (chi - chiGauss)/omega, regular at omega = 0 as both have the mean mu.
  std::vector<cplx> a(n, cplx(0.0)), b(n, cplx(0.0));
  a[0] = 0.5;
  for (std::size_t k = 1; k < n / 2; ++k) {
    const double omega = dOmega * static_cast<double>(k);
    const cplx lnChi = vavilovLogCharacteristic(kappa, beta2, omega);
    const cplx lnGauss(-0.5 * sCore * sCore * omega * omega, omega * mu);
    const cplx shift = std::polar(1.0, -omega * lo);
    const cplx chi = lnChi.real() < -700.0 ? cplx(0.0) : std::exp(lnChi);
    const cplx gauss = lnGauss.real() < -700.0 ? cplx(0.0) : std::exp(lnGauss);
    a[k] = chi * shift;
    b[k] = cplx(0.0, 1.0) * (chi - gauss) / omega * shift;
    // |chi| and the Gaussian's transform decrease beyond here; e^-80 leaves nothing to add.
    if (lnChi.real() < -80.0 && lnGauss.real() < -80.0) break;
  }
  fft(a);
  fft(b);
  d.density.resize(n);
  d.distribution.resize(n);
  d.firstMoment.resize(n);
  const double scale = dOmega / std::numbers::pi;
  for (std::size_t j = 0; j < n; ++j) {
    const double lambda = lo + d.step * static_cast<double>(j);
    d.density[j] = scale * a[j].real();
    d.distribution[j] = scale * b[j].real() + normalCdf((lambda - mu) / sCore);
  }
  double norm = 0.0, first = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const double lambda = lo + d.step * static_cast<double>(j);
    norm += d.density[j];
    first += lambda * d.density[j];
    if (j > 0) {
      const double prev = lambda - d.step;
      d.firstMoment[j] = d.firstMoment[j - 1] + 0.5 * d.step * (prev * d.density[j - 1] + lambda * d.density[j]);
    }
  }
  d.norm = norm * d.step;
  d.mean = first * d.step / d.norm;
  double second = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const double dev = lo + d.step * static_cast<double>(j) - d.mean;
    second += dev * dev * d.density[j];
  }
  d.variance = second * d.step / d.norm;
  return d;
}

double vavilovQuantile(const VavilovDistribution& d, double u) {
  if (!(u > 0.0 && u < 1.0)) throw std::invalid_argument("Vavilov quantile needs 0 < u < 1");
  const auto& F = d.distribution;
  const auto it = std::upper_bound(F.begin(), F.end(), u);
  if (it == F.begin() || it == F.end()) throw std::runtime_error("Vavilov quantile outside the grid");
  const std::size_t j = static_cast<std::size_t>(it - F.begin()) - 1;
  const double h = d.step;
  const double F0 = F[j], F1 = F[j + 1], f0 = d.density[j] * h, f1 = d.density[j + 1] * h;
  // Cubic Hermite H(t) through (F0, f0) and (F1, f1) on t in [0, 1]; Newton from the secant estimate.
  double t = (u - F0) / (F1 - F0);
  for (int iter = 0; iter < 50; ++iter) {
    const double t2 = t * t, t3 = t2 * t;
    const double H = (2 * t3 - 3 * t2 + 1) * F0 + (t3 - 2 * t2 + t) * f0 + (-2 * t3 + 3 * t2) * F1 + (t3 - t2) * f1;
    const double dH = (6 * t2 - 6 * t) * F0 + (3 * t2 - 4 * t + 1) * f0 + (-6 * t2 + 6 * t) * F1 + (3 * t2 - 2 * t) * f1;
    if (dH <= 0.0) break;
    const double dt = (H - u) / dH;
    t = std::clamp(t - dt, 0.0, 1.0);
    if (std::fabs(dt) < 1e-15) break;
  }
  return d.lambda0 + h * (static_cast<double>(j) + t);
}

double vavilovPartialMoment(const VavilovDistribution& d, double x) {
  const double pos = (x - d.lambda0) / d.step;
  if (pos <= 0.0) return 0.0;
  const std::size_t n = d.density.size();
  if (pos >= static_cast<double>(n - 1)) return d.firstMoment[n - 1];
  const std::size_t j = static_cast<std::size_t>(pos);
  const double frac = pos - static_cast<double>(j);
  const double lj = d.lambda0 + d.step * static_cast<double>(j);
  const double fx = d.density[j] + frac * (d.density[j + 1] - d.density[j]);
  return d.firstMoment[j] + 0.5 * (x - lj) * (lj * d.density[j] + x * fx);
}

std::vector<double> vavilovQuantileNodes(const VavilovDistribution& d, int ncdf) {
  if (ncdf < 3) throw std::invalid_argument("Vavilov quantile table needs at least 3 nodes");
  std::vector<double> nodes(static_cast<std::size_t>(ncdf));
  const double hu = 1.0 / (ncdf - 1);
  for (int q = 1; q < ncdf - 1; ++q) nodes[q] = vavilovQuantile(d, q * hu);
  // End intervals: (node_end + node_inner)/2 = conditional mean over the slice of probability hu.
  const double qLow = nodes[1];
  const double qHigh = nodes[ncdf - 2];
  const double total = d.firstMoment.back();
  nodes[0] = 2.0 * vavilovPartialMoment(d, qLow) / hu - qLow;
  nodes[ncdf - 1] = 2.0 * (total - vavilovPartialMoment(d, qHigh)) / hu - qHigh;
  return nodes;
}

double vavilovDensityDirect(double kappa, double beta2, double lambda) {
  static const GaussLegendre& g = gen::gaussLegendre<kGaussOrder>();
  const double width = 0.25;
  double sum = 0.0;
  for (int panel = 0; panel < 100000; ++panel) {
    const double a = panel * width, mid = a + 0.5 * width;
    double part = 0.0;
    for (int i = 0; i < kGaussOrder; ++i) {
      const double omega = mid + 0.5 * width * g.x[i];
      const cplx lnChi = vavilovLogCharacteristic(kappa, beta2, omega);
      part += g.w[i] * std::exp(lnChi.real()) * std::cos(lnChi.imag() - omega * lambda);
    }
    sum += 0.5 * width * part;
    if (vavilovLogCharacteristic(kappa, beta2, a + width).real() < -80.0) break;
  }
  return sum / std::numbers::pi;
}

}  // namespace brix::vavilov_gen
