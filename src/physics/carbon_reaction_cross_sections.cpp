/*
 * Computes carbon-ion reaction cross sections in mb from two tables passed by pointer, so the same
 * code works on whatever tables the caller holds. carbonReactionXsec routes a hydrogen target to
 * the carbon-on-hydrogen table at energy per nucleon. For any other target it takes Shen-Sihver
 * for the actual pair and scales it by the carbon-on-carbon table over a Shen-Sihver value for
 * carbon on carbon. The wrappers at the end give the engine's names, with the table-based ones
 * bound to the built-in tables.
 */
#include "physics/carbon_reaction_cross_sections.h"

#include <cmath>

#include "physics/carbon_reaction_tables.h"
#include "physics/nuclear_inelastic.h"

namespace brix {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kAmuMeV = 931.494028;
}  // namespace

float carbonHydrogenXsec(const float* ch, float Eu) {
  // The index runs at 50 entries per decade of Eu and starts at log10(Eu) = 0.7; for example, Eu =
  // 10 MeV/u gives x = (1 - 0.7) * 50 = 15, so ch[15].
  const float x = static_cast<float>((static_cast<double>(std::log10(Eu)) - 0.7) * 50.0);
  // Written as !(x >= 0) so that a NaN from a negative Eu also returns 0, as does the -inf that Eu
  // = 0 gives.
  if (!(x >= 0.0f)) return 0.0f;
  // Clamping here keeps i + 1 inside the table for the interpolation below.
  if (x >= kSigR_CH_entries - 1) return ch[kSigR_CH_entries - 1];
  const int i = static_cast<int>(x);
  return ch[i] + (x - static_cast<float>(i)) * (ch[i + 1] - ch[i]);
}

float carbonCarbonXsec(const float* cc, float Eu) {
  // Eu = 1 MeV/u gives lk ≈ 100 and so the entry cc[100]; the value is floored, not interpolated.
  const double lk = std::log(static_cast<double>(Eu) / 0.1) * 43.429447174072266;
  if (!(lk >= 0.0)) return 0.0f;
  const long k = static_cast<long>(lk);
  if (k > kSigR_CC_entries - 1) return cc[kSigR_CC_entries - 1];
  return cc[k];
}

float shenSihverXsec(float T, float Ap, float Zp, float At, float Zt) {
  const float cp = std::pow(Ap, 0.33333334f), ct = std::pow(At, 0.33333334f);
  const float rp = 1.12f * cp - 0.94f / cp, rt = 1.12f * ct - 0.94f / ct;  // [fm]
  const float B = 1.44f * Zp * Zt / (3.2f + rp + rt) - rp * rt / (rp + rt);  // Coulomb barrier [MeV]
  const float mp = static_cast<float>(Ap * kAmuMeV), mt = static_cast<float>(At * kAmuMeV);
  // Invariant mass of the pair minus both rest masses: the kinetic energy in the centre-of-mass
  // frame.
  const float Ecm = std::sqrt(mp * mp + mt * mt + 2.0f * mt * (mp + T)) - mp - mt;
  // Returning here keeps the factor 1 - B / Ecm positive in the final line.
  if (B >= Ecm) return 0.0f;
  const float e = T / Ap, l = std::log10(e);
  float C;
  if (l < 1.65f) C = static_cast<float>(0.0003 * e + 0.6831275 * std::pow(l / 1.38, 3.0));
  else C = 2.0f - 10.0f / std::pow(l, 5.0f);
  const float I = At >= Ap ? (At - 2 * Zt) * Zp / (Ap * At) : (Ap - 2 * Zp) * Zt / (Ap * At);
  const float S = cp * ct / (cp + ct);
  const float R = static_cast<float>(1.1f * (cp + ct + 1.85f * S - C) + I + 0.276 * std::pow(Ecm, -1.0 / 3.0) * S);
  // With R in fm, 10 * pi * R^2 gives mb, since 1 fm^2 = 10 mb.
  return static_cast<float>(10.0 * kPi * R * R * (1.0 - B / Ecm));
}

float carbonReactionXsec(const float* ch, const float* cc, float T, float Ap, float Zp, float At, float Zt) {
  // Divides by 12 whatever Ap is passed.
  const float e = T / 12.0f;
  // Any At that truncates to 1 takes the hydrogen table, and Zt is not consulted.
  if (static_cast<int>(At) == 1) return carbonHydrogenXsec(ch, e);
  const float d = shenSihverXsec(T, Ap, Zp, At, Zt);
  if (d <= 0.0f) return 0.0f;
  // Shen-Sihver for carbon on carbon, with its constants folded in.
  const double Ecc = std::sqrt((T + 11177.9287) * 2 * 11177.9287 + 249892176.0) - 11177.9287 - 11177.9287;
  // At or below this threshold the reference's barrier factor is not positive, so the function
  // returns before dividing by it.
  if (Ecc <= 5.8286247) return 0.0f;
  const double l = std::log10(static_cast<double>(e));
  const double C = l < 1.65 ? 0.0003 * e + 0.6831275 * std::pow(l / 1.38, 3.0) : 2.0 - 10.0 / std::pow(l, 5.0);
  const double R = (2.1177213 - C) * 1.1 + 5.0367427 +
                   0.276 * std::pow(Ecc, -1.0 / 3.0) * 2.289428472518921 * 2.289428472518921 / 4.578856945037842;
  const double scc = 10.0 * kPi * R * R * (1.0 - 5.8286247 / Ecc);
  if (scc <= 0.0) return 0.0f;
  // Scaling d by this ratio carries the carbon table's energy dependence over to the target pair.
  return static_cast<float>(d * carbonCarbonXsec(cc, e) / scc);
}

// The engine's carbon-ion cross sections (physics/nuclear_inelastic.h): the same on the built-in tables.
float sigR_CH(float Eu) { return carbonHydrogenXsec(sigR_CH_table, Eu); }
float sigR_CC(float Eu) { return carbonCarbonXsec(sigR_CC_table, Eu); }
float sigR_Shen_Sihver(float T, float Ap, float Zp, float At, float Zt) { return shenSihverXsec(T, Ap, Zp, At, Zt); }
float sigR_brix(float T, float Ap, float Zp, float At, float Zt) {
  return carbonReactionXsec(sigR_CH_table, sigR_CC_table, T, Ap, Zp, At, Zt);
}

}  // namespace brix
