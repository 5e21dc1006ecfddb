/*
 * Computes one slope per knot in the constructor and evaluates cubic Hermite segments from those
 * slopes; outside the knot range the end values hold.
 */
#include "monotone_spline.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace brix::nucdata {

MonotoneSpline::MonotoneSpline(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)) {
  const size_t n = x_.size();
  if (n < 2 || y_.size() != n) throw std::invalid_argument("monotone spline needs at least two knots");
  for (size_t i = 1; i < n; ++i)
    if (!(x_[i] > x_[i - 1])) throw std::invalid_argument("monotone spline knots must increase");
  // h holds the interval widths and s the secant slopes.
  std::vector<double> h(n - 1), s(n - 1);
  for (size_t i = 0; i + 1 < n; ++i) {
    h[i] = x_[i + 1] - x_[i];
    s[i] = (y_[i + 1] - y_[i]) / h[i];
  }
  d_.assign(n, 0.0);
  // With two knots, both slopes equal the secant, so the curve is a straight line.
  if (n == 2) {
    d_[0] = d_[1] = s[0];
    return;
  }
  for (size_t i = 1; i + 1 < n; ++i) {
    // A secant that changes sign or is zero gives slope 0, which keeps extrema flat and stops
    // overshoot.
    if (s[i - 1] * s[i] <= 0) continue;  // local extremum: flat
    double w1 = 2 * h[i] + h[i - 1], w2 = h[i] + 2 * h[i - 1];
    // This is a weighted harmonic mean. With equal widths and secants 1 and 3, it gives 2/(1 +
    // 1/3) = 1.5, which lies between the two.
    d_[i] = (w1 + w2) / (w1 / s[i - 1] + w2 / s[i]);
  }
  auto endSlope = [](double h0, double h1, double s0, double s1) {
    double d = ((2 * h0 + h1) * s0 - h0 * s1) / (h0 + h1);
    if (d * s0 <= 0) return 0.0;
    // When the next secant turns, the end slope is capped at three times the first secant.
    if (s0 * s1 <= 0 && std::fabs(d) > std::fabs(3 * s0)) return 3 * s0;
    return d;
  };
  d_[0] = endSlope(h[0], h[1], s[0], s[1]);
  // The last end mirrors the first, and n >= 3 here, so h[n-3] exists.
  d_[n - 1] = endSlope(h[n - 2], h[n - 3], s[n - 2], s[n - 3]);
}

double MonotoneSpline::operator()(double t) const {
  if (t <= x_.front()) return y_.front();
  if (t >= x_.back()) return y_.back();
  // Because the ends were handled earlier, k satisfies x_k <= t < x_{k+1} and stays within range.
  size_t k = std::upper_bound(x_.begin(), x_.end(), t) - x_.begin() - 1;
  double h = x_[k + 1] - x_[k], u = (t - x_[k]) / h;
  double h00 = 2 * u * u * u - 3 * u * u + 1, h10 = u * u * u - 2 * u * u + u;
  double h01 = -2 * u * u * u + 3 * u * u, h11 = u * u * u - u * u;
  return h00 * y_[k] + h10 * h * d_[k] + h01 * y_[k + 1] + h11 * h * d_[k + 1];
}

}  // namespace brix::nucdata
