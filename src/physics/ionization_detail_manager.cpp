/*
 * Scores ionization detail along steps from two tables indexed by energy: a main table of
 * quantities that Score multiplies by track length, and a delta-ray table read once per delta
 * electron. import reads the IonizationDetail block and loads the database and the BRIXID_delta.db
 * beside it. It keeps only the selected columns, in single precision, as IDLUT and IDLUT_delta,
 * and derives the factors for the log-spaced row index. Score, row and rowDelta read the tables
 * and factors that import sets. Score clips a step's energy range to the table and adds track
 * length and quantities, either from one lookup (mode 1) or over sub-steps (mode 2). When delta
 * rays are split on the fly, it also adds each electron's tabulated row; any import failure ends
 * the process.
 */
#include "physics/ionization_detail_manager.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/physics_settings.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "input/definition_list.h"
#include "input/file_reading.h"
#include "input/input_location.h"
#include "input/known_symbols.h"
#include "input/line_readers.h"
#include "input/named_files.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "records/step.h"

namespace brix {

// Global instance whose tables and factors import fills.
IonizationDetailManager ionizationDetailManager;

namespace {

// Verbosity level for input; levels 3 and 5 below gate progress lines and the table dumps.
int verbose() { return Verbose[kVerbosityInput]; }

// Every import failure: red on standard error, status 1.
[[noreturn]] void importFailure(const std::string& text) {
  std::cerr << redcolor << text << normalcolor << "\n";
  std::cerr.flush();
  endProcess(kExitError, false);
}

// Writes t as text with ncol space-separated values per line, so a 6-value table with ncol 3 gives
// two lines; the file is truncated first and write errors are not reported.
void writeTable(const std::string& path, const std::vector<float>& t, int ncol) {
  std::ofstream f(path, std::ios::trunc);
  for (std::size_t i = 0; i < t.size(); ++i) {
    f << t[i] << ' ';
    if ((i + 1) % static_cast<std::size_t>(ncol) == 0) f << '\n';
  }
}

// Row of e on a log grid, truncated toward zero and clamped to the table: a delta electron or a rounding
// at the last energy never reads outside the rows.
int clampedRow(float fLog2Idx, float e, float Emin, int nrows) {
  // Example: 101 rows from 1 to 100 MeV give fLog2Idx = 100 / ln 100 ≈ 21.7, so e = 10 MeV gives u
  // = 50 and row 50; an energy below Emin gives a negative u and row 0.
  const float u = fLog2Idx * std::log(e / Emin);
  if (!(u > 0.f)) return 0;  // below the first row (and NaN)
  // Compared before the conversion: far above a narrow table u exceeds the int range.
  if (!(u < static_cast<float>(nrows))) return nrows - 1;
  return std::min(static_cast<int>(u), nrows - 1);
}

}  // namespace

// Fills tlWeightedNames with f1 through f20, in that order.
IonizationDetailManager::IonizationDetailManager() {
  for (int i = 1; i <= 20; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'f');  // not "f" + ...: GCC 12 reports a false -Wrestrict on that form
    tlWeightedNames.push_back(name);
  }
}

namespace {

// One double from the whole token by the stream's rules; false when the token is not one number. The value
// is taken from this same reading: a second conversion with other rules (std::stod) would throw on a
// number the stream accepts, such as an underflowing 1e-503.
bool readNumber(const std::string& token, double& v) {
  std::istringstream in(token);
  in >> v;
  // A trailing character, as in "1.5x", stops the stream before the end and fails the test; an
  // empty token fails the extraction.
  return !in.fail() && in.eof();
}

}  // namespace

