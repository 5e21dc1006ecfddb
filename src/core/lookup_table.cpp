/*
 * Builds, cleans, resamples and evaluates single-precision one-dimensional tables. A table enters
 * through the array constructor or loadtxt; setup then drops repeated abscissae, and update
 * recomputes the count and ranges. The resamplings rebuild the points on an even linear or log10
 * grid, either through a spline or through the old table's own lookup, and then record the factor
 * that lets lookup find an interval by arithmetic. lookup interpolates linearly inside the range
 * and hands arguments outside it to the off-range rules, which return a set value or end the
 * process.
 */
#include "core/lookup_table.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <utility>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/spline.h"
#include "input/file_reading.h"
#include "input/line_readers.h"
#include "input/string_tools.h"

namespace brix {

namespace {

// Reports a load failure of the table file at path and ends the run.
[[noreturn]] void loadFailure(const std::string& path, const std::string& detail) {
  std::cerr << redcolor << "Error in reading file for input " << path << '\n' << detail << '\n' << normalcolor;
  // Flushed before halting so the report is written out before the run ends.
  std::cerr.flush();
  haltWithError();
}

// Decades from xmin to xmax (both positive): in float, except where the ratio overflows float (a table
// spanning more than 38 decades), whose decades are then taken in double.
float decadesBetween(float xmin, float xmax) {
  // Example: xmin 1e-20 and xmax 1e20 give a ratio of 1e40, beyond float's range, so the double
  // branch returns 40.
  const float ratio = xmax / xmin;
  if (std::isfinite(ratio)) return std::log10(ratio);
  return static_cast<float>(std::log10(static_cast<double>(xmax) / static_cast<double>(xmin)));
}

// m of a logarithmic resampling: the rounded number of decades times perDecade.
int logGridIntervals(int perDecade, float h) {
  // Example: 10 per decade over 2.97 decades gives 29.7, which rounds to 30 intervals; the float
  // product is widened before 0.5 is added.
  float perH = static_cast<float>(perDecade) * h;
  return static_cast<int>(static_cast<double>(perH) + 0.5);
}

}  // namespace

LUT1D::LUT1D(const std::vector<float>& xs, const std::vector<float>& fs) : x(xs), f(fs) {
  // The columns are already copied by this point, but a size mismatch stops before setup runs.
  if (xs.size() != fs.size())
    fatalError("LUT1D: " + std::to_string(xs.size()) + " abscissae but " + std::to_string(fs.size()) +
               " ordinates given");
  file = "fromMemoryBuffer";
  // Both sides start with the error rule, so any lookup off the range ends the process until clamp
  // or a cutoff is set.
  lowerMode = -1;
  upperMode = -1;
  lowerValue = 0;
  upperValue = 0;
  setup();
}

void LUT1D::loadtxt(std::string path, bool skipBlank, int, std::vector<std::string> commentMarkers) {
  file = path;
  std::vector<std::string> lines;
  // A non-zero return from the line reader is treated as an unreadable file and ends the run.
  if (getLinesFromFile(path, lines, false, 0, {}) != 0) loadFailure(path, "could not open input file: " + path);
  // The line reader gives one empty line more for a text that ends with a line end (and one empty line
  // for an empty file): that is not a line of the table.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) loadFailure(path, "empty file " + path);
  size_t points = 0;
  // Points are appended, so a table that already holds points keeps them; line numbers in messages
  // count every line, blank and comment lines included.
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (skipBlank && isSpaceOnly(line)) continue;
    if (!commentMarkers.empty() && isComment(line, commentMarkers)) continue;
    std::vector<std::string> tokens = strtokens(line, " \t");
    if (tokens.size() != 2)
      loadFailure(path, "two columns needed: check " + path + " at line " + std::to_string(i + 1) +
                            byteOrderMarkNote(line));
    double a = 0, b = 0;
    if (!isNumeric(tokens[0], &a) || !isNumeric(tokens[1], &b))
      loadFailure(path, "non numeric value in " + path + " at line " + std::to_string(i + 1) +
                            byteOrderMarkNote(line));
    // Values are parsed as double and narrowed to float here.
    x.push_back(static_cast<float>(a));
    f.push_back(static_cast<float>(b));
    ++points;
  }
  // Every line was blank or a comment: the file holds no table.
  if (points == 0) loadFailure(path, "empty file " + path);
}

