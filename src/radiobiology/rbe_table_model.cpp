/*
 * Loads a table-based radiobiological model and turns its tables into per-voxel RBE. init parses
 * the table text (quoted particle names, energies per nucleon, one alpha row and, unless
 * fixedBeta, one beta row per particle), maps engine particles to rows through partSwitchboard,
 * and resamples every row onto a logarithmic grid described by Tumin, Tumax and fLog2Idx.
 * getRBE_alpha_sqrtBeta reads those grids and feeds scoreEnergyDeposition, which sums
 * energy-weighted alpha and sqrt(beta) per voxel. calculate turns the sums and the static Dose,
 * AlphaX and BetaX into alpha, beta and RBE, and save writes the maps. init must run before any
 * lookup, and the manager must fill the static inputs before calculate.
 */
#include "radiobiology/rbe_table_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <utility>

#include "core/fatal_error.h"
#include "core/linear_quadratic.h"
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
// Below this dose the closed form would subtract nearly equal numbers and divide by a tiny D in
// single precision, so calculate uses an expression linear in D whose value at D = 0 is alpha /
// alphaX.
constexpr float kLowDose = 1e-4f;  //!< below this dose [Gy] the RBE takes its low-dose limit
// Number of random energies checkTables samples per row.
constexpr int kCheckSamples = 10000;

// Lowest and highest energy per nucleon a table may list (1 eV/u and 1 TeV/u) [MeV/u]: far beyond both
// ends of what any ion the engine transports carries. They also bound the lookup grid (at most 12 decades,
// 1201 points) and keep Tu / Tumin finite in single precision for every Tu below Tumax.
constexpr double kLowestTableEnergy = 1e-6;
constexpr double kHighestTableEnergy = 1e6;
constexpr std::size_t kQuotedLineLength = 100;  //!< longest part of a table line quoted by a message

// The table's text and file, to name where a key stands in messages.
struct TableSource {
  std::string file;  //!< the table file as the run named it
  std::string text;  //!< its text as read

  // The 1-based numbers and texts of the lines that define key (the text before the first '=', trimmed).
  std::vector<std::pair<int, std::string>> definitions(const std::string& key) const {
    std::vector<std::pair<int, std::string>> found;
    std::size_t start = 0;
    // The condition start <= size also visits the empty piece after a final newline, so an empty
    // text still counts as one line, numbered 1.
    for (int n = 1; start <= text.size(); ++n) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      const std::size_t eq = line.find('=');
      // Both the key and the quoted line are trimmed, so "  Particles = 2 ..." is still found as
      // Particles.
      if (eq != std::string::npos && trim(line.substr(0, eq)) == key) found.emplace_back(n, trim(line));
      start = end + 1;
    }
    return found;
  }

  // "in the RBE table <file>, line 4: <the line>", for the line that defines key.
  std::string where(const std::string& key) const {
    const std::string head = "in the RBE table " + file;
    const auto found = definitions(key);
    if (found.empty()) return head + ": no line defines " + key + byteOrderMarkNote(text);
    if (found.size() > 1) {
      std::string lines;
      for (const auto& f : found) lines += (lines.empty() ? "" : ", ") + std::to_string(f.first);
      return head + ", lines " + lines + ": " + key + " is defined on each of them (once is allowed)";
    }
    std::string line = found[0].second;
    const std::string note = byteOrderMarkNote(line);
    // A quoted line longer than 100 characters is cut to its first 100, followed by " ...".
    if (line.size() > kQuotedLineLength) line = line.substr(0, kQuotedLineLength) + " ...";
    return head + ", line " + std::to_string(found[0].first) + ": " + line + note;
  }
};

// Prints the lines, then where key stands in the table, on standard output and ends the run with status 1.
[[noreturn]] void tableError(const TableSource& src, const std::string& key,
                             std::initializer_list<std::string> lines) {
  // Flushing the error stream first keeps earlier error text ahead of these messages, which go to
  // standard output.
  std::cerr.flush();
  for (const std::string& l : lines) std::cout << l << "\n";
  std::cout << src.where(key) << "\n";
  std::cout.flush();
  haltWithError();
}

