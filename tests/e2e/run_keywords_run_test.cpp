// Every run keyword, set alone (with the keys it acts with) to a value a user would set, in a whole run of
// few primaries on a small voxel grid, or on the built-in head CT where the key acts on a CT: the run ends
// with status 0 and writes its maps (and what the key names), or it stops with a message naming the key or
// its file. A key the run reads and does not act on says so once, naming the key and its line. One ctest
// case per row, so the rows run in parallel.
//
// The decks: "water", a water phantom given as a region block with one pencil beam; "legacy", the old-style
// global keys (grid counts and sizes, beam energy and shape) with no region or beam block; "grid", a field
// and its pencil-beam master with no beam, for the spot-grid keys; "ct", one pencil beam into the head CT.
// The row's line is line 1 of the input; deck lines setting a key of the row are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "input/global_keywords.h"
#include "input/known_symbols.h"

namespace brixtest {
namespace {

struct KeywordRow {
  std::string deck;                   // water, legacy, grid or ct
  std::string line;                   // the definitions under test, the key first
  int status = 0;                     // expected exit status
  std::vector<std::string> words;     // each must appear in the console output
  std::vector<std::string> files;     // each must exist, relative to the run folder
  std::vector<std::string> absent;    // each must not exist
  std::vector<std::string> notWords;  // none may appear in the console output
  std::vector<std::string> mapWords;  // each must appear in the header of the Phantom's dose map
  std::vector<std::string> drop;      // further deck keys the row replaces
  std::size_t wordsOnce = 0;          // the first this many words must appear exactly once
};

// A row as test discovery shows it: its deck and first key (no ';', which would split the test's name).
void PrintTo(const KeywordRow& r, std::ostream* os);

const char* const kDose = "out/score/Phantom.Dose.mhd";

std::string deckText(const std::string& deck) {
  if (deck == "water")
    return "nprim = 20\n"
           "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,20] ; material = water ; "
           "score = [dose]\n"
           "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 1\n";
  if (deck == "legacy")
    return "nprim = 20\nnx = 4\nny = 4\nnz = 20\nLx = 4\nLy = 4\nLz = 10\npbE = 100\npbXsec = gauss\npbFWHM "
           "= 1\n";
  if (deck == "grid")
    return "nprim = 10\n"
           "region: Phantom ; L = [5,5,4] ; pivot = [0.5,0.5,0] ; voxels = [5,5,4] ; material = water ; "
           "score = [dose]\n"
           "field: 1 ; O = [0,0,-50] ; L = [10,10,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = "
           "[0,0,0] ; "
           "from_distance = 50\n"
           "pbmaster: 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.3\n";
  return "nprim = 10\n"
         "region: Phantom ; CTscan = MrHead ; score = [dose]\n"
         "field: 1 ; O = [0,0,-50] ; L = [20,20,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = "
         "[0,0,0] ; "
         "from_distance = 50\n"
         "pb: 1 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 1\n";
}

std::string trimmedText(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  const auto e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The names a line defines ("a = 1 ; b = 2" gives a, b).
std::vector<std::string> definedNames(const std::string& line) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t end = std::min(line.find(';', start), line.size());
    const std::string piece = line.substr(start, end - start);
    if (const auto eq = piece.find('='); eq != std::string::npos)
      names.push_back(trimmedText(piece.substr(0, eq)));
    start = end + 1;
  }
  return names;
}

// ---- the rows ----

KeywordRow ok(const std::string& deck, const std::string& line, std::vector<std::string> files = {},
              std::vector<std::string> words = {}) {
  KeywordRow r;
  r.deck = deck;
  r.line = line;
  r.files = std::move(files);
  r.words = std::move(words);
  return r;
}

KeywordRow refused(const std::string& deck, const std::string& line, int status,
                   std::vector<std::string> words) {
  KeywordRow r;
  r.deck = deck;
  r.line = line;
  r.status = status;
  r.words = std::move(words);
  r.absent = {kDose};
  return r;
}

// A key the run reads and does not act on: one warning naming it and its line; the run goes on.
KeywordRow dormant(const std::string& deck, const std::string& line) {
  KeywordRow r = ok(deck, line);
  r.words = {"Warning: the key " + definedNames(line).front() +
             " (line 1 of ./in.inp) is read but not acted on"};
  r.wordsOnce = 1;
  return r;
}

// A row that says once what it does not do, in its own words, and goes on.
KeywordRow warned(const std::string& deck, const std::string& line, const std::string& warning) {
  KeywordRow r = ok(deck, line);
  r.words = {warning};
  r.wordsOnce = 1;
  return r;
}

KeywordRow with(KeywordRow r, void (*edit)(KeywordRow&)) {
  edit(r);
  return r;
}

std::vector<KeywordRow> keywordRows() {
  std::vector<KeywordRow> rows;
  auto add = [&](KeywordRow r) { rows.push_back(std::move(r)); };

  // The old-style phantom: grid counts, sizes and corners act on the Phantom's grid.
  add(with(ok("legacy", "nx = 5"), [](KeywordRow& r) { r.mapWords = {"DimSize = 5 4 20"}; }));
  add(with(ok("legacy", "ny = 5"), [](KeywordRow& r) { r.mapWords = {"DimSize = 4 5 20"}; }));
  add(with(ok("legacy", "nz = 25"), [](KeywordRow& r) { r.mapWords = {"DimSize = 4 4 25"}; }));
  add(with(ok("legacy", "Lx = 5"), [](KeywordRow& r) { r.mapWords = {"ElementSpacing = 12.5 10 5"}; }));
  add(with(ok("legacy", "Ly = 5"), [](KeywordRow& r) { r.mapWords = {"ElementSpacing = 10 12.5 5"}; }));
  add(with(ok("legacy", "Lz = 12"), [](KeywordRow& r) { r.mapWords = {"ElementSpacing = 10 10 6"}; }));
  for (const char* line : {"xmin = -3", "ymin = -3", "zmin = 1", "xmax = 3", "ymax = 3", "zmax = 12"})
    add(ok("legacy", line));
  add(ok("legacy", "lResample = true ; voxelDx = 0.5 ; voxelDy = 0.5 ; voxelDz = 1", {}, {"Resampling"}));
  add(refused("water", "beamParticle = proton", 1, {"beamParticle is not allowed anymore"}));
  // Beside a region Phantom the old-style keys act on nothing.
  add(dormant("water", "nx = 5"));
  add(dormant("water", "fPhantom = ct.mhd"));

  // The old-style beam: the built-in master of the default field from the pb keys.
  for (const char* line :
       {"pbParticle = He4", "pbEdistrib = gaussian ; pbEFWHM = 1", "pbE = 120", "pbEmin = 50", "pbEmax = 200",
        "pbEumin = 50", "pbEumax = 200", "pbPspread = 0.01", "pbEspread = 0.01", "pbEFWHM = 1",
        "pbEuFWHM = 0.5", "pbEstdev = 0.5", "pbEustdev = 0.2", "pbXsec = disc", "pbFWHM = 0.8",
        "pbFWHMa = 30", "pbRmin = 0.1", "pbRmax = 1", "pbVSD = -300"})
    add(ok("legacy", line));
  for (const char* line : {"pbEmean = 120", "pbEu = 120", "pbEumean = 120"})
    add(with(ok("legacy", line), [](KeywordRow& r) { r.drop = {"pbE"}; }));
  add(with(ok("legacy", "pbFWHMx = 0.8 ; pbFWHMy = 0.6"), [](KeywordRow& r) { r.drop = {"pbFWHM"}; }));

  // Spot grids of a field's master; the plan of the spots is written.
  for (const char* line :
       {"lScanGrid = true ; scanGridLx = 2 ; scanGridLy = 2",
        "lScanGrid = true ; pbSpacing = 0.5 ; scanGridLx = 2 ; scanGridLy = 2",
        "lScanGrid = true ; fieldSizeX = 2 ; fieldSizeY = 2",
        "lScanGrid = true ; scanGridDx = 0.5 ; scanGridDy = 0.5 ; scanGridLx = 2 ; scanGridLy = 2"})
    add(ok("grid", line, {kDose, "out/rtplan.in"}));
  // The default window, the whole field box: cut to the box less the spot's margin, every spot delivered.
  add(ok("grid", "lScanGrid = true", {kDose, "out/rtplan.in"}));
  add(ok("legacy", "lScanGrid = true", {kDose, "out/rtplan.in"}));

  // Keys read and not acted on.
  for (const char* line : {"lPBUnitFluence = false",
                           "scanGridAlpha = 30",
                           "lPBRoiSelect = true",
                           "pbLineFilterDs = 0.5",
                           "lwriteDVH = true",
                           "binningDVH = 50",
                           "lPhantomCanOverlap = true",
                           "lflipZCT = true",
                           "lsingleGPU = true",
                           "trackBegin = 5",
                           "lDebugPrimaryLog = true",
                           "lReplayPrimaryLog = true",
                           "istartPrimaryLog = 3",
                           "dirReplayPrimaryLog = -1",
                           "lUndumpRay = true",
                           "lRippleFilter = true",
                           "rfSpacing = 0.2",
                           "rfD0 = 0.1",
                           "rfD1 = 0.2",
                           "rfRho = 1.2",
                           "roiSmoothLen = 0.2",
                           "lMCSLateralDisplacement = true",
                           "lApplyDASKBeamlineFilter = true",
                           "beamlineWETDASK = 2",
                           "sourceDistanceToIsoCenterPlane = 100",
                           "lCTClipping = true",
                           "nprimClipping = 50",
                           "lKALPPhaseSpace = true",
                           "HU2RhoCalibration = rho.txt",
                           "lTestSphereSource = true",
                           "testSphereSource_radius = 1",
                           "lDumpStoppingPower = true",
                           "lStoreDijInMemory = true",
                           "lSaveDijToDisk = true",
                           "lwriteCTtxt = true",
                           "lwriteROItxt = true",
                           "lwriteDoseML = true",
                           "lwriteBinMatlab = true",
                           "nhist = 100",
                           "isoCenter = [0,0,0]"})
    add(dormant("water", line));
  for (const char* line : {"lAirBoneBrain = true", "lTormasBox = true", "lPinocchio = true"})
    add(dormant("legacy", line));
  // The beam-line phase space acts in part (its machine table only): said once, then its missing parameters
  // file stops the run, naming the key that asked for it.
  add(with(refused("water", "lBeamlinePhaseSpace = true", 1,
                   {"Warning: the key lBeamlinePhaseSpace (line 1 of ./in.inp) acts in part",
                    "asked for by lBeamlinePhaseSpace = true (line 1 of ./in.inp)"}),
           [](KeywordRow& r) { r.wordsOnce = 1; }));

  // The phantom's material and CT.
  add(ok("legacy", "lWaterPhantom = true"));
  add(ok("legacy", "phantomMat = PMMA"));
  add(refused("legacy", "phantomHU = 0 ; lUseInternalHU2Mat = true", 1,
              {"the parameter \"phantomHU\" has been discontinued"}));
  add(ok("legacy", "roomHU = -1000 ; lUseInternalHU2Mat = true"));
  add(with(ok("legacy", "fPhantom = ct.mhd ; lUseInternalHU2Mat = true"), [](KeywordRow& r) {
    r.mapWords = {"DimSize = 4 4 20", "ElementSpacing = 10 10 5"};
  }));
  add(with(ok("legacy", "CTfname = ct.mhd ; lUseInternalHU2Mat = true"),
           [](KeywordRow& r) { r.mapWords = {"DimSize = 4 4 20"}; }));
  add(refused("legacy", "fPhantom = ct.mhd", 1, {"lUseInternalHU2Mat"}));
  for (const char* key : {"fPhantom", "CTfname"}) {
    add(with(refused("legacy", std::string(key) + " = nosuch.mhd", 1,
                     {std::string("Error: the CT file nosuch.mhd named by ") + key +
                      " (line 1 of ./in.inp) cannot be read; nothing is tracked"}),
             [](KeywordRow& r) { r.notWords = {"Tracking particles"}; }));
  }
  for (const char* line : {"lAllowHUClamping = true", "lUseInternalHU2Mat = true", "HUIpot = 70",
                           "HURefMat = water", "lWaterIpotForHUMaterials = true"})
    add(ok("ct", line));
  for (const char* key : {"fRTPlan", "fHU2Materials", "fMaterials", "fRegions"})
    add(refused("water", std::string(key) + " = old.txt", 1,
                {std::string(key) + "=./old.txt", "include: ./old.txt"}));
  add(refused("water", "fSPTablesDir = tables", 1,
              {"cannot open the stopping-power tables directory './tables'"}));
  add(warned("water", "ROIfname = rois.txt",
             "Warning: the region-of-interest file 'rois.txt' (key ROIfname) is not read"));

  // Output switches.
  for (const char* key :
       {"lwriteddd_x", "lwriteddd_y", "lwriteddd_z", "lwriteddd_x_bin", "lwriteddd_y_bin", "lwriteddd_z_bin"})
    add(warned(
        "water", std::string(key) + " = true",
        std::string("Warning: the key ") + key + " (line 1 of ./in.inp) writes nothing on the CPU engine"));
  add(ok("water", "lOutput_m3d = true", {kDose, "out/score/Phantom.Dose.m3d"}));
  add(with(ok("water", "lOutput_mhd = false ; lOutput_m3d = true", {"out/score/Phantom.Dose.m3d"}),
           [](KeywordRow& r) {
             r.absent = {kDose};
             r.notWords = {"Warning"};
           }));
  add(with(warned("water", "lOutput_mhd = false",
                  "Warning: the key lOutput_mhd (line 1 of ./in.inp) turns the MetaImage maps off"),
           [](KeywordRow& r) {
             r.files = {};
             r.absent = {kDose};
           }));
  add(warned(
      "water", "lMap3d_deflate = true",
      "Warning: the key lMap3d_deflate (line 1 of ./in.inp) codes map3d files, and this run writes none"));
  add(with(ok("water", "lMap3d_deflate = true ; lOutput_m3d = true", {kDose, "out/score/Phantom.Dose.m3d"}),
           [](KeywordRow& r) { r.notWords = {"Warning"}; }));
  add(with(ok("legacy", "lScore_LETd = true", {kDose, "out/score/Phantom.LETd.mhd"}),
           [](KeywordRow& r) { r.notWords = {"Warning"}; }));
  add(warned("water", "lScore_LETd = true",
             "Warning: the key lScore_LETd (line 1 of ./in.inp) writes no LETd map"));
  add(warned("water", "lwriteCTbin = true", "is not written (lwriteCTbin)"));
  add(warned("ct", "lwriteCTbin = true", "is not written (lwriteCTbin)"));
  for (const char* line :
       {"lWriteGeometryEachStep = false", "lScoringij = true", "lSkimmerMode = true", "ijFormatVersion = 20"})
    add(ok("water", line));
  add(ok("water", "lWritePrimaryRasterBin = true", {kDose, "out/primary.bin"}));
  add(ok("water", "lWritePrimaryRasterTxt = true", {kDose, "out/primary.txt"}));
  add(ok("water", "lDumpOnPhantomExit = true", {kDose, "out/dumpOnPhantomExit.txt"}));
  add(ok("water", "lDumpPrimaryList = true", {kDose, "dumpRayCPU.bin"}));
  add(refused("water", "lUndumpPrimaryList = true", 1,
              {"could not open dump file! (dumpRayCPU.bin)",
               "asked for by lUndumpPrimaryList = true (line 1 of ./in.inp)"}));
  add(ok("water", "lplotray = true", {kDose, "out/geom/geom0/tracks"}));
  add(ok("water", "lWriteEachUID = true", {kDose}, {"tracking now (UID,jpb)"}));
  add(refused("water", "postRunScript = post.sh", 1,
              {"Error: postRunScript = post.sh (line 1 of ./in.inp) names post.sh, which does not exist"}));

  // Run control and primaries.
  for (const char* line :
       {"nprim = 30", "ntrackOnly = 0", "iprim_min = 2", "iprim_max = 5", "mintrackUID = 5",
        "maxtrackUID = 10", "maxPrimaryPerBatch = 7", "lReshufflePB = true", "randSeedRoot = 42",
        "trackingDebugMode = 1", "trackingDebugMinUID = 3 ; trackingDebugMaxUID = 3",
        "trackingDebug_plotray = true", "errorBatchProbability = 0.5", "debugNegativeEdep = true"})
    add(ok("water", line));
  add(warned("water", "randSeedPB = 7", "Warning: random seed for primary list genereation overridden"));
  add(refused("water", "lLoadPBRseed = true", 255,
              {"pbseed.txt", "asked for by lLoadPBRseed = true (line 1 of ./in.inp)"}));
  add(refused("water", "replayUIDFromPrimaryLog = 3", 1,
              {"replayUIDFromPrimaryLog = 3 (line 1 of ./in.inp) names primary.bin, which does not exist"}));

  // Physics.
  for (const char* line : {"lTracking_dEdx = false",
                           "lTracking_fluc = false",
                           "WaterIpot = 78",
                           "IonizPotential = 78",
                           "DeltarayProductionThreshold = 1",
                           "lTracking_mcs = false",
                           "mcsMode = 0",
                           "mcsMode = 5",
                           "mcsSigmaCRescaleFactor = 1.05",
                           "lTracking_nuc = false",
                           "lTracking_nuc_inel = false",
                           "lTracking_nuc_el = false",
                           "userStepMaxLimiter = 0.1",
                           "stoppowPathlengthCutoff = 0.01",
                           "stoppowDTmax = 0.05",
                           "macBoostOn = false",
                           "compositionTolerance = 0.01",
                           "lNeutronModel = true"})
    add(ok("water", line));
  // The elastic channels are one switch on both engines: one set apart from lTracking_nuc_el stops.
  for (const char* key : {"lTracking_nuc_elpp", "lTracking_nuc_elpO"})
    add(refused("water", std::string(key) + " = false", 1,
                {"Error: " + std::string(key) + " = false (line 1 of ./in.inp) switches an elastic channel apart"}));
  add(ok("water", "lPenelopeLDA = true", {kDose}, {"Penelope LDA -->"}));
  add(ok("ct", "lPenelopeLDA = true", {kDose}, {"Penelope LDA -->"}));
  add(refused("water", "lNewStoppow = true", 1, {"lNewStoppow not allowed in this release"}));
  add(refused("water", "lTest_fluc = true", 1, {"lTest_fluc not implemented yet"}));
  add(refused("water", "lTest_mcs = true", 1, {"lTest_mcs not implemented yet"}));

  // Run modes, regions of interest and the optimiser.
  for (const char* line :
       {"lRecalculationMode = true", "lTPSMode = true", "lPencilBeamMode = true", "lOptimize = true",
        "roiType = 1 ; roiP1 = 2 ; roiP2 = 2 ; roiP3 = 2 ; roiOffx = 0.5 ; roiOffy = 0 ; roiOffz = 1",
        "doseLevel = 2", "oarDefaultWeight = 20",
        "oarType = 1 ; oarP1 = 1 ; oarP2 = 1 ; oarP3 = 1 ; oarOffx = 1 ; oarOffy = 0 ; oarOffz = 1 ; "
        "oarMaxDose = 1",
        "optConv = 0.01", "optIterMax = 50", "optScalingFactor = 0.5"})
    add(ok("water", line));
  add(refused("water", "lOptimizeOnly = true", 1, {"needs a planning target", "roiType"}));
  add(with(
      ok("water", "lOptimizeOnly = true ; roiType = 1 ; roiP1 = 2 ; roiP2 = 2 ; roiP3 = 2 ; doseLevel = 2",
         {"out/rtplan_optimized.in", "out/Phantom.OptimizedDose.mhd"}),
      [](KeywordRow& r) { r.absent = {kDose}; }));
  // The diagnostic modes write their own files and no maps (today).
  add(with(ok("water", "lErrorFinderMode = true", {}, {"no tracking error found"}),
           [](KeywordRow& r) { r.absent = {kDose}; }));
  add(with(ok("water", "lTest_dint = true", {"out/dint_events.txt"}),
           [](KeywordRow& r) { r.absent = {kDose}; }));

  // Radiobiology: the constant and LETd-based models; the table models need their tables.
  for (const char* line : {"RBE_Constant = 1.1", "RBE_alphaX = 0.1", "RBE_betaX = 0.05", "lRBE_Carabe = true",
                           "lRBE_Chen = true", "lRBE_Wedenberg = true", "lRBE_Wilkens = true",
                           "lRBE_McNamara = true", "lRBE_write_Alpha = true", "lRBE_write_Beta = true",
                           "lRBE_write_RBE = true", "lRBE_write_DoseBio = false"})
    add(ok("water", line));
  for (const auto& [key, file] : {std::pair<std::string, std::string>{"lRBE_LEM1", "LEM1.txt"},
                                  {"lRBE_LEMI", "LEMI.txt"},
                                  {"lRBE_LEMIV", "LEMIV.txt"},
                                  {"lRBE_MKMPIDE", "MKMPIDEtable.txt"}})
    add(refused("water", key + " = true", 1, {file, "asked for by " + key + " = true (line 1 of ./in.inp)"}));
  for (const char* key : {"LEM1table", "LEMItable", "LEMIVtable", "MKMPIDEtable"})
    add(refused("water", std::string(key) + " = lem.txt", 1,
                {"lem.txt", "asked for by " + std::string(key) + " = lem.txt (line 1 of ./in.inp)"}));
  return rows;
}

// A CT of 4 x 4 x 20 water voxels (HU 0) of 1 x 1 x 0.5 cm, centred on the beam axis from z = 0 to 10 cm.
void writeSmallCt(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "ObjectType = Image\nNDims = 3\nDimSize = 4 4 20\nElementSpacing = 10 10 5\nOffset = -15 -15 2.5\n"
         "ElementType = MET_SHORT\nElementDataFile = LOCAL\n";
  const std::vector<int16_t> hu(4 * 4 * 20, 0);
  out.write(reinterpret_cast<const char*>(hu.data()), std::streamsize(hu.size() * sizeof(int16_t)));
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void PrintTo(const KeywordRow& r, std::ostream* os) {
  *os << r.deck << ":" << definedNames(r.line).front();
}

class RunKeyword : public ProgramRunTest, public ::testing::WithParamInterface<KeywordRow> {};

TEST_P(RunKeyword, RunsOrStopsNamingItself) {
  const KeywordRow& row = GetParam();
  std::vector<std::string> replaced = definedNames(row.line);
  replaced.insert(replaced.end(), row.drop.begin(), row.drop.end());
  std::string input = row.line + "\n";
  const std::string deck = deckText(row.deck);
  for (std::size_t start = 0; start < deck.size();) {
    const std::size_t end = deck.find('\n', start);
    const std::string line = deck.substr(start, end - start);
    const std::vector<std::string> names = definedNames(line);
    const bool replacedLine = line.find(':') == std::string::npos && !names.empty() &&
                              std::find(replaced.begin(), replaced.end(), names.front()) != replaced.end();
    if (!replacedLine) input += line + "\n";
    start = end + 1;
  }
  write("in.inp", input);
  writeSmallCt(dir / "ct.mhd");
  const RunResult r = run({"-f", "in.inp", "-o", "out", "-noplugin", "-rseed", "5"});
  const std::string all = r.out + r.err;
  const std::string tail = all.substr(all.size() > 3000 ? all.size() - 3000 : 0);
  EXPECT_EQ(r.status, row.status) << input << tail;
  EXPECT_EQ(all.find("ciao at"), std::string::npos) << tail;
  EXPECT_EQ(all.find("terminate called"), std::string::npos) << tail;
  for (std::size_t i = 0; i < row.words.size(); ++i) {
    const std::size_t n = occurrences(all, row.words[i]);
    if (i < row.wordsOnce)
      EXPECT_EQ(n, 1u) << "\"" << row.words[i] << "\" once\n" << tail;
    else
      EXPECT_GT(n, 0u) << "missing \"" << row.words[i] << "\"\n" << tail;
  }
  for (const std::string& w : row.notWords) EXPECT_EQ(all.find(w), std::string::npos) << w << "\n" << tail;
  std::vector<std::string> files = row.files;
  if (row.status == 0 && files.empty() && row.absent.empty()) files.push_back(kDose);
  for (const std::string& f : files) EXPECT_TRUE(fs::exists(dir / f)) << f << "\n" << tail;
  for (const std::string& f : row.absent) EXPECT_FALSE(fs::exists(dir / f)) << f;
  if (!row.mapWords.empty()) {
    const std::string map = slurp(dir / kDose);
    const std::string header = map.substr(0, map.find("ElementDataFile"));
    for (const std::string& w : row.mapWords)
      EXPECT_NE(header.find(w), std::string::npos) << w << "\n" << header;
  }
}

std::string rowName(const ::testing::TestParamInfo<KeywordRow>& info) {
  std::string name = info.param.deck + "_" + definedNames(info.param.line).front();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Keywords, RunKeyword, ::testing::ValuesIn(keywordRows()), rowName);

// Every keyword the global keyword set reads has a row (a new keyword needs one), and so have the keys that
// other parts of the set-up read from the main input.
TEST(RunKeywordTable, EveryRunKeywordHasARow) {
  std::set<std::string> covered;
  for (const KeywordRow& r : keywordRows())
    for (const std::string& n : definedNames(r.line)) covered.insert(n);
  brix::pushKnownSymbolsStack();
  brix::readinput();
  std::vector<std::string> keys = brix::getKnownSymbols();
  brix::popKnownSymbolsStack();
  ASSERT_GT(keys.size(), 150u);
  const char* const setUpKeys[] = {
      "RBE_Constant",   "RBE_alphaX",    "RBE_betaX",  "lRBE_Carabe",  "lRBE_Chen",     "lRBE_Wedenberg",
      "lRBE_Wilkens",   "lRBE_McNamara", "lRBE_LEM1",  "lRBE_LEMI",    "lRBE_LEMIV",    "lRBE_MKMPIDE",
      "LEM1table",      "LEMItable",     "LEMIVtable", "MKMPIDEtable", "lNeutronModel", "oarType",
      "oarP1",          "oarP2",         "oarP3",      "oarOffx",      "oarOffy",       "oarOffz",
      "oarMaxDose",     "nhist",         "isoCenter",  "lwriteCTtxt",  "lwriteROItxt",  "lwriteDoseML",
      "lwriteBinMatlab"};
  keys.insert(keys.end(), std::begin(setUpKeys), std::end(setUpKeys));
  for (const std::string& k : keys) EXPECT_TRUE(covered.count(k) == 1) << "no row for the keyword " << k;
}

// On the GPU engine (PoCL's CPU device here): the broken-line correction, which the device program does not
// apply, says so once and traces nothing; the depth-dose curves the CPU engine does not write are written
// (out/ddd/ddd_z_0000.txt, the beam's slices along z), with no word of the CPU engine's warning.
class RunKeywordOnTheGpu : public ProgramRunTest {};

TEST_F(RunKeywordOnTheGpu, KeysOfTheCpuEngineSaySoAndTheDepthDoseIsWritten) {
  env["BRIX_GPU_AVAILABLE"] = "1";
  const char* type = std::getenv("BGE_CL_DEVICE_TYPE");
  env["BGE_CL_DEVICE_TYPE"] = type != nullptr && *type != '\0' ? type : "all";
  write("in.inp", "lPenelopeLDA = true\nlwriteddd_z = true\n" + deckText("water"));
  const RunResult r = run({"-f", "in.inp", "-o", "out", "-noplugin", "-gpuonly", "-rseed", "5"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string all = r.out + r.err;
  EXPECT_EQ(
      occurrences(all, "Warning: the key lPenelopeLDA (line 1 of ./in.inp) is not applied by the GPU engine"),
      1u)
      << all;
  EXPECT_EQ(all.find("Penelope LDA -->"), std::string::npos);
  EXPECT_EQ(all.find("writes nothing on the CPU engine"), std::string::npos) << all;
  EXPECT_TRUE(fs::exists(dir / "out" / "ddd" / "ddd_z_0000.txt"));
  EXPECT_TRUE(fs::exists(dir / kDose));
}

// Seeds and UIDs read a count as nprim does: the root seed written 1e5 and the highest UID written 1e15 (the
// help's own default) run, and so does the command line's seed written 1e3; the run's seed says which it took.
class SeedsWrittenAsCounts : public ProgramRunTest {};

TEST_F(SeedsWrittenAsCounts, RunWithTheSeedTheyWrite) {
  write("in.inp", "randSeedRoot = 1e5 ; maxtrackUID = 1e15\n" + deckText("water"));
  const RunResult r = run({"-f", "in.inp", "-o", "out", "-noplugin"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("randSeedRoot=100000\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir / kDose));

  const RunResult option = run({"-f", "in.inp", "-o", "out2", "-noplugin", "-rseed", "1e3"});
  ASSERT_EQ(option.status, 0) << option.out << option.err;
  EXPECT_NE(option.out.find("randSeedRoot=1000\n"), std::string::npos) << option.out;

  const RunResult fraction = run({"-f", "in.inp", "-o", "out3", "-noplugin", "-rseed", "2.5"});
  EXPECT_EQ(fraction.status, 1);
  EXPECT_NE(fraction.err.find("wrong format for -rseed option: \"2.5\""), std::string::npos) << fraction.err;
}

}  // namespace
}  // namespace brixtest
