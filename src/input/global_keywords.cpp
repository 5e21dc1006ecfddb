#include "input/global_keywords.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/communicator.h"
#include "core/debug_settings.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/phantom_grid.h"
#include "core/physics_settings.h"
#include "core/primary_counters.h"
#include "core/random_seeds.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/script_manager.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "core/voxel_size_range.h"
#include "input/input_location.h"
#include "input/line_readers.h"
#include "input/named_files.h"
#include "input/number_scanner.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"

namespace brix {

namespace {

constexpr int kNotGiven = -1000000;  //!< phantomHU / roomHU: the keyword was not given
constexpr double kBytesPerRay = 192;  //!< bytes of one particle record on the CPU
constexpr long long kDefaultPrimariesPerBatch = 40000000;
constexpr double kDegToRad = 0.017453292519943;  //!< degrees to radians, as the scan grid has always used

// The report of a failing read, naming the keyword the getter looked up last; ends the run.
[[noreturn]] void readFailure(int code) {
  const std::string& key = Parameter::lastSearchedParname;
  std::cout.flush();
  std::cerr << redcolor;
  switch (code) {
    case -602: {
      std::cerr << "Error: definition of parameter " << key << " is not correct\n";
      std::string value;
      gBRIX.getParamDefinition(key, 1, value);
      std::cerr << "\t" << key << " = " << trim(value) << " (" << inputLineName(keywordLine(key)) << ")\n";
      break;
    }
    case -600: std::cerr << "Error: required parameter " << key << " is not present\n"; break;
    case -601: std::cerr << "Error: parameter " << key << " is not unique\n"; break;
    default: break;
  }
  std::cerr << normalcolor;
  std::cerr.flush();
  haltWithError();
}

[[noreturn]] void stopWithMessage(const std::string& text);

// The range a numeric keyword's value must lie in, where more than "a finite number" is asked.
struct KeyRange {
  const char* name;
  double lo, hi;
  bool loOpen;       //!< the value must lie above lo, not at it
  const char* what;  //!< what the value is, for the message
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMinDeltarayThreshold = 1e-4;  //!< lowest positive delta-electron threshold [MeV]
constexpr double kIntMax = std::numeric_limits<int>::max();

const KeyRange kKeyRanges[] = {
    {"nprim", 0, kIntMax, false, "a number of primaries per pencil beam"},
    {"ntrackOnly", -1, kIntMax, false, "a number of pencil beams (-1: all)"},
    {"iprim_min", -1, kIntMax, false, "a primary index (-1: no limit)"},
    {"iprim_max", -1, kIntMax, false, "a primary index (-1: no limit)"},
    {"nx", 1, 65535, false, "a voxel count"},
    {"ny", 1, 65535, false, "a voxel count"},
    {"nz", 1, 65535, false, "a voxel count"},
    {"Lx", 0, kInf, true, "a length [cm]"},
    {"Ly", 0, kInf, true, "a length [cm]"},
    {"Lz", 0, kInf, true, "a length [cm]"},
    {"voxelDx", 0, kInf, true, "a voxel spacing [cm]"},
    {"voxelDy", 0, kInf, true, "a voxel spacing [cm]"},
    {"voxelDz", 0, kInf, true, "a voxel spacing [cm]"},
    {"scanGridLx", 0, kInf, true, "a scan-grid extent [cm]"},
    {"scanGridLy", 0, kInf, true, "a scan-grid extent [cm]"},
    {"fieldSizeX", 0, kInf, true, "a scan-grid extent [cm]"},
    {"fieldSizeY", 0, kInf, true, "a scan-grid extent [cm]"},
    {"binningDVH", 1, kIntMax, false, "a number of histogram bins"},
    {"trackingDebugMode", 0, 2, false, "a tracking debug mode (0: off; 1, 2: straight lines along z)"},
    {"WaterIpot", kMinMeanExcitationEnergy, kMaxMeanExcitationEnergy, false, "a mean excitation energy [eV]"},
    {"IonizPotential", kMinMeanExcitationEnergy, kMaxMeanExcitationEnergy, false, "a mean excitation energy [eV]"},
    {"userStepMaxLimiter", 0, kInf, true, "a step length [cm]"},
    {"stoppowPathlengthCutoff", 0, kInf, true, "a path length [cm]"},
    {"stoppowDTmax", 0, kInf, true, "a fractional energy loss"},
    {"mcsSigmaCRescaleFactor", 0, kInf, false, "a scale factor"},
    {"compositionTolerance", 0, kInf, false, "a tolerance"},
    {"errorBatchProbability", 0, 1, false, "a probability"},
    {"testSphereSource_radius", 0, kInf, true, "a radius [cm]"},
    {"rfSpacing", 0, kInf, false, "a spacing [cm]"},
    {"rfRho", 0, kInf, false, "a density"},
};

// A keyword whose value is no usable number ends the run, naming the key, its value as written and its line.
[[noreturn]] void refuseKeyValue(const std::string& name, const std::string& rule) {
  std::string value;
  gBRIX.getParamDefinition(name, 1, value);
  stopWithMessage("Error: " + name + " = " + trim(value) + " (" + inputLineName(keywordLine(name)) + ") " + rule);
}

std::string rangeText(double x) {
  std::ostringstream s;
  s.precision(15);
  s << x;
  return s.str();
}

// A stated numeric keyword must be finite, fit its type and lie in its range (when the table gives one);
// an integer keyword (a count, an index, a mode, an HU value) must be a whole number, as "1e5" is: 2.5
// primaries or voxels would otherwise be cut to 2 without a word.
void checkKeyValue(const char* name, double lo, double hi, bool whole) {
  if (!gBRIX.paramIsPresent(name)) return;
  double x = 0;
  if (gBRIX.getParam(name, x, 0.0, 1) != 0) return;  // the typed read has reported it
  const KeyRange* range = nullptr;
  for (const KeyRange& r : kKeyRanges)
    if (std::strcmp(r.name, name) == 0) range = &r;
  if (range != nullptr) {
    lo = std::max(lo, range->lo);
    hi = std::min(hi, range->hi);
  }
  const bool loOpen = range != nullptr && range->loOpen && lo == range->lo;
  const bool inside = std::isfinite(x) && (loOpen ? x > lo : x >= lo) && x <= hi;
  if (inside && (!whole || x == std::trunc(x))) return;
  std::string rule = "is not ";
  rule += range != nullptr ? range->what : "a usable value";
  rule += whole ? ": it must be a whole number" : ": it must be a finite number";
  if (range != nullptr && !std::isfinite(range->hi))
    rule += std::string(loOpen ? " above " : " of at least ") + rangeText(lo);
  else
    rule += " from " + rangeText(lo) + " to " + rangeText(hi);
  refuseKeyValue(name, rule);
}

// One keyword read: the first definition wins, an absent keyword gives the default. A stated number is
// checked before it is converted: no value turns silently into another (1e30 into the largest int).
template <typename T>
void readKey(const char* name, T& target, const T& def) {
  if constexpr (std::is_same_v<T, int> || std::is_same_v<T, short>) {
    checkKeyValue(name, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), true);
  } else if constexpr (std::is_floating_point_v<T>) {
    // A float keyword holds at most FLT_MAX: a larger value would be stored as inf.
    checkKeyValue(name, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(), false);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    // Seeds and UIDs: whole numbers as the other counts are ("1e5" included), read exactly since a double
    // does not hold every 64-bit number; "-1", "2.5" or "1e30" would read as some other number.
    std::string value;
    std::uint64_t whole = 0;
    const bool given = gBRIX.getParamDefinition(name, 1, value) == 0 && !trim(value).empty();
    if (given && !readWholeNumber(trim(value), whole))
      refuseKeyValue(name, "is not a whole number from 0 to " +
                               std::to_string(std::numeric_limits<std::uint64_t>::max()));
    const int code = gBRIX.getParam(name, target, def, 1);  // marks the key read
    if (code != 0) readFailure(code);
    if (given) target = whole;  // the digits' own reading stops at an exponent or a point
    return;
  }
  const int code = gBRIX.getParam(name, target, def, 1);
  if (code != 0) readFailure(code);
}
void readKey(const char* name, std::string& target, const char* def) {
  readKey<std::string>(name, target, std::string(def));
}

// Stops with status 1 after a red message on standard error.
[[noreturn]] void stopWithMessage(const std::string& text) {
  std::cout.flush();
  std::cerr << redcolor << text << normalcolor << "\n";
  std::cerr.flush();
  haltWithError();
}

// -gpuonly promises that the run tracks on the GPU engine: a key that takes the run to the CPU engine, or
// replaces it with a diagnostic of the CPU engine, stops it naming both.
void refuseWithGpuOnly(const std::string& key, const std::string& why) {
  if (!lGpuOnly) return;
  stopWithMessage("Error: -gpuonly asks that the run track on the GPU engine, and " + key + " " + why +
                  ": drop one of them (without -gpuonly the run goes to the CPU engine).");
}

// Appends "key = value; " to the legacy pencil-beam definition; the global keyword `name` that gave it is
// recorded with its line when the input states it.
void appendLegacy(const std::string& key, const std::string& value, const std::string& name) {
  pbLegacyDefinition += key + " = " + value + "; ";
  if (const int line = keywordLine(name); line > 0)
    pbLegacySources.push_back({key, name + " = " + trim(value) + " (" + inputLineName(line) + ")"});
}

// Of the listed names, the one defined earliest; appends its key (the name without its first `cut`
// characters, or the given key) with the value as written. Returns false when none is defined.
bool appendAliasGroup(const char* list, std::size_t cut, const char* key = nullptr) {
  std::string found, value;
  gBRIX.getFirstOccurrenceInParamList(strtokens(list, " \t"), found, value);
  if (found.empty()) return false;
  appendLegacy(key != nullptr ? std::string(key) : found.substr(cut), value, found);
  return true;
}

// The legacy grid's voxel edges (hs, from the extent over the counts) must be ones the transport can step
// through; the refusal names the stated keys of the grid, each with its value and line.
void refuseLegacyVoxelSizes() {
  if (voxelSizeInRange(hs[0]) && voxelSizeInRange(hs[1]) && voxelSizeInRange(hs[2])) return;
  std::string given;
  for (const char* key :
       {"nx", "ny", "nz", "Lx", "Ly", "Lz", "xmin", "xmax", "ymin", "ymax", "zmin", "zmax"}) {
    if (!gBRIX.paramIsPresent(key)) continue;
    std::string value;
    gBRIX.getParamDefinition(key, 1, value);
    given += std::string(given.empty() ? "" : ", ") + key + " = " + trim(value) + " (" +
             inputLineName(keywordLine(key)) + ")";
  }
  stopWithMessage("Error: the phantom grid of " + given + " has voxels of " +
                  voxelSizesText(hs[0], hs[1], hs[2]) + ": " + voxelSizeRule());
}

bool inputTrace() {
  return !lHelpUsage && Verbose[kVerbosityInput] >= 1;
}

// ---- the groups ----

void readGeometry() {
  help_section("Geometry section");
  help_param("nx", "41", "", "number of voxels along x");
  readKey("nx", nz[0], 41);
  help_param("ny", "41", "", "number of voxels along y");
  readKey("ny", nz[1], 41);
  help_param("nz", "400", "", "number of voxels along z");
  readKey("nz", nz[2], 400);

  double L[3];
  help_param("Lx", "4", "cm", "box length along x");
  readKey("Lx", L[0], 4.0);
  help_param("Ly", "4", "cm", "box length along y");
  readKey("Ly", L[1], 4.0);
  help_param("Lz", "10", "cm", "box length along z");
  readKey("Lz", L[2], 10.0);
  for (int k = 0; k < 3; ++k) legacyL[k] = static_cast<float>(L[k]);

  help_param("xmin", "-Lx/2", "cm", "min value of x-coordinate");
  readKey("xmin", xmin, static_cast<float>(-0.5 * L[0]));
  help_param("ymin", "-Ly/2", "cm", "min value of y-coordinate");
  readKey("ymin", ymin, static_cast<float>(-0.5 * L[1]));
  help_param("zmin", "0", "cm", "min value of z-coordinate");
  readKey("zmin", zmin, 0.0f);

  double upper[3];
  help_param("xmax", "xmin+Lx", "cm", "max value of x-coordinate");
  readKey("xmax", upper[0], static_cast<double>(xmin) + L[0]);
  help_param("ymax", "ymin+Ly", "cm", "max value of y-coordinate");
  readKey("ymax", upper[1], static_cast<double>(ymin) + L[1]);
  help_param("zmax", "zmin+Lz", "cm", "max value of z-coordinate");
  readKey("zmax", upper[2], static_cast<double>(zmin) + L[2]);
  const float lower[3] = {xmin, ymin, zmin};
  for (int k = 0; k < 3; ++k) {
    L[k] = upper[k] - static_cast<double>(lower[k]);
    hs[k] = static_cast<float>(L[k] / static_cast<double>(nz[k]));
  }
  refuseLegacyVoxelSizes();

  readKey("lResample", lResample, false);
  readKey("voxelDx", hs_resample[0], -1.0f);
  readKey("voxelDy", hs_resample[1], -1.0f);
  readKey("voxelDz", hs_resample[2], -1.0f);

  std::string beamParticle;
  readKey("beamParticle", beamParticle, "none");
  if (beamParticle != "none")
    stopWithMessage("Discontinued parameter:\n\tbeamParticle is not allowed anymore\n\tuse pbParticle instead");
}

void readPencilBeam() {
  if (pbLegacyDefinition.empty()) pbLegacySources.clear();
  help_section("Pencil beam section");
  help_param("pbParticle", "proton", "", "type of primary particles");
  std::string particle;
  readKey("pbParticle", particle, "proton");
  if (!particle.empty()) appendLegacy("particle", particle, "pbParticle");

  help_param("pbEdistrib", "monoenergetic", "", "energy distribution = monoenergetic, gaussian, uniform");
  std::string edistrib;
  readKey("pbEdistrib", edistrib, "");
  if (!edistrib.empty()) appendLegacy("Edistrib", edistrib, "pbEdistrib");

  help_param("pbE|pbEmean", "100", "MeV", "pencil beam energy");
  help_param("pbEu|pbEumean", "-", "MeV/u", "pencil beam energy");
  if (!appendAliasGroup("pbE pbEmean pbEu pbEumean", 2)) pbLegacyDefinition += "E = 100; ";
  help_param("pbEmin,pbEmax", "0,inf", "MeV", "pencil beam range of energy distribution in MeV");
  help_param("pbEumin,pbEumax", "0,inf", "MeV/u", "pencil beam range of energy distribution in MeV");
  appendAliasGroup("pbEmin pbEumin", 2);
  appendAliasGroup("pbEmax pbEumax", 2);
  help_param("pbPspread", "0", "", "fractional momentum spread (FWHM of a gauss distrib)");
  help_param("pbEspread", "0", "", "fractional energy spread (FWHM of a gauss distrib)");
  help_param("pbEFWHM", "0", "", "FWHM of energy distribution in MeV");
  help_param("pbEuFWHM", "0", "", "FWHM of energy distribution in MeV/u");
  help_param("pbEstdev", "0", "", "std deviation of a gaussian energy distribution in MeV");
  help_param("pbEustdev", "0", "", "std deviation of a gaussian energy distribution in MeV/u");
  appendAliasGroup("pbEFWHM pbEuFWHM pbEspread pbEstdev pbEustdev pbPspread", 2);

  // The regular scan grid: the extents have two names each (the second wins); the spacings chain.
  readKey("lPBUnitFluence", lPBUnitFluence, true);
  readKey("pbSpacing", pbSpacing, -0.5);
  readKey("lScanGrid", lScanGrid, static_cast<bool>(lScanGrid));
  readKey("scanGridLx", scanGridLx, 100.0);
  readKey("scanGridLy", scanGridLy, 100.0);
  readKey("fieldSizeX", scanGridLx, static_cast<double>(scanGridLx));
  readKey("fieldSizeY", scanGridLy, static_cast<double>(scanGridLy));
  readKey("scanGridDx", scanGridDx, static_cast<double>(pbSpacing));
  readKey("scanGridDy", scanGridDy, static_cast<double>(scanGridDx));
  readKey("scanGridAlpha", scanGridAlpha, 0.0);
  scanGridAlpha *= kDegToRad;
  readKey("lPBRoiSelect", lPBRoiSelect, static_cast<bool>(lPBRoiSelect));

  help_param("pbXsec", "pin", "", "cross-section distribution:");
  help_comment("\t\t pin|dot              = pin-like (FWHM=0);");
  help_comment("\t\t square|box|rect      = uniform square of side = pbFWHM [rectangular if pbFWHMx!=pbFWHMy];");
  help_comment("\t\t disc|circle|ellipse  = uniform disc with diameter = pbFWHM [elliptical if pbFWHMx!=pbFWHMy];");
  help_comment("\t\t gauss                = gaussian distribution with FHWM = pbFHWM;");
  std::string xsec;
  readKey("pbXsec", xsec, "pin");
  if (!xsec.empty()) appendLegacy("Xsec", xsec, "pbXsec");

  help_param("pbFWHM ", "0", "cm", "FHWM parameter for cross section distribution (both x and y)");
  appendAliasGroup("pbFWHM", 0, "FWHM");
  help_param("pbFWHMx", "0", "cm", "FHWM parameter for cross section distribution (along x)");
  appendAliasGroup("pbFWHMx", 0, "FWHMx");
  help_param("pbFWHMy", "0", "cm", "FHWM parameter for cross section distribution (along y)");
  appendAliasGroup("pbFWHMy", 0, "FWHMy");
  help_param("pbFWHMa", "0", "deg", "rotation angle of transverse plane for cross section distribution");
  appendAliasGroup("pbFWHMa", 0, "alpha");
  help_param("pbRmin", " 0 ", "cm", "particles are generated for r>=pbRmin in the radial direction");
  appendAliasGroup("pbRmin", 0, "rmin");
  help_param("pbRmax", "inf", "cm", "particles are generated for r<=pbRmax in the radial direction");
  appendAliasGroup("pbRmax", 0, "rmax");
  help_param("pbVSD", " 0 ", "cm", "virtual source distance: paraxial (0), divergent (<0), convergent (>0) beam");
  appendAliasGroup("pbVSD", 0, "VSD");

  readKey("pbLineFilterDs", pbLineFilterDs, 0.0);
}

void readPhantomOutputFiles() {
  help_section("Phantom section");
  if (gBRIX.detectXORParams("lWaterPhantom phantomHU phantomMat"))
    stopWithMessage("Please define one parameter only.");

  help_param("lWaterPhantom", "t", "", "phantom is made of liquid water");
  help_param("phantomHU", "-", "HU", "phantom is a uniform sample with constant HU number");
  readKey("phantomHU", phantomHU, kNotGiven);
  help_param("phantomMat", "", "ID", "phantom is a homogeneous sample of given material");
  readKey("phantomMat", phantomMat, "");
  if (phantomMat.empty() && phantomHU != kNotGiven) phantomMat = HU_to_String(phantomHU);

  readKey("lAllowHUClamping", lAllowHUClamping, false);
  readKey("lWaterPhantom", lWaterPhantom, false);
  readKey("roomHU", roomHU, kNotGiven);
  readKey("lwriteDVH", lwriteDVH, static_cast<bool>(lwriteDVH));
  readKey("binningDVH", binningDVH, 100);
  readKey("lwriteddd_x", lwriteddd_x, false);
  readKey("lwriteddd_y", lwriteddd_y, false);
  readKey("lwriteddd_z", lwriteddd_z, false);
  readKey("lwriteddd_x_bin", lwriteddd_x_bin, false);
  readKey("lwriteddd_y_bin", lwriteddd_y_bin, false);
  readKey("lwriteddd_z_bin", lwriteddd_z_bin, false);
  if (lwriteddd_x || lwriteddd_y || lwriteddd_z || lwriteddd_x_bin || lwriteddd_y_bin || lwriteddd_z_bin)
    mkdir(joinPath(outputDir, "ddd"));

  readKey("lOutput_m3d", lOutput_m3d, false);
  readKey("lOutput_mhd", lOutput_mhd, true);
  readKey("lWriteGeometryEachStep", lWriteGeometryEachStep, true);
  readKey("lScoringij", lScoringij, false);
  readKey("lStoreDijInMemory", lStoreDijInMemory, false);
  readKey("lSaveDijToDisk", lSaveDijToDisk, false);
  readKey("lwriteCTbin", lwriteCTbin, false);
  readKey("lSkimmerMode", lSkimmerMode, false);
  readKey("fPhantom", fPhantom, "");

  // The CT file has two names; "fPhantom" wins and "CTfname" is then not read.
  if (!fPhantom.empty()) {
    CTfname = fPhantom;
  } else {
    readKey("CTfname", CTfname, "");
    fPhantom = CTfname;
  }
  if (!gBRIX.paramIsPresent("lWaterPhantom")) lWaterPhantom = false;

  readKey("lPhantomCanOverlap", lPhantomCanOverlap, false);
  lloadCT = !fPhantom.empty();
  readKey("lflipZCT", lflipZCT, false);
  readKey("lsingleGPU", lsingleGPU, false);
  readKey("ROIfname", ROIfname, "none");
  lloadROI = ROIfname != "none";

  struct FileKey {
    const char* name;
    std::string* target;
  };
  const FileKey files[] = {{"fRTPlan", &fRTPlan},
                           {"fHU2Materials", &fHU2Materials},
                           {"fMaterials", &fMaterials},
                           {"fRegions", &fRegions},
                           {"fSPTablesDir", &fSPTablesDir}};
  for (const auto& f : files) readKey(f.name, *f.target, "");
  for (const auto& f : files)
    if (!f.target->empty() && isRelativePath(*f.target)) *f.target = joinPath(inputDir, *f.target);
}

void readRunControlAndPhysics() {
  help_section("Run control");
  help_param("nprim", "10000", "", "number of primary particles for pencil beam");
  int n = 0;
  readKey("nprim", n, 10000);
  if (!lNprimIsSet) {
    lNprimIsSet = gBRIX.paramIsPresent("nprim");
    nprim = n;
  }
  if (nprimBenchmark > 0) nprim = nprimBenchmark;

  readKey("ntrackOnly", ntrackOnly, -1);
  readKey("trackBegin", trackBegin, 1);
  readKey("iprim_min", iprim_min_user, -1);
  readKey("iprim_max", iprim_max_user, -1);
  // A window that holds no index would track nothing and write empty maps.
  if (iprim_min_user >= 0 && iprim_max_user >= 0 && iprim_min_user > iprim_max_user) {
    std::string lo, hi;
    gBRIX.getParamDefinition("iprim_min", 1, lo);
    gBRIX.getParamDefinition("iprim_max", 1, hi);
    stopWithMessage("Error: " + keywordRequestName("iprim_min", trim(lo)) + " lies above " +
                    keywordRequestName("iprim_max", trim(hi)) +
                    ": the window of primaries to track (indices over the whole run, from 0) holds none, and "
                    "the run would write empty maps. Give iprim_min at most iprim_max, or -1 for no limit.");
  }
  readKey("mintrackUID", mintrackUID, static_cast<std::uint64_t>(mintrackUID));
  readKey("maxtrackUID", maxtrackUID, static_cast<std::uint64_t>(maxtrackUID));
  readKey("lWritePrimaryRasterBin", lWritePrimaryRasterBin, false);
  readKey("lWritePrimaryRasterTxt", lWritePrimaryRasterTxt, false);
  readKey("lDebugPrimaryLog", lDebugPrimaryLog, false);
  readKey("lReplayPrimaryLog", lReplayPrimaryLog, false);
  readKey("istartPrimaryLog", istartPrimaryLog, -1);
  readKey("dirReplayPrimaryLog", dirReplayPrimaryLog, 1);
  readKey("lUndumpRay", lUndumpRay, false);
  readKey("lReshufflePB", lReshufflePB, false);
  readKey("lLoadPBRseed", lLoadPBRseed, false);
  readKey("replayUIDFromPrimaryLog", replayUIDFromPrimaryLog, -1);
  readKey("lRippleFilter", lRippleFilter, false);
  readKey("rfSpacing", rfSpacing, 0.0);
  readKey("rfD0", rfD0, 0.0);
  readKey("rfD1", rfD1, 0.0);
  readKey("rfRho", rfRho, 0.0f);
  if (lRippleFilter) {
    std::cout << "Ripple Filter is on:\n"
              << "\t spacing = " << rfSpacing << " (cm)\n"
              << "\t depth = " << rfD0 << " + " << rfD1 << " (cm)\n"
              << "\t water equivalent density = " << rfRho << "\n";
  }

  // Old-style ROI: given when "roiType" reads anything but -1.
  const int previousRoiType = roiType;
  readKey("roiType", roiType, -1);
  if (roiType == -1) {
    lOldROIDefinitionFound = false;
    roiType = previousRoiType;
  } else {
    lOldROIDefinitionFound = true;
  }
  readKey("roiP1", roiP1, static_cast<float>(roiP1));
  readKey("roiP2", roiP2, 0.0f);
  readKey("roiP3", roiP3, 0.0f);
  readKey("roiOffx", roiOffx, 0.0f);
  readKey("roiOffy", roiOffy, 0.0f);
  readKey("roiOffz", roiOffz, 0.0f);
  readKey("roiSmoothLen", roiSmoothLen, static_cast<double>(roiSmoothLen));
  readKey("doseLevel", doseLevel, 1.0);
  readKey("oarDefaultWeight", oarDefaultWeight, 50.0f);

  help_param("randSeedRoot", "0", "uint64", "master seed for RNG; if 0, use system clock ");
  if (!lRandSeedRootIsSet) {
    readKey("randSeedRoot", randSeedRoot, static_cast<std::uint64_t>(0));
  } else {
    // The command-line seed wins; the input's keyword is still read (and so registered and marked read)
    // so that the check for unread input does not stop the run on it.
    std::uint64_t ignored = 0;
    readKey("randSeedRoot", ignored, static_cast<std::uint64_t>(0));
  }
  readKey("trackingDebugMode", trackingDebugMode, 0);

  help_section("Stopping power model:");
  help_param("lTracking_dEdx", "t", "", "enable the continuous energy loss (stopping powers)");
  help_param("lTracking_fluc", "t", "", "enable energy straggling");
  readKey("lTracking_dEdx", lTracking_dEdx, true);
  readKey("lTracking_fluc", lTracking_fluc, true);
  help_param("WaterIpot", "75", "eV", "mean ionization potential for liquid water");
  readKey("WaterIpot", WaterIonizPotential, 75.0f);
  float ionizPotential = 0;
  readKey("IonizPotential", ionizPotential, 75.0f);
  if (!gBRIX.paramIsPresent("WaterIpot")) WaterIonizPotential = ionizPotential;
  readKey("HUIpot", HUIonizPotential, -1.0f);
  // 0 or below leaves the HU materials their own value; a positive one must be a mean excitation energy.
  if (HUIonizPotential > 0 &&
      !(HUIonizPotential >= kMinMeanExcitationEnergy && HUIonizPotential <= kMaxMeanExcitationEnergy))
    refuseKeyValue("HUIpot", "is not a mean excitation energy [eV]: it must be a finite number from " +
                                 rangeText(kMinMeanExcitationEnergy) + " to " +
                                 rangeText(kMaxMeanExcitationEnergy) + " (0 or below: not given)");
  readKey("HURefMat", HUReferenceMaterial, "water");
  bool waterIpotForHU = false;
  readKey("lWaterIpotForHUMaterials", waterIpotForHU, false);
  if (waterIpotForHU) HUIonizPotential = WaterIonizPotential;
  readKey("DeltarayProductionThreshold", DeltarayProductionThreshold, -1.0f);
  // The delta electrons above the threshold are drawn from the free-electron cross section, which holds
  // far above the binding of the medium's electrons (water's mean excitation energy is 75 eV); a threshold
  // of 1e-30 MeV splits each step's loss into some 1e27 electrons and exhausts the memory.
  if (DeltarayProductionThreshold > 0 && DeltarayProductionThreshold < static_cast<float>(kMinDeltarayThreshold))
    refuseKeyValue("DeltarayProductionThreshold",
                   "is not a delta-electron production threshold [MeV]: a positive one must be at least " +
                       rangeText(kMinDeltarayThreshold) + " (100 eV; 0 or below: no delta electrons)");

  help_section("Multiple Scattering model:");
  help_param("lTracking_mcs", "t", "", "enable MCS");
  help_param("mcsMode", "6", "", "switch MCS mode:");
  readKey("lTracking_mcs", lTracking_mcs, true);
  readKey("mcsMode", mcsMode, 6);
  if (mcsMode < 0)
    refuseWithGpuOnly("mcsMode = " + std::to_string(mcsMode),
                      "runs the scattering test of the CPU engine in place of the run");
  help_comment("\t\t 0 = single gaussian distribution based on Highland's formula (1G-H);");
  help_comment("\t\t 1 = single gaussian distribution using tabulated values (1G);");
  help_comment("\t\t 2 = double gaussian distribution using tabulated values (2G);");
  help_comment("\t\t 3 = triple gaussian distribution using tabulated values (3G);");
  help_comment("\t\t 4 = gaussian distribution + 2 rutherford-like tails using tabulated values (G2R);");
  help_comment("\t\t 5 = double gaussian distribution + rutherford-like tail using tabulated values (2GR);");
  help_comment(
      "\t\t 6 = single effective gaussian distribution: Rossi-Greisen formula + correction a' la Fippel (1G-RGF);");
  readKey("mcsSigmaCRescaleFactor", mcsSigmaCRescaleFactor, 1.0f);
  readKey("lMCSLateralDisplacement", lMCSLateralDisplacement, false);
  readKey("lPenelopeLDA", lPenelopeLDA, false);

  // One master switch sets the defaults of the finer nuclear switches.
  help_section("Nuclear interactions model:");
  help_param("lTracking_nuc_el", "t", "", "enable nuclear elastic interactions");
  help_param("lTracking_nuc_inel", "t", "", "enable nuclear inelastic interactions");
  help_param("lTracking_nuc", "t", "", "enable all nuclear interactions");
  bool nuc = true;
  readKey("lTracking_nuc", nuc, true);
  lTracking_nuc_inel = nuc;
  lTracking_nuc_el = nuc;
  readKey("lTracking_nuc_inel", lTracking_nuc_inel, static_cast<bool>(lTracking_nuc_inel));
  readKey("lTracking_nuc_el", lTracking_nuc_el, static_cast<bool>(lTracking_nuc_el));
  lTracking_nuc_elpO = lTracking_nuc_el;
  lTracking_nuc_elpp = lTracking_nuc_el;
  readKey("lTracking_nuc_elpp", lTracking_nuc_elpp, static_cast<bool>(lTracking_nuc_elpp));
  readKey("lTracking_nuc_elpO", lTracking_nuc_elpO, static_cast<bool>(lTracking_nuc_elpO));
  // Neither engine tracks the elastic channels apart: the CPU engine and the attenuation table both engines
  // draw their event rates from follow lTracking_nuc_el alone. A channel switched apart from it would be
  // tracked as if it had not been, so the run stops.
  for (const auto& [key, on] : {std::pair<const char*, bool>{"lTracking_nuc_elpp", lTracking_nuc_elpp},
                                std::pair<const char*, bool>{"lTracking_nuc_elpO", lTracking_nuc_elpO}})
    if (on != lTracking_nuc_el)
      refuseKeyValue(key, std::string("switches an elastic channel apart from lTracking_nuc_el = ") +
                              (lTracking_nuc_el ? "t" : "f") +
                              ", which neither engine can do (both track every nuclear elastic interaction or "
                              "none): switch them with lTracking_nuc_el alone");

  readKey("lNewStoppow", lNewStoppow, false);
  if (lNewStoppow) {
    std::cout.flush();
    std::cerr << redcolor << "errror: lNewStoppow not allowed in this release\n" << normalcolor;
    std::cerr.flush();
    haltWithError();
  }
  readKey("lApplyDASKBeamlineFilter", lApplyDASKBeamlineFilter, false);
  readKey("beamlineWETDASK", beamlineWETDASK, 0.0f);
}

// Post-run scripts: one per "postRunScript" definition, in input order, added to the script manager. The
// keyword is registered and its definitions marked read, so the check for unread input accepts it. A script
// that is no readable file (missing, a folder, a device) stops the run here, naming the key, its line and
// the path: the run would end by running nothing, or by handing a folder to the interpreter. A script whose
// ending names no interpreter is named in a warning; the run goes on.
void readPostRunScripts() {
  std::string first;
  gBRIX.getParamDefinition("postRunScript", 1, first);
  for (const auto& p : gBRIX.parameters) {
    if (p.name != "postRunScript") continue;
    const std::string script = trim(p.value);
    // A parameter's number is its line's plus one.
    requireNamedFile(keyRequestName(p.name, script, p.lineNumber - 1), scriptManager.locateScript(script));
    const int code = scriptManager.addScript(script, kScriptPostRun, "");
    if (code == kScriptNotFound)
      std::cerr << redcolor << "Warning: post-run script not found: " << script << normalcolor << "\n";
    else if (code == kScriptNoInterpreter)
      std::cerr << redcolor << "Warning: cannot determine interpreter for post-run script: " << script
                << normalcolor << "\n";
    std::cout << p.name << " ===> " << script << "\n";
  }
}

const char* tf(bool b) {
  return b ? "true" : "false";
}

void readModesAndRest() {
  readKey("lRecalculationMode", lRecalculationMode, false);
  readKey("lTPSMode", lTPSMode, false);
  readKey("lPencilBeamMode", lPencilBeamMode, false);
  if (int(lRecalculationMode) + int(lTPSMode) + int(lPencilBeamMode) >= 2) {
    std::cout << redcolor << "\n"
              << "Input error: conflicting operation modes\n"
              << "lRecalculationMode = " << tf(lRecalculationMode) << "\n"
              << "lTPSMode = " << tf(lTPSMode) << "\n"
              << "lPencilBeamMode = " << tf(lPencilBeamMode) << "\n\n"
              << "Please activate one mode only\n"
              << normalcolor;
    std::cout.flush();
    haltWithError();
  }
  if (!lTPSMode) lRecalculationMode = true;

  readKey("lOptimize", lOptimize, static_cast<bool>(lTPSMode));
  // The option "-optimizeOnly" sets the mode before the input is read; the keyword can only add it.
  bool optimizeOnlyKey = false;
  readKey("lOptimizeOnly", optimizeOnlyKey, false);
  lOptimizeOnly = lOptimizeOnly || optimizeOnlyKey;
  readKey("optConv", optConv, 0.001);
  readKey("optScalingFactor", optScalingFactor, 1.0);
  readKey("optIterMax", optIterMax, 100);
  if (lOptimize) {
    lwriteDijbin = true;
    lwriteROItxt = true;
  }

  readKey("sourceDistanceToIsoCenterPlane", sourceDistanceToIsoCenterPlane, -1.0f);
  readKey("lCTClipping", lCTClipping, false);
  readKey("nprimClipping", nprimClipping, 100);

  cmanager.syncBarrier(nullptr);
  if (inputTrace()) std::cout << "<== readinput\n\n";

  readKey("lKALPPhaseSpace", lKALPPhaseSpace, false);
  readKey("lAirBoneBrain", lAirBoneBrain, false);
  readKey("lTormasBox", lTormasBox, false);
  readKey("lPinocchio", lPinocchio, false);

  struct TestPhantom {
    const char* name;
    bool on;
  };
  const TestPhantom phantoms[] = {{"lAirBoneBrain", lAirBoneBrain}, {"lTormasBox", lTormasBox}, {"lPinocchio", lPinocchio}};
  auto stopPlain = [](const std::string& text) {
    std::cout.flush();
    std::cerr << text << "\n";
    std::cerr.flush();
    haltWithError();
  };
  for (const auto& p : phantoms)
    if (p.on && phantomHU != kNotGiven) stopPlain(std::string(p.name) + " incompatible with phantomHU directive");
  for (const auto& p : phantoms)
    if (p.on && lWaterPhantom && gBRIX.paramIsPresent("lWaterPhantom"))
      stopPlain(std::string(p.name) + " incompatible with lWaterPhantom directive");
  if (lAirBoneBrain || lTormasBox || lPinocchio) lWaterPhantom = false;

  readKey("HU2RhoCalibration", hu2rho_file, "");
  readKey("compositionTolerance", compositionTolerance, 0.005f);
  readKey("lErrorFinderMode", lErrorFinderMode, false);
  readKey("errorBatchProbability", errorBatchProbability, 0.0f);
  bool negativeEdep = false;
  readKey("debugNegativeEdep", negativeEdep, false);
  debugNegativeEdep = negativeEdep ? 1 : 0;
  readKey("userStepMaxLimiter", userStepMaxLimiter, 100.0f);
  readKey("lScore_LETd", lScore_LETd, false);

  lScore_sqrtBetaD = false;
  lScore_alphaD = false;

  readKey("lMap3d_deflate", lMap3d_deflate, false);
  readKey("lTestSphereSource", lTestSphereSource, false);
  readKey("testSphereSource_radius", testSphereSource_radius, 2.0f);
  readKey("lBeamlinePhaseSpace", lBeamlinePhaseSpace, false);
  readKey("lDumpStoppingPower", lDumpStoppingPower, false);
  readKey("lDumpPrimaryList", lDumpPrimaryList, false);
  readKey("lUndumpPrimaryList", lUndumpPrimaryList, false);
  if (lDumpPrimaryList && lUndumpPrimaryList) {
    std::cout.flush();
    std::cerr << redcolor << "\ninput error: lDumpPrimaryList and lUndumpPrimaryList are mutually exclusive!"
              << normalcolor << "\n";
    std::cerr.flush();
    haltWithError();
  }

  // Batch size: a memory budget from the environment sets the default, the keyword wins.
  int perBatch = 0;
  readKey("maxPrimaryPerBatch", perBatch, static_cast<int>(defaultPrimaryBatchSize()));
  if (perBatch < 1)
    stopWithMessage("Error: maxPrimaryPerBatch = " + std::to_string(perBatch) +
                    " is not usable: a batch must hold at least one primary");
  MaxPrimaryPerBatch = perBatch;

  bool dumpOnExit = false;
  readKey("lDumpOnPhantomExit", dumpOnExit, false);
  lDumpOnPhantomExit = dumpOnExit ? 1 : 0;

  readKey("lUseInternalHU2Mat", lUseInternalHU2Mat, false);
  readKey("trackingDebugMinUID", trackingDebugMinUID, std::numeric_limits<std::uint64_t>::max());
  readKey("trackingDebugMaxUID", trackingDebugMaxUID, std::numeric_limits<std::uint64_t>::max());
  readKey("lWriteEachUID", lWriteEachUID, false);
  readKey("trackingDebug_plotray", trackingDebug_plotray, false);
  readKey("lplotray", lplotray, static_cast<bool>(lplotray));
  if (lplotray || trackingDebug_plotray) {
    refuseWithGpuOnly(lplotray ? "lplotray" : "trackingDebug_plotray", "plots rays on the CPU engine only");
    pthreads_max_num = 1;
    numGPUDevAvail = 0;
    std::cout << magentacolor << "lplotray activated: forcing serial execution on the CPU only" << normalcolor
              << "\n\n";
  }

  readKey("randSeedPB", randSeedPB, static_cast<std::uint64_t>(0));
  if (randSeedPB != 0)
    std::cout << magentacolor << "Warning: random seed for primary list genereation overridden from input file"
              << normalcolor << "\n";

  readKey("lTest_fluc", lTest_fluc, false);
  readKey("lTest_mcs", lTest_mcs, false);
  readKey("lTest_dint", lTest_dint, false);
  if (lTest_dint)
    refuseWithGpuOnly("lTest_dint = true",
                      "writes the discrete-interaction table of the CPU engine in place of the run");
  readKey("stoppowPathlengthCutoff", stoppowPathlengthCutoff, 0.005f);
  readKey("stoppowDTmax", stoppowDTmax, 0.07f);
  readKey("lRBE_write_Alpha", lRBE_write_Alpha, false);
  readKey("lRBE_write_Beta", lRBE_write_Beta, false);
  readKey("lRBE_write_RBE", lRBE_write_RBE, false);
  readKey("lRBE_write_DoseBio", lRBE_write_DoseBio, true);

  readPostRunScripts();

  readKey("macBoostOn", macBoostOn, true);
  int ijVersion = 0;
  readKey("ijFormatVersion", ijVersion, 21);
  VERSIONIJ = ijVersion;

  if (gBRIX.checkDiscontinued("pbNEStep", "3.59.0") != 0) haltWithError();
}

}  // namespace

bool primariesFromMemoryBudget(double gib, long long& count) {
  if (!std::isfinite(gib)) return false;
  const double n = gib * 1024.0 * 1024.0 * 1024.0 / kBytesPerRay;
  // A budget beyond what an int can count is clamped: the batch cut never needs more.
  if (n >= static_cast<double>(INT_MAX)) {
    count = INT_MAX;
  } else if (n <= static_cast<double>(INT_MIN)) {
    count = INT_MIN;
  } else {
    count = static_cast<long long>(n);  // truncated toward zero
  }
  return true;
}

long long defaultPrimaryBatchSize() {
  const char* env = std::getenv("BRIX_PRIMARY_MAXMEM_GB");
  if (env == nullptr || trim(std::string(env)).empty()) return kDefaultPrimariesPerBatch;
  const std::string text = trim(std::string(env));
  double gib = 0;
  long long count = 0;
  if (!isNumeric(text, &gib) || !primariesFromMemoryBudget(gib, count)) {
    stopWithMessage("Error: BRIX_PRIMARY_MAXMEM_GB = \"" + text +
                    "\" is not a usable memory budget: give the budget of the primary batches in GiB as a "
                    "plain number (or unset the variable for 40000000 primaries per batch)");
  }
  // A batch must hold at least one primary record (192 bytes), or the delivery could never be cut.
  if (count < 1) {
    stopWithMessage("Error: BRIX_PRIMARY_MAXMEM_GB = \"" + text +
                    "\" leaves room for no primary in a batch: one primary needs 192 bytes, so give at least "
                    "0.0000002 GiB (or unset the variable for 40000000 primaries per batch)");
  }
  return count;
}

void readinput() {
  if (inputTrace()) std::cout << "==> readinput\n";
  verboseInput = false;
  readGeometry();
  readPencilBeam();
  readPhantomOutputFiles();
  readRunControlAndPhysics();
  readModesAndRest();
}

void setDefaults(char* mode) {
  const std::string m = mode != nullptr ? mode : "";
  if (!lHelpUsage) std::cout << "Defaults are: " << m << "\n";
  if (m == "tps") {
    lWaterPhantom = false;
    lScanGrid = true;
    lPBRoiSelect = true;
    roiSmoothLen = 0;
    pbE = 50;
    pbEmax = 200;
    pbDeltaE = 1;
    roiType = 2;
    roiP1 = 3;
    pbXsec = 3;
    pbFWHM = 0.5;
    pbSpacing = 0.3;
    lwriteDVH = true;
  } else if (m == "singlepb") {
    lWaterPhantom = true;
    lScanGrid = false;
    lPBRoiSelect = false;
    roiSmoothLen = 0;
    pbE = 100;
    pbNEStep = 1;
    pbEmax = -1;
    pbDeltaE = -1;
    roiType = 0;
    pbXsec = 0;
    pbFWHM = 0.5;
    pbSpacing = 0.3;
    lwriteDVH = false;
  } else {
    std::cout << " =>unknown or error!\n";
    std::cout.flush();
    haltWithError();
  }
}

}  // namespace brix