bool progress() {
  return Verbose[kVerbosityRadiobiology] >= 4;
}

// Uses the stream's default formatting, so 1e-06 prints as "1e-06" rather than std::to_string's
// fixed "0.000001".
std::string number(double v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// Parses "count v1 ... vcount" of key K into values; the count must equal the number of energies, and every
// value must be finite and within 0 to ceiling (what names the quantity and its unit in messages).
void readValueList(const TableSource& src, const std::string& K, const std::string& value,
                   const std::vector<float>& energies, double ceiling, const std::string& what,
                   std::vector<float>& values) {
  const int M = static_cast<int>(energies.size());
  const std::vector<std::string> tok = strtokens(value, " \t\r");
  long count = -1;
  // The leading count must equal the number of energies: with 5 energies, a line "4 ..." fails
  // with "Found: 4 Expected: 5".
  if (tok.empty() || !isInteger(tok[0], &count) || count != M)
    tableError(
        src, K,
        {"Error in " + K + " list parsing: wrong number of points",
         "Found: " + (tok.empty() ? std::string("nothing") : tok[0]) + " Expected: " + std::to_string(M)});
  values.clear();
  for (int k = 0; k < M; ++k) {
    double v = 0;
    // Reading stops at the first missing or non-numeric token, so the message reports how many
    // values came before it.
    if (std::size_t(k) + 1 >= tok.size() || !isNumeric(tok[std::size_t(k) + 1], &v)) break;
    values.push_back(static_cast<float>(v));
  }
  // Requires exactly M + 1 tokens, so surplus values are refused as well as missing ones.
  if (int(values.size()) != M || int(tok.size()) != M + 1)
    tableError(src, K,
               {"Error in  " + K + " list parsing", "Num expected values: " + std::to_string(M),
                "Num successfully read values: " + std::to_string(values.size())});
  for (int k = 0; k < M; ++k) {
    const std::size_t i = std::size_t(k);
    const float v = values[i];  // as the lookup holds it: 1e39 is inf in single precision
    // NaN and inf fail isfinite, and a negative value fails v >= 0, so every stored value lies in
    // [0, ceiling].
    if (std::isfinite(v) && v >= 0 && v <= ceiling) continue;
    tableError(src, K,
               {"Error in  " + K + " list parsing",
                "value " + std::to_string(k + 1) + " of " + std::to_string(M) + " (at " +
                    number(energies[i]) + " MeV/u) is " + tok[i + 1] + ": " + what +
                    " must be a finite number from 0 to " + number(ceiling) +
                    ". A value outside is a broken table or a unit slip; it would enter the "
                    "dose-averaged " +
                    what.substr(0, what.find(' ')) +
                    ", and so the RBE, of every voxel the "
                    "particle reaches"});
  }
}

// Resamples row (values on energies) onto the lookup grid: the first value, then the row from the second
// energy on, linearly on 100 points per decade.
void resampleRow(const std::vector<float>& energies, std::vector<float>& row, float& tumin, float& tumax,
                 float& log2idx) {
  // The first energy stands for zero energy, which a logarithmic grid cannot hold, so its value is
  // set aside and only the rest is resampled. The row becomes that value followed by the grid
  // values, and the grid's ends and index factor are returned for lookupRow.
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
  // Below the grid, and for a NaN Tu, the value is interpolated linearly from A[0] at zero energy
  // to A[1] at tumin. Tu = tumin / 2 gives the midpoint and Tu = 0 gives A[0].
  if (!(Tu >= tumin)) return A[0] + (A[1] - A[0]) * Tu / tumin;
  // At or above the grid's top, the last value is held.
  if (Tu >= tumax) return A.back();
  // e is the fractional grid index: the natural log of Tu / tumin times the factor that turns it
  // into grid steps. On a grid of 100 points per decade, Tu = 10 * tumin lands at e = 100.
  const float e = std::log(Tu / tumin) * log2idx;
  // Grid index i sits at A[i + 1] because A[0] holds the zero-energy value. Capping i at size - 3
  // keeps A[i + 2] in bounds when e reaches the last grid point.
  i = std::min(static_cast<int>(e), static_cast<int>(A.size()) - 3);
  return A[std::size_t(i) + 1] + (A[std::size_t(i) + 2] - A[std::size_t(i) + 1]) * (e - float(i));
}

[[noreturn]] void lookupFailure(const char* what, int row, float Tu, int i, const std::vector<float>& A,
                                const std::string& file, const std::string& particle) {
  // Both indices are capped at the last element so the diagnostic print never reads past the row.
  const std::size_t lo = std::min(std::size_t(i) + 1, A.size() - 1);
  const std::size_t hi = std::min(std::size_t(i) + 2, A.size() - 1);
  std::cout << "fatal error: TableBasedRBEModel " << what << " lookup " << row << " " << Tu << " " << i + 1
            << " " << A[lo] << " " << A[hi] << "\n"
            << A.size() << "\n"
            << "in the RBE table " << file << ", row " << particle << ", at " << Tu << " MeV/u\n"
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
  // Checking fail() after close also catches write errors that only surface when the buffer is
  // flushed.
  if (out.fail()) {
    std::cerr << "Error: cannot write the RBE table file " << joinPath(outputDir, "RBE", file) << "\n";
    haltWithError();
  }
}

}  // namespace

