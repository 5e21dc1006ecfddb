// Shape-preserving piecewise cubic interpolation (Fritsch and Carlson, SIAM J. Numer. Anal. 17 (1980) 238):
// monotone between knots, flat at local extrema, so tables drawn through fixed rows gain no spurious bumps.
#pragma once

#include <vector>

namespace brix::nucdata {

class MonotoneSpline {
 public:
  // x strictly increasing, at least two knots.
  MonotoneSpline(std::vector<double> x, std::vector<double> y);
  // Value at t; constant beyond either end.
  double operator()(double t) const;

 private:
  std::vector<double> x_, y_, d_;
};

}  // namespace brix::nucdata