// Checks the rows loadtxt returned and gives the first fault found, row by row and left to right,
// as a message naming the file, the source line and the column; an empty string means no fault.
// For the delta table, the column one past the header names is the track length, which must not be
// negative.
std::string ionizationTableProblem(const std::vector<std::vector<double>>& rows,
                                   const std::vector<int>& lines, const std::string& path,
                                   const std::vector<std::string>& names, bool delta) {
  auto fault = [&](std::size_t r, std::size_t c, const std::string& why) {
    std::ostringstream s;
    // The delta table's extra last column has no header name and is labelled track length in the
    // message.
    const std::string name = c < names.size() ? names[c] : (delta && c == names.size() ? "track length" : "");
    s << "error: the database " << path << ", line " << (r < lines.size() ? lines[r] : 0) << ", column "
      << c + 1;
    if (!name.empty()) s << " (" << name << ")";
    s << ": ";
    if (c < rows[r].size()) s << rows[r][c] << " ";
    s << why;
    return s.str();
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].empty()) return fault(r, 0, "no energy: the row is empty");
    // The test is made after conversion to float: a double such as 1e39 is finite but becomes
    // infinite in single precision.
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      if (!std::isfinite(static_cast<float>(rows[r][c])))
        return fault(r, c, "is not a finite number in single precision, in which the tables are kept");
    if (!(rows[r][0] > 0)) return fault(r, 0, "is not a positive energy [MeV]");
    // Energies must strictly rise, so a repeated energy is refused as well as a falling one.
    if (r > 0 && !(rows[r][0] > rows[r - 1][0]))
      return fault(r, 0,
                   "does not rise above the energy of the row before it: the rows are looked up by energy");
    if (delta && rows[r].back() < 0)
      return fault(r, rows[r].size() - 1, "is negative: a track length is 0 or more");
  }
  return "";
}

// True when the whole token is one number the stream reads, such as "2.5e3", and false for
// "2.5e3x" or an empty token.
bool checkIfItIsNumeric(const std::string& token) {
  double v;
  return readNumber(token, v);
}

