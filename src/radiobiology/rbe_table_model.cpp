#include "radiobiology/rbe_table_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iostream>

#include "core/fatal_error.h"
#include "core/lookup_table.h"
#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "formats/mhd_writer.h"
#include "geometry/region_manager.h"
#include "input/definition_list.h"
#include "input/line_readers.h"
#include "input/string_tools.h"
#include "materials/particle_table.h"
#include "output/region_map_files.h"

namespace brix {

namespace {

constexpr int kPointsPerDecade = 100;  //!< resolution of the lookup grid
constexpr std::size_t kMaxNameLength = 255;
constexpr float kLowDose = 1e-4f;  //!< below this dose [Gy] the RBE takes its low-dose limit
constexpr int kCheckSamples = 10000;

// Prints the lines on standard output and ends the run with status 1.
[[noreturn]] void tableError(std::initializer_list<std::string> lines) {
  std::cerr.flush();
  for (const std::string& l : lines) std::cout << l << "\n";
  std::cout.flush();
  haltWithError();
}

bool progress() {
  return Verbose[kVerbosityRadiobiology] >= 4;
}

// Parses "count v1 ... vcount" of key K into values; the count must equal M.
void readValueList(const std::string& K, const std::string& value, int M, std::vector<float>& values) {
  const std::vector<std::string> tok = strtokens(value, " \t\r");
  long count = -1;
  if (tok.empty() || !isInteger(tok[0], &count) || count != M)
    tableError(
        {"Error in " + K + " list parsing: wrong number of points",
         "Found: " + (tok.empty() ? std::string("nothing") : tok[0]) + " Expected: " + std::to_string(M)});
  values.clear();
  for (int k = 0; k < M; ++k) {
    double v = 0;
    if (std::size_t(k) + 1 >= tok.size() || !isNumeric(tok[std::size_t(k) + 1], &v)) break;
    values.push_back(static_cast<float>(v));
  }
  if (int(values.size()) != M || int(tok.size()) != M + 1)
    tableError({"Error in  " + K + " list parsing", "Num expected values: " + std::to_string(M),
                "Num successfully read values: " + std::to_string(values.size())});
}

// Resamples row (values on energies) onto the lookup grid: the first value, then the row from the second
// energy on, linearly on 100 points per decade.
void resampleRow(const std::vector<float>& energies, std::vector<float>& row, float& tumin, float& tumax,
                 float& log2idx) {
  LUT1D lut(energies, row);
  const float f0 = lut.f[0];
  lut.removeFirstPoint();
  lut.linearResampleLog(kPointsPerDecade);
  row.assign(1, f0);
  row.insert(row.end(), lut.f.begin(), lut.f.end());
  tumin = lut.xmin;
  tumax = lut.xmax;
  log2idx = lut.fLog2Idx;
}

// Value of row A at Tu (the lookup rule of the header); i is the lower grid index used (0 off the grid).
float lookupRow(const std::vector<float>& A, float Tu, float tumin, float tumax, float log2idx, int& i) {
  i = 0;
  if (!(Tu >= tumin)) return A[0] + (A[1] - A[0]) * Tu / tumin;
  if (Tu >= tumax) return A.back();
  const float e = std::log(Tu / tumin) * log2idx;
  i = std::min(static_cast<int>(e), static_cast<int>(A.size()) - 3);
  return A[std::size_t(i) + 1] + (A[std::size_t(i) + 2] - A[std::size_t(i) + 1]) * (e - float(i));
}

[[noreturn]] void lookupFailure(const char* what, int row, float Tu, int i, const std::vector<float>& A) {
  const std::size_t lo = std::min(std::size_t(i) + 1, A.size() - 1);
  const std::size_t hi = std::min(std::size_t(i) + 2, A.size() - 1);
  std::cout << "fatal error: TableBasedRBEModel " << what << " lookup " << row << " " << Tu << " " << i + 1
            << " " << A[lo] << " " << A[hi] << "\n"
            << A.size() << "\n"
            << std::flush;
  haltWithError();
}

// Creates outputDir/RBE and opens a file there; a file that cannot be created ends the run.
std::ofstream openRBEFile(const std::string& file) {
  mkdir(joinPath(outputDir, "RBE"));
  const std::string path = joinPath(outputDir, "RBE", file);
  std::ofstream out(path);
  if (!out) {
    std::cerr << "Error: cannot write the RBE table file " << path << "\n";
    haltWithError();
  }
  return out;
}

void closeRBEFile(std::ofstream& out, const std::string& file) {
  out.close();
  if (out.fail()) {
    std::cerr << "Error: cannot write the RBE table file " << joinPath(outputDir, "RBE", file) << "\n";
    haltWithError();
  }
}

}  // namespace

RBE_TableModel::RBE_TableModel() {
  name = "GenericTableModel";
}

RBE_LEMI::RBE_LEMI() {
  name = "LEMI";
  fixedBeta = false;
  tableFile = name + ".txt";
}

RBE_LEMIV::RBE_LEMIV() {
  name = "LEMIV";
  fixedBeta = false;
  tableFile = name + ".txt";
}

RBE_MKMPIDE::RBE_MKMPIDE() {
  name = "MKMPIDE";
  fixedBeta = true;
  tableFile = name + ".txt";
}

void RBE_TableModel::init(const char* text) {
  const bool say = progress();
  if (say) std::cout << "\nLoading alpha and beta tables\n";
  DefinitionList lines = getLines(text ? std::string(text) : std::string(), true, true);
  if (say) std::cout << "Num lines: " << lines.size() << "\n";

  // Particles = N "name" "name" ...
  std::string value;
  if (findParamDefinition_Unique(lines, "Particles", value) != 0)
    tableError({"Error: cannot find input line for Particles"});
  {
    const std::string v = trim(value);
    char* end = nullptr;
    const long N = std::strtol(v.c_str(), &end, 10);
    if (end == v.c_str() || N < 1) tableError({"Error in Particles string list parsing"});
    if (say) std::cout << "Num particles: " << N << "\n";
    particles.clear();
    std::size_t pos = v.find('"');
    for (long k = 0; k < N; ++k) {
      const std::size_t close = pos == std::string::npos ? pos : v.find('"', pos + 1);
      if (close == std::string::npos || close - pos - 1 > kMaxNameLength)
        tableError({"Error in Particles string list parsing"});
      particles.push_back(v.substr(pos + 1, close - pos - 1));
      if (say) std::cout << "particle " << k << ": " << particles.back() << "\n";
      if (k + 1 == N) break;
      pos = v.find('"', close + 1);
      if (pos == std::string::npos || pos == close + 1)
        tableError({"Error in Particles string list parsing"});
    }
  }
  const int N = static_cast<int>(particles.size());

  // Which row serves which particle.
  alphaTu.assign(std::size_t(N), {});
  sqrtBetaTu.assign(std::size_t(N), {});
  partSwitchboard.assign(std::size_t(std::max(Npart, 0)), -1);
  std::vector<bool> matched(std::size_t(N), false);
  for (int j = 0; j < N; ++j) {
    const std::string row = tolower(particles[std::size_t(j)]);
    for (int k = 0; k < Npart; ++k) {
      std::string p = tolower(particleManager.idx2name(static_cast<uint8_t>(k)));
      if (p == "deuteron" || p == "triton") p = "proton";
      if (p.compare(0, row.size(), row) != 0) continue;
      partSwitchboard[std::size_t(k)] = j;
      matched[std::size_t(j)] = true;
    }
  }
  for (int j = 0; j < N; ++j)
    if (!matched[std::size_t(j)]) partSwitchboard.push_back(j);

  // KineticEnergyPerNucleon = M E1 ... EM
  if (findParamDefinition_Unique(lines, "KineticEnergyPerNucleon", value) != 0)
    tableError({"Error: cannot find input line for KineticEnergyPerNucleon"});
  int M = 0;
  {
    const std::vector<std::string> tok = strtokens(value, " \t\r");
    long m = 0;
    if (tok.empty() || !isInteger(tok[0], &m) || m < 3)
      tableError(
          {"Error in  KineticEnergyPerNucleon list parsing",
           "the energy count must be an integer of at least 3 (a zero-energy point and two grid points)"});
    M = static_cast<int>(m);
    if (say) std::cout << "Num E points: " << M << "\n";
    energyGrid.clear();
    for (int k = 0; k < M; ++k) {
      double e = 0;
      if (std::size_t(k) + 1 >= tok.size() || !isNumeric(tok[std::size_t(k) + 1], &e))
        tableError({"Error in  KineticEnergyPerNucleon list parsing", std::to_string(k)});
      energyGrid.push_back(static_cast<float>(e));
    }
    // The lookup grid is logarithmic from the second energy on: energies must rise and be positive there.
    for (int k = 1; k < M; ++k)
      if (!(energyGrid[std::size_t(k)] > energyGrid[std::size_t(k) - 1]) || !(energyGrid[1] > 0) ||
          energyGrid[0] < 0)
        tableError(
            {"Error in  KineticEnergyPerNucleon list parsing",
             "energies must be non-negative and strictly increasing, from the second one on positive"});
  }

  // The rows.
  for (int j = 0; j < N; ++j) {
    for (int q = 0; q < (fixedBeta ? 1 : 2); ++q) {
      const std::string K = particles[std::size_t(j)] + "/" + (q == 0 ? "Alpha" : "Beta") + name;
      if (say) std::cout << K << "\n";
      if (findParamDefinition_Unique(lines, K, value) != 0)
        tableError({"Error: cannot find values for " + K});
      readValueList(K, value, M, q == 0 ? alphaTu[std::size_t(j)] : sqrtBetaTu[std::size_t(j)]);
    }
  }

  writeTables(alphaTu, "alpha");
  if (!fixedBeta) writeTables(sqrtBetaTu, "beta");

  Tumin.assign(std::size_t(N), 0);
  Tumax.assign(std::size_t(N), 0);
  fLog2Idx.assign(std::size_t(N), 0);
  for (std::size_t j = 0; j < std::size_t(N); ++j) {
    resampleRow(energyGrid, alphaTu[j], Tumin[j], Tumax[j], fLog2Idx[j]);
    if (fixedBeta) continue;
    float a, b, c;
    resampleRow(energyGrid, sqrtBetaTu[j], a, b, c);
    for (float& v : sqrtBetaTu[j]) v = std::sqrt(v);
  }

  alpha.assign(Dose.size(), 0.0);
  edepSum.assign(Dose.size(), 0.0);
  beta.assign(Dose.size(), 0.0);
}

void RBE_TableModel::getRBE_alpha_sqrtBeta(int ipart, float Tu, float& a, float& s) const {
  a = 0;
  s = 0;
  if (ipart < 0 || std::size_t(ipart) >= partSwitchboard.size()) return;
  const int j = partSwitchboard[std::size_t(ipart)];
  if (j < 0 || std::size_t(j) >= alphaTu.size()) return;
  const std::size_t r = std::size_t(j);
  int i = 0;
  a = lookupRow(alphaTu[r], Tu, Tumin[r], Tumax[r], fLog2Idx[r], i);
  if (!(a >= 0)) lookupFailure("alpha", j, Tu, i, alphaTu[r]);
  if (fixedBeta) return;
  s = lookupRow(sqrtBetaTu[r], Tu, Tumin[r], Tumax[r], fLog2Idx[r], i);
  if (!(s >= 0)) lookupFailure(" beta", j, Tu, i, sqrtBetaTu[r]);
}

void RBE_TableModel::scoreEnergyDeposition(int ipart, float T, float edep, int ivoxel) {
  if (useScorer || ivoxel < 0 || ipart < 0 || ipart >= int(PData.size())) return;
  const std::size_t v = std::size_t(ivoxel);
  if (v >= alpha.size() || v >= edepSum.size()) return;
  float a = 0, s = 0;
  getRBE_alpha_sqrtBeta(ipart, T / PData[std::size_t(ipart)].mu, a, s);
  alpha[v] += double(a) * edep;
  if (!fixedBeta && v < beta.size()) beta[v] += double(s) * edep;
  edepSum[v] += edep;
}

void RBE_TableModel::calculate() {
  const std::size_t n = Dose.size();
  RBE.assign(n, 0.0);
  alpha.resize(n, 0.0);
  beta.resize(n, 0.0);
  edepSum.resize(n, 0.0);
  const bool verbose = Verbose[kVerbosityRadiobiology] >= 5;
  int shown = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const float D = static_cast<float>(Dose[k]);
    const double E = edepSum[k];
    const float aX = k < AlphaX.size() ? AlphaX[k] : 0.0f;
    const float bX = k < BetaX.size() ? BetaX[k] : 0.0f;
    if (!(D > 0) || E == 0 || !(aX > 0) || !(bX > 0)) {
      RBE[k] = alpha[k] = beta[k] = 0.0;
      continue;
    }
    alpha[k] = alpha[k] / E;
    if (fixedBeta) {
      beta[k] = bX;  // no beta tables: the tissue's photon beta
    } else {
      const double sb = beta[k] / E;
      beta[k] = sb * sb;
    }
    const float a = static_cast<float>(alpha[k]);
    const float b = static_cast<float>(beta[k]);
    const float R = aX / bX;
    const float rbe =
        D < kLowDose ? (b / aX) * D + a / aX
                     : (std::sqrt(4.0f * (b / bX) * D * D + R * R + 4.0f * R * (a / aX) * D) - R) * 0.5f / D;
    RBE[k] = rbe;
    if (verbose && shown < 5) {
      if (shown == 0) std::cout << "             :   alpha         beta      :      Dose    :     RBE     \n";
      std::printf("%s : %e %e : %e : %e\n", "            ", alpha[k], beta[k], double(D), RBE[k]);
      std::fflush(stdout);
      ++shown;
    }
    if (std::isnan(alpha[k]) || std::isnan(beta[k]))
      std::cout << k << " " << alpha[k] << " " << beta[k] << " " << R << " " << D << " " << RBE[k] << "\n";
  }
}

