#include "setup/stopping_power_import.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "beam/pencil_beams.h"
#include "core/colors.h"
#include "core/data_manager.h"
#include "core/fatal_error.h"
#include "core/input_files.h"
#include "core/lookup_table.h"
#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "core/verbosity.h"
#include "input/definition_list.h"
#include "input/file_reading.h"
#include "input/string_tools.h"
#include "materials/material.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "setup/beam_particle_checks.h"

namespace brix {

namespace {

constexpr int kPhysicsSection = 0;            // index of the physics section in brix::Verbose
constexpr int32_t kMaxTextLength = 63;        // longest material ID or tag of a built-in record [bytes]
constexpr int kResamplePointsPerDecade = 100;  // grid of every imported table

int verbosity() { return Verbose[kPhysicsSection]; }

float massInU(int j) {
  return static_cast<float>(static_cast<double>(PData[static_cast<std::size_t>(j)].m) / kParticleMeVPerU);
}

// Ranges of what a stopping-power table gives, beside its points. Mean excitation energies of the elements
// lie between hydrogen (19.2 eV) and uranium (890 eV), so do a mixture's; Z/A between uranium (0.387) and
// hydrogen (0.992 mol/g). The mass density has the range of a material's (materials/material.h).
constexpr double kMinTableIpot = 10, kMaxTableIpot = 2000;    // [eV]
constexpr double kMinTableZoverA = 0.3, kMaxTableZoverA = 1;  // [mol/g]
// Largest mass stopping power of a table per z^2 of its ions [MeV cm2/g]: five times the largest any
// material has (hydrogen gas for protons, 3.8e3 near 56 keV; per z^2 heavier ions have less, electrons far
// less), so that a lost exponent or a unit is refused.
constexpr double kMaxStoppingPowerPerZ2 = 2e4;

// A number as messages write it (six significant digits, as a stream does).
std::string numberText(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Why a property of a table cannot be a material's; empty when it can.
std::string propertyProblem(const char* name, float v, double lo, double hi, const char* unit) {
  std::ostringstream s;
  if (!std::isfinite(v)) {
    s << name << " = " << v << " is not a finite number";
  } else if (!(v >= lo && v <= hi)) {
    s << name << " = " << v << " " << unit << " lies outside " << lo << " to " << hi << " " << unit
      << ", the values real materials have";
  } else {
    return "";
  }
  return s.str();
}

// The first of rho, Ipot and Z/A that no material has: why, or empty.
std::string tablePropertiesProblem(float rho, float Ipot, float ZoverA) {
  if (const std::string why = densityProblem(rho); !why.empty())
    return "rho = " + numberText(rho) + " " + why;
  if (std::string why = propertyProblem("Ipot", Ipot, kMinTableIpot, kMaxTableIpot, "eV"); !why.empty())
    return why;
  return propertyProblem("ZoverA", ZoverA, kMinTableZoverA, kMaxTableZoverA, "mol/g");
}

// The points of a table of ions of charge number z (1 for an electron table), checked as read: energies
// finite, above 0 and rising strictly (the tables are interpolated on ln E), at least two of them; stopping
// powers finite, above 0 (every step divides by them) and at most kMaxStoppingPowerPerZ2 z^2. Empty when
// they are fine, else what is wrong, with the place `where` gives for a point index.
template <typename Where>
std::string checkPoints(const std::vector<float>& E, const std::vector<float>& S, int z, Where where) {
  if (E.size() != S.size()) return "energy and stopping-power columns differ in length";
  if (E.size() < 2) return "fewer than two points";
  const double maxS = kMaxStoppingPowerPerZ2 * std::max(1, z * z);
  for (std::size_t i = 0; i < E.size(); ++i) {
    const bool fine = std::isfinite(E[i]) && E[i] > 0 && (i == 0 || E[i] > E[i - 1]) && std::isfinite(S[i]) &&
                      S[i] > 0 && S[i] <= maxS;
    if (fine) continue;  // the message is made for the first fault only: tables hold many thousand points
    std::ostringstream s;
    s << where(i) << ": ";
    if (!std::isfinite(E[i]) || !(E[i] > 0)) {
      s << "energy " << E[i] << " MeV/u is not " << (std::isfinite(E[i]) ? "positive" : "a finite number");
    } else if (i > 0 && !(E[i] > E[i - 1])) {
      s << "energy " << E[i] << " MeV/u does not rise above the one before it (" << E[i - 1]
        << " MeV/u): energies are in ascending order";
    } else if (!std::isfinite(S[i]) || !(S[i] > 0)) {
      s << "stopping power " << S[i] << " MeV cm2/g is not "
        << (std::isfinite(S[i]) ? "positive" : "a finite number");
    } else if (S[i] > maxS) {
      s << "stopping power " << S[i] << " MeV cm2/g lies above " << maxS << " MeV cm2/g ("
        << kMaxStoppingPowerPerZ2 << " z^2 for charge z = " << z
        << "), five times the most any material stops such an ion";
    } else {
      continue;
    }
    return s.str();
  }
  return "";
}

// Makes one table of particle j in material imat from the resampled points and adds it for the couple.
void addTable(int imat, int j, const LUT1D& lut, float rho, float Ipot, float ZoverA, bool talk) {
  auto t = std::make_unique<SPTable>();
  t->Ipot = Ipot;
  t->IpotLoaded = Ipot;
  t->ZoverA = ZoverA;
  t->load(imat, j, lut.np, lut.x.data(), lut.f.data(), 0);
  t->rho = rho;
  const float mu = massInU(j);
  if (talk) std::cout << "\trescaling for isotope = " << mu << std::endl;
  t->rescaleForIsotope(mu);
  t->diagn();
  const int k = spManager.addTable(std::move(t));
  spManager.setTableIdx(imat, j, k);
}

// Charge number of a built-in tag "Z_<z>", or -1 when the tag names no ion table.
int builtinTagCharge(const std::string& tag) {
  if (tag == "electron" || tag == "elec") return -1;
  const std::vector<std::string> tok = strtokens(tag, "_.");
  long z = 0;
  if (tok.size() < 2 || tok[0] != "Z" || !isInteger(tok[1], &z) || z < 0 || z > 255) return -1;
  return static_cast<int>(z);
}

[[noreturn]] void corruptBuiltIn(const std::string& label, int record, const std::string& why) {
  std::cerr << redcolor << "Error: the built-in stopping power tables '" << label << "' are corrupted";
  if (record >= 0) std::cerr << " (record " << record << ")";
  std::cerr << ": " << why << normalcolor << std::endl;
  haltWithError();
}

// Little-endian reader over a byte range that refuses to read past its end.
class ByteReader {
 public:
  ByteReader(const char* d, std::size_t n) : data_(d), size_(n) {}
  std::size_t left() const { return size_ - pos_; }
  bool i32(int32_t& v) { return raw(&v, 4); }
  bool f32(float& v) { return raw(&v, 4); }
  bool bytes(std::string& s, std::size_t n) {
    if (n > left()) return false;
    s.assign(data_ + pos_, n);
    pos_ += n;
    const std::size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return true;
  }
  bool floats(std::vector<float>& v, std::size_t n) {
    if (n > left() / 4) return false;
    v.resize(n);
    for (std::size_t i = 0; i < n; ++i) raw(&v[i], 4);
    return true;
  }

 private:
  bool raw(void* dst, std::size_t n) {
    if (n > left()) return false;
    unsigned char b[4] = {0, 0, 0, 0};
    std::memcpy(b, data_ + pos_, n);
    pos_ += n;
    const uint32_t u = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                       static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    std::memcpy(dst, &u, 4);
    return true;
  }
  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The 1-based line numbers of the points of a two-column table as LUT1D::loadtxt reads them (blank lines and
// lines beginning with "%" or "#" skipped), in point order.
std::vector<int> tableLineNumbers(const std::string& path) {
  std::vector<std::string> lines;
  std::vector<int> numbers;
  if (getLinesFromFile(path, lines, false, 0, {}) != 0) return numbers;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!isSpaceOnly(lines[i]) && !isComment(lines[i], {"%", "#"}))
      numbers.push_back(static_cast<int>(i) + 1);
  return numbers;
}

// The 1-based line of a file on which `key` is defined ("key = value"), 0 when none is.
int definitionLine(const std::string& path, const std::string& key) {
  std::vector<std::string> lines;
  if (getLinesFromFile(path, lines, false, 0, {}) != 0) return 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string l = trim(lines[i]);
    if (l.compare(0, key.size(), key) == 0 && trim(l.substr(key.size())).rfind('=', 0) == 0)
      return static_cast<int>(i) + 1;
  }
  return 0;
}

// Residual range a table of the user's need not cover [g/cm2]. Below its first energy E0 the transport
// takes the energy where the table starts as the tracking cut-off and carries the proton the rest of its
// way with a power law S = A T^b fitted above E0, so what a missing low end moves is the error of that
// extrapolation over the residual range R(E0). Measured on water (250 MeV protons, straggling, scattering
// and nuclear interactions off, the tables cut from the built-in one, 2 um layers; the depth where every
// proton stops, which is R80 of the sharp fall-off, against the whole table): first energies of 1, 3, 10,
// 20, 22, 24, 30 and 50 MeV/u (residual ranges 0.0025, 0.014, 0.12, 0.43, 0.51, 0.60, 0.88 and 2.2 g/cm2)
// move it by -2, -8, -16, +8, +24, +44, +136 and +924 um. A table must therefore start below the energy of
// 0.5 g/cm2 (21.7 MeV/u in water): its missing low end then moves R80 by less than 0.05 mm of water
// (0.005 g/cm2). The extrapolation's error grows with the residual range in g/cm2, so the bound is that mass
// range, read from each material's own stopping power (water's for a material without a built-in table).
constexpr double kLongestUncoveredResidualRange = 0.5;
// What a table starting at the energy of kLongestUncoveredResidualRange moves R80 by, at most [um of water].
constexpr double kUncoveredRangeShiftBound = 50;
// Widest ratio of two neighbouring energies of a table inside the energies the run tracks: the curve the
// engine draws through the points (a spline in ln E) follows a stopping power across a decade, not more.
constexpr double kWidestTableStep = 10;

// Energy per nucleon [MeV/u] whose CSDA range in the material is R [g/cm2], from the built-in table of the
// couple (imat, j), or of water when the material has none: the low end of what a table of the user must
// cover. The range below the first point is 3 E/S (S growing like E^(2/3)), 1/S is integrated by the
// trapezoid rule between points; a range below the first point's gives the first energy.
double energyOfRange(int imat, int j, double R) {
  const SPTable* t = spManager.getTableIdx(imat, j) > 0 ? spManager.getTable(imat, j) : nullptr;
  if (t == nullptr || t->npoints < 3) {
    const int water = matManager.findMat("water");
    if (water >= 0 && spManager.getTableIdx(water, j) > 0) t = spManager.getTable(water, j);
  }
  const double mass = massInU(j);
  if (t == nullptr || t->npoints < 3) return 1e-3;  // the first energy of the built-in tables [MeV/u]
  const std::size_t n = static_cast<std::size_t>(t->npoints - 1);  // loaded points
  double range = 3.0 * t->Ekin[0] / t->dEds[0];
  if (range >= R) return t->Ekin[0] / mass;
  for (std::size_t i = 1; i < n; ++i) {
    const double dE = double(t->Ekin[i]) - t->Ekin[i - 1];
    const double next = range + 0.5 * dE * (1.0 / t->dEds[i - 1] + 1.0 / t->dEds[i]);
    if (next >= R) return (t->Ekin[i - 1] + dE * (R - range) / (next - range)) / mass;
    range = next;
  }
  return t->Ekin[n - 1] / mass;
}

// The highest kinetic energy per atomic mass unit [MeV/u] of the run's pencil beams, the unit of a table's
// energies (a proton table up to 250 MeV/u reaches 251.8 MeV); 0 without beams.
double highestBeamEnergyPerU() {
  double highest = 0;
  for (const PencilBeam& b : penbeams) {
    if (b.particle >= PData.size()) continue;
    const double mu = massInU(b.particle);
    if (mu > 0) highest = std::max(highest, b.T / mu);
  }
  return highest;
}

// Why the points E [MeV/u] of a table of ions cannot serve the energies the run tracks, lo (the energy of
// the residual range loRange [g/cm2]) to hi [MeV/u] (hi 0 for a run without beams): the energies it lacks
// at either end, or a gap wider than kWidestTableStep between them; empty when they can.
std::string trackedSpanProblem(const std::vector<float>& E, double lo, double loRange, double hi) {
  std::ostringstream s;
  if (E.empty()) return "";
  if (E.front() > lo * (1 + 1e-6)) {
    s << "its first energy, " << E.front() << " MeV/u, lies above " << numberText(lo)
      << " MeV/u, the energy of a residual range of " << numberText(loRange)
      << " g/cm2: below it the run would extrapolate the stopping power, which moves R80 by more than "
      << numberText(kUncoveredRangeShiftBound) << " um of water; it lacks " << numberText(lo) << " to "
      << E.front() << " MeV/u";
    return s.str();
  }
  if (hi > 0 && E.back() < hi * (1 - 1e-6)) {
    s << "its last energy, " << E.back() << " MeV/u, lies below the highest beam energy of the run, "
      << numberText(hi) << " MeV/u: it lacks " << E.back() << " to " << numberText(hi) << " MeV/u";
    return s.str();
  }
  for (std::size_t i = 1; i < E.size() && hi > lo; ++i) {  // without beams the upper end is not known
    if (E[i] <= lo || E[i - 1] >= hi) continue;
    if (double(E[i]) > kWidestTableStep * E[i - 1]) {
      s << "its points " << E[i - 1] << " and " << E[i] << " MeV/u lie more than a factor " << kWidestTableStep
        << " apart: too few points for the curve the engine draws through them; it lacks points between "
        << E[i - 1] << " and " << E[i] << " MeV/u";
      return s.str();
    }
  }
  return "";
}

[[noreturn]] void userTableError(const std::string& first, const std::string& second) {
  std::cerr << redcolor << first << "\n" << second << normalcolor << std::endl;
  haltWithError();
}

}  // namespace

// ---- built-in tables -----------------------------------------------------------------------------------

void importBuiltInSPTableBytes(const char* data, std::size_t size, const std::string& label) {
  ByteReader in(data, size);
  int32_t count = 0;
  if (!in.i32(count)) corruptBuiltIn(label, -1, "the file is shorter than its record count");
  // The smallest record holds two lengths, three floats, a point count and no text or points: 24 bytes.
  if (count < 0 || static_cast<std::size_t>(count) > in.left() / 24)
    corruptBuiltIn(label, -1, "record count " + std::to_string(count) + " does not fit the file's " +
                                  std::to_string(size) + " bytes");
  if (verbosity() >= 3) std::cout << "Number of built-in stopping power tables: " << count << std::endl;

  for (int r = 0; r < count; ++r) {
    int32_t L1 = 0, L2 = 0, n = 0;
    std::string name, tag;
    float rho = 0, Ipot = 0, ZoverA = 0;
    std::vector<float> E, S;
    if (!in.i32(L1)) corruptBuiltIn(label, r, "truncated before the material name");
    if (L1 < 0 || L1 > kMaxTextLength) corruptBuiltIn(label, r, "material name length " + std::to_string(L1));
    if (!in.bytes(name, static_cast<std::size_t>(L1))) corruptBuiltIn(label, r, "truncated in the material name");
    if (!in.i32(L2)) corruptBuiltIn(label, r, "truncated before the tag of material '" + name + "'");
    if (L2 < 0 || L2 > kMaxTextLength)
      corruptBuiltIn(label, r, "tag length " + std::to_string(L2) + " for material '" + name + "'");
    if (!in.bytes(tag, static_cast<std::size_t>(L2))) corruptBuiltIn(label, r, "truncated in the tag");
    if (!in.f32(rho) || !in.f32(Ipot) || !in.f32(ZoverA) || !in.i32(n))
      corruptBuiltIn(label, r, "truncated in the properties of '" + name + "' " + tag);
    if (n < 2 || static_cast<std::size_t>(n) > in.left() / 8)
      corruptBuiltIn(label, r, "point count " + std::to_string(n) + " of '" + name + "' " + tag +
                                   " does not fit the bytes left");
    in.floats(E, static_cast<std::size_t>(n));
    in.floats(S, static_cast<std::size_t>(n));

    // Every record's values are checked, whether its material is in the run or not: a table no material
    // has is a damaged file.
    const int z = builtinTagCharge(tag);
    if (const std::string bad = tablePropertiesProblem(rho, Ipot, ZoverA); !bad.empty())
      corruptBuiltIn(label, r, "table '" + name + "' " + tag + ": " + bad);
    const std::string bad = checkPoints(E, S, std::max(z, 1), [n](std::size_t i) {
      return "point " + std::to_string(i + 1) + " of " + std::to_string(n);
    });
    if (!bad.empty()) corruptBuiltIn(label, r, "table '" + name + "' " + tag + ", " + bad);
    const int imat = matManager.findMat(name);
    if (imat < 0 || imat >= spManager.nmat) continue;
    if (z < 0 || isGeorayOnly) continue;

    LUT1D lut(E, S);
    lut.splineResampleLog(kResamplePointsPerDecade);
    for (int j = 0; j < spManager.npart && j < static_cast<int>(PData.size()); ++j) {
      const pdata_s& p = PData[static_cast<std::size_t>(j)];
      if (isProtonTherapy && j != kPROTON && j != kDEUTERON && j != kHELIUM4) continue;
      if (isElectroMagneticModel) continue;
      if (p.Z != z || p.A < z) continue;
      addTable(imat, j, lut, rho, Ipot, ZoverA, false);
    }
  }
}

void importBuiltInSPTables() {
  BufferObject buf = dataManager.getBinaryFile(kBuiltInSPTablesEntry);
  if (buf.data == nullptr || buf.size == 0) {
    buf.release();
    std::cerr << redcolor << "Catastrophic error:\nCould not find or open built-in stopping power tables!\n"
              << "distribution appears to be corrupted..." << normalcolor << std::endl;
    haltWithError();
  }
  importBuiltInSPTableBytes(
      buf.data, static_cast<std::size_t>(buf.size),
      std::string(kBuiltInSPTablesEntry) + (dataManager.path.empty() ? "" : " in " + dataManager.path));
  buf.release();
}

// ---- user tables ---------------------------------------------------------------------------------------

void importSPTable(std::string path) {
  const bool talk = verbosity() >= 5;
  if (talk) std::cout << "Loading mass stopping power table from file: \n\t" << path << std::endl;
  const std::vector<std::string> parts = strtokens(path, "/");
  if (parts.size() < 2) userTableError("Syntax error: pathname not in the format matID/table.dat", path);
  const std::string fileName = parts.back();
  const std::string matID = parts[parts.size() - 2];
  std::string dir = (!path.empty() && path[0] == '/') ? "/" : "";
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) dir += (i > 0 ? "/" : "") + parts[i];
  if (talk) std::cout << "dir " << dir << std::endl;

