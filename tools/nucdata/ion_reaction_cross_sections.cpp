#include "ion_reaction_cross_sections.h"

#include "natural_elements.h"
#include "float_text.h"
#include "monotone_spline.h"
#include "proton_nuclear_tables.h"
#include "physics/carbon_reaction_cross_sections.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace brix::nucdata {

namespace {

const std::map<int, float> kCHFixed = {{0, 76.6765f},  {1, 97.009f},   {2, 115.145f}, {31, 441.485f},
                                       {40, 392.937f}, {84, 209.353f}, {85, 209.475f}};
const std::map<int, float> kCCFixed = {{99, 10.3726f},  {100, 49.551f},  {150, 1185.68f}, {199, 1427.27f},
                                       {200, 1427.27f}, {250, 1251.11f}, {300, 926.395f}, {350, 772.341f},
                                       {400, 774.402f}, {450, 782.819f}, {500, 800.6593f}};
const IonXsecRow kIonRow1 = {1.f, 0.f, 519.839f, 539.534f, 557.75f, 660.452f, 436.739f, 718.677f, 299540.f};

constexpr double kPi = 3.141592653589793;

}  // namespace

double carbonHydrogenEnergy(int i) { return std::pow(10.0, 0.7 + 0.02 * i); }
double carbonCarbonEnergy(int k) { return 0.1 * std::pow(10.0, k / 100.0); }

const std::array<int, 7>& ionTargetUids() {
  static const std::array<int, 7> uids = {7701, 7706, 7707, 7708, 7715, 7716, 7720};
  return uids;
}

std::vector<float> carbonHydrogenTable() {
  const ProtonTarget& carbon = protonTarget("C12");
  auto eval = [&](int i) { return protonNonelasticEvaluation(carbon, carbonHydrogenEnergy(i)); };
  std::vector<double> x, y;
  for (const auto& [i, v] : kCHFixed) {
    x.push_back(i);
    y.push_back(v);
  }
  // Between the fixed entries at 31.6 and 240 MeV/u the evaluation gives the shape.
  const double r40 = kCHFixed.at(40) / eval(40), r84 = kCHFixed.at(84) / eval(84);
  for (int i : {50, 60, 70}) {
    double r = r40 + (r84 - r40) * (i - 40) / 44.0;
    x.push_back(i);
    y.push_back(eval(i) * r);
  }
  std::vector<std::pair<double, double>> knots;
  for (size_t j = 0; j < x.size(); ++j) knots.push_back({x[j], y[j]});
  std::sort(knots.begin(), knots.end());
  x.clear();
  y.clear();
  for (auto& [a, b] : knots) {
    x.push_back(a);
    y.push_back(b);
  }
  MonotoneSpline spline(x, y);
  std::vector<float> t(kCarbonHydrogenEntries);
  for (int i = 0; i < kCarbonHydrogenEntries; ++i) {
    auto f = kCHFixed.find(i);
    t[i] = f != kCHFixed.end() ? f->second : roundTo6(spline(i));
  }
  return t;
}

double shenSihverDouble(double T, double Ap, double Zp, double At, double Zt) {
  const double cp = std::cbrt(Ap), ct = std::cbrt(At);
  const double rp = 1.12 * cp - 0.94 / cp, rt = 1.12 * ct - 0.94 / ct;
  const double B = 1.44 * Zp * Zt / (3.2 + rp + rt) - rp * rt / (rp + rt);
  const double mp = Ap * 931.494028, mt = At * 931.494028;
  const double Ecm = std::sqrt(mp * mp + mt * mt + 2 * mt * (mp + T)) - mp - mt;
  if (B >= Ecm) return 0.0;
  const double e = T / Ap, l = std::log10(e);
  const double C = l < 1.65 ? 0.0003 * e + 0.6831275 * std::pow(l / 1.38, 3) : 2.0 - 10.0 / std::pow(l, 5);
  const double I = At >= Ap ? (At - 2 * Zt) * Zp / (Ap * At) : (Ap - 2 * Zp) * Zt / (Ap * At);
  const double S = cp * ct / (cp + ct);
  const double R = 1.1 * (cp + ct + 1.85 * S - C) + I + 0.276 * std::pow(Ecm, -1.0 / 3.0) * S;
  const double sigma = 10 * kPi * R * R * (1 - B / Ecm);
  return sigma > 0 ? sigma : 0.0;
}

std::vector<float> carbonCarbonTable() {
  auto ss = [](int k) { return shenSihverDouble(12.0 * carbonCarbonEnergy(k), 12, 6, 12, 6); };
  std::vector<float> t(kCarbonCarbonEntries, 0.0f);
  auto lo = kCCFixed.begin();
  for (int k = kCCFixed.begin()->first; k < kCarbonCarbonEntries; ++k) {
    auto f = kCCFixed.find(k);
    if (f != kCCFixed.end()) {
      t[k] = f->second;
      lo = f;
      continue;
    }
    auto hi = std::next(lo);
    double rlo = lo->second / ss(lo->first), rhi = hi->second / ss(hi->first);
    double r = rlo + (rhi - rlo) * (k - lo->first) / double(hi->first - lo->first);
    t[k] = roundTo6(ss(k) * r);
  }
  // The maximum of the table is the fixed pair at 9.77 and 10 MeV/u.
  const float peak = kCCFixed.at(199);
  for (int k = 0; k < kCarbonCarbonEntries; ++k)
    if (k != 199 && k != 200 && t[k] >= peak) t[k] = std::nextafter(peak, 0.0f);
  return t;
}

