// Beam-line phase-space source: parameters file, machine file, per-energy files and sampling.
#include "beam/phase_space_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "beam/machine.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/units_manager.h"
#include "input/definition_list.h"
#include "input/file_reading.h"
#include "input/line_readers.h"
#include "input/named_files.h"
#include "input/string_tools.h"

namespace brix {

PhaseSpaceManager phaseSpaceManager;

namespace {

constexpr std::size_t kHeaderBytes = 20;             // int32 n and four float32
constexpr float kMaxPolarCosine = 0.90631f;          // cos 25 deg: steeper recorded particles are discarded
constexpr float kMinEnergy = 0.02f;                  // [MeV] below this a recorded particle is discarded
constexpr double kUnitLengthSlack = 1e-5;            // normalised direction this close to 1 is a direction
constexpr float kEnergyMatch = 0.02f;                // [MeV] idxForEnergy tolerance

// Ranges of the machine file's values, in the internal units: energies within the stopping-power tables
// (up to 10 GeV/u, for nuclei up to 300 nucleons), Bragg-peak depths of such beams in water (at most 100 m)
// and spot widths of a scanned beam (a FWHM above 1 m is no spot).
constexpr double kMaxMachineEnergyPerU = 1e4;  // [MeV/u]
constexpr double kMaxMachineEnergy = 3e6;      // [MeV]
constexpr double kMaxMachineDepth = 1e4;       // [cm]
constexpr double kMaxMachineFWHM = 100;        // [cm]

// The machine file's failures, each with its own follow-up lines.
enum class MachineFailure { Column, Count, Number, Value, Other };

// The line that names what asked for the phase-space source, after one of its errors.
void nameRequest(const PhaseSpaceManager& m) {
  if (m.requestedBy.empty()) return;
  std::cerr << "\tasked for by " << m.requestedBy << ", which reads the machine energy table from "
            << m.rootDir << "phasespace.txt and the machine file it names\n";
}

// The report of a machine file that cannot be read as a table; the run stops: a source without its energy
// table would leave every beam without its machine row.
[[noreturn]] void reportMachineFailure(const PhaseSpaceManager& m, MachineFailure kind, const std::string& detail) {
  std::cout.flush();
  std::cerr << redcolor << "Error in reading machine file for input PhaseSpace\n";
  if (kind == MachineFailure::Column) std::cerr << "wrong number of columns in line: \n" << detail << "\n";
  if (kind == MachineFailure::Number) std::cerr << "wrong numeric format in line: \n" << detail << "\n";
  if (kind == MachineFailure::Count) std::cerr << "number of columns and number of units do not match: \n" << detail;
  if (kind == MachineFailure::Value) std::cerr << detail << "\n";
  nameRequest(m);
  std::cerr << normalcolor;
  std::cerr.flush();
  haltWithError();
}

// The values of one machine-file row (Eidx, Eu, E, BP, FWHMiso in the internal units) within their ranges and
// rising from the row before (the look-ups take the columns as rising); a row that is not stops the run
// naming the file, the line, the column and the value.
void checkMachineRow(const PhaseSpaceManager& m, const std::string& path, int lineNo, const std::string& line,
                     const double* v, const double* previous) {
  static const char* const names[5] = {"Eidx", "Eu", "E", "BP", "FWHMiso"};
  static const char* const units[5] = {"", " MeV/u", " MeV", " cm", " cm"};
  auto fail = [&](int k, const std::string& why) {
    std::ostringstream s;
    s << "line " << lineNo << " of " << path << ": " << line << "\n"
      << names[k] << " = " << v[k] << units[k] << " " << why;
    reportMachineFailure(m, MachineFailure::Value, s.str());
  };
  for (int k = 0; k < 5; ++k)
    if (!std::isfinite(v[k])) fail(k, "is not a finite number");
  if (v[0] < 0 || v[0] != std::floor(v[0]) || v[0] > 2147483647.0)
    fail(0, "is not a whole number of 0 or more");
  const double top[5] = {0, kMaxMachineEnergyPerU, kMaxMachineEnergy, kMaxMachineDepth, kMaxMachineFWHM};
  for (int k = 1; k <= 3; ++k)
    if (!(v[k] > 0 && v[k] <= top[k])) {
      std::ostringstream why;
      why << "lies outside 0 (exclusive) to " << top[k] << units[k];
      fail(k, why.str());
    }
  if (!(v[4] >= 0 && v[4] <= top[4])) {
    std::ostringstream why;
    why << "lies outside 0 to " << top[4] << units[4];
    fail(4, why.str());
  }
  if (previous != nullptr)
    for (int k = 1; k <= 3; ++k)
      if (!(v[k] > previous[k])) {
        std::ostringstream why;
        why << "does not rise above the row before (" << previous[k] << units[k]
            << "): the rows of a machine table rise in energy and depth";
        fail(k, why.str());
      }
}

[[noreturn]] void phaseSpaceFileError(const std::string& file, const std::string& why) {
  std::cout.flush();
  std::cerr << redcolor << "Error in loading phasespace file" << file << "\n";
  if (!why.empty()) std::cerr << why << "\n";
  std::cerr << normalcolor;
  std::cerr.flush();
  haltWithError();
}

}  // namespace

std::string PhaseSpaceManager::fileName(int index) const {
  return rootDir + stub + "_" + std::to_string(index + 1) + ".phsp";
}

void PhaseSpaceManager::init(const char*) {
  const std::string path = rootDir + "phasespace.txt";
  std::string text;
  if (slurpFile(path, text) != 0) {
    std::cout.flush();
    std::cerr << "\tError: could not open parameters file: " << path << "\n";
    if (const std::string why = unreadableFileReason(path); !why.empty() && why != "does not exist")
      std::cerr << "\t" << path << " " << why << ": the parameters file must be a readable file\n";
    nameRequest(*this);
    std::cerr.flush();
    haltWithError();
  }
  DefinitionList lines = getLines(text, true, true);
  std::cout << text << "\n" << lines.size() << "\n";
  for (std::size_t i = 0; i < lines.size(); ++i) std::cout << i << " : " << lines[i] << "\n";

  std::string machineFile;
  std::vector<std::string> columns, units, comments;
  int numSkipNonEmpty = 0;
  // A key given twice, or a value of the wrong kind, stops the run: a default in its place would read
  // another table than the one the file names.
  auto read = [&](const char* key, auto& target, const auto& def) {
    if (getParam_Unique(lines, key, target, def) == 0) return;
    std::cout.flush();
    std::cerr << redcolor << "Error in parameters file " << path << ": " << key
              << " is given more than once or its value cannot be read" << normalcolor << "\n";
    nameRequest(*this);
    std::cerr.flush();
    haltWithError();
  };
  read("machineFile", machineFile, std::string("mmm"));
  read("columns", columns, std::vector<std::string>());
  read("units", units, std::vector<std::string>());
  read("comments", comments, std::vector<std::string>());
  read("numSkipNonEmpty", numSkipNonEmpty, 0);
  read("stub", stub, std::string());
  if (stub.empty()) {
    std::cout.flush();
    std::cerr << "\tError: stub for phasespace files is not defined\n";
    nameRequest(*this);
    std::cerr.flush();
    haltWithError();
  }
  trim(machineFile);
  std::cout << machineFile << "\n";
  // The machine file that the parameters file names must be a readable file: named with its line.
  int machineLine = 0;
  const std::vector<std::string> raw = getLines(text, false, false);
  for (std::size_t i = 0; i < raw.size() && machineLine == 0; ++i)
    if (trim(raw[i]).rfind("machineFile", 0) == 0) machineLine = static_cast<int>(i) + 1;
  const std::string request = "machineFile = " + machineFile +
                              (machineLine > 0 ? " (line " + std::to_string(machineLine) + " of " + path + ")" : "");
  if (const std::string refusal = namedFileRefusal(request, rootDir + machineFile); !refusal.empty()) {
    std::cout.flush();
    std::cerr << redcolor << "Error: " << refusal << "\n";
    nameRequest(*this);
    std::cerr << normalcolor << std::flush;
    haltWithError();
  }
  loadMachineFile(rootDir + machineFile, columns, units, numSkipNonEmpty, comments);
  const std::size_t rows = machine.E.size();
  samples.resize(rows);
  transmission.resize(rows, 0.0f);
  exitDistance.resize(rows, 0.0f);
  info();
}

void PhaseSpaceManager::loadMachineFile(const std::string& path, std::vector<std::string> columns,
                                        std::vector<std::string> units, int numSkipNonEmpty,
                                        const std::vector<std::string>& comments) {
  std::cout << "Adding entries to machine:" << std::endl;
  std::vector<std::string> lines;
  if (getLinesFromFile(path, lines, true, numSkipNonEmpty, comments) != 0)
    reportMachineFailure(*this, MachineFailure::Other, "");
  for (auto& c : columns) trim(c);
  for (auto& u : units) trim(u);
  const std::vector<std::string> mandatory = strtokens("Eidx Eu E BP FWHMiso", " \t");
  const std::vector<std::string> internalUnits = strtokens("#  MeV/u MeV cm cm", " \t");
  std::vector<std::size_t> position;
  for (const std::string& name : mandatory) {
    const int at = findString(name, columns);
    if (at < 0) {
      std::cout.flush();
      std::cerr << redcolor << "Error: mandatory parameter not found: " << name << "\n";
      reportMachineFailure(*this, MachineFailure::Other, "");
    }
    position.push_back(static_cast<std::size_t>(at));
  }
  if (columns.size() != units.size()) {
    reportMachineFailure(*this, MachineFailure::Count,
                         "columns = " + join(columns, ", ") + "\nunits   = " + join(units, ", ") + "\n");
  }
  std::vector<double> factor(mandatory.size(), 1.0);
  for (std::size_t k = 0; k < mandatory.size(); ++k) {
    const std::string& user = units[position[k]];
    const int code = unitsManager.conv(user, internalUnits[k], factor[k]);
    if (code == 0) continue;
    std::cout.flush();
    std::cerr << redcolor;
    if (code == 1) std::cerr << "User unit not found!\n" << user << "\n";
    if (code == 2) std::cerr << "Internal unit not found!\n" << internalUnits[k] << "\n";
    if (code == 3)
      std::cerr << "User and internal units are not compatible!\n"
                << user << " <=> " << internalUnits[k] << "\nCheck user unit for column no. " << position[k] + 1
                << "\nuser units = " << join(units, ", ") << "\n";
    reportMachineFailure(*this, MachineFailure::Other, "");
  }
  // Each row is named by its line in the file: the lines above are those left after the blank, skipped and
  // comment lines, found again in the file's own lines in order.
  std::vector<std::string> raw;
  getLinesFromFile(path, raw, false, 0, {});
  std::size_t cursor = 0;
  double previous[5] = {0, 0, 0, 0, 0};
  for (std::size_t row = 0; row < lines.size(); ++row) {
    const std::string& line = lines[row];
    while (cursor < raw.size() && ltrim(raw[cursor]) != line) ++cursor;
    const int lineNo = cursor < raw.size() ? static_cast<int>(++cursor) : 0;
    const std::vector<std::string> values = strtokens(line, " \t");
    const std::string where = lineNo > 0 ? "line " + std::to_string(lineNo) + " of " + path : path;
    if (values.size() != columns.size()) {
      reportMachineFailure(*this, MachineFailure::Column,
                           where + ": " + line + "\n(" + std::to_string(values.size()) + " values for the " +
                               std::to_string(columns.size()) + " columns " + join(columns, ", ") + ")");
    }
    double v[5];
    for (std::size_t k = 0; k < mandatory.size(); ++k) {
      if (!isNumeric(values[position[k]], &v[k])) {
        reportMachineFailure(*this, MachineFailure::Number,
                             where + ": " + line + "\n(column " + std::to_string(position[k] + 1) + ", " +
                                 mandatory[k] + " = \"" + values[position[k]] + "\" is not a number)");
      }
      v[k] *= factor[k];
    }
    checkMachineRow(*this, path, lineNo, line, v, row > 0 ? previous : nullptr);
    std::copy(v, v + 5, previous);
    // v: Eidx, Eu, E, BP, FWHMiso
    machine.add(v[2], v[4], v[3], v[1], false);
    Eidx.push_back(static_cast<int>(v[0]));
    E.push_back(static_cast<float>(v[2]));
  }
}

void PhaseSpaceManager::loadPhaseSpace(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= samples.size())
    phaseSpaceFileError(" for energy index " + std::to_string(index),
                        "the machine table has " + std::to_string(samples.size()) + " energies");
  const std::string file = fileName(index);
  std::ifstream in(file, std::ios::binary);
  if (!samples[static_cast<std::size_t>(index)].empty()) return;
  const std::size_t at = static_cast<std::size_t>(index);
  std::cout << "Loading phasespace for E-index = " << (at < Eidx.size() ? Eidx[at] : index)
            << " => E = " << (at < E.size() ? E[at] : 0.0f) << "\nfile: " << file << "\n";
  if (!in) phaseSpaceFileError(file, "");

