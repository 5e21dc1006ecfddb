/*
 * Implements the Material methods and the free range checks declared with it. A composition is
 * filled with one fraction set (x or w), the other set comes from the matching conversion, and
 * meanZAFromComposition then derives the means from x. validateComposition counts the entries into
 * numEl and normalises both sets; computeCRC hashes numEl and the fractions as they stand, so its
 * result depends on whether that step has run. The *Problem checks return an empty string for an
 * acceptable value, or a sentence fragment that callers print after the key and its value.
 */
#include "materials/material.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/material_settings.h"
#include "formats/crc32.h"
#include "materials/radiation_length.h"

namespace brix {

// Computes w_i = x_i m_i / sum_j x_j m_j, with the sum in double. Example: x_H = 2/3 and x_O = 1/3
// with masses in ratio 1:16 give S = 2/3 + 16/3 = 6, so w_H = 1/9 and w_O = 8/9. The MeV unit of m
// cancels in the ratio.
void Material::massFractionFromNumberFraction() {
  if (composition.empty()) return;
  double S = 0;
  for (const Element& e : composition) S += static_cast<double>(e.x * e.m);
  for (Element& e : composition) e.w = static_cast<float>(static_cast<double>(e.x * e.m) / S);
}

// Inverse of the above: x_i = (w_i / m_i) / sum_j (w_j / m_j). With w_H = 1/9, w_O = 8/9 and
// masses 1:16, the terms are 1/9 and 1/18 and their sum is 1/6, giving x_H = 2/3 and x_O = 1/3.
void Material::numberFractionFromMassFraction() {
  if (composition.empty()) return;
  double S = 0;
  for (const Element& e : composition) S += static_cast<double>(e.w / e.m);
  const double invS = 1.0 / S;
  for (Element& e : composition) e.x = static_cast<float>(static_cast<double>(e.w / e.m) * invS);
}

// Means are weighted by number fraction, so x must be set first; m is converted from MeV to g/mol.
// For water (x_H = 2/3, x_O = 1/3), Zmean = 3.33 and Amean is about 6.0, so ZoverA is about 0.555.
// An empty composition leaves all three at 0, and the guard keeps ZoverA from dividing by zero.
void Material::meanZAFromComposition() {
  Zmean = 0.f;
  Amean = 0.f;
  ZoverA = 0.f;
  for (const Element& e : composition) {
    Zmean += e.x * e.Z;
    Amean = static_cast<float>(Amean + static_cast<double>(e.x) * (e.m / kMeVPerAmu));
  }
  if (!(Amean == 0.f)) ZoverA = Zmean / Amean;
}

namespace {

// Non-finite values are tested first because NaN fails both comparisons and would otherwise pass.
// The bounds themselves are accepted. An empty unit drops the separating space, as for the
// unitless stopping-power ratio.
std::string rangeProblem(double v, double lo, double hi, const char* what, const char* unit) {
  std::ostringstream s;
  if (!std::isfinite(v)) {
    s << "is not a finite number";
  } else if (v < lo || v > hi) {
    s << "lies outside the " << what << " of real materials, " << lo << " to " << hi << (*unit ? " " : "") << unit;
  }
  return s.str();
}

}  // namespace

// The tests are ordered so each failure gets its own reason: 0 or a negative value first, then a
// positive value under the single-precision floor (1e-50 lands here), then the shared check, which
// alone reports NaN, infinity and values above kMaxDensity.
std::string densityProblem(double rho) {
  if (std::isfinite(rho) && rho <= 0)
    return "is not above 0: a material has mass, and the dose (energy over mass) is undefined without it; "
           "empty space is the built-in material Vacuum";
  if (std::isfinite(rho) && rho < kMinDensity)
    return "lies below the smallest density single precision holds, 1.2e-38 g/cm3";
  return rangeProblem(rho, 0, kMaxDensity, "mass densities", "g/cm3");
}

std::string radiationLengthProblem(double Lrad) {
  return rangeProblem(Lrad, kMinRadiationLength, kMaxRadiationLength, "radiation lengths", "g/cm2");
}

std::string meanExcitationEnergyProblem(double Ipot) {
  return rangeProblem(Ipot, kMinMeanExcitationEnergy, kMaxMeanExcitationEnergy, "mean excitation energies", "eV");
}

std::string relativeStoppingPowerProblem(double RMSP) {
  return rangeProblem(RMSP, kMinRelativeMassStoppingPower, kMaxRelativeMassStoppingPower,
                      "mass stopping powers relative to water", "");
}

// Takes a mass-weighted harmonic mean, total / sum(w_j / X0_j), so the fractions need not sum to
// 1. Entries with w not above 0 (NaN included) or Z under 1 are skipped, and Z is rounded to the
// nearest integer. Example: w = 0.5 each with X0 = 36 and 6 gives 0.0139 + 0.0833 = 0.0972, so X0
// = 10.3 g/cm2.
double Material::radiationLengthFromComposition() const {
  double total = 0, inverse = 0;
  for (const Element& e : composition) {
    if (!(e.w > 0) || e.Z < 1) continue;
    total += e.w;
    inverse += e.w / elementRadiationLength(static_cast<int>(e.Z + 0.5f), e.m / kMeVPerAmu);
  }
  return inverse > 0 ? total / inverse : 0.0;
}

namespace {

// Writes the sum, the tolerance and, for input materials, where they were defined, all in red. It
// does not stop the run; the caller returns the failure.
void reportCompositionError(const Material& mat, const char* what, float sum, float tol) {
  std::cerr << redcolor << "Composition error for material " << mat.ID << " " << mat.longName << " :\n"
            << what << sum << "\n";
  // Fractions and weights are written in percent: a composition written in parts of 1 sums to 0.01 here.
  if (sum > 0)
    std::cerr << "(as written they sum to " << sum * 100
              << ": fractions and weights are given in percent and sum to 100)\n";
  std::cerr << "tolerance set to " << tol << "\n"
            << "can be set in input using compositionTolerance\n";
  if (!mat.definedAt.empty()) std::cerr << "(material defined at " << mat.definedAt << ")\n";
  std::cerr << normalcolor;
}

// Integer part of v + 0.5, formed in double precision.
long roundHalfUp(float v) { return static_cast<long>(static_cast<double>(v) + 0.5); }

}  // namespace

// The two special IDs skip every check and keep numEl unchanged. Number fractions are checked
// before mass fractions, so only the first failure is reported. Both sets are scaled only when
// both pass: with tol 0.01 and Sx = 0.995, every x is divided by 0.995.
int Material::validateComposition(float tol) {
  if (ID == "Vacuum" || ID == "BlackHole") return 0;
  numEl = static_cast<int32_t>(composition.size());
  float Sx = 0.f, Sw = 0.f;
  for (const Element& e : composition) {
    Sx += e.x;
    Sw += e.w;
  }
  if (std::fabs(Sx - 1.f) > tol) {
    reportCompositionError(*this, "number fractions sum up to ", Sx, tol);
    return 1;
  }
  if (std::fabs(Sw - 1.f) > tol) {
    reportCompositionError(*this, "mass fractions sum up to ", Sw, tol);
    return 1;
  }
  for (Element& e : composition) {
    e.x /= Sx;
    e.w /= Sw;
  }
  return 0;
}

std::string Material::getEmpiricalFormulaFromComposition() const {
  const std::size_t n = composition.size();
  if (n == 0) return "";
  if (n == 1) return composition[0].symbol;
  float a = composition[0].x;
  for (const Element& e : composition) a = std::min(a, e.x);
  int j = -1;
  // Finds the smallest j for which j/a (a being the smallest x) lies within 0.01 of a whole
  // number; b = round(j/a) is then the atom total that gives the rarest element j atoms. Water: a
  // = 1/3, j = 1, b = 3.
  for (int jj = 1; jj <= 100; ++jj) {
    const float t = static_cast<float>(jj) / a;
    if (std::fabs(static_cast<double>(roundHalfUp(t)) - t) < 0.01) {
      j = jj;
      break;
    }
  }
  const long b = roundHalfUp(static_cast<float>(j) / a);
  int k = 50;
  // Finds the smallest multiplier under 50 that makes every x * kk * b near-whole; k stays 50 when
  // none does. For water, kk = 1 gives counts 2 and 1.
  for (int kk = 1; kk <= 49; ++kk) {
    bool allInteger = true;
    for (const Element& e : composition) {
      const float d = e.x * static_cast<float>(kk * b);
      if (std::fabs(static_cast<double>(roundHalfUp(d)) - d) > 0.01) {
        allInteger = false;
        break;
      }
    }
    if (allInteger) {
      k = kk;
      break;
    }
  }
  std::vector<long> counts(n);
  bool tooLarge = false;
  for (std::size_t i = 0; i < n; ++i) {
    counts[i] = roundHalfUp(composition[i].x * static_cast<float>(k * b));
    // Any count of 51 or more zeroes all counts, so the text falls back to the bare symbols joined
    // by hyphens.
    if (counts[i] >= 51) tooLarge = true;
  }
  if (tooLarge) std::fill(counts.begin(), counts.end(), 0);
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += composition[i].symbol;
    // Counts of 0 or 1 are not written, and a hyphen separates the next symbol. Carbon monoxide
    // (0.5 each, b = 2, k = 1) gives C-O; water gives H2O.
    if (counts[i] >= 2) {
      text += std::to_string(counts[i]);
    } else if (i + 1 < n) {
      text += "-";
    }
  }
  return text;
}