std::vector<IonXsecRow> ionCrossSectionTable(const float* ch, const float* cc) {
  const ProtonTarget& carbon = protonTarget("C12");
  const double r1 = kIonRow1[8] / protonElasticFit(carbon, 1.0);
  std::vector<IonXsecRow> rows(kIonXsecRows);
  rows[0].fill(0.0f);
  rows[1] = kIonRow1;
  for (int i = 2; i < kIonXsecRows; ++i) {
    IonXsecRow& r = rows[i];
    r[0] = static_cast<float>(i);
    for (int j = 0; j < 7; ++j) {
      const ElementEntry& el = elementByZ(ionTargetUids()[j] - 7700);
      r[1 + j] = carbonReactionXsec(ch, cc, 12.0f * i, 12.0f, 6.0f, el.A, static_cast<float>(el.Z));
    }
    // Carbon-proton elastic (kept, not read by the transport): the device model's proton-carbon elastic fit
    // at the same velocity, scaled onto the fixed 1-MeV/u value with a correction that fades over 10 MeV/u.
    double scale = 1.0 + (r1 - 1.0) * std::exp(-(i - 1) / 10.0);
    r[8] = roundTo6(protonElasticFit(carbon, std::min(i, 250)) * scale);  // fit holds to 250 MeV
  }
  return rows;
}

std::string hostCarbonTablesHeader() {
  return "// Generated by tools/nucdata (gen_nuclear_data sources): do not edit.\n"
         "// Tabulated carbon-ion reaction cross sections [mb] used by the carbon-ion inelastic cross section.\n"
         "#pragma once\n\nnamespace brix {\n\n"
         "constexpr int kSigR_CH_entries = 86;   //!< carbon on hydrogen: entry i at log10(E/u) = 0.7 + 0.02 i\n"
         "constexpr int kSigR_CC_entries = 501;  //!< carbon on carbon: entry k at E/u = 0.1 x 10^(k/100) MeV\n\n"
         "extern const float sigR_CH_table[kSigR_CH_entries];  //!< [mb], 5.01 to 251 MeV/u\n"
         "extern const float sigR_CC_table[kSigR_CC_entries];  //!< [mb], 0.1 MeV/u to 10 GeV/u\n\n"
         "}  // namespace brix\n";
}

namespace {
std::string floatArray(const std::vector<float>& v, int perLine) {
  std::ostringstream s;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i % perLine == 0) s << "    ";
    s << floatLiteral(v[i]) << ",";
    s << ((i % perLine == size_t(perLine - 1) || i + 1 == v.size()) ? "\n" : " ");
  }
  return s.str();
}
}  // namespace

std::string hostCarbonTablesSource() {
  std::ostringstream s;
  s << "// Generated by tools/nucdata (gen_nuclear_data sources): do not edit.\n"
       "// Carbon on hydrogen: the proton-carbon reaction cross section at the same velocity (Tripathi et al.,\n"
       "// Nucl. Instrum. Meth. B 117 (1996) 347) through the fixed entries; carbon on carbon: Shen-Sihver\n"
       "// reaction cross section with a correction drawn through the fixed entries.\n"
       "#include \"physics/carbon_reaction_tables.h\"\n\nnamespace brix {\n\n"
       "const float sigR_CH_table[kSigR_CH_entries] = {\n"
    << floatArray(carbonHydrogenTable(), 8) << "};\n\n"
    << "const float sigR_CC_table[kSigR_CC_entries] = {\n"
    << floatArray(carbonCarbonTable(), 8) << "};\n\n}  // namespace brix\n";
  return s.str();
}

std::string gpuIonCrossSectionsHeader() {
  return "// Generated by tools/nucdata (gen_nuclear_data sources): do not edit.\n"
         "// Built-in carbon-ion cross sections of the GPU engine: row i for i MeV/u; values: energy per nucleon,\n"
         "// reaction cross sections [mb] on H, C, N, O, P, S, Ca (UIDs 7701, 7706, 7707, 7708, 7715, 7716,\n"
         "// 7720), carbon-proton elastic cross section [mb].\n"
         "#pragma once\n\nnamespace brix {\n\n"
         "constexpr int kIonXsecRows = 500;    //!< rows, 1 MeV/u apart from 0\n"
         "constexpr int kIonXsecColumns = 9;   //!< values per row\n\n"
         "extern const float kIonXsecTable[kIonXsecRows][kIonXsecColumns];\n\n"
         "}  // namespace brix\n";
}

std::string gpuIonCrossSectionsSource() {
  auto ch = carbonHydrogenTable();
  auto cc = carbonCarbonTable();
  std::ostringstream s;
  s << "// Generated by tools/nucdata (gen_nuclear_data sources): do not edit.\n"
       "#include \"ion_cross_sections.h\"\n\nnamespace brix {\n\n"
       "const float kIonXsecTable[kIonXsecRows][kIonXsecColumns] = {\n";
  for (const auto& r : ionCrossSectionTable(ch.data(), cc.data())) {
    s << "    {";
    for (int c = 0; c < kIonXsecCols; ++c) s << (c ? ", " : "") << floatLiteral(r[c]);
    s << "},\n";
  }
  s << "};\n\n}  // namespace brix\n";
  return s.str();
}

}  // namespace brix::nucdata
