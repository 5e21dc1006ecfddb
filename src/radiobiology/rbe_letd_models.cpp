/*
 * Computes each LETd-driven model's alpha, beta and RBE for every voxel of the current region from
 * static per-voxel inputs: Dose, AlphaX and BetaX of the base model, and LETd here. The shared
 * calculate loop converts each voxel's LETd to keV/um and skips voxels the model's applies
 * rejects, which leaves them at 0. For the others it takes alpha and beta from the model's
 * alphaBeta, and the RBE from the low-dose form or from rbeAt. Models differ only in init,
 * applies, alphaBeta and, for Chen and Wilkens, rbeAt and diagnostics. The static inputs must be
 * filled before calculate, which sizes RBE, alpha and beta to LETd's length.
 */
#include "radiobiology/rbe_letd_models.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/verbosity.h"
#include "input/input_location.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"

namespace brix {

// Shared by all models, so one fill per region serves each of them; its length sets how many
// voxels calculate produces.
std::vector<double> RBE_LETdModel::LETd;

namespace {

constexpr float kLowDose = 1e-4f;  //!< below this dose [Gy] the RBE takes its low-dose limit
constexpr float kMeVPerCmToKeVPerUm = 0.1f;
constexpr int kVoxelsShown = 5;  //!< computed voxels printed at radiobiology verbosity 5

template <typename T>
T valueAt(const std::vector<T>& v, std::size_t i) {
  // A missing entry reads as 0, so a voxel beyond a short Dose gets D = 0 and every model's
  // applies rejects it.
  return i < v.size() ? v[i] : T(0);
}

// The linear-quadratic photon-dose solution shared by Carabe and McNamara:
// (sqrt(R^2 + 4 R RBEmax D + 4 RBEmin^2 D^2) - R) / (2 D) with RBEmax = a/alphaX, RBEmin^2 = b/betaX.
float rbeFromRatios(float D, float R, float rbeMax, float rbeMin2) {
  // With rbeMax = rbeMin2 = 1 the root is exactly R + 2D and the RBE is 1, e.g. R = 1.44, D = 2:
  // sqrt(2.0736 + 11.52 + 16) = 5.44, and (5.44 - 1.44) x 0.5 / 2 = 1. D must be above 0;
  // calculate only calls it for D >= kLowDose.
  return (std::sqrt(R * R + 4.0f * R * rbeMax * D + 4.0f * rbeMin2 * D * D) - R) * 0.5f / D;
}

}  // namespace

void RBE_LETdModel::readParam(const char* key, float& field, float def) const {
  // A non-zero code from the input reader ends the run before the value is checked.
  const int code = gBRIX.getParam(key, field, def, 0);
  if (code != 0) fatalError(code);
  if (std::isfinite(field)) return;
  // 1e39 reads as inf in single precision: every voxel's alpha or beta, and so its RBE, would be inf or NaN.
  std::string given;
  gBRIX.getParamDefinition(key, 1, given);
  std::cout.flush();
  std::cerr << redcolor << "Error: " << key << " = " << trim(given) << " (" << inputLineName(keywordLine(key))
            << ") is not usable: a parameter of the " << name << " RBE model must be a finite number (within "
            << "+-3.4e38)" << normalcolor << "\n"
            << std::flush;
  haltWithError();
}

void RBE_LETdModel::printParams(std::initializer_list<std::pair<const char*, float>> params) const {
  std::cout << "RBE model: " << name << "\n";
  for (const auto& p : params) std::cout << p.first << p.second << "\n";
}

float RBE_LETdModel::rbeAt(float D, float a, float b, float alphaX, float betaX) const {
  // RBEmax and RBEmin^2 are the ratios of the voxel's alpha and beta to the tissue's photon
  // values.
  return rbeFromRatios(D, alphaX / betaX, a / alphaX, b / betaX);
}

void RBE_LETdModel::calculate() {
  const std::size_t n = LETd.size();
  RBE.assign(n, 0.0);
  alpha.assign(n, 0.0);
  beta.assign(n, 0.0);
  const bool verbose = Verbose[kVerbosityRadiobiology] >= 5;
  int shown = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float D = static_cast<float>(valueAt(Dose, i));
    const float L = kMeVPerCmToKeVPerUm * static_cast<float>(LETd[i]);
    const float aX = valueAt(AlphaX, i);
    const float bX = valueAt(BetaX, i);
    // Every applies shown requires D > 0, so the low-dose branch below only sees 0 < D < kLowDose
    // and never divides by zero.
    if (!applies(D, L, aX, bX)) continue;
    float a = 0, b = 0;
    alphaBeta(L, aX, bX, a, b);
    // Near zero dose the quadratic solution tends to a/aX; the linear term keeps the dose
    // dependence without the root's cancellation at tiny D.
    const float rbe = D < kLowDose ? a / aX + (b / aX) * D : rbeAt(D, a, b, aX, bX);
    alpha[i] = a;
    beta[i] = b;
    RBE[i] = rbe;
    // The header is printed once, before the first shown voxel.
    if (verbose && shown < kVoxelsShown) {
      if (shown == 0) std::cout << "    LETd     :   alpha         beta      :      Dose    :     RBE     \n";
      std::printf("%e : %e %e : %e : %e\n", LETd[i], alpha[i], beta[i], double(D), RBE[i]);
      std::fflush(stdout);
      ++shown;
    }
    // Runs only for computed voxels, after their results are stored.
    afterVoxel(i);
  }
}

