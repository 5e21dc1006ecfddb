/*
 * Computes the second derivatives of a cubic spline through tabulated points, then evaluates the
 * spline at a point from them. spline solves the tridiagonal system in one forward sweep and one
 * back substitution. splint finds the table interval by bisection and blends the two end values
 * with the second-derivative terms. spline must run first, on the same x and y, so that y2 matches
 * the table given to splint. The vector overloads pass their data and size to the pointer
 * versions.
 */
#include "core/spline.h"

#include <iostream>
#include <limits>

void spline(float* x, float* y, float* y2, int n, float yp1, float ypn) {
  if (n < 2) {
    for (int i = 0; i < n; ++i) y2[i] = 0.0f;
    return;
  }
  // u holds the right-hand sides of the forward sweep. Until back substitution, y2 holds the
  // elimination factors, which the sweep then turns into the second derivatives.
  std::vector<float> u(n);
  // First end: natural, or the given first derivative.
  if (static_cast<double>(yp1) > 0.99e30) {
    y2[0] = 0.0f;
    u[0] = 0.0f;
  } else {
    y2[0] = -0.5f;
    u[0] = (3.0f / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - yp1);
  }
  // Forward sweep of the tridiagonal system.
  for (int i = 1; i < n - 1; ++i) {
    // sig is the share of [x[i-1], x[i+1]] lying left of x[i]; for x = 0, 1, 3 it is 1/3.
    float sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    float p = sig * y2[i - 1] + 2.0f;
    y2[i] = (sig - 1.0f) / p;
    u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    u[i] = (6.0f * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
  }
  // Last end.
  float qn, un;
  if (static_cast<double>(ypn) > 0.99e30) {
    qn = 0.0f;
    un = 0.0f;
  } else {
    qn = 0.5f;
    un = (3.0f / (x[n - 1] - x[n - 2])) * (ypn - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
  }
  // With a natural end, qn and un are 0, so this gives y2[n-1] = 0.
  y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0f);
  // Back substitution.
  for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

void splint(float* xa, float* ya, float* y2a, int n, float x, float* y) {
  if (n < 1) {
    *y = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  if (n == 1) {
    *y = ya[0];
    return;
  }
  // Bisection for the interval; outside the table the first or last interval is used.
  int klo = 0, khi = n - 1;
  // For x = 2.5 in xa = {0,1,2,3}: k = 1 gives klo = 1, k = 2 gives klo = 2, and the loop stops on
  // [2, 3].
  while (khi - klo > 1) {
    int k = (khi + klo) / 2;
    if (xa[k] > x)
      khi = k;
    else
      klo = k;
  }
  float h = xa[khi] - xa[klo];
  if (h == 0.0f) std::cerr << "Bad xa input to routine splint" << std::endl;
  // a and b weigh the left and right ends and sum to 1; with x = 2.5 above, both are 0.5.
  float a = (xa[khi] - x) / h;
  float b = (x - xa[klo]) / h;
  *y = a * ya[klo] + b * ya[khi] + ((a * a * a - a) * y2a[klo] + (b * b * b - b) * y2a[khi]) * (h * h) / 6.0f;
}

void spline(std::vector<float>& x, std::vector<float>& y, std::vector<float>& y2, float yp1, float ypn) {
  spline(x.data(), y.data(), y2.data(), static_cast<int>(x.size()), yp1, ypn);
}

void splint(std::vector<float>& xa, std::vector<float>& ya, std::vector<float>& y2a, float x, float& y) {
  splint(xa.data(), ya.data(), y2a.data(), static_cast<int>(xa.size()), x, &y);
}
