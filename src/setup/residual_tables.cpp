#include "setup/residual_tables.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/physics_settings.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"

namespace brix {

bool pluginRequestedResidualPathLETd = false;

namespace {

constexpr int kGridPoints = 100;
// ln(0.001) and ln(1000)/99 as single-precision values: the shared fraction grid.
constexpr double kGridLog0 = -6.907755374908447;
constexpr double kGridLogStep = 0.0697753056883812;
// Tolerated range of a residual LETd [MeV cm2/g]: the proton stopping-power maximum in any material is
// below ~1000 MeV cm2/g (about 820 in water at 80 keV).
constexpr float kMaxResidualLETd = 1000.f;

const std::vector<float>& fractionGrid() {
  static const std::vector<float> g = [] {
    std::vector<float> x(kGridPoints);
    for (int i = 0; i < kGridPoints; ++i) x[std::size_t(i)] = static_cast<float>(std::exp(kGridLog0 + i * kGridLogStep));
    return x;
  }();
  return g;
}

// The lookup state every stored table is left in: the 100-point grid, logarithmic sampling, the line to
// zero below the first point, the last value above the last.
PositiveDomainLUT1D finalTable(const std::vector<float>& values) {
  PositiveDomainLUT1D t(fractionGrid(), values);
  t.linearExtrapolationToZero(0);
  t.clampUpper();
  t.setup();
  t.fLog2Idx = static_cast<float>(t.np - 1) / std::log(t.xmax / t.xmin);
  t.samplingMode = 2;
  return t;
}

PositiveDomainLUT1D placeholder() { return finalTable(std::vector<float>(kGridPoints, 0.f)); }

// The material's usable proton table, or null.
const SPTable* protonTable(int imat) {
  const SPTable* t = spManager.getTable(imat, kPROTON);
  if (!t || t->Emin == t->Emax) return nullptr;
  return t;
}

MatPartProperties_struct& protonRow(int imat) {
  return matPartMatrix[std::size_t(imat) * std::size_t(Npart) + kPROTON];
}

// Power law S = A * T^b through eleven points over half a decade above Emin (log-log least squares).
void lowEnergyFit(const SPTable& t, double& A, float& b) {
  std::vector<float> u(11), v(11);
  const float l0 = std::log10(t.Emin);
  for (int k = 0; k < 11; ++k) {
    u[std::size_t(k)] = static_cast<float>(double(l0) + 0.05 * k);
    const float T = static_cast<float>(std::pow(10.0, double(u[std::size_t(k)])));
    v[std::size_t(k)] = std::log10(t.lookup(T));
  }
  float a = 0;
  linearInterpolation(u, v, b, a);
  A = std::pow(10.0, double(a));
}

// Intermediate table through (xs, ys), resampled (when it has two points or more) and put on the grid.
PositiveDomainLUT1D onGrid(const std::vector<float>& xs, const std::vector<float>& ys, bool spline) {
  PositiveDomainLUT1D t(xs, ys);
  if (t.np >= 2) {
    if (spline)
      t.splineResampleLog(30);
    else
      t.linearResampleLog(30);
  }
  t.linearExtrapolationToZero(0);
  t.clampUpper();
  std::vector<float> values(kGridPoints);
  for (int i = 0; i < kGridPoints; ++i) values[std::size_t(i)] = t.lookup(fractionGrid()[std::size_t(i)]);
  return finalTable(values);
}

void checkNaN(const PositiveDomainLUT1D& t, int imat) {
  if (!t.hasNAN()) return;
  std::cerr << redcolor << "error residualEvsRangetable for imat " << imat << " has NaNs!!!" << normalcolor << "\n"
            << std::flush;
  endProcess(kExitError, true);
}

void flatten(const std::vector<PositiveDomainLUT1D>& tables, std::vector<float>& flat) {
  flat.resize(std::size_t(std::max(Nmat, 0)) * kGridPoints, -1.f);
  const std::size_t n = std::min<std::size_t>(tables.size(), std::size_t(std::max(Nmat, 0)));
  for (std::size_t m = 0; m < n; ++m)
    for (int i = 0; i < kGridPoints; ++i) {
      const std::size_t k = std::size_t(i) < tables[m].f.size() ? std::size_t(i) : tables[m].f.size() - 1;
      flat[m * kGridPoints + std::size_t(i)] = tables[m].f.empty() ? 0.f : tables[m].f[k];
    }
}

}  // namespace

void linearInterpolation(std::vector<float> x, std::vector<float> y, float& slope, float& intercept) {
  const double n = static_cast<double>(x.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    sx += x[k];
    sy += y[k];
    sxx += x[k] * x[k];
    sxy += x[k] * y[k];
  }
  const double d = n * sxx - sx * sx;
  slope = static_cast<float>((n * sxy - sy * sx) / d);
  intercept = static_cast<float>((sxx * sy - sxy * sx) / d);
}

void computeResidualPathLETd() {
  const int nm = matManager.nmat();
  if (!lScore_LETd && !pluginRequestedResidualPathLETd) {
    for (int imat = 0; imat < nm; ++imat) residualLETtables.push_back(placeholder());
    return;
  }
  for (int imat = 0; imat < nm; ++imat) {
    const SPTable* t = protonTable(imat);
    if (!t) {
      residualLETtables.push_back(placeholder());
      continue;
    }
    const float Tc = protonRow(imat).Tcutoff;
    std::vector<float> E, I, D;
    // Downward Simpson integration of S over energy, intervals shrinking by 0.9 from Tc to Emin.
    if (Tc > t->Emin) {
      float T = Tc, T1;
      do {
        T1 = std::max(t->Emin, 0.9f * T);
        const float dT = T - T1;
        const float Tm = T - 0.5f * dT;
        const float integral = (t->lookup(T) + 4 * t->lookup(Tm) + t->lookup(T - dT)) * dT / 6;
        E.push_back(T);
        I.push_back(integral);
        D.push_back(dT);
        T = T1;
      } while (T1 > t->Emin);
    }
    // [0, Emin] under the power law: int_0^Emin A T^b dT = A Emin^(b+1)/(b+1).
    double A;
    float b;
    lowEnergyFit(*t, A, b);
    E.push_back(t->Emin);
    I.push_back(static_cast<float>(double(float(A)) * std::pow(double(t->Emin), double(b) + 1) / (double(b) + 1)));
    D.push_back(t->Emin);
    // LETd of the path from E_j to rest: (sum of I over j..last) / (sum of D over j..last = E_j).
    std::vector<float> y(E.size());
    double sI = 0, sD = 0;
    for (std::size_t j = E.size(); j-- > 0;) {
      sI += I[j];
      sD += D[j];
      y[j] = static_cast<float>(sI / sD);
    }
    std::reverse(E.begin(), E.end());
    std::reverse(y.begin(), y.end());
    for (float& e : E) e /= Tc;
    residualLETtables.push_back(onGrid(E, y, true));
  }
  matManager.buildMatTable();
}

void buildResidualProtonLETdTable() {
  flatten(residualLETtables, RESIDUALPROTONLET_TAB);
  for (int imat = 0; imat < Nmat; ++imat) {
    const float* row = &RESIDUALPROTONLET_TAB[std::size_t(imat) * kGridPoints];
    bool bad = false;
    for (int i = 0; i < kGridPoints; ++i) bad = bad || row[i] < 0 || row[i] > kMaxResidualLETd;
    if (!bad) continue;
    // Values outside the range are reported, not refused: the table is the stopping powers' own, which a
    // material rich in hydrogen may push past it; the run goes on with the table as computed.
    std::cout << (imat < matManager.nmat() ? matManager.getMat_ID(imat) : std::string()) << ":\n";
    for (int i = 0; i < kGridPoints; ++i) std::cout << "[" << i << "," << row[i] << "] ";
    std::cout << "\nWarning: the residual proton LETd table of this material holds values outside 0 to "
              << kMaxResidualLETd << " MeV cm2/g; the run goes on with the table as computed\n";
  }
}

void computeResidualRange() {
  const int nm = matManager.nmat();
  for (int imat = 0; imat < nm; ++imat) {
    const SPTable* t = protonTable(imat);
    if (!t) {
      residualRangetables.push_back(placeholder());
      residualEvsRangetables.push_back(placeholder());
      continue;
    }
    const float Tc = protonRow(imat).Tcutoff;
    // Range between Emin/100 and Emin under the power law S = A T^b:
    // (Emin^(1-b) - (Emin/100)^(1-b)) / (A (1-b)).
    double A;
    float b;
    lowEnergyFit(*t, A, b);
    const double Emin = t->Emin, Af = double(float(A)), ex = 1.0 - double(b);
    const float R0 = static_cast<float>((std::pow(Emin, ex) - std::pow(Emin / 100, ex)) / (Af * ex));
    std::vector<float> E{t->Emin}, R{R0};
    // Upward Simpson integration of 1/S over energy, intervals growing by 1.1 from Emin to Tc.
    if (Tc > t->Emin) {
      float T0 = t->Emin, T1;
      double acc = R0;
      do {
        T1 = std::min(Tc, static_cast<float>(double(T0) * double(1.1f)));
        const float dT = T1 - T0;
        const float Tm = T0 + 0.5f * dT;
        const float dR = dT * (1 / t->lookup(T0) + 4 / t->lookup(Tm) + 1 / t->lookup(T0 + dT)) / 6;
        acc += dR;
        E.push_back(T1);
        R.push_back(static_cast<float>(acc));
        T0 = T1;
      } while (Tc > T1);
    }
    const float Rc = R.back();
    MatPartProperties_struct& row = protonRow(imat);
    row.residualRange = Rc;
    row.residualPathLength = Rc / matManager.getMat_rho(imat);
    for (float& e : E) e /= Tc;
    for (float& r : R) r /= Rc;
    residualRangetables.push_back(onGrid(E, R, false));
    checkNaN(residualRangetables.back(), imat);
    residualEvsRangetables.push_back(onGrid(R, E, false));
    checkNaN(residualEvsRangetables.back(), imat);
  }
}

void buildResidualProtonRangeTable() {
  flatten(residualRangetables, RESIDUALPROTONRANGE_TAB);
  flatten(residualEvsRangetables, RESIDUALPROTONEVSRANGE_TAB);
}

}  // namespace brix