// ---- Carabe ----

void RBE_Carabe::init(const char*) {
  readParam("RBE_Carabe_p1", p1, 0.843f);
  readParam("RBE_Carabe_p2", p2, 0.154f);
  readParam("RBE_Carabe_p3", p3, 2.686f);
  readParam("RBE_Carabe_p4", p4, 1.09f);
  readParam("RBE_Carabe_p5", p5, 0.006f);
}

void RBE_Carabe::info() {
  printParams({{"p1:     ", p1}, {"p2:     ", p2}, {"p3:     ", p3}, {"p4:     ", p4}, {"p5:     ", p5}});
}

bool RBE_Carabe::applies(float D, float, float alphaX, float betaX) const {
  return D > 0 && alphaX > 0 && betaX > 0;
}

void RBE_Carabe::alphaBeta(float L, float alphaX, float betaX, float& a, float& b) const {
  const float R = alphaX / betaX;
  // Example with R = 2 and L = 5 keV/um at the defaults: rbeMax = 0.843 + (0.154 x 2.686 / 2) x 5,
  // about 1.877.
  const float rbeMax = p1 + (p2 * p3 / R) * L;
  const float rbeMin = p4 + (p3 * p5 / R) * L;
  a = alphaX * rbeMax;
  b = betaX * rbeMin * rbeMin;
}

// ---- McNamara ----

void RBE_McNamara::init(const char*) {
  readParam("RBE_McNamara_p0", p0, 0.99064f);
  readParam("RBE_McNamara_p1", p1, 0.35605f);
  readParam("RBE_McNamara_p2", p2, 1.1012f);
  readParam("RBE_McNamara_p3", p3, -0.0038703f);
}

void RBE_McNamara::info() {
  printParams({{"p0:     ", p0}, {"p1:     ", p1}, {"p2:     ", p2}, {"p3:     ", p3}});
}

bool RBE_McNamara::applies(float D, float, float alphaX, float betaX) const {
  return D > 0 && alphaX > 0 && betaX > 0;
}

void RBE_McNamara::alphaBeta(float L, float alphaX, float betaX, float& a, float& b) const {
  const float R = alphaX / betaX;
  const float rbeMax = p0 + (p1 / R) * L;
  // With the negative default p3, rbeMin falls as L rises; b stays non-negative because it uses
  // the square.
  const float rbeMin = p2 + p3 * std::sqrt(R) * L;
  a = alphaX * rbeMax;
  b = betaX * rbeMin * rbeMin;
}

// ---- Chen ----

void RBE_Chen::init(const char*) {
  readParam("RBE_Chen_lambda1", lambda1, 0.0013f);
  readParam("RBE_Chen_lambda2", lambda2, 0.045f);
  readParam("RBE_Chen_alpha1", alpha1, 0.1f);
}