  const int imat = matManager.findMat(matID);
  if (imat < 0 || imat >= spManager.nmat) {
    if (talk) std::cout << "\tmaterial " << matID << " not defined => skipping this table" << std::endl;
    return;
  }

  const std::string propPath = dir + "/mat_prop.dat";
  std::vector<std::string> lines;
  if (getLinesFromFile(propPath, lines, true, 0, {"#", "%"}) != 0)
    userTableError("File error: file with material properties not found", "I was looking for " + propPath);
  DefinitionList defs;
  for (const std::string& l : lines) defs.push_back(trim(l));
  float Ipot = 0, rho = 0, ZoverA = 0;
  if (getParam_Unique_Required(defs, "Ipot", Ipot) != 0 || getParam_Unique_Required(defs, "rho", rho) != 0 ||
      getParam_Unique_Required(defs, "ZoverA", ZoverA) != 0)
    userTableError("Please check material properties file: " + propPath,
                   "one of Ipot, rho or ZoverA parameters is missing");
  if (talk) {
    std::cout << "\tmean ionization potential Ipot: " << Ipot << " eV\n"
              << "\tmass density rho: " << rho << " g/cc\n"
              << "\tweighted Z/A: " << ZoverA << " mol/g\n"
              << std::endl;
  }

  // The file's values must be a material's before they are compared with the material's: a NaN would pass
  // every comparison.
  if (const std::string bad = tablePropertiesProblem(rho, Ipot, ZoverA); !bad.empty()) {
    const std::string key = bad.substr(0, bad.find(' '));
    const int line = definitionLine(propPath, key);
    userTableError(
        "Error: material properties file " + propPath +
            (line > 0 ? " (line " + std::to_string(line) + ")" : std::string()) + ": " + bad,
        "the stopping-power table " + path + " of material '" + matID +
            "' is read with these values: correct them, or remove the table to use the built-in one");
  }

