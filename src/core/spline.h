// Cubic spline through tabulated points, with continuous second derivatives (the standard tridiagonal
// solution for the second derivatives; see e.g. de Boor, "A Practical Guide to Splines", ch. IV).
//
// spline() computes the second derivatives y2 of the interpolating cubic; splint() evaluates it. All
// arithmetic is in single precision, except the two tests of the end derivatives. The abscissae must
// be ascending and all different. These functions are outside the namespace brix.
#pragma once

#include <vector>

// Fills y2[0..n-1]. yp1 and ypn are the first derivatives at the first and last point; a value above
// 0.99e30 (compared in double) asks for a natural end (second derivative 0) instead. With n < 2 there
// is no curve: y2 is set to 0.
void spline(float* x, float* y, float* y2, int n, float yp1, float ypn);

// Writes the spline's value at x into *y. Arguments outside the table use the first or last interval.
// Two equal neighbouring abscissae around x write "Bad xa input to routine splint" on the error stream
// and the value is not a number. With n == 1 the value is ya[0]; with n < 1 it is not a number.
void splint(float* xa, float* ya, float* y2a, int n, float x, float* y);

// The same on vectors, with n = x.size(); y2 must already hold n elements.
void spline(std::vector<float>& x, std::vector<float>& y, std::vector<float>& y2, float yp1, float ypn);
void splint(std::vector<float>& xa, std::vector<float>& ya, std::vector<float>& y2a, float x, float& y);