void RBE_TableModel::save(std::string regionID) {
  RBEModel::save(regionID);
  if (!lRBE_write_Alpha) return;
  Region* r = getRegion(regionID);
  if (!r) {
    std::cerr << "error: REGION NOT FOUND: " << regionID << "\n";
    return;
  }
  std::vector<double> comp;
  std::vector<float> buf;
  for (int c = 0; c < (fixedBeta ? 2 : 3); ++c) {
    r->getAlphaBeta(comp, c);
    buf.assign(comp.begin(), comp.end());
    const std::string path = rbeMapPath(regionID, ".RBE_", name + "." + std::to_string(c + 1));
    write_mhd<float>(path, buf.data(), r->nn, r->bbox, nullptr);
    if (lOutput_m3d) writeRegionMap3d(path + ".m3d", buf, *r, nullptr);
  }
}

void RBE_TableModel::info() {
  std::cout << "RBE model: " << name << "\n";
  checkTables();
}

void RBE_TableModel::writeTables(const std::vector<std::vector<float>>& tables,
                                 const std::string& suffix) const {
  const std::string file = name + "_" + suffix + ".txt";
  std::ofstream out = openRBEFile(file);
  out << "# KinEnergy ";
  for (const std::string& p : particles) out << p << " ";
  out << "\n";
  for (std::size_t e = 0; e < energyGrid.size(); ++e) {
    out << energyGrid[e] << " ";
    for (const auto& row : tables) out << (e < row.size() ? row[e] : 0.0f) << " ";
    out << "\n";
  }
  closeRBEFile(out, file);
}