  const Material& mat = matManager.materials[static_cast<std::size_t>(imat)];
  struct Check {
    const char* name;
    float file, material;
  };
  const Check checks[3] = {{"rho", rho, mat.rho}, {"Ipot", Ipot, mat.Ipot}, {"ZoverA", ZoverA, mat.ZoverA}};
  for (const Check& c : checks) {
    if (std::fabs(c.file - c.material) > 0.001f * c.file) {
      std::cerr << redcolor << "\n"
                << mat.ID << " " << c.name << " = " << c.material << "\n"
                << propPath << " " << c.name << " = " << c.file << normalcolor << std::endl;
      userTableError("Please check material properties file: " + propPath,
                     std::string(c.name) + " value is not consistent with material definition");
    }
  }

  if (talk) std::cout << "tableName " << fileName << std::endl;
  const std::vector<std::string> tok = strtokens(fileName, "_.");
  const std::string kind = tok.size() >= 2 ? tok[1] : std::string();
  long z = -1;
  if (kind.empty() || (kind == "Z" && (tok.size() < 3 || !isInteger(tok[2], &z) || z < 0 || z > 255))) {
    std::cerr << orangecolor << "Warning: the name of the stopping-power table '" << path
              << "' does not say what it holds (expected dEds_Z_<charge>, dEds_electron or dEds_positron); "
              << "the table is not used" << normalcolor << std::endl;
    return;
  }
  if (kind != "Z" && kind != "electron" && kind != "positron") {
    if (talk) std::cout << std::endl;
    return;
  }