// Each value becomes (b - a) t + a, so t = 0 gives a and t = 1 gives b; rho values 1.0 and 1.2 at
// t = 0.25 give 1.05. Elements must match by UID in the same order. ID, UID, type and names come
// from a, and HU is cleared.
void Material::getMaterialByLinearInterpolation(Material& a, Material& b, float t) {
  // Copy first: a may be this material.
  Material result = a;
  auto lerp = [t](float va, float vb) { return (vb - va) * t + va; };
  result.rho = lerp(a.rho, b.rho);
  result.Ipot = lerp(a.Ipot, b.Ipot);
  result.Lrad = lerp(a.Lrad, b.Lrad);
  result.RMSP = lerp(a.RMSP, b.RMSP);
  bool sameComposition = a.composition.size() == b.composition.size();
  for (std::size_t i = 0; sameComposition && i < a.composition.size(); ++i)
    if (a.composition[i].UID != b.composition[i].UID) sameComposition = false;
  if (!sameComposition) {
    std::cerr << redcolor
              << "Error: linear interpolation between two materials that do not have the same elemental "
                 "composition\n"
              << "Material 1: " << a.ID << "\n"
              << "Material 2: " << b.ID << "\n"
              << normalcolor;
    haltWithError();
  }
  for (std::size_t i = 0; i < result.composition.size(); ++i) {
    result.composition[i].x = lerp(a.composition[i].x, b.composition[i].x);
    result.composition[i].w = lerp(a.composition[i].w, b.composition[i].w);
  }
  result.meanZAFromComposition();
  result.HU = kNoHU;
  *this = std::move(result);
}