void LUT1D::update() {
  // samplingMode drops to 0 because any grid factor may no longer match the points; an empty table
  // gets all ranges set to 0.
  np = static_cast<int32_t>(x.size());
  samplingMode = 0;
  if (x.empty()) {
    xmin = xmax = fmin = fmax = 0;
    return;
  }
  // The ranges come from a full scan rather than from the end points, so they hold even when the
  // abscissae are out of order.
  xmin = xmax = x[0];
  fmin = fmax = f[0];
  for (int32_t i = 1; i < np; ++i) {
    xmin = std::min(xmin, x[i]);
    xmax = std::max(xmax, x[i]);
    fmin = std::min(fmin, f[i]);
    fmax = std::max(fmax, f[i]);
  }
}

void LUT1D::setup() {
  removeCoincidentPoints();
  update();
}

void LUT1D::removeCoincidentPoints() {
  // An empty table becomes the single point (0, 0), so np is never 0 after setup.
  if (x.empty()) {
    x.assign(1, 0.0f);
    f.assign(1, 0.0f);
    return;
  }
  // Point k stays when its abscissa differs from that of point k-1 of the original sequence (a NaN
  // abscissa always differs).
  size_t kept = 1;
  float previous = x[0];
  for (size_t k = 1; k < x.size(); ++k) {
    float current = x[k];
    // Example: abscissae 1, 2, 2, 3 keep 1, 2, 3; the second 2 and its ordinate are dropped, and
    // the first 2's ordinate stays.
    if (current != previous) {
      x[kept] = current;
      f[kept] = f[k];
      ++kept;
    }
    previous = current;
  }
  x.resize(kept);
  f.resize(kept);
}

void LUT1D::reset() {
  x.clear();
  f.clear();
  // samplingMode and the grid factors also stay unchanged until the next update.
  np = 0;
  xmin = xmax = fmin = fmax = 0;
}

void LUT1D::info(std::ostream& os) const {
  os << "file: " << file << '\n';
  os << "num points: " << np << '\n';
  os << "x    range: " << xmin << "," << xmax << '\n';
  os << "f(x) range: " << fmin << "," << fmax << '\n';
}

bool LUT1D::hasNAN() const {
  // The grid factors are checked too: when a resampling leaves one point, (np - 1) and the span
  // are both 0, so the factor is NaN.
  for (float v : {xmin, xmax, fmin, fmax, fLog2Idx, fLin2Idx, lowerValue, upperValue})
    if (std::isnan(v)) return true;
  for (float v : x)
    if (std::isnan(v)) return true;
  for (float v : f)
    if (std::isnan(v)) return true;
  return false;
}

void LUT1D::removeFirstPoint() {
  // Empty columns are left alone, but update still runs and zeroes the ranges.
  if (!x.empty()) {
    x.erase(x.begin());
    f.erase(f.begin());
  }
  update();
}

void LUT1D::removeLastPoint() {
  if (!x.empty()) {
    x.pop_back();
    f.pop_back();
  }
  update();
}

void LUT1D::replacePoints(std::vector<float>&& xs, std::vector<float>&& fs) {
  x = std::move(xs);
  f = std::move(fs);
  // The new columns are cleaned and recounted, and samplingMode ends at 0, so each resampling sets
  // its mode after this call.
  removeCoincidentPoints();
  update();
}

void LUT1D::requirePositiveLogDomain(const char* what) const {
  // Written as !(xmin > 0) so that a NaN xmin is refused as well.
  if (!(xmin > 0)) {
    std::ostringstream msg;
    msg << "LUT: " << what << " needs abscissae above 0 for a logarithmic grid; table " << file
        << " starts at " << xmin;
    fatalError(msg.str());
  }
}

