// Gauss-Legendre quadrature on (-1, 1), shared by the table generators.
#pragma once

#include <array>
#include <cmath>
#include <numbers>

namespace brix::gen {

//! N nodes and weights of the Gauss-Legendre rule on (-1, 1).
template <int N>
struct GaussLegendre {
  std::array<double, N> x{};  // nodes
  std::array<double, N> w{};  // weights
};

//! Nodes by Newton iteration on the Legendre polynomial P_N from Tricomi's first guess, converged to
//! 1e-16; weights 2 / ((1 - x^2) P_N'(x)^2).
template <int N>
GaussLegendre<N> makeGaussLegendre() {
  GaussLegendre<N> g;
  for (int i = 0; i < N; ++i) {
    double z = std::cos(std::numbers::pi * (i + 0.75) / (N + 0.5));
    double dp = 0.0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1.0, p1 = 0.0;
      for (int k = 1; k <= N; ++k) {
        const double p2 = p1;
        p1 = p0;
        p0 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p2) / k;
      }
      dp = N * (z * p0 - p1) / (z * z - 1.0);
      const double dz = p0 / dp;
      z -= dz;
      if (std::fabs(dz) < 1e-16) break;
    }
    g.x[i] = z;
    g.w[i] = 2.0 / ((1.0 - z * z) * dp * dp);
  }
  return g;
}

//! The N-point rule, computed once.
template <int N>
const GaussLegendre<N>& gaussLegendre() {
  static const GaussLegendre<N> g = makeGaussLegendre<N>();
  return g;
}

}  // namespace brix::gen
