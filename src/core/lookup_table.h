// One-dimensional lookup tables y = f(x) with linear interpolation.
//
// A table is filled from a two-column text file (loadtxt) or from two arrays, cleaned of repeated
// abscissae (setup), optionally resampled onto a uniform linear or logarithmic grid so that a lookup
// finds its interval by arithmetic instead of by search, and given a rule for arguments below and above
// its range. Abscissae must be given in ascending order: nothing sorts them.
//
// Grid and interpolation: points (x[i], f[i]) in single precision; inside [xmin, xmax] the value is the
// straight line through the two points of the interval. The interval is found by
//   samplingMode 0: search (linear in the number of points; any table),
//   samplingMode 1: (x - xmin) * fLin2Idx (tables resampled onto a linear grid),
//   samplingMode 2: ln(x / xmin) * fLog2Idx (tables resampled onto a logarithmic grid).
// update() (and so setup() and every resampling's clean-up) resets samplingMode to 0; a grid mode is
// valid only for the grid its resampling built.
// Off either end: lowerMode/upperMode -1 stop the process with a domain error (status 1); 0 return
// lowerValue/upperValue; PositiveDomainLUT1D adds lowerMode 1, the straight line from (0, valueAtZero)
// to the first point. x == xmax returns the last ordinate whatever the upper mode.
//
// A set-up table is read-only: tracking threads look it up concurrently without locks. Building,
// resampling and changing the rules happen on one thread during set-up.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace brix {

class LUT1D {
 public:
  int32_t np = 0;        //!< number of points
  float xmin = 0;        //!< smallest abscissa
  float xmax = 0;        //!< largest abscissa
  std::vector<float> x;  //!< abscissae, strictly ascending once set up
  std::vector<float> f;  //!< ordinates, one per abscissa
  std::string file;      //!< source of the data: the loaded path, or "fromMemoryBuffer"
  float fmin = 0;        //!< smallest ordinate
  float fmax = 0;        //!< largest ordinate
  float fLog2Idx = 0;    //!< intervals per unit of ln(x/xmin) on a logarithmic grid: (np-1)/ln(xmax/xmin)
  float fLin2Idx = 0;    //!< intervals per unit of x on a linear grid: (np-1)/(xmax-xmin)
  int32_t samplingMode = -1;  //!< 0 search, 1 linear grid, 2 logarithmic grid
  int32_t lowerMode = -1;     //!< below xmin: -1 error, 0 lowerValue, 1 line to the value at zero
  int32_t upperMode = -1;     //!< above xmax: -1 error, 0 upperValue, 1 reserved (not implemented)
  float lowerValue = 0;       //!< value below xmin in lower mode 0
  float upperValue = 0;       //!< value above xmax in upper mode 0

  LUT1D() = default;
  // Copies both columns (they must have the same length), names the table "fromMemoryBuffer", sets
  // error rules on both sides and runs setup().
  LUT1D(const std::vector<float>& xs, const std::vector<float>& fs);

  // Appends the points of a two-column text file to x and f and sets file; the caller runs setup().
  // skipBlank skips lines of white space only; lines that are comments by the marker list are skipped
  // when the list is not empty; the end of a last line needs no line end and a final line end adds no
  // blank line; a CRLF line end reads as LF. The int argument is not used. Any failure (unreadable or
  // empty file, a line without exactly two tokens, a token that is not a number) is reported in red with
  // the file and its line, counted from 1, and ends the run with a non-zero status.
  void loadtxt(std::string path, bool skipBlank, int, std::vector<std::string> commentMarkers);

  void update();                  //!< recomputes np and the ranges; samplingMode 0
  void setup();                   //!< removeCoincidentPoints, then update
  void removeCoincidentPoints();  //!< drops every point whose abscissa equals its predecessor's
  void reset();                   //!< empties the columns, zeroes np and the ranges; rules and file stay
  void info(std::ostream& os) const;  //!< four-line summary: file, points, x range, f(x) range
  bool hasNAN() const;  //!< a range, point, grid factor or clamp value is NaN
  void removeFirstPoint();        //!< drops the first point, then update
  void removeLastPoint();         //!< drops the last point, then update

  // Resamplings: natural cubic spline or linear interpolation onto m + 1 abscissae evenly spaced in
  // log10 from xmin to xmax, m = int(perDecade * decades + 0.5) (a logarithmic grid needs xmin > 0), or
  // onto intervals + 1 evenly spaced abscissae. They leave samplingMode 2 (log) or 1 (linear).
  void splineResampleLog(int perDecade);
  void splineResampleLin(int intervals);
  void linearResampleLog(int perDecade);
  void linearResampleLin(int intervals);

  // The interpolated value at xv, with the off-range rules above.
  float lookup(float xv) const;

  void clamp();                //!< clampLower and clampUpper
  void clampLower();           //!< below xmin: the first ordinate
  void clampUpper();           //!< above xmax: the last ordinate
  void cutoffLower(float v);   //!< below xmin: v
  void cutoffUpper(float v);   //!< above xmax: v

 protected:
  float offRangeLower(float xv) const;
  float offRangeUpper(float xv) const;
  void replacePoints(std::vector<float>&& xs, std::vector<float>&& fs);
  void requirePositiveLogDomain(const char* what) const;
};

// A table on non-negative abscissae that may continue below its first point by the straight line from
// (0, valueAtZero) (lower mode 1; the line also continues below 0).
class PositiveDomainLUT1D : public LUT1D {
 public:
  float valueAtZero = 0;  //!< value at x = 0 for lower mode 1

  PositiveDomainLUT1D() = default;
  PositiveDomainLUT1D(const std::vector<float>& xs, const std::vector<float>& fs) : LUT1D(xs, fs) {}

  // Lower mode 1 with the given value at x = 0.
  void linearExtrapolationToZero(float v) {
    lowerMode = 1;
    valueAtZero = v;
  }
  // Below xmin in lower mode 1: valueAtZero + (f[0] - valueAtZero) * x/xmin. Above xmax in upper mode 1:
  // "LUT: upper bound linear extrapolation non implemented yet" and status 1. Otherwise LUT1D::lookup.
  float lookup(float xv) const;
};

// Placeholder for a two-dimensional table: holds nothing, every lookup gives -1.
struct LUT2D {
  float lookup(float, float) const { return -1; }
};

}  // namespace brix