void LUT1D::splineResampleLog(int perDecade) {
  removeCoincidentPoints();
  update();
  requirePositiveLogDomain("splineResampleLog");
  std::vector<float> xs = x, fs = f, y2(x.size());
  // The end values 2e30 give the natural spline that the header names.
  spline(xs, fs, y2, 2e30f, 2e30f);
  const float h = decadesBetween(xmin, xmax);
  int m = logGridIntervals(perDecade, h);
  std::vector<float> nx, nf;
  if (m >= 0) {
    m = std::max(m, 1);  // zero intervals would divide by zero: keep the two ends
    const double lx0 = std::log10(static_cast<double>(xmin));
    // Example: xmin 1, xmax 100 and perDecade 5 give h 2 and m 10, so the step is 0.2 in log10 and
    // the 11 points run 1, 1.585, ..., 100.
    const double step = static_cast<double>(h) / m;
    for (int i = 0; i <= m; ++i) {
      float xi = static_cast<float>(std::pow(10.0, i * step + lx0));
      float fi;
      splint(xs, fs, y2, xi, fi);
      nx.push_back(xi);
      nf.push_back(fi);
    }
  }
  replacePoints(std::move(nx), std::move(nf));
  // Uses the natural log of the new range, matching lookup's std::log(xv / xmin).
  fLog2Idx = static_cast<float>(np - 1) / std::log(xmax / xmin);
  samplingMode = 2;
}

void LUT1D::splineResampleLin(int intervals) {
  removeCoincidentPoints();
  update();
  std::vector<float> xs = x, fs = f, y2(x.size());
  spline(xs, fs, y2, 2e30f, 2e30f);
  std::vector<float> nx, nf;
  if (intervals >= 0) {
    intervals = std::max(intervals, 1);  // zero intervals would divide by zero: keep the two ends
    // Example: xmin 0, xmax 10 and 4 intervals give a step of 2.5 and abscissae 0, 2.5, 5, 7.5,
    // 10.
    const double step = (static_cast<double>(xmax) - xmin) / intervals;
    for (int i = 0; i <= intervals; ++i) {
      float xi = static_cast<float>(xmin + i * step);
      float fi;
      splint(xs, fs, y2, xi, fi);
      nx.push_back(xi);
      nf.push_back(fi);
    }
  }
  replacePoints(std::move(nx), std::move(nf));
  fLin2Idx = static_cast<float>(np - 1) / (xmax - xmin);
  samplingMode = 1;
}

void LUT1D::linearResampleLog(int perDecade) {
  removeCoincidentPoints();
  update();
  requirePositiveLogDomain("linearResampleLog");
  const float h = decadesBetween(xmin, xmax);
  const int m = logGridIntervals(perDecade, h);
  std::vector<float> nx, nf;
  // Fewer than two intervals keep only the two end points with their original ordinates.
  if (m < 2) {
    nx = {x.front(), x.back()};
    nf = {f.front(), f.back()};
  } else {
    const double lx0 = std::log10(static_cast<double>(xmin));
    const double step = static_cast<double>(h) / m;
    for (int i = 0; i <= m; ++i) {
      double xd = std::pow(10.0, lx0 + i * step);
      // Clamping keeps pow's rounding from landing outside the old range, where the old table's
      // lookup would apply the off-range rule.
      float xi = static_cast<float>(std::clamp(xd, static_cast<double>(xmin), static_cast<double>(xmax)));
      nx.push_back(xi);
      nf.push_back(lookup(xi));  // the old table, searched
    }
  }
  replacePoints(std::move(nx), std::move(nf));
  fLog2Idx = static_cast<float>(np - 1) / std::log(xmax / xmin);
  samplingMode = 2;
}

void LUT1D::linearResampleLin(int intervals) {
  info(std::cout);
  removeCoincidentPoints();
  update();
  std::vector<float> nx, nf;
  if (intervals >= 0) {
    intervals = std::max(intervals, 1);  // zero intervals would divide by zero: keep the two ends
    const double step = (static_cast<double>(xmax) - xmin) / intervals;
    for (int i = 0; i <= intervals; ++i) {
      // Rounding of the double step must not push the last abscissa past the old range.
      float xi = std::min(static_cast<float>(xmin + i * step), xmax);
      nx.push_back(xi);
      nf.push_back(lookup(xi));  // the old table, searched
    }
  }
  replacePoints(std::move(nx), std::move(nf));
  info(std::cout);
  fLin2Idx = static_cast<float>(np - 1) / (xmax - xmin);
  samplingMode = 1;
}