// Skips skipLines lines, then reads whitespace-separated numbers, ignoring blank lines and lines
// that start with #. Every kept row must have as many values as the first. lineNumbers receives
// the 1-based file line of each kept row, so later messages can point at the source. Any failure
// prints a message and returns an empty table, which import treats as a load error.
std::vector<std::vector<double>> loadtxt(const std::string& path, int skipLines,
                                         std::vector<int>* lineNumbers) {
  std::vector<std::vector<double>> rows;
  if (lineNumbers != nullptr) lineNumbers->clear();
  std::ifstream f(path);
  if (!f) {
    std::cerr << "Unable to open file " << path << "\n";
    return {};
  }
  std::string line;
  int lineNo = 0;
  for (int i = 0; i < skipLines; ++i) {
    if (!readTextLine(f, line)) {
      std::cerr << "Error: File has fewer lines than the number of lines to skip.\n";
      return {};
    }
    ++lineNo;
  }
  std::size_t ncols = 0;
  while (readTextLine(f, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::vector<double> row;
    std::string tok;
    while (in >> tok) {
      double v;
      if (!readNumber(tok, v)) {
        std::cerr << "Error: Non-numeric token '" << tok << "' found on line " << lineNo << "\n";
        return {};
      }
      row.push_back(v);
    }
    if (rows.empty()) {
      ncols = row.size();
    } else if (row.size() != ncols) {
      std::cerr << "Error: Line " << lineNo << " does not have " << ncols << " columns.\n";
      return {};
    }
    rows.push_back(std::move(row));
    if (lineNumbers != nullptr) lineNumbers->push_back(lineNo);
  }
  return rows;
}

// Parses the block, validates the database pair, builds the reduced tables and resizes each
// region's scorer; every problem ends the process instead of returning an error.
int IonizationDetailManager::import(ParsedBlock* block) {
  pushKnownSymbolsStack();
  DefinitionList defs = blockDefinitions(block);
  // The message shows the whole block, so the user can see which definition failed.
  const std::string parameterError = "Error:  \n" + block->getContent() + "\n";
  std::string database;
  std::vector<std::string> select;
  if (getParam_Unique(defs, "database", database, std::string()) != 0 ||
      getParam_Unique(defs, "debug", debug, false) != 0 ||
      getParam_Unique(defs, "select", select, std::vector<std::string>{}) != 0 ||
      getParam_Unique(defs, "mode", mode, 2) != 0 || getParam_Unique(defs, "lWriteTL", lWriteTL, false) != 0 ||
      getParam_Unique(defs, "lWriteTLWeightedIp", lWriteTLWeightedIp, false) != 0 ||
      getParam_Unique(defs, "lDeltarayOnTheFly", lDeltarayOnTheFly, false) != 0)
    importFailure(parameterError);
  // Definitions left unparsed end the run, so a misspelt key is not silently ignored.
  if (reportUnparsedDefinitions(defs, block, "IonizationDetail")) endProcess(kExitError, false);
  popKnownSymbolsStack();
  for (std::string& s : select) trim(s);  // "[Q1, Q2]" names Q2, not " Q2"
  // Splitting delta rays on the fly needs the global threshold; a negative value means it was not
  // set.
  if (lDeltarayOnTheFly && DeltarayProductionThreshold < 0)
    importFailure("if lDeltarayOnTheFly is activated, you have to supply the energy threshold for deltaray "
                  "production at the global scope\ne.g. DeltarayProductionThreshold=0.100 for 100 keV production "
                  "threshold");
  lActive = true;
  if (verbose() >= 3) std::cout << "database: " << database << "\n";
  // The database must be a readable file: a folder would read as an empty table. A missing file keeps its own
  // first line; either way the key, its line and the path are named.
  const std::string refusal =
      namedFileRefusal(keyRequestName("database", database, blockKeyLine(*block, "database")), database);
  if (!refusal.empty())
    importFailure((unreadableFileReason(database) == "does not exist" ? "error: file not found: " + database + "\n"
                                                                        : std::string("Error: ")) +
                  refusal);

  int ncols = 0;
  {
    // The header gives the row count, the column count and then one name per column; column 0
    // holds the energy, which ionizationTableProblem checks.
    std::ifstream f(database);
    f >> nrows >> ncols;
    if (!f || nrows < 0 || ncols < 1) importFailure("error in loading " + database);
    componentNames.assign(static_cast<std::size_t>(ncols), "");
    for (std::string& n : componentNames) f >> n;
  }
  // A one-row table has no energy grid (zero rows over the logarithm of one): refused.
  if (nrows < 2)
    importFailure("error: the database " + database + " holds " + std::to_string(nrows) +
                  " energy row(s); at least two rows are needed to span an energy grid");
  if (verbose() >= 3) {
    std::cout << "num rows=" << nrows << "\nnum cols=" << ncols << "\navailable scoring quantities: ";
    for (int i = 1; i < ncols; ++i) std::cout << componentNames[static_cast<std::size_t>(i)] << " ";
    std::cout << "\nscoring quantities: ";
  }
  std::vector<std::string> missing;
  // With no select, every column except the energy is scored, in database order.
  if (select.empty()) {
    select.assign(componentNames.begin() + 1, componentNames.end());
    if (verbose() >= 3) std::cout << "all\n";
  } else {
    for (const std::string& s : select) {
      if (verbose() >= 3) std::cout << s << " ";
      if (findString(s, componentNames) < 0) missing.push_back(s);
    }
    if (verbose() >= 3) std::cout << "\n";
  }
  // Energy cannot be a scored quantity because column 0 of each reduced table is already the
  // energy.
  for (const std::string& s : select)
    if (s == "E") importFailure("error: energy E cannot be requested as scoring quantity\t");
  if (!missing.empty()) {
    std::cerr << redcolor << "error: requested quantities not found in the database\t" << normalcolor << "\n";
    for (const std::string& s : missing) std::cout << s << " ";
    std::cout << std::endl;
    endProcess(kExitError, false);
  }

  // loadtxt already makes every row as wide as the first, so checking t[0] covers all rows.
  auto check = [&](const std::vector<std::vector<double>>& t, const std::string& path, int cols) {
    if (t.empty()) importFailure("error in loading " + path);
    if (static_cast<int>(t.size()) != nrows)
      importFailure("error: num rows do not match \n\t expected: " + std::to_string(nrows) +
                    "\n\t   loaded: " + std::to_string(t.size()));
    if (static_cast<int>(t[0].size()) != cols)
      importFailure("error: num cols do not match \n\t expected: " + std::to_string(cols) +
                    "\n\t   loaded: " + std::to_string(t[0].size()));
  };
  std::vector<int> dataLines, deltaLines;
  const std::vector<std::vector<double>> data = loadtxt(database, 2, &dataLines);
  check(data, database, ncols);
  // The delta table sits in the same folder under a fixed name. It has the main table's columns
  // plus one more, the track length, and must have the same row count.
  const std::string deltaPath = joinPath(ParentDir(database), "BRIXID_delta.db");
  if (verbose() >= 3) std::cout << deltaPath << "\n";
  const std::vector<std::vector<double>> delta = loadtxt(deltaPath, 2, &deltaLines);
  check(delta, deltaPath, ncols + 1);
  for (const std::string& problem :
       {ionizationTableProblem(data, dataLines, database, componentNames, false),
        ionizationTableProblem(delta, deltaLines, deltaPath, componentNames, true)})
    if (!problem.empty()) importFailure(problem);

  // IDLUT rows are E and then the selected quantities (Ncol = n + 1); IDLUT_delta rows add the
  // track length last (Ncol_delta = n + 2). Example: header E Q1 Q2 Q3 with select Q1, Q3 gives
  // source columns 1 and 3, and delta rows E, Q1, Q3 and the track length from delta column 4.
  nQuantities = static_cast<int>(select.size());
  Ncol = nQuantities + 1;
  Ncol_delta = nQuantities + 2;
  IDLUT.assign(static_cast<std::size_t>(nrows) * static_cast<std::size_t>(Ncol), 0.f);
  IDLUT_delta.assign(static_cast<std::size_t>(nrows) * static_cast<std::size_t>(Ncol_delta), 0.f);
  std::vector<std::size_t> column;
  for (const std::string& s : select) column.push_back(static_cast<std::size_t>(findString(s, componentNames)));
  for (std::size_t i = 0; i < static_cast<std::size_t>(nrows); ++i) {
    float* r = &IDLUT[i * static_cast<std::size_t>(Ncol)];
    float* d = &IDLUT_delta[i * static_cast<std::size_t>(Ncol_delta)];
    r[0] = static_cast<float>(data[i][0]);
    d[0] = static_cast<float>(delta[i][0]);
    d[Ncol_delta - 1] = static_cast<float>(delta[i][static_cast<std::size_t>(ncols)]);
    for (std::size_t l = 0; l < column.size(); ++l) {
      r[l + 1] = static_cast<float>(data[i][column[l]]);
      d[l + 1] = static_cast<float>(delta[i][column[l]]);
    }
  }
  // componentNames now follows the reduced column order, so getComponentName(i) names IDLUT column
  // i.
  componentNames.assign(1, "E");
  componentNames.insert(componentNames.end(), select.begin(), select.end());
  if (verbose() >= 5) {
    writeTable(joinPath(outputDir, "IDLUT.dat"), IDLUT, Ncol);
    writeTable(joinPath(outputDir, "IDLUT_delta.dat"), IDLUT_delta, Ncol_delta);
  }

  const std::size_t lastMain = static_cast<std::size_t>(nrows - 1) * static_cast<std::size_t>(Ncol);
  const std::size_t lastDelta = static_cast<std::size_t>(nrows - 1) * static_cast<std::size_t>(Ncol_delta);
  // The energies are checked again after conversion: a tiny positive double becomes 0 in float,
  // and two close rising energies can round to one value; either would make the logarithms below
  // zero or infinite.
  EminLUT = IDLUT[0];
  EmaxLUT = IDLUT[lastMain];
  EminLUT_delta = IDLUT_delta[0];
  EmaxLUT_delta = IDLUT_delta[lastDelta];
  // Energies must be positive and rise from the first to the last row, else the log grid is undefined.
  if (!(EminLUT > 0.f) || !(EmaxLUT > EminLUT))
    importFailure("error: the energies of " + database + " must be positive and rise from the first row (" +
                  std::to_string(EminLUT) + " MeV) to the last (" + std::to_string(EmaxLUT) + " MeV)");
  if (!(EminLUT_delta > 0.f) || !(EmaxLUT_delta > EminLUT_delta))
    importFailure("error: the energies of " + deltaPath + " must be positive and rise from the first row (" +
                  std::to_string(EminLUT_delta) + " MeV) to the last (" + std::to_string(EmaxLUT_delta) + " MeV)");
  // Rows per unit of ln E: 11 rows from 1 to 1000 MeV give 10 / ln 1000 ≈ 1.45. The delta factor
  // uses the same row count, which check enforced.
  fLog2IdxLUT = static_cast<float>(nrows - 1) / std::log(EmaxLUT / EminLUT);
  fLog2IdxLUT_delta = static_cast<float>(nrows - 1) / std::log(EmaxLUT_delta / EminLUT_delta);
  if (verbose() >= 5)
    std::cout << "EminLUT " << EminLUT << "\nEmaxLUT " << EmaxLUT << "\nfLog2IdxLUT " << fLog2IdxLUT
              << "\nEminLUT_delta " << EminLUT_delta << "\nEmaxLUT_delta " << EmaxLUT_delta
              << "\nfLog2IdxLUT_delta " << fLog2IdxLUT_delta << "\n";
  // Score reads one row per step for mode 1 and uses sub-steps otherwise; no other value passes.
  if (mode != 1 && mode != 2) importFailure("error: allowed scoring modes are: 1 and 2");

  // Each region's ionization-detail scorer gets nQuantities + 1 components: out[0] is the track
  // length and the rest are the selected quantities in order.
  for (Region& r : regManager.regions)
    r.scorerManager.updateScorerComponents(ionizationDetailScorer, nQuantities + 1);
  return 0;
}

int IonizationDetailManager::row(float E) const { return clampedRow(fLog2IdxLUT, E, EminLUT, nrows); }
int IonizationDetailManager::rowDelta(float e) const {
  return clampedRow(fLog2IdxLUT_delta, e, EminLUT_delta, nrows);
}

// Leaves out untouched when the step lies wholly at or above EmaxLUT or wholly at or below
// EminLUT. Otherwise it clips [EB, EA] to the table and scales the track length by the share of
// the loss inside it: EA 120, EB 80, Emax 100 and trackLength 2 give H 100, I 80 and TL 1. out
// must hold nQuantities + 1 values.
void IonizationDetailManager::Score(Step& step, float trackLength, float spRatio, std::vector<float>& out) const {
  const float EA = static_cast<float>(step.A.T);
  const float EB = static_cast<float>(step.B.T);
  if (EB >= EmaxLUT || EA <= EminLUT) return;
  const int n = nQuantities;
  const float H = std::min(EA, EmaxLUT);
  const float I = std::max(EB, EminLUT);
  const float loss = H - I;
  // When H equals I, as for a step with no energy loss, the whole track length is used and EA - EB
  // is never a divisor.
  const float TL = H > I ? trackLength * (H - I) / (EA - EB) : trackLength;

  // Mode 1 overwrites out from the single row at the clipped pre-step energy H, scaled by TL.
  if (mode == 1) {
    out[0] = TL;
    const float* r = &IDLUT[static_cast<std::size_t>(row(H)) * static_cast<std::size_t>(Ncol)];
    for (int j = 1; j <= n; ++j) out[static_cast<std::size_t>(j)] = r[j] * TL;
    if (debug) std::cout << "tracklen EA " << TL << " " << H << "\nproton energy EA " << H << "\n";
  } else {
    for (int j = 0; j <= n; ++j) out[static_cast<std::size_t>(j)] = 0.f;
    // Sub-steps: one per percent of relative energy loss (halves up), plus one.
    const int L = static_cast<int>(100.0 * static_cast<double>(loss) / static_cast<double>(H) + 1 + 0.5);
    if (debug) std::cout << "tracklen DE %" << TL << " " << loss << " " << 100 * loss / H << "\n";
    // Example: a 5 % loss gives L = int(5 + 1.5) = 6 sub-steps, each reading the row at its
    // mid-energy H - (k + 0.5) dE.
    const float dE = loss / static_cast<float>(L);
    const float dTL = TL / static_cast<float>(L);
    for (int k = 0; k < L; ++k) {
      const float Ek = static_cast<float>(static_cast<double>(H) - (k + 0.5) * static_cast<double>(dE));
      const float* r = &IDLUT[static_cast<std::size_t>(row(Ek)) * static_cast<std::size_t>(Ncol)];
      out[0] += dTL;
      for (int j = 1; j <= n; ++j) out[static_cast<std::size_t>(j)] += r[j] * dTL;
      if (debug) {
        for (int j = 0; j <= n; ++j) std::cout << out[static_cast<std::size_t>(j)] << " ";
        std::cout << "\n";
      }
    }
    if (debug) std::cout << "\n";
  }

  if (!lDeltarayOnTheFly) return;
  // The share 1 - spRatio of the clipped loss goes to delta rays.
  const float Ed = (1 - spRatio) * loss;
  const double M = PData[kPROTON].m;
  const double m = PData[kELECTRON].m;
  // The kinematics use the proton mass whatever the particle: gamma and beta come from kinetic
  // energy H, and Tmax is the largest energy one collision gives a free electron.
  const double gamma = H / M + 1;
  const double beta = std::sqrt(H * (H + 2 * M)) / (H + M);
  const double Tmax = 2 * m * beta * beta * gamma * gamma / (1 + 2 * gamma * m / M + (m / M) * (m / M));
  std::vector<float> e;
  // If Tmax does not exceed the threshold, e stays empty and only the main table contributes.
  if (Tmax > DeltarayProductionThreshold)
    e = spManager.Split_T_delta_to_n_elec(step.randState, H, Ed, DeltarayProductionThreshold, static_cast<float>(Tmax));
  if (debug) {
    double sum = 0;
    std::cout << "delta: proton energy loss = " << loss << "\ndelta: prestep spRatio  " << spRatio
              << " \ndelta: deltarays energy " << Ed << "\ndelta: num of deltarays: " << e.size() << "\n";
    for (float ek : e) {
      std::cout << "delta: Edelta = " << ek << "\n";
      sum += ek;
    }
    std::cout << "delta: energy check: " << sum << "\n";
    for (float ek : e) std::cout << "delta: ie_delta nrows " << rowDelta(ek) << " " << nrows << "\n";
  }
  // Each delta electron adds its tabulated quantities and track length, unscaled, from the row of
  // its own energy.
  for (float ek : e) {
    const float* d = &IDLUT_delta[static_cast<std::size_t>(rowDelta(ek)) * static_cast<std::size_t>(Ncol_delta)];
    out[0] += d[Ncol_delta - 1];
    for (int j = 1; j <= n; ++j) out[static_cast<std::size_t>(j)] += d[j];
  }
}

// Index 0 is the track length, 1 to nQuantities are the selected quantities after import, and any
// other index gives "unknown".
std::string IonizationDetailManager::getComponentName(int i) const {
  if (i == 0) return "TL";
  if (i >= 1 && i <= nQuantities && static_cast<std::size_t>(i) < componentNames.size())
    return componentNames[static_cast<std::size_t>(i)];
  return "unknown";
}

// The region code is unused. E falls in a floor log bin from ceilingClassEmin: a bin below the
// first gives class 0 and a bin at or past nCeilingClasses gives nCeilingClasses - 1 directly; the
// other bins are mapped through ceilingClassTable.
int IonizationDetailManager::getCeilingClass(unsigned char, double E) const {
  const double b = std::floor(ceilingClassFLog2Idx * std::log(E / ceilingClassEmin));
  if (b < 0) return 0;
  if (b >= nCeilingClasses) return nCeilingClasses - 1;
  return static_cast<int>(ceilingClassTable[static_cast<std::size_t>(b)]);
}

}  // namespace brix
