#include "moliere_distribution.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "common/gauss_legendre.h"

namespace brix::mcs_gen {
namespace {

constexpr double kProtonMass = 938.272088;           // [MeV] (CODATA 2018)
constexpr double kAvogadro = 6.02214076e23;          // [1/mol]
constexpr double kElectronRadius = 2.8179403262e-13; // [cm]
constexpr double kElectronMass = 0.51099895;         // [MeV]
constexpr double kHbarC = 197.3269804;               // [MeV fm]
constexpr double kBohrRadius = 52917.721090;         // [fm]
constexpr double kFineStructure = 1.0 / 137.035999;
constexpr double kEulerGamma = 0.57721566490153286;

struct ElementData {
  double Z, A, massFraction;
};
// Liquid water: mass fractions of H2O with standard atomic weights 1.008 and 15.999.
constexpr ElementData kWater[] = {{1.0, 1.008, 0.111894}, {8.0, 15.999, 0.888106}};

// 1 - z K1(z): series for z < 2 (no cancellation: the sum of
// (z^2/4) sum_k q^k/(k!(k+1)!) [psi(k+1) + psi(k+2) - 2 ln(z/2)], q = z^2/4), library K1 above.
double screenedExponent(double z) {
  if (z <= 0.0) return 0.0;
  if (z >= 2.0) return 1.0 - z * std::cyl_bessel_k(1.0, z);
  const double q = 0.25 * z * z, lnHalf = std::log(0.5 * z);
  double term = 1.0;                         // q^k / (k! (k+1)!)
  double psi1 = -kEulerGamma, psi2 = 1.0 - kEulerGamma;  // psi(k+1), psi(k+2)
  double sum = 0.0;
  for (int k = 0; k < 60; ++k) {
    const double add = term * (psi1 + psi2 - 2.0 * lnHalf);
    sum += add;
    if (std::fabs(add) < 1e-18 * std::fabs(sum)) break;
    term *= q / ((k + 1.0) * (k + 2.0));
    psi1 += 1.0 / (k + 1.0);
    psi2 += 1.0 / (k + 2.0);
  }
  return q * sum;
}

constexpr int kOrder = 16;
using GaussLegendre = gen::GaussLegendre<kOrder>;
const GaussLegendre& gaussLegendre() { return gen::gaussLegendre<kOrder>(); }

// Quadrature nodes in y with the weights times the transform kernel's y-part g(y) = exp(-E(y)) -
// exp(-Omega) (the scattered part of the characteristic function).
struct TransformNodes {
  std::vector<double> y, wg;
  double yMin = 0.0;   // below yMin, g is taken as g(0+) = 1 - exp(-Omega)
  double g0 = 0.0;
};

double exponentE(const MoliereLayer& layer, double y) {
  double e = 0.0;
  for (const MoliereElement& el : layer.elements) e += el.omega * screenedExponent(y * el.a);
  return e;
}

constexpr double kXMax = 150.0;

// J1 for the transforms: below z = 25 a cubic Hermite interpolation of a table of J1 and its derivative
// J1' = J0 - J1/z at steps of 1/256 (error below 1e-11); above, Hankel's asymptotic expansion through
// z^-5 (error below 3e-9 of the amplitude sqrt(2/(pi z))).
class FastBesselJ1 {
 public:
  FastBesselJ1() {
    const int n = static_cast<int>(kSwitch * kPerUnit) + 2;
    value_.resize(n);
    slope_.resize(n);
    for (int i = 0; i < n; ++i) {
      const double z = static_cast<double>(i) / kPerUnit;
      value_[i] = std::cyl_bessel_j(1.0, z);
      slope_[i] = i == 0 ? 0.5 : std::cyl_bessel_j(0.0, z) - value_[i] / z;
    }
  }
  double operator()(double z) const {
    if (z < kSwitch) {
      const double pos = z * kPerUnit;
      const int i = static_cast<int>(pos);
      const double t = pos - i, h = 1.0 / kPerUnit;
      const double t2 = t * t, t3 = t2 * t;
      return (2 * t3 - 3 * t2 + 1) * value_[i] + (t3 - 2 * t2 + t) * h * slope_[i] +
             (-2 * t3 + 3 * t2) * value_[i + 1] + (t3 - t2) * h * slope_[i + 1];
    }
    const double r = 1.0 / z, r2 = r * r;
    const double P = 1.0 + r2 * (0.1171875 - r2 * 0.144195556640625);
    const double Q = r * (0.375 + r2 * (-0.1025390625 + r2 * 0.2775764465332031));
    const double phase = z - 0.75 * std::numbers::pi;
    return std::sqrt(2.0 / (std::numbers::pi * z)) * (P * std::cos(phase) - Q * std::sin(phase));
  }