RBE_TableModel::RBE_TableModel() {
  name = "GenericTableModel";
}

// LEMI and LEMIV read both alpha and beta rows, while MKMPIDE below reads alpha only. Each table
// file is named after the model, e.g. "LEMI.txt".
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
  // A null text is treated as empty, which then fails at the missing Particles line.
  const TableSource src{source(), text ? std::string(text) : std::string()};
  DefinitionList lines = getLines(src.text, true, true);
  if (say) std::cout << "Num lines: " << lines.size() << "\n";

  // Particles = N "name" "name" ...
  std::string value;
  if (findParamDefinition_Unique(lines, "Particles", value) != 0)
    tableError(src, "Particles", {"Error: cannot find input line for Particles"});
  {
    const std::string v = trim(value);
    char* end = nullptr;
    const long N = std::strtol(v.c_str(), &end, 10);
    if (end == v.c_str() || N < 1)
      tableError(
          src, "Particles",
          {"Error in Particles string list parsing",
           "the line must begin with the number of particles (1 or more), then their names in quotes"});
    if (say) std::cout << "Num particles: " << N << "\n";
    particles.clear();
    // Names are read between quote pairs, e.g. 2 "proton" "carbon12".
    std::size_t pos = v.find('"');
    for (long k = 0; k < N; ++k) {
      const std::size_t close = pos == std::string::npos ? pos : v.find('"', pos + 1);
      // close - pos - 1 is the name's length. When no opening quote was found, close stays npos
      // and the name counts as missing.
      if (close == std::string::npos || close - pos - 1 > kMaxNameLength)
        tableError(
            src, "Particles",
            {"Error in Particles string list parsing",
             "name " + std::to_string(k + 1) + " of " + std::to_string(N) +
                 " is missing, unquoted or longer than " + std::to_string(kMaxNameLength) + " characters"});
      particles.push_back(v.substr(pos + 1, close - pos - 1));
      if (say) std::cout << "particle " << k << ": " << particles.back() << "\n";
      // Stops after the last announced name, so text following it is not examined.
      if (k + 1 == N) break;
      pos = v.find('"', close + 1);
      // Only a quote directly after the previous closing quote is refused here; any other text may
      // stand between names.
      if (pos == std::string::npos || pos == close + 1)
        tableError(src, "Particles",
                   {"Error in Particles string list parsing",
                    "after name " + std::to_string(k + 1) + " (\"" + particles.back() +
                        "\") the line needs another "
                        "quoted name, apart from the one before by a blank, for the " +
                        std::to_string(N) + " names it announces"});
    }
  }
  const int N = static_cast<int>(particles.size());

  // Which row serves which particle.
  alphaTu.assign(std::size_t(N), {});
  sqrtBetaTu.assign(std::size_t(N), {});
  // partSwitchboard maps each engine particle index to its row, with -1 for a particle no row
  // serves.
  partSwitchboard.assign(std::size_t(std::max(Npart, 0)), -1);
  std::vector<bool> matched(std::size_t(N), false);
  for (int j = 0; j < N; ++j) {
    const std::string row = tolower(particles[std::size_t(j)]);
    for (int k = 0; k < Npart; ++k) {
      std::string p = tolower(particleManager.idx2name(static_cast<uint8_t>(k)));
      // Deuterons and tritons compare as "proton", so a proton row serves all three.
      if (p == "deuteron" || p == "triton") p = "proton";
      // A row matches when its name is a prefix of the particle's name. When several rows match
      // one particle, the later row overwrites the earlier entry, and an empty name matches every
      // particle.
      if (p.compare(0, row.size(), row) != 0) continue;
      partSwitchboard[std::size_t(k)] = j;
      matched[std::size_t(j)] = true;
    }
  }
  for (int j = 0; j < N; ++j)
    if (!matched[std::size_t(j)]) partSwitchboard.push_back(j);

  // KineticEnergyPerNucleon = M E1 ... EM
  const std::string kEnergies = "KineticEnergyPerNucleon";
  if (findParamDefinition_Unique(lines, kEnergies, value) != 0)
    tableError(src, kEnergies, {"Error: cannot find input line for KineticEnergyPerNucleon"});
  {
    const std::vector<std::string> tok = strtokens(value, " \t\r");
    long m = 0;
    // At least three energies are needed: the zero-energy point plus two points for the
    // logarithmic grid.
    if (tok.empty() || !isInteger(tok[0], &m) || m < 3)
      tableError(
          src, kEnergies,
          {"Error in  KineticEnergyPerNucleon list parsing",
           "the energy count must be an integer of at least 3 (a zero-energy point and two grid points)"});
    if (say) std::cout << "Num E points: " << m << "\n";
    energyGrid.clear();
    for (long k = 0; k < m; ++k) {
      double e = 0;
      if (std::size_t(k) + 1 >= tok.size() || !isNumeric(tok[std::size_t(k) + 1], &e))
        tableError(src, kEnergies,
                   {"Error in  KineticEnergyPerNucleon list parsing", std::to_string(k),
                    "energy " + std::to_string(k + 1) + " of " + std::to_string(m) + " is " +
                        (std::size_t(k) + 1 < tok.size() ? "\"" + tok[std::size_t(k) + 1] + "\", not a number"
                                                         : "missing")});
      energyGrid.push_back(static_cast<float>(e));
    }
    // The first energy stands for zero energy; from the second on the energies make the logarithmic lookup
    // grid: each finite, within the range an ion's energy per nucleon can have, and above the one before.
    for (std::size_t k = 0; k < energyGrid.size(); ++k) {
      const float e = energyGrid[k];
      const bool first = k == 0;
      std::string why;
      if (!std::isfinite(e))
        why = "is not a finite number";
      else if (first && e < 0)
        why = "is below 0: an energy is 0 or more";
      else if (!first && !(e > 0))
        why =
            "is not above 0: the energies from the second on make a logarithmic grid (only the first, "
            "which stands for zero energy, may be 0)";
      else if ((e != 0 || !first) && !(e >= float(kLowestTableEnergy) && e <= float(kHighestTableEnergy)))
        why = "lies outside " + number(kLowestTableEnergy) + " to " + number(kHighestTableEnergy) +
              " MeV/u (1 eV/u to 1 TeV/u), far beyond the energies the engine transports: the energies of a "
              "table are kinetic energies per nucleon in MeV/u";
      else if (!first && !(e > energyGrid[k - 1]))
        why = "is not above energy " + std::to_string(k) + " (" + tok[k] +
              "): the energies must increase strictly from one value to the next";
      if (why.empty()) continue;
      tableError(src, kEnergies,
                 {"Error in  KineticEnergyPerNucleon list parsing", "energy " + std::to_string(k + 1) +
                                                                        " of " + std::to_string(m) + " (" +
                                                                        tok[k + 1] + " MeV/u) " + why});
    }
  }

  // The rows.
  for (int j = 0; j < N; ++j) {
    // With fixedBeta only the alpha row is read; otherwise the beta row too. Keys are
    // particle/Alpha or particle/Beta plus the model name, e.g. proton/AlphaLEMI.
    for (int q = 0; q < (fixedBeta ? 1 : 2); ++q) {
      const std::string K = particles[std::size_t(j)] + "/" + (q == 0 ? "Alpha" : "Beta") + name;
      if (say) std::cout << K << "\n";
      if (findParamDefinition_Unique(lines, K, value) != 0)
        tableError(src, K, {"Error: cannot find values for " + K});
      if (q == 0)
        readValueList(src, K, value, energyGrid, kMaxLQAlpha, "alpha [1/Gy]", alphaTu[std::size_t(j)]);
      else
        readValueList(src, K, value, energyGrid, kMaxLQBeta, "beta [1/Gy2]", sqrtBetaTu[std::size_t(j)]);
    }
  }

  // Written before resampling, so these files hold the values as read, on the input energies.
  writeTables(alphaTu, "alpha");
  if (!fixedBeta) writeTables(sqrtBetaTu, "beta");

  Tumin.assign(std::size_t(N), 0);
  Tumax.assign(std::size_t(N), 0);
  fLog2Idx.assign(std::size_t(N), 0);
  for (std::size_t j = 0; j < std::size_t(N); ++j) {
    // The grid description comes from the alpha row. The beta row uses the same energies and so
    // the same grid, which is why its own ends in a, b and c are discarded.
    resampleRow(energyGrid, alphaTu[j], Tumin[j], Tumax[j], fLog2Idx[j]);
    if (fixedBeta) continue;
    float a, b, c;
    resampleRow(energyGrid, sqrtBetaTu[j], a, b, c);
    // The square root is taken after the linear resampling, so beta itself is interpolated and
    // lookups return its root.
    for (float& v : sqrtBetaTu[j]) v = std::sqrt(v);
  }

  alpha.assign(Dose.size(), 0.0);
  edepSum.assign(Dose.size(), 0.0);
  beta.assign(Dose.size(), 0.0);
}