// Copying the nine words into one array makes the hash independent of member layout. UID, the
// strings and the flags are left out, so materials with the same physics content share a
// fingerprint. CRC is zeroed first because it also serves as the running seed.
uint32_t Material::computeCRC() {
  CRC = 0;
  uint32_t header[9];
  std::memcpy(&header[0], &type, 4);
  std::memcpy(&header[1], &Ipot, 4);
  std::memcpy(&header[2], &rho, 4);
  std::memcpy(&header[3], &Lrad, 4);
  std::memcpy(&header[4], &Zmean, 4);
  std::memcpy(&header[5], &Amean, 4);
  std::memcpy(&header[6], &ZoverA, 4);
  std::memcpy(&header[7], &RMSP, 4);
  std::memcpy(&header[8], &numEl, 4);
  CRC = crc32(CRC, reinterpret_cast<const char*>(header), sizeof(header));
  for (const Element& e : composition)
    CRC = crc32(CRC, reinterpret_cast<const char*>(&e), kElementWords * 4);
  CRC = crc32(CRC, reinterpret_cast<const char*>(&HU), 4);
  return CRC;
}

// The UID tests come before type, so UIDs 1 and 2 print as transmitter and absorber whatever type
// holds. RSP and RMSP are shown only for HU materials, and the last element column is the partial
// density w * rho.
void Material::info(std::ostream& out) const {
  out << "Material: " << greencolor << ID << normalcolor << "\n";
  out << "\t\"" << longName << "\"\n";
  out << "\ttype: ";
  if (UID == 2) {
    out << "perfect absorber";
  } else if (UID == 1) {
    out << "perfect transmitter";
  } else if (type == 3) {
    out << "mixture";
  } else if (type == 2) {
    out << "compound (single pure substance)";
  } else if (type == 1) {
    out << "single element";
  } else {
    out << "unknown or not set";
  }
  out << "\n";
  if (type == 2) out << "\tempirical formula: " << getEmpiricalFormulaFromComposition() << "\n";
  if (composition.size() > 1) {
    out << "\tmean Z: " << Zmean << "  mean A: " << Amean << "  => <Z/A> = " << ZoverA << "\n";
  } else {
    out << "\tZ: " << Zmean << "  A: " << Amean << " g/mol  => Z/A = " << ZoverA << " mol/g\n";
  }
  out << "\tmass density: " << rho << " g/cm^3\n";
  if (HU == kNoHU) {
    out << "\tmean ionization potential: " << Ipot << " eV\n";
  } else {
    out << "\tmean ionization potential of referenced water: " << Ipot << " eV\n";
    out << "\tRSP  with respect to water: " << RMSP * rho << "\n";
    out << "\tRMSP with respect to water: " << RMSP << "\n";
  }
  out << "\tradiation length: " << Lrad << " g/cm^2\n";
  if (HU != kNoHU) out << "\tassigned HU: " << HU << "\n";
  out << "          -----------------------------------------------------------------\n";
  out << "           Element      Z         A         m         x         w        rho              \n";
  out << "                                            g/mol                        g/cm^3            \n";
  char line[256];
  for (const Element& e : composition) {
    std::snprintf(line, sizeof(line), "            %3s       %3.0f       %3.0f      %8g  %8f  %8f %8g\n",
                  e.symbol.c_str(), static_cast<double>(e.Z), static_cast<double>(e.A), e.m / kMeVPerAmu,
                  static_cast<double>(e.x), static_cast<double>(e.w), static_cast<double>(e.w * rho));
    out << line;
  }
}

}  // namespace brix