float LUT1D::lookup(float xv) const {
  // A NaN argument fails every compare below and reaches offRangeUpper.
  if (xv < xmin) return offRangeLower(xv);
  if (xv < xmax) {
    int32_t i;
    if (samplingMode == 2) {
      float d = std::log(xv / xmin) * fLog2Idx;
      // The cap at np - 2 keeps i + 1 a valid point. Example: a log grid from 1 to 100 with 11
      // points has fLog2Idx 10 / ln 100 ≈ 2.17, so x = 10 gives d ≈ 5 and interval 5.
      i = static_cast<int32_t>(std::min(d, static_cast<float>(np - 2)));
    } else if (samplingMode == 1) {
      float d = (xv - xmin) * fLin2Idx;
      i = static_cast<int32_t>(std::min(d, static_cast<float>(np - 2)));
    } else {
      // Any mode other than 1 or 2, including the initial -1, searches for the last point not
      // above xv, capped at np - 2.
      i = 0;
      while (i < np - 2 && !(x[i + 1] > xv)) ++i;
    }
    // Example: points (1, 10) and (3, 30) with xv 2 give 10 + 20 * 1 / 2 = 20.
    return f[i] + (f[i + 1] - f[i]) * (xv - x[i]) / (x[i + 1] - x[i]);
  }
  // np > 0 guards the empty table, whose xmax is 0: an xv of 0 then goes on to offRangeUpper's
  // empty-table stop.
  if (xv == xmax && np > 0) return f[np - 1];
  return offRangeUpper(xv);
}

float LUT1D::offRangeLower(float xv) const {
  // Mode 0 returns the set value; mode -1 and any other mode print a message and end the process
  // with kExitError.
  if (lowerMode == 0) return lowerValue;
  if (lowerMode == -1) {
    std::cerr << "LUT domain error: x<xmin and no extrapolation allowed" << '\n'
              << xv << ' ' << xmin << std::endl;
  } else {
    std::cerr << "LUT: non implemented case" << std::endl;
  }
  endProcess(kExitError, false);
}

float LUT1D::offRangeUpper(float xv) const {
  // An empty table has xmin and xmax both 0, so any non-negative or NaN argument arrives here, and
  // it stops whatever the upper mode.
  if (np == 0) {
    std::cerr << "LUT: lookup in an empty table (" << file << ")" << std::endl;
    endProcess(kExitError, false);
  }
  if (upperMode == 0) return upperValue;
  if (upperMode == -1) {
    std::cerr << "LUT domain error: x>xmax and no extrapolation allowed" << '\n'
              << xv << ' ' << xmax << '\n'
              << xv - xmax << std::endl;
  } else {
    std::cerr << "LUT: non implemented case" << std::endl;
  }
  endProcess(kExitError, false);
}

void LUT1D::clamp() {
  clampLower();
  clampUpper();
}

void LUT1D::clampLower() {
  lowerMode = 0;
  // On empty columns the clamp value is 0.
  lowerValue = f.empty() ? 0.0f : f.front();
}

void LUT1D::clampUpper() {
  upperMode = 0;
  upperValue = f.empty() ? 0.0f : f.back();
}

void LUT1D::cutoffLower(float v) {
  lowerMode = 0;
  lowerValue = v;
}

void LUT1D::cutoffUpper(float v) {
  upperMode = 0;
  upperValue = v;
}

float PositiveDomainLUT1D::lookup(float xv) const {
  // Example: valueAtZero 0 and first point (2, 8): xv 1 gives 0 + 8 * 0.5 = 4, and xv -1 gives -4.
  if (xv < xmin && lowerMode == 1) return valueAtZero + (f[0] - valueAtZero) * (xv / xmin);
  if (xv > xmax && upperMode == 1) {
    std::cerr << "LUT: upper bound linear extrapolation non implemented yet" << std::endl;
    endProcess(kExitError, false);
  }
  // Everything else, including lower mode 1 for arguments inside the range, goes to the base
  // lookup.
  return LUT1D::lookup(xv);
}

}  // namespace brix