void RBE_TableModel::checkTables() const {
  if (energyGrid.size() < 2) return;
  const std::string fa = name + "_alpha_check.txt", fb = name + "_beta_check.txt";
  std::ofstream oa = openRBEFile(fa);
  std::ofstream ob;
  if (!fixedBeta) ob = openRBEFile(fb);
  auto header = [&](std::ofstream& o) {
    o << "# KinEnergy ";
    for (const std::string& p : particles) o << p << " ";
    o << "\n";
  };
  header(oa);
  if (!fixedBeta) header(ob);

  const double emin = energyGrid[0] > 0 ? energyGrid[0] : energyGrid[1];
  const double emax = energyGrid.back();
  std::vector<double> E;
  E.reserve(kCheckSamples + 21);
  for (int k = 0; k < kCheckSamples; ++k)
    E.push_back(
        std::exp(std::log(emin) + (std::log(emax) - std::log(emin)) * std::rand() * std::ldexp(1.0, -31)));
  if (energyGrid[0] == 0)
    for (int j = 0; j <= 20; ++j) E.push_back(j * double(energyGrid[1]) / 20);
  std::sort(E.begin(), E.end());

  // The particle index that stands for each row: the first switchboard entry naming it.
  std::vector<int> rowParticle(particles.size(), -1);
  for (std::size_t p = partSwitchboard.size(); p-- > 0;)
    if (partSwitchboard[p] >= 0 && std::size_t(partSwitchboard[p]) < rowParticle.size())
      rowParticle[std::size_t(partSwitchboard[p])] = int(p);

  for (double e : E) {
    oa << e << " ";
    if (!fixedBeta) ob << e << " ";
    for (std::size_t k = 0; k < particles.size(); ++k) {
      float a = 0, s = 0;
      const int p = rowParticle[k];
      if (p >= 0) getRBE_alpha_sqrtBeta(p, float(e), a, s);
      oa << a << " ";
      if (!fixedBeta) ob << s * s << " ";
    }
    oa << "\n";
    if (!fixedBeta) ob << "\n";
  }
  closeRBEFile(oa, fa);
  if (!fixedBeta) closeRBEFile(ob, fb);
}

}  // namespace brix