// An out-of-range particle index, or one that no row serves, leaves both outputs at 0.
void RBE_TableModel::getRBE_alpha_sqrtBeta(int ipart, float Tu, float& a, float& s) const {
  a = 0;
  s = 0;
  if (ipart < 0 || std::size_t(ipart) >= partSwitchboard.size()) return;
  const int j = partSwitchboard[std::size_t(ipart)];
  if (j < 0 || std::size_t(j) >= alphaTu.size()) return;
  const std::size_t r = std::size_t(j);
  int i = 0;
  a = lookupRow(alphaTu[r], Tu, Tumin[r], Tumax[r], fLog2Idx[r], i);
  // The !(a >= 0) test catches NaN as well as negative values; either ends the run, printing the
  // row and the two interpolation points.
  if (!(a >= 0)) lookupFailure("alpha", j, Tu, i, alphaTu[r], source(), particles[r]);
  if (fixedBeta) return;
  s = lookupRow(sqrtBetaTu[r], Tu, Tumin[r], Tumax[r], fLog2Idx[r], i);
  if (!(s >= 0)) lookupFailure(" beta", j, Tu, i, sqrtBetaTu[r], source(), particles[r]);
}

void RBE_TableModel::scoreEnergyDeposition(int ipart, float T, float edep, int ivoxel) {
  // Does nothing while useScorer is set. Dividing T by the particle's mu gives the per-nucleon
  // energy the tables are indexed by.
  if (useScorer || ivoxel < 0 || ipart < 0 || ipart >= int(PData.size())) return;
  const std::size_t v = std::size_t(ivoxel);
  if (v >= alpha.size() || v >= edepSum.size()) return;
  float a = 0, s = 0;
  getRBE_alpha_sqrtBeta(ipart, T / PData[std::size_t(ipart)].mu, a, s);
  // Energy-weighted sums: steps of 1 MeV at alpha 0.1 and 3 MeV at alpha 0.3 leave 1.0 here and 4
  // in edepSum, and calculate divides these to get 0.25.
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
    // A voxel with no dose or deposit, or with a non-positive tissue alphaX or betaX, gets zeros,
    // because the formula divides by all of these.
    if (!(D > 0) || E == 0 || !(aX > 0) || !(bX > 0)) {
      RBE[k] = alpha[k] = beta[k] = 0.0;
      continue;
    }
    alpha[k] = alpha[k] / E;
    if (fixedBeta) {
      beta[k] = bX;  // no beta tables: the tissue's photon beta
    } else {
      const double sb = beta[k] / E;
      // Beta is mixed as the square of the averaged sqrt(beta): roots 0.1 and 0.3 with equal
      // weight give 0.2 squared, 0.04.
      beta[k] = sb * sb;
    }
    const float a = static_cast<float>(alpha[k]);
    const float b = static_cast<float>(beta[k]);
    const float R = aX / bX;
    // Solves alphaX*Dx + betaX*Dx^2 = alpha*D + beta*D^2 for the photon dose Dx and returns Dx /
    // D. When alpha = alphaX and beta = betaX, the root is 2D + R and the RBE is 1.
    const float rbe =
        D < kLowDose ? (b / aX) * D + a / aX
                     : (std::sqrt(4.0f * (b / bX) * D * D + R * R + 4.0f * R * (a / aX) * D) - R) * 0.5f / D;
    RBE[k] = rbe;
    // At radiobiology verbosity 5 or more, the first five voxels that reach the formula are
    // printed under a header.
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
  // The base class writes the RBE, biological-dose, alpha and beta maps; the loop below adds the
  // region's alpha/beta scorer components.
  RBEModel::save(regionID);
  if (!lRBE_write_Alpha) return;
  Region* r = getRegion(regionID);
  // The manager saves the maps of its own regions: a missing one would leave maps unwritten.
  if (!r) fatalError("cannot write the RBE maps of region " + regionID + ": no region of that name");
  std::vector<double> comp;
  std::vector<float> buf;
  // Writes two components with fixedBeta and three otherwise, e.g. regionID.RBE_LEMI.1 to .3, with
  // no scoring mask, so every voxel is written.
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
  // Printing the model also writes the check tables to the RBE output folder.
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
    // A row shorter than the energy list is padded with 0. After init, though, rows have exactly
    // one value per energy until they are resampled.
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

  // A zero first energy is skipped as the lower end because its logarithm is undefined.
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
  // Walking the switchboard backwards lets the lowest particle index naming each row be the one
  // kept.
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
      // The lookup returns sqrt(beta), so it is squared back to beta for this file.
      if (!fixedBeta) ob << s * s << " ";
    }
    oa << "\n";
    if (!fixedBeta) ob << "\n";
  }
  closeRBEFile(oa, fa);
  if (!fixedBeta) closeRBEFile(ob, fb);
}

}  // namespace brix
