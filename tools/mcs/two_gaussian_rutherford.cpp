/*
 * Evaluates the 2GR form (survival, density, quantile) and fits it to a sampled distribution
 * function. encode and decode map the seven constrained parameters to six unconstrained ones,
 * keeping the three weights positive with sum one, sigmaT above sigmaC, b positive and m above one
 * half. levenbergMarquardt minimises weighted log residuals over a Target.
 * fitTwoGaussianRutherford runs it from eight standard starts and optionally from a neighbour's
 * fit, then measures the chosen fit's core and tail errors on every input point.
 */
#include "two_gaussian_rutherford.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace brix::mcs_gen {
namespace {

constexpr int kParams = 6;
using Vec = std::array<double, kParams>;

// Unconstrained parameters: softmax weights (u1, u2, 0), ln sigmaC, ln(sigmaT/sigmaC - 1), ln b,
// ln(m - 1/2).
TwoGaussianRutherford decode(const Vec& v) {
  TwoGaussianRutherford p;
  // Softmax with the tail's logit fixed at 0. Example: v0 = v1 = 0 gives w1 = w2 = a = 1/3.
  const double e1 = std::exp(v[0]), e2 = std::exp(v[1]), z = 1.0 + e1 + e2;
  p.w1 = e1 / z;
  p.w2 = e2 / z;
  p.a = 1.0 / z;
  p.sigmaC = std::exp(v[2]);
  // sigmaT always exceeds sigmaC because 1 + exp(.) > 1.
  p.sigmaT = p.sigmaC * (1.0 + std::exp(v[3]));
  p.b = std::exp(v[4]);
  // m > 0.5 keeps the tail exponent 2m - 1 positive.
  p.m = 0.5 + std::exp(v[5]);
  return p;
}

Vec encode(const TwoGaussianRutherford& p) {
  // The inverse of decode. It needs w1, w2, a > 0, sigmaT > sigmaC and m > 0.5, or a logarithm of
  // a non-positive value results.
  return {std::log(p.w1 / p.a), std::log(p.w2 / p.a), std::log(p.sigmaC), std::log(p.sigmaT / p.sigmaC - 1.0),
          std::log(p.b), std::log(p.m - 0.5)};
}

struct Target {
  std::vector<double> theta, value, weight;  // value: C (lower half) or S (upper half)
  std::vector<bool> upper;
};

void residuals(const Target& t, const Vec& v, std::vector<double>& r) {
  const TwoGaussianRutherford p = decode(v);
  r.resize(t.theta.size());
  for (std::size_t i = 0; i < t.theta.size(); ++i) {
    const double s = tgrSurvival(p, t.theta[i]);
    const double model = t.upper[i] ? s : 1.0 - s;
    // The 1e-300 floor keeps the logarithm finite when the model underflows to zero far in a tail.
    r[i] = t.weight[i] * std::log(std::max(model, 1e-300) / t.value[i]);
  }
}

double cost(const std::vector<double>& r) {
  double c = 0.0;
  for (double x : r) c += x * x;
  return c;
}

// Solves (A) x = b for a small dense system by Gaussian elimination with partial pivoting.
bool solve(std::array<std::array<double, kParams>, kParams> A, Vec b, Vec& x) {
  for (int c = 0; c < kParams; ++c) {
    int piv = c;
    for (int r = c + 1; r < kParams; ++r)
      if (std::fabs(A[r][c]) > std::fabs(A[piv][c])) piv = r;
    // A vanishing pivot reports failure, and the caller raises the damping and retries.
    if (std::fabs(A[piv][c]) < 1e-300) return false;
    std::swap(A[c], A[piv]);
    std::swap(b[c], b[piv]);
    for (int r = c + 1; r < kParams; ++r) {
      const double f = A[r][c] / A[c][c];
      for (int k = c; k < kParams; ++k) A[r][k] -= f * A[c][k];
      b[r] -= f * b[c];
    }
  }
  // Back substitution. Entries x[k] for k > c are already solved.
  for (int c = kParams - 1; c >= 0; --c) {
    double s = b[c];
    for (int k = c + 1; k < kParams; ++k) s -= A[c][k] * x[k];
    x[c] = s / A[c][c];
  }
  return true;
}

Vec levenbergMarquardt(const Target& t, Vec v, double& bestCost) {
  std::vector<double> r, rt;
  residuals(t, v, r);
  double c = cost(r);
  double mu = 1e-3;
  std::vector<std::array<double, kParams>> J(r.size());
  for (int iter = 0; iter < 300; ++iter) {
    for (int k = 0; k < kParams; ++k) {
      Vec vt = v;
      // Forward-difference step relative to the parameter's size, with at least 1e-6.
      const double h = 1e-6 * std::max(1.0, std::fabs(v[k]));
      vt[k] += h;
      residuals(t, vt, rt);
      for (std::size_t i = 0; i < r.size(); ++i) J[i][k] = (rt[i] - r[i]) / h;
    }
    std::array<std::array<double, kParams>, kParams> JtJ{};
    Vec Jtr{};
    for (std::size_t i = 0; i < r.size(); ++i)
      for (int a = 0; a < kParams; ++a) {
        Jtr[a] += J[i][a] * r[i];
        for (int b = 0; b < kParams; ++b) JtJ[a][b] += J[i][a] * J[i][b];
      }
    bool improved = false;
    for (int tries = 0; tries < 20 && !improved; ++tries) {
      auto A = JtJ;
      // Marquardt damping scales the diagonal. The 1e-12 keeps a zero diagonal entry from staying
      // zero.
      for (int a = 0; a < kParams; ++a) A[a][a] += mu * (JtJ[a][a] + 1e-12);
      Vec negJtr, step{};
      for (int a = 0; a < kParams; ++a) negJtr[a] = -Jtr[a];
      if (!solve(A, negJtr, step)) {
        mu *= 10.0;
        continue;
      }
      Vec vn = v;
      // Each unconstrained step is clamped to ±3, so a width, b or m - 1/2 changes by at most a
      // factor e^3 ≈ 20 per iteration.
      for (int a = 0; a < kParams; ++a) vn[a] += std::clamp(step[a], -3.0, 3.0);
      residuals(t, vn, rt);
      const double cn = cost(rt);
      // A step is accepted only if its cost is finite and lower. Damping falls by 3 on acceptance
      // and rises by 4 on rejection, for up to 20 tries per Jacobian.
      if (std::isfinite(cn) && cn < c) {
        const double gain = c - cn;
        v = vn;
        r = rt;
        c = cn;
        mu = std::max(mu / 3.0, 1e-12);
        improved = true;
        // Setting iter past 300 ends the outer loop once this pass finishes.
        if (gain < 1e-14 * (1.0 + c)) iter = 1000;  // converged
      } else {
        mu *= 4.0;
      }
    }
    // Twenty rejected tries in a row end the fit at the last accepted point.
    if (!improved) break;
  }
  bestCost = c;
  return v;
}

}  // namespace