  // The declared count must match the file's size before anything is allocated.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  unsigned char header[kHeaderBytes];
  if (ec || size < kHeaderBytes || !in.read(reinterpret_cast<char*>(header), kHeaderBytes))
    phaseSpaceFileError(file, "the file is shorter than its 20-byte header");
  int32_t n = 0;
  float head[4];
  std::memcpy(&n, header, 4);
  std::memcpy(head, header + 4, 16);
  const std::uintmax_t expected = kHeaderBytes + static_cast<std::uintmax_t>(n < 0 ? 0 : n) * sizeof(phaseSpaceEntry_t);
  if (n < 0 || size != expected)
    phaseSpaceFileError(file, "the header declares " + std::to_string(n) + " records (" + std::to_string(expected) +
                                  " bytes) but the file holds " + std::to_string(size) + " bytes");
  transmission[at] = head[0];
  exitDistance[at] = head[1];
  std::cout << "Num of samples: " << n << "\nPrimary transmission ratio: " << head[0]
            << "\nExit point distance from IsoCenter : " << head[1] << " cm\nRadial profile coefficients a,b : "
            << head[2] << " MeV/cm, " << head[3] << " MeV/cm^2\n";
  std::vector<phaseSpaceEntry_t>& recs = samples[at];
  recs.resize(static_cast<std::size_t>(n));
  if (n > 0 && !in.read(reinterpret_cast<char*>(recs.data()), static_cast<std::streamsize>(n * sizeof(phaseSpaceEntry_t)))) {
    recs.clear();
    phaseSpaceFileError(file, "");
  }
}