void RBE_Chen::info() {
  printParams({{"lambda1:  ", lambda1}, {"lambda2:  ", lambda2}, {"alpha1:   ", alpha1}});
}

bool RBE_Chen::applies(float D, float L, float alphaX, float betaX) const {
  // L must be above 0 because alphaBeta divides by lambda2 x L.
  return D > 0 && L > 0 && alphaX > 0 && betaX > 0;
}

void RBE_Chen::alphaBeta(float L, float, float betaX, float& a, float& b) const {
  a = alpha1 + (1.0f - std::exp(-lambda1 * L * L)) / (lambda2 * L);
  b = betaX;
}

float RBE_Chen::rbeAt(float D, float a, float, float alphaX, float betaX) const {
  // X is 4 betaX times the ion effect a D + betaX D^2; each root solves the quadratic for a dose,
  // so their ratio is the photon dose over the ion dose, and the shared factor 2 betaX cancels.
  const float X = 4.0f * betaX * (a * D + betaX * D * D);
  return (std::sqrt(alphaX * alphaX + X) - alphaX) / (std::sqrt(a * a + X) - a);
}

void RBE_Chen::afterVoxel(std::size_t i) {
  // Only voxels whose alpha is NaN are printed, with their index.
  if (!std::isnan(alpha[i])) return;
  std::printf("%zu %e : %e %e : %e : %e\n", i, LETd[i], alpha[i], beta[i], valueAt(Dose, i), RBE[i]);
  std::fflush(stdout);
}

// ---- Wedenberg ----

void RBE_Wedenberg::init(const char*) {
  readParam("RBE_Wedenberg_c1", c1, 0.434f);
}

void RBE_Wedenberg::info() {
  printParams({{"c1:     ", c1}});
}

bool RBE_Wedenberg::applies(float D, float, float alphaX, float betaX) const {
  return D > 0 && alphaX > 0 && betaX > 0;
}

void RBE_Wedenberg::alphaBeta(float L, float alphaX, float betaX, float& a, float& b) const {
  const float R = alphaX / betaX;
  a = alphaX * (1.0f + (c1 / R) * L);
  b = betaX;
}

// ---- Wilkens ----

void RBE_Wilkens::init(const char*) {
  readParam("RBE_Wilkens_lambda", lambda, 0.02f);
  readParam("RBE_Wilkens_alpha0", alpha0, 0.1f);
}

void RBE_Wilkens::info() {
  printParams({{"lambda: ", lambda}, {"alpha0: ", alpha0}});
}

bool RBE_Wilkens::applies(float D, float, float, float) const {
  // Only the dose is required, so voxels without photon parameters still get alpha and beta.
  return D > 0;
}

void RBE_Wilkens::alphaBeta(float L, float, float betaX, float& a, float& b) const {
  a = alpha0 + lambda * L;
  b = betaX;
}

float RBE_Wilkens::rbeAt(float D, float a, float b, float alphaX, float betaX) const {
  // The negated comparisons also send NaN parameters to an RBE of 0.
  if (!(alphaX > 0) || !(betaX > 0)) return 0.0f;
  return rbeFromRatios(D, alphaX / betaX, a / alphaX, b / betaX);
}

void RBE_Wilkens::calculate() {
  RBE_LETdModel::calculate();
  // Tissue without photon parameters: alpha and beta are kept, the RBE is 0 (also in the low-dose form,
  // which would divide by alphaX = 0).
  for (std::size_t i = 0; i < RBE.size(); ++i)
    if (!(valueAt(AlphaX, i) > 0) || !(valueAt(BetaX, i) > 0)) RBE[i] = 0.0;
  // At most 11 voxels whose RBE is still NaN after the zeroing are printed.
  int reported = 0;
  for (std::size_t i = 0; i < RBE.size() && reported < 11; ++i) {
    if (!std::isnan(RBE[i])) continue;
    std::printf("%e : %e %e : %e : %e\n", LETd[i], alpha[i], beta[i], valueAt(Dose, i), RBE[i]);
    ++reported;
  }
  std::fflush(stdout);
}

}  // namespace brix