double tgrSurvival(const TwoGaussianRutherford& p, double theta) {
  const double t2 = theta * theta;
  double s = 0.0;
  if (p.sigmaC > 0.0) s += p.w1 * std::exp(-t2 / (2.0 * p.sigmaC * p.sigmaC));
  if (p.sigmaT > 0.0) s += p.w2 * std::exp(-t2 / (2.0 * p.sigmaT * p.sigmaT));
  // The tail term has no width guard, so b must be positive.
  s += p.a * std::pow(1.0 + t2 / p.b, -(2.0 * p.m - 1.0));
  return s;
}

double tgrSolidAngleDensity(const TwoGaussianRutherford& p, double theta) {
  const double t2 = theta * theta;
  double f = 0.0;
  if (p.sigmaC > 0.0) f += p.w1 * std::exp(-t2 / (2.0 * p.sigmaC * p.sigmaC)) / (2.0 * std::numbers::pi * p.sigmaC * p.sigmaC);
  if (p.sigmaT > 0.0) f += p.w2 * std::exp(-t2 / (2.0 * p.sigmaT * p.sigmaT)) / (2.0 * std::numbers::pi * p.sigmaT * p.sigmaT);
  // Each term equals -dS/dtheta / (2 pi theta) of the matching survival term. For the tail this
  // gives a (2m-1)/(pi b) (1 + theta^2/b)^(-2m).
  f += p.a * (2.0 * p.m - 1.0) / (std::numbers::pi * p.b) * std::pow(1.0 + t2 / p.b, -2.0 * p.m);
  return f;
}

