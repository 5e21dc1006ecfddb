// Analysis of dose distributions for the physics checks and the validation runs: integrated depth dose
// from a 3-D map, distal depths (R80, R90), peak depth, distal 80-20 % width, peak-to-entrance ratio and
// the lateral sigma of a profile. Pure functions of arrays, independent of the engine, so a map written by
// a run (read with readMetaImage) and a map scored in memory go through the same analysis.
//
// Conventions: a depth-dose curve holds the dose (or energy) of layers of equal thickness dz [cm]; layer i
// covers [i dz, (i+1) dz] from the phantom's front face and its value stands at the layer's centre.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "support/metaimage.h"

namespace brixtest {

struct DepthDose {
  double dz = 0.1;         //!< layer thickness [cm]
  std::vector<double> d;   //!< value per layer (any unit)
  double depth(double i) const { return (i + 0.5) * dz; }  //!< depth of (fractional) layer index i [cm]
};

//! Integrated depth dose of a 3-D map of nx * ny * nz values (x fastest): the sum over x and y per layer.
inline DepthDose integratedDepthDose(const std::vector<double>& v, int nx, int ny, int nz, double dz) {
  DepthDose c;
  c.dz = dz;
  c.d.assign(std::size_t(nz), 0.0);
  const std::size_t layer = std::size_t(nx) * std::size_t(ny);
  for (int k = 0; k < nz; ++k)
    for (std::size_t i = 0; i < layer; ++i) c.d[std::size_t(k)] += v[std::size_t(k) * layer + i];
  return c;
}

//! The same from a MetaImage (channel 0; spacing in mm).
inline DepthDose integratedDepthDose(const MetaImage& m) {
  std::vector<double> v(std::size_t(m.dims[0]) * m.dims[1] * m.dims[2]);
  for (int k = 0; k < m.dims[2]; ++k)
    for (int j = 0; j < m.dims[1]; ++j)
      for (int i = 0; i < m.dims[0]; ++i)
        v[(std::size_t(k) * m.dims[1] + j) * m.dims[0] + i] = m.at(i, j, k);
  return integratedDepthDose(v, m.dims[0], m.dims[1], m.dims[2], 0.1 * m.spacing[2]);
}

//! The peak of a curve: the vertex of the parabola through the largest layer and its neighbours (the
//! largest layer itself at either end of the curve).
struct Peak {
  double depth = 0;  //!< [cm]
  double value = 0;
  std::size_t layer = 0;  //!< index of the largest layer
};

inline Peak findPeak(const DepthDose& c) {
  Peak p;
  if (c.d.empty()) return p;
  const std::size_t i = std::size_t(std::max_element(c.d.begin(), c.d.end()) - c.d.begin());
  p.layer = i;
  p.depth = c.depth(double(i));
  p.value = c.d[i];
  if (i == 0 || i + 1 >= c.d.size()) return p;
  const double a = c.d[i - 1], b = c.d[i], e = c.d[i + 1];
  const double curvature = a - 2 * b + e;
  if (curvature >= 0) return p;
  const double off = 0.5 * (a - e) / curvature;  // within [-0.5, 0.5] since b is the largest
  p.depth = c.depth(double(i) + off);
  p.value = b - 0.25 * (a - e) * off;
  return p;
}

//! Distal depth where the curve falls to fraction f of its peak value [cm]: linear between the centres
//! of the last layer at or above f * peak and the first one below it, searching beyond the peak. NaN when
//! the curve never falls that low.
inline double distalDepth(const DepthDose& c, double f) {
  const Peak p = findPeak(c);
  const double level = f * p.value;
  for (std::size_t j = p.layer + 1; j < c.d.size(); ++j) {
    if (c.d[j] < level) {
      const double hi = c.d[j - 1], lo = c.d[j];
      return c.depth(double(j - 1) + (hi - level) / (hi - lo));
    }
  }
  return std::nan("");
}

//! Distal fall-off width between fractions hi and lo of the peak (80-20 % by default) [cm].
inline double distalWidth(const DepthDose& c, double hi = 0.8, double lo = 0.2) {
  return distalDepth(c, lo) - distalDepth(c, hi);
}

//! Peak value over the mean of the layers in the first `entrance` cm.
inline double peakToEntrance(const DepthDose& c, double entrance = 0.2) {
  const std::size_t n = std::max<std::size_t>(1, std::size_t(std::lround(entrance / c.dz)));
  double s = 0;
  for (std::size_t i = 0; i < n && i < c.d.size(); ++i) s += c.d[i];
  return findPeak(c).value / (s / double(n));
}

//! Sigma [cm] of a lateral profile (values v at bin centres x [cm], bins of width w): a Gaussian fitted to
//! the core, the bins above `floor` of the largest (weighted least squares of ln v, weight v, as for
//! counting statistics), with the bin width's share w^2/12 taken out. The floor keeps the wide, low halo of
//! nuclear secondaries out of the fit; the fit (not a moment) is unbiased by the truncation. NaN when fewer
//! than three bins qualify or the profile has no maximum.
inline double lateralSigma(const std::vector<double>& x, const std::vector<double>& v, double w,
                           double floor = 0.1) {
  const double vmax = *std::max_element(v.begin(), v.end());
  // Normal equations of ln v = a + b x + c x^2.
  double S[5] = {0, 0, 0, 0, 0}, R[3] = {0, 0, 0};
  int used = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!(v[i] > floor * vmax)) continue;
    const double wt = v[i], l = std::log(v[i]);
    double p = wt;
    for (int k = 0; k < 5; ++k) {
      S[k] += p;
      if (k < 3) R[k] += p * l;
      p *= x[i];
    }
    ++used;
  }
  if (used < 3) return std::nan("");
  // Cramer's rule on the 3 x 3 Hankel system [S0 S1 S2; S1 S2 S3; S2 S3 S4] (a b c) = R.
  auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  const double D = det3(S[0], S[1], S[2], S[1], S[2], S[3], S[2], S[3], S[4]);
  const double Dc = det3(S[0], S[1], R[0], S[1], S[2], R[1], S[2], S[3], R[2]);
  const double cc = Dc / D;
  if (!(cc < 0)) return std::nan("");
  const double s2 = -1.0 / (2.0 * cc) - w * w / 12.0;
  return s2 > 0 ? std::sqrt(s2) : std::nan("");
}

//! Mean and standard error of the mean of a set of independent estimates (batches).
struct Estimate {
  double mean = 0, error = 0;
};

inline Estimate meanAndError(const std::vector<double>& x) {
  Estimate e;
  const double n = double(x.size());
  if (x.empty()) return e;
  for (double v : x) e.mean += v;
  e.mean /= n;
  if (x.size() < 2) return e;
  double s = 0;
  for (double v : x) s += (v - e.mean) * (v - e.mean);
  e.error = std::sqrt(s / (n - 1) / n);
  return e;
}

}  // namespace brixtest