void PhaseSpaceManager::sample(Ray& ray, int index, double u) {
  if (index < 0 || static_cast<std::size_t>(index) >= samples.size() ||
      samples[static_cast<std::size_t>(index)].empty())
    loadPhaseSpace(index);  // loads on demand; a bad index stops there
  const std::vector<phaseSpaceEntry_t>& recs = samples[static_cast<std::size_t>(index)];
  if (recs.empty()) {  // a file without records gives nothing to start
    ray.T = kRayFinishedT;
    return;
  }
  const std::size_t n = recs.size();
  std::size_t k = static_cast<std::size_t>(double(n) * u + 0.5);
  if (k >= n) k = n - 1;
  const phaseSpaceEntry_t& s = recs[k];
  ray.x = vec3dRT(s.x, s.y, std::fabs(exitDistance[static_cast<std::size_t>(index)]));
  ray.T = s.T;
  vec3dRT v(s.vx, s.vy, std::sqrt(std::fabs(1.0f - s.vx * s.vx - s.vy * s.vy)));
  float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len > 0) v = vec3dRT(v.x / len, v.y / len, v.z / len);
  ray.v = v;
  len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (std::fabs(double(len) - 1.0) > kUnitLengthSlack)
    std::cout << "Arrrgh! Phasespace: " << ray.x << "," << ray.T << "," << ray.v << " : " << len << std::endl;
  if (ray.v.z < kMaxPolarCosine || ray.T < kMinEnergy) ray.T = kRayFinishedT;
}

int PhaseSpaceManager::idxForEnergy(float energy) const {
  for (std::size_t j = 0; j < E.size(); ++j)
    if (std::fabs(energy - E[j]) < kEnergyMatch) return static_cast<int>(j);
  return -1;
}

void PhaseSpaceManager::info() const { std::cout << "PhaseSpaceManager:\n" << std::endl; }

}  // namespace brix