  LUT1D lut;
  lut.loadtxt(path, true, 0, {"%", "#"});
  // Checked as read, before coincident points are merged: each point named by its line.
  const std::vector<int> pointLines = tableLineNumbers(path);
  const std::string bad = checkPoints(
      lut.x, lut.f, kind == "Z" ? static_cast<int>(z) : 1,
      [&](std::size_t i) { return "line " + std::to_string(i < pointLines.size() ? pointLines[i] : 0); });
  if (!bad.empty()) {
    std::cerr << redcolor << "Error: stopping-power table '" << path << "', " << bad
              << ".\nThe run would track with this table in place of the built-in one: correct the table, or "
                 "leave it out."
              << normalcolor << std::endl;
    haltWithError();
  }
  // A table replaces the built-in one over every energy the run tracks: off its ends the engine would take
  // its end values, a stopping power no ion has there, and move the dose without a word.
  if (kind == "Z") {
    int jFirst = -1;
    for (int j = 0; j < spManager.npart && j < static_cast<int>(PData.size()) && jFirst < 0; ++j)
      if (PData[static_cast<std::size_t>(j)].Z == z && PData[static_cast<std::size_t>(j)].A >= z) jFirst = j;
    if (jFirst >= 0) {
      const double lowRange =
          std::max(double(rho) * double(stoppowPathlengthCutoff), kLongestUncoveredResidualRange);  // [g/cm2]
      const double lo = energyOfRange(imat, jFirst, lowRange), hi = highestBeamEnergyPerU();
      if (const std::string why = trackedSpanProblem(lut.x, lo, lowRange, hi); !why.empty()) {
        std::cerr << redcolor << "Error: stopping-power table '" << path << "' does not span the energies the run "
                  << "tracks with it (" << numberText(lo) << " to " << numberText(std::max(hi, lo))
                  << " MeV/u): " << why
                  << ".\nOff its points the engine would take the stopping power of its end points and move "
                     "the dose: give the table points over the whole span, or leave it out to use the built-in "
                     "one."
                  << normalcolor << std::endl;
        haltWithError();
      }
    }
  }
  lut.setup();
  if (talk) lut.info(std::cout);
  lut.splineResampleLog(kResamplePointsPerDecade);
  lut.setup();
  if (talk) lut.info(std::cout);
  // The spline through few or uneven points can swing below zero between them, which no stopping power is.
  for (std::size_t i = 0; i < lut.f.size(); ++i)
    if (!(lut.f[i] > 0) || !std::isfinite(lut.f[i])) {
      std::cerr << redcolor << "Error: stopping-power table '" << path << "': the curve through its points gives "
                << lut.f[i] << " MeV cm2/g at " << lut.x[i]
                << " MeV, where a stopping power is positive; the table's points are too few or too far apart "
                   "for the curve the engine draws through them: give more points (the built-in tables have "
                << kResamplePointsPerDecade << " per decade of energy)." << normalcolor << std::endl;
      haltWithError();
    }