double tgrQuantile(const TwoGaussianRutherford& p, double u) {
  if (!(u > 0.0 && u < 1.0)) throw std::invalid_argument("2GR quantile needs 0 < u < 1");
  // The bracket starts at the largest scale of the form and doubles until the distribution
  // function at hi reaches u.
  double lo = 0.0, hi = std::max({p.sigmaC, p.sigmaT, std::sqrt(p.b)});
  while (1.0 - tgrSurvival(p, hi) < u) hi *= 2.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (1.0 - tgrSurvival(p, mid) < u ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TgrFit fitTwoGaussianRutherford(const std::vector<double>& theta, const std::vector<double>& C, double floor,
                                const TwoGaussianRutherford* start) {
  if (theta.size() != C.size() || theta.size() < 8) throw std::invalid_argument("2GR fit needs matching points");
  Target t;
  double median = 0.0;
  for (std::size_t i = 0; i < theta.size(); ++i) {
    const double c = C[i], s = 1.0 - c;
    // The median is the first angle with C >= 0.5, which relies on ascending angles. It is taken
    // before the filter, so excluded points still count.
    if (median == 0.0 && c >= 0.5) median = theta[i];
    if (c < floor || s < 1e-4) continue;
    // The weight is the square root of half the span of C across the neighbours, with 0 and 1 used
    // at the ends. Example: neighbours 0.40 and 0.60 give sqrt(0.1) ≈ 0.316. The 0.002 floor keeps
    // every weight at least about 0.045.
    const double before = i > 0 ? C[i - 1] : 0.0, after = i + 1 < C.size() ? C[i + 1] : 1.0;
    t.theta.push_back(theta[i]);
    // Points above the median are fitted on S, so relative tail errors drive the cost there.
    t.upper.push_back(c > 0.5);
    t.value.push_back(c > 0.5 ? s : c);
    t.weight.push_back(std::sqrt(std::max(0.5 * (after - before), 0.002)));
  }
  if (t.theta.size() < 8 || median <= 0.0) throw std::invalid_argument("2GR fit: too few usable points");
  // Starts: a core of median / 1.1774 (the median of a 2D Gaussian is 1.1774 sigma) holding most of the
  // probability, a second Gaussian a few times wider and a Rutherford tail.
  double bestCost = std::numeric_limits<double>::infinity();
  Vec best{};
  {
  for (double widen : {2.0, 3.5}) {
    for (double m : {1.0, 1.5}) {
      for (double w3 : {0.01, 0.05}) {
        TwoGaussianRutherford p;
        // Example: median 1 gives sigmaC ≈ 0.807 and b = (2 sigmaC)^2 ≈ 2.6.
        p.sigmaC = 0.95 * median / 1.1774;
        p.sigmaT = widen * p.sigmaC;
        p.a = w3;
        p.w2 = 0.12;
        // w1 is 0.87 or 0.83, so the weights sum to one.
        p.w1 = 1.0 - p.w2 - p.a;
        p.b = std::pow(2.0 * p.sigmaC, 2);
        p.m = m;
        double c = 0.0;
        const Vec v = levenbergMarquardt(t, encode(p), c);
        if (c < bestCost) {
          bestCost = c;
          best = v;
        }
      }
    }
  }
  }
  if (start) {
    // The continuation wins unless a standard start fits clearly better (cost 20 % lower).
    double continuedCost = 0.0;
    const Vec continued = levenbergMarquardt(t, encode(*start), continuedCost);
    // Example: with bestCost 1.0, a continuation costing 1.15 is kept, while 1.25 yields to the
    // standard start.
    if (continuedCost <= 1.2 * bestCost) best = continued;
  }
  TgrFit fit;
  fit.params = decode(best);
  // Errors are measured on all input points, so points dropped from the fit (S < 1e-4) can still
  // enter through the core range.
  for (std::size_t i = 0; i < theta.size(); ++i) {
    const double s = 1.0 - C[i], sFit = tgrSurvival(fit.params, theta[i]);
    if (C[i] >= std::max(0.01, floor) && C[i] <= 0.99) fit.maxCoreError = std::max(fit.maxCoreError, std::fabs(sFit - s));
    if (s >= 1e-4 && s <= 0.01) fit.maxTailError = std::max(fit.maxTailError, std::fabs(sFit / s - 1.0));
  }
  return fit;
}

}  // namespace brix::mcs_gen