 private:
  static constexpr double kSwitch = 25.0;
  static constexpr double kPerUnit = 256.0;
  std::vector<double> value_, slope_;
};

const FastBesselJ1& fastJ1() {
  static const FastBesselJ1 j1;
  return j1;
}

TransformNodes transformNodes(const MoliereLayer& layer) {
  TransformNodes n;
  const double unscattered = std::exp(-layer.omega);
  auto g = [&](double y) { return std::exp(-exponentE(layer, y)) - unscattered; };
  n.g0 = 1.0 - unscattered;
  // Upper end: g below 1e-17 of its start.
  double yMax = 0.5;
  while (g(yMax) > 1e-17 * n.g0 && yMax < 1e6) yMax *= 1.2;
  const GaussLegendre& gl = gaussLegendre();
  auto addPanel = [&](double a, double b) {
    const double half = 0.5 * (b - a), mid = 0.5 * (a + b);
    for (int i = 0; i < kOrder; ++i) {
      const double y = mid + half * gl.x[i];
      n.y.push_back(y);
      n.wg.push_back(half * gl.w[i] * g(y));
    }
  };
  // Panels of 16 points spanning 1.3 periods of J1(x y) at x = xMax; near y = 0 the y^2 ln y part of g
  // (which makes the single-scattering tail) gets geometrically graded panels.
  const double width = std::min(8.0 / kXMax, yMax / 40.0);
  n.yMin = 1e-7;
  double a = n.yMin;
  while (a < width) {
    const double b = std::min(width, 2.0 * a);
    addPanel(a, b);
    a = b;
  }
  for (; a < yMax; a += width) addPanel(a, a + width);
  return n;
}

}  // namespace

double moliereB(double b) {
  if (b < 1.0) return 0.0;
  // Newton on h(B) = B - ln B - b from B = b + ln b + 1 (above the root's branch B >= 1).
  double B = std::max(1.0, b + std::log(std::max(b, 1.0)) + 1.0);
  for (int i = 0; i < 100; ++i) {
    const double h = B - std::log(B) - b, dh = 1.0 - 1.0 / B;
    if (dh <= 0.0) break;
    const double next = std::max(1.0, B - h / dh);
    if (std::fabs(next - B) < 1e-14 * B) {
      B = next;
      break;
    }
    B = next;
  }
  return B;
}

MoliereLayer waterLayer(double kineticEnergy, double thickness) {
  if (!(kineticEnergy > 0.0 && thickness > 0.0)) throw std::invalid_argument("layer needs T > 0 and t > 0");
  MoliereLayer layer;
  layer.kineticEnergy = kineticEnergy;
  layer.thickness = thickness;
  const double E = kineticEnergy + kProtonMass;
  const double p = std::sqrt(kineticEnergy * (kineticEnergy + 2.0 * kProtonMass));
  layer.beta2 = (p / E) * (p / E);
  layer.pv = p * p / E;
  const double k = 4.0 * std::numbers::pi * kAvogadro * std::pow(kElectronRadius * kElectronMass, 2);
  double chiC2 = 0.0, weightedLnChiA2 = 0.0;
  std::vector<double> chiC2k, chiA2k;
  for (const ElementData& el : kWater) {
    const double c2 = k * el.massFraction * el.Z * (el.Z + 1.0) / el.A * thickness / (layer.pv * layer.pv);
    const double chi0 = kHbarC * std::cbrt(el.Z) / (0.88534 * kBohrRadius * p);
    const double alpha2 = std::pow(kFineStructure * el.Z, 2) / layer.beta2;
    const double a2 = chi0 * chi0 * (1.13 + 3.76 * alpha2);
    chiC2k.push_back(c2);
    chiA2k.push_back(a2);
    chiC2 += c2;
    weightedLnChiA2 += c2 * std::log(a2);
  }
  layer.chiC = std::sqrt(chiC2);
  layer.chiA = std::sqrt(std::exp(weightedLnChiA2 / chiC2));
  for (std::size_t i = 0; i < chiC2k.size(); ++i) {
    MoliereElement e;
    e.omega = chiC2k[i] / chiA2k[i];
    e.a = std::sqrt(chiA2k[i] / chiC2);
    layer.omega += e.omega;
    layer.elements.push_back(e);
  }
  layer.b = std::log(chiC2 / (1.167 * layer.chiA * layer.chiA));
  layer.B = moliereB(layer.b);
  return layer;
}

std::vector<double> moliereDistribution(const MoliereLayer& layer, const std::vector<double>& x) {
  const TransformNodes n = transformNodes(layer);
  const double unscattered = std::exp(-layer.omega);
  std::vector<double> c(x.size());
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double xj = x[j];
    if (xj <= 0.0) {
      c[j] = unscattered;
      continue;
    }
    // Int_0^inf g(y) x J1(x y) dy; below yMin, g = g0 and Int_0^yMin x J1(x y) dy = 1 - J0(x yMin).
    const FastBesselJ1& j1 = fastJ1();
    double s = 0.0;
    for (std::size_t i = 0; i < n.y.size(); ++i) s += n.wg[i] * j1(xj * n.y[i]);
    c[j] = unscattered + n.g0 * (1.0 - std::cyl_bessel_j(0.0, xj * n.yMin)) + xj * s;
  }
  return c;
}