  if (kind == "Z") {
    if (talk) std::cout << "tableZ " << z << std::endl;
    for (int j = 0; j < spManager.npart && j < static_cast<int>(PData.size()); ++j) {
      const pdata_s& p = PData[static_cast<std::size_t>(j)];
      if (p.Z != z || p.A < z) continue;
      if (talk) std::cout << "\t" << p.Z << " " << p.A << " " << getParticleName(static_cast<uint8_t>(j)) << std::endl;
      addTable(imat, j, lut, rho, Ipot, ZoverA, talk);
    }
  } else {
    const int j = kind == "electron" ? kELECTRON : kPOSITRON;
    if (j < spManager.npart) addTable(imat, j, lut, rho, Ipot, ZoverA, talk);
  }
  if (talk) std::cout << std::endl;
}

// ---- the set-up --------------------------------------------------------------------------------------

namespace {

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names of a directory's entries in directory-read order, without those beginning with '.'; false when
// the directory cannot be opened.
bool listDirectory(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  ::closedir(d);
  return true;
}

// A table the environment names must be there to be read: a path that is not would leave the built-in table
// in its place, and another dose than the one asked for, without a word.
void requireListedTableFile(const std::string& path) {
  const std::string why = unreadableFileReason(path);
  if (why.empty()) return;
  std::cout.flush();
  std::cerr << redcolor << "Error: the stopping-power table " << path << " named by the environment variable "
            << kSPTablesVariable << " " << why
            << ": the run would go on with the built-in table in its place.\n"
            << kSPTablesVariable
            << " is a comma-separated list of table files, each <material>/dEds_Z_<charge>.dat (or dEds_electron, "
               "dEds_positron) beside the mat_prop.dat of its material; a folder of such material folders is "
               "given by fSPTablesDir in the input. Correct the path, or unset "
            << kSPTablesVariable << " to use the built-in tables." << normalcolor << std::endl;
  haltWithError();
}

void importTablesDirectory(const std::string& root) {
  std::vector<std::string> matDirs;
  if (!listDirectory(root, matDirs)) {
    std::cerr << redcolor << "Error: cannot open the stopping-power tables directory '" << root
              << "' given in the input; the run would go on without its tables" << normalcolor << std::endl;
    haltWithError();
  }
  for (const std::string& m : matDirs) {
    if (verbosity() >= 5) std::cout << "matdir: " << m << std::endl;
    std::vector<std::string> files;
    if (!listDirectory(root + "/" + m, files)) continue;  // not a directory
    for (const std::string& f : files) {
      const std::string full = root + "/" + m + "/" + f;
      if (!isRegularFile(full)) continue;
      if (verbosity() >= 5) std::cout << "\tfile: " << f << std::endl;
      if (f.compare(0, 5, "dEds_") == 0) importSPTable(full);
    }
  }
}

}  // namespace

int initStoppingPower() {
  const int v = verbosity();
  if (!lTracking_dEdx) {
    if (v >= 3) std::cout << magentacolor << "\tenergy loss is disabled" << normalcolor << std::endl;
    spManager.buildWaterEquivalence();
    refuseBeamsTheEngineCannotTransport();
    return 0;
  }
  if (static_cast<int>(PData.size()) <= kZORK || Npart <= kZORK || Npart > static_cast<int>(PData.size())) {
    std::cerr << redcolor << "Error: the particle table must be built before the stopping-power tables"
              << normalcolor << std::endl;
    haltWithError();
  }
  const int nm = matManager.nmat();
  const std::size_t rows = static_cast<std::size_t>(nm) * static_cast<std::size_t>(Npart);
  if (matPartMatrix.size() != rows) matPartMatrix.assign(rows, MatPartProperties_struct{});
  spManager.alloc(nm, Npart);
  spManager.pathlengthCutoff = stoppowPathlengthCutoff;
  spManager.DTmax = stoppowDTmax;

  auto empty = std::make_unique<SPTable>();
  empty->jpart = kGEORAY;
  spManager.addTable(std::move(empty));
  for (int imat = 0; imat < nm; ++imat)
    for (int j : {static_cast<int>(kGEORAY), static_cast<int>(kNEUTRON), static_cast<int>(kPHOTON)})
      spManager.setTableIdx(imat, j, 0);
  const int iVacuum = matManager.findMat("vacuum");
  if (iVacuum >= 0)
    for (int j = 0; j < Npart; ++j) spManager.setTableIdx(iVacuum, j, 0);
  const int iBlackHole = matManager.findMat("blackhole");
  if (iBlackHole > 0)
    for (int j = 0; j < Npart; ++j) spManager.setTableIdx(iBlackHole, j, 0);

  importBuiltInSPTables();

  if (const char* env = std::getenv(kSPTablesVariable))
    for (const std::string& item : strtokens(std::string(env), ",")) {
      if (strtokens(item, "/").size() >= 2) requireListedTableFile(item);  // a bare name: the syntax error
      importSPTable(item);
    }

  if (!fSPTablesDir.empty()) importTablesDirectory(fSPTablesDir);

  if (v >= 3) {
    std::cout << "Tracking energy cut-off based on residual particle pathlength of "
              << spManager.pathlengthCutoff * 10000 << " um" << std::endl;
    std::cout << "Energy step limiter: max allowed energy loss per step DTmax = " << spManager.DTmax * 100 << " %"
              << std::endl;
  }

  spManager.buildHUMatTables();

  const int iWater = matManager.findMat("water");
  if (iWater >= 0) {
    if (v >= 3) std::cout << "Setting ionization potential of water: " << WaterIonizPotential << " eV" << std::endl;
    for (int j = 0; j < Npart; ++j) {
      if (spManager.getTableIdx(iWater, j) <= 0) continue;
      SPTable* t = spManager.getTable(iWater, j);
      t->setIonizationPotential(WaterIonizPotential);
      t->diagn();
    }
  }

  if (v >= 3 && DeltarayProductionThreshold > 0)
    std::cout << "Energy threshold for deltaray production: " << DeltarayProductionThreshold * 1000 << " keV"
              << std::endl;

  for (int imat = 0; imat < nm; ++imat) spManager.setTableIdx(imat, kZORK, 0);

  spManager.cloneElectronTablesForPositron();
  spManager.generateDerivedTables();
  const auto t0 = std::chrono::steady_clock::now();
  spManager.consolidateTables();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (v >= 5) std::cout << "SPT consolidate tables timing: " << seconds << std::endl;
  spManager.updateTablesToMaterialsProperties();
  spManager.buildWaterEquivalence();

  if (lNewStoppow) {
    std::cerr << redcolor << "Error: lNewStoppow not allowed anymore after materials update!!!" << normalcolor
              << std::endl;
    haltWithError();
  }

  if (v >= 5) {
    std::cout << "\n\nMatrix of material-particle stopping power look-up tables:" << std::endl;
    spManager.printTable();
    for (const auto& t : spManager.tables) t->diagn();
  }

  // A beam of a particle without tables is named as the user asked for it, before the check of the
  // tables every run needs would name the protons' instead.
  refuseBeamsTheEngineCannotTransport();
  spManager.verifyAllMaterialsHaveStoppow();
  spManager.markTrackedParticles();
  return 0;
}

}  // namespace brix
