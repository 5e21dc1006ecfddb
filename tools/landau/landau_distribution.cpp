#include "landau_distribution.h"

#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "common/gauss_legendre.h"

namespace brix::landau_gen {
namespace {

constexpr int kOrder = 20;  // Gauss-Legendre points per panel

using GaussLegendre = gen::GaussLegendre<kOrder>;
const GaussLegendre& gaussLegendre() { return gen::gaussLegendre<kOrder>(); }

// Int_0^inf exp(-t ln t - x t) sin(pi t) / t^power dt over graded panels: geometric (ratio 2) from 1e-16
// to 1, then of width 1/2 until the factor exp(-t (ln t + x)) has fallen below 1e-19 on its decreasing
// branch (t > exp(-x - 1)).
double landauIntegral(double x, int power) {
  const GaussLegendre& g = gaussLegendre();
  auto integrand = [x, power](double t) {
    const double e = std::exp(-t * std::log(t) - x * t) * std::sin(std::numbers::pi * t);
    return power == 1 ? e / t : e;
  };
  auto panel = [&](double a, double b) {
    const double half = 0.5 * (b - a), mid = 0.5 * (b + a);
    double s = 0.0;
    for (int i = 0; i < kOrder; ++i) s += g.w[i] * integrand(mid + half * g.x[i]);
    return s * half;
  };
  double sum = 0.0;
  // [0, 1e-16]: the integrand is bounded by pi (power 1) or 1e-15 (power 0); its share is below 4e-16.
  double a = 1e-16;
  while (a < 1.0) {
    const double b = std::min(1.0, 2.0 * a);
    sum += panel(a, b);
    a = b;
  }
  const double peak = std::exp(-x - 1.0);  // the exponent -t (ln t + x) is largest here
  for (int n = 0; n < 1000000; ++n) {
    const double b = a + 0.5;
    sum += panel(a, b);
    a = b;
    if (a > peak && -a * (std::log(a) + x) < -44.0) break;
  }
  return sum / std::numbers::pi;
}

}  // namespace

double landauDensity(double x) { return landauIntegral(x, 0); }

double landauUpperTail(double x) { return landauIntegral(x, 1); }

double landauDistribution(double x) { return 1.0 - landauUpperTail(x); }

double landauQuantile(double u) {
  if (!(u > 0.0 && u < 1.0)) throw std::invalid_argument("Landau quantile needs 0 < u < 1");
  // Bracket: F(-4) is about 1e-10; the tail S(x) ~ 1/x makes F(b) > u for b = 2/(1-u) + 10.
  double lo = -4.0, hi = 2.0 / (1.0 - u) + 10.0;
  while (landauDistribution(lo) > u) lo -= 0.25;
  while (landauDistribution(hi) < u) hi *= 2.0;
  // Start near the median or in the tail that holds u.
  double x = u > 0.5 ? std::min(hi, 1.0 / (1.0 - u)) : std::max(lo, 1.3557804);
  for (int it = 0; it < 200; ++it) {
    const double r = landauDistribution(x) - u;
    if (r > 0.0) hi = x; else lo = x;
    if (std::fabs(r) < 1e-14) break;
    const double f = landauDensity(x);
    double next = f > 0.0 ? x - r / f : 0.5 * (lo + hi);
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    const double step = std::fabs(next - x);
    x = next;
    if (step < 1e-12 * std::max(1.0, std::fabs(x))) break;
  }
  return x;
}

}  // namespace brix::landau_gen
