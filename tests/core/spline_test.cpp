#include "core/spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Independent evaluation of the natural cubic spline: the second derivatives M solve the tridiagonal
// system h_{i-1} M_{i-1} + 2 (h_{i-1} + h_i) M_i + h_i M_{i+1} = 6 (d_i - d_{i-1}), M_0 = M_{n-1} = 0,
// with d_i the slope of interval i, solved here by Gaussian elimination in double precision; the value
// on [x_i, x_{i+1}] is the cubic written with t = (x - x_i)/h_i.
struct NaturalSpline {
  std::vector<double> x, y, m;
  NaturalSpline(const std::vector<double>& xs, const std::vector<double>& ys) : x(xs), y(ys) {
    const size_t n = x.size();
    m.assign(n, 0.0);
    if (n < 3) return;
    const size_t k = n - 2;  // unknowns M_1 .. M_{n-2}
    std::vector<std::vector<double>> a(k, std::vector<double>(k + 1, 0.0));
    for (size_t r = 0; r < k; ++r) {
      size_t i = r + 1;
      double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
      if (r > 0) a[r][r - 1] = h0;
      a[r][r] = 2 * (h0 + h1);
      if (r + 1 < k) a[r][r + 1] = h1;
      a[r][k] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
    }
    for (size_t c = 0; c < k; ++c)
      for (size_t r = c + 1; r < k; ++r) {
        double f = a[r][c] / a[c][c];
        for (size_t j = c; j <= k; ++j) a[r][j] -= f * a[c][j];
      }
    for (size_t r = k; r-- > 0;) {
      double s = a[r][k];
      for (size_t j = r + 1; j < k; ++j) s -= a[r][j] * m[j + 1];
      m[r + 1] = s / a[r][r];
    }
  }
  double operator()(double xv) const {
    size_t i = 0;
    while (i + 2 < x.size() && xv >= x[i + 1]) ++i;
    double h = x[i + 1] - x[i], t = (xv - x[i]) / h;
    return (1 - t) * y[i] + t * y[i + 1] +
           h * h / 6 * (((1 - t) * (1 - t) * (1 - t) - (1 - t)) * m[i] + (t * t * t - t) * m[i + 1]);
  }
};

TEST(Spline, NaturalSplineAgreesWithAnIndependentSolution) {
  // Uneven grid through a stopping-power-like curve.
  std::vector<float> x = {0.5f, 1.0f, 2.0f, 3.5f, 5.0f, 8.0f, 12.0f, 20.0f};
  std::vector<float> y(x.size()), y2(x.size());
  std::vector<double> xd, yd;
  for (size_t i = 0; i < x.size(); ++i) {
    y[i] = 100.0f / std::pow(x[i], 0.8f) + 3.0f;
    xd.push_back(x[i]);
    yd.push_back(y[i]);
  }
  spline(x, y, y2, 2e30f, 2e30f);
  EXPECT_EQ(y2.front(), 0.0f);
  EXPECT_EQ(y2.back(), 0.0f);
  NaturalSpline ref(xd, yd);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y2[i], ref.m[i], 1e-4 * (1 + std::abs(ref.m[i]))) << i;
  for (double xv = 0.5; xv <= 20.0; xv += 0.37) {
    float v;
    splint(x, y, y2, static_cast<float>(xv), v);
    double r = ref(static_cast<float>(xv));
    EXPECT_NEAR(v, r, 2e-5 * std::abs(r)) << "x = " << xv;  // single precision: a few ulp per operation
  }
}

TEST(Spline, ReproducesACubicWithItsEndDerivatives) {
  // With the exact first derivatives at both ends, the clamped spline through a cubic is the cubic.
  auto f = [](double t) { return 0.5 * t * t * t - 2 * t * t + t + 1; };
  auto fp = [](double t) { return 1.5 * t * t - 4 * t + 1; };
  std::vector<float> x = {0, 0.7f, 1.5f, 2, 3, 4};
  std::vector<float> y, y2(x.size());
  for (float t : x) y.push_back(static_cast<float>(f(t)));
  spline(x.data(), y.data(), y2.data(), static_cast<int>(x.size()), static_cast<float>(fp(0)),
         static_cast<float>(fp(4)));
  for (double t = 0; t <= 4; t += 0.1) {
    float v;
    splint(x.data(), y.data(), y2.data(), static_cast<int>(x.size()), static_cast<float>(t), &v);
    EXPECT_NEAR(v, f(static_cast<float>(t)), 2e-5 * (1 + std::abs(f(t)))) << t;
  }
}

TEST(Spline, TwoPointsGiveAStraightLineAndNodesAreExact) {
  std::vector<float> x = {1, 3}, y = {2, 6}, y2(2, -7);
  spline(x, y, y2, 2e30f, 2e30f);
  EXPECT_EQ(y2[0], 0.0f);
  EXPECT_EQ(y2[1], 0.0f);
  float v;
  splint(x, y, y2, 2.5f, v);
  EXPECT_FLOAT_EQ(v, 5.0f);
  splint(x, y, y2, 5.0f, v);  // outside: the last interval continues
  EXPECT_FLOAT_EQ(v, 10.0f);

  std::vector<float> xs = {0, 1, 2.5f, 4}, ys = {1, -1, 3, 0}, s2(4);
  spline(xs, ys, s2, 2e30f, 2e30f);
  for (size_t i = 0; i < xs.size(); ++i) {
    splint(xs, ys, s2, xs[i], v);
    EXPECT_EQ(v, ys[i]) << i;
  }
}

TEST(Spline, EqualAbscissaeReportAndGiveNotANumber) {
  std::vector<float> x = {0, 1, 1}, y = {0, 1, 2}, y2 = {0, 0, 0};
  float v = 0;
  testing::internal::CaptureStderr();
  splint(x, y, y2, 5.0f, v);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad xa input to routine splint\n");
  EXPECT_TRUE(std::isnan(v));
}

}  // namespace