std::vector<double> moliereSolidAngleDensity(const MoliereLayer& layer, const std::vector<double>& x) {
  const TransformNodes n = transformNodes(layer);
  std::vector<double> f(x.size());
  for (std::size_t j = 0; j < x.size(); ++j) {
    double s = 0.0;
    for (std::size_t i = 0; i < n.y.size(); ++i) s += n.wg[i] * n.y[i] * std::cyl_bessel_j(0.0, x[j] * n.y[i]);
    f[j] = s / (2.0 * std::numbers::pi);
  }
  return f;
}

double betheExpansionDensity(double B, double reducedAngle) {
  // f_n(t) = (1/n!) Int_0^inf u J0(t u) exp(-u^2/4) [(u^2/4) ln(u^2/4)]^n du, n = 0, 1, 2; the
  // integrand is negligible beyond u = 14. f0 = 2 exp(-t^2) in closed form.
  const GaussLegendre& gl = gaussLegendre();
  double f1 = 0.0, f2 = 0.0;
  const double width = 0.05;
  for (double a = 0.0; a < 14.0; a += width) {
    const double half = 0.5 * width, mid = a + half;
    for (int i = 0; i < kOrder; ++i) {
      const double u = mid + half * gl.x[i];
      const double v = 0.25 * u * u;
      const double base = half * gl.w[i] * u * std::cyl_bessel_j(0.0, reducedAngle * u) * std::exp(-v);
      const double l = v * std::log(v);
      f1 += base * l;
      f2 += base * l * l / 2.0;
    }
  }
  const double f0 = 2.0 * std::exp(-reducedAngle * reducedAngle);
  return f0 + f1 / B + f2 / (B * B);
}

}  // namespace brix::mcs_gen
