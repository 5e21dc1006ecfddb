/*
 * Runs the dose-driven iteration control: a single varianceReduction input block picks one of
 * three modes and its thresholds, stratified sampling sets the primaries each pencil beam
 * simulates per iteration, and after each iteration the phantom dose map is added to running
 * per-voxel sums. From those sums the mean, the sample standard deviation and the error of the
 * mean are updated, and keepIterating stops the loop on the iteration cap, on convergence or on a
 * stop flag. The iteration counter, the sums and the last statistics live in globals shared by
 * these functions. initVarianceReductionModel must run first (it also calls
 * applyStratifiedSampling and opens the iteration log), and resetVarianceReduction must run before
 * the first addDoseAndCheckVariance.
 */
#include "tracking/variance_reduction.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "beam/pencil_beams.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "formats/mhd_writer.h"
#include "geometry/region_manager.h"
#include "input/definition_list.h"
#include "input/input_location.h"
#include "input/known_symbols.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"
#include "output/influence_matrix_files.h"
#include "output/phantom_results.h"
#include "output/region_map_files.h"

namespace brix {

// 1 fixed number of iterations, 2 a percentage of the delivered primaries spread over the
// iterations, 3 iterate until the mean dose error reaches varRed_DD; see modeLine.
int varRed_Mode = 1;
int numitermax = 100;
int niternow = 0;
bool lStratifiedSampling = true;
// Fractions, not percentages: DCO and DD are divided by 100 when read; DGRef is in Gy, and a value
// not above 0 means no fixed reference.
float recalculationPrimaryPercentage = 0;
float varRed_DCO = 0.5f;
float varRed_DD = 0.01f;
float varRed_DGRef = -1;
bool varRed_DDLocal = false;
bool lWriteDoseStdev = false;
bool lWriteDoseMeanError = false;
// Running sums over iterations: dose_s0 the number of dose maps added, dose_s1 the per-voxel dose
// sum and dose_s2 the sum of squared doses.
int dose_s0 = 0;
std::vector<double> dose_s1;
std::vector<double> dose_s2;
std::vector<double> dose_mean;
std::vector<double> dose_stdev;
double dmax = 0;
double maxDD = 0;
uint64_t nvxlAboveDCO = 0;
// Starts at 1 so that keepIterating does not report convergence before any dose has been added.
uint64_t nvxlAboveDD = 1;
int64_t numPrimaryPerIteration = 0;
double ntotActualPrimary = 0;
std::ofstream flog;

namespace {

std::string iterationLogPath() { return joinPath(outputDir, "log", "iterations.txt"); }

std::string withLineEnd(const std::string& text) {
  // An empty text stays empty; only non-empty text without a final newline gets one.
  return text.empty() || text.back() == '\n' ? text : text + "\n";
}

// Prints the message, the block's content and where the block starts, then halts; it never
// returns, so callers need no path after it.
[[noreturn]] void blockError(const char* what, ParsedBlock* block) {
  std::cout.flush();
  std::cerr << redcolor << what << "\n"
            << withLineEnd(block->getContent()) << "(in the varianceReduction block starting at " << blockLineName(*block)
            << ")" << normalcolor << "\n"
            << std::flush;
  haltWithError();
}

[[noreturn]] void logWriteFailed() {
  std::cout.flush();
  std::cerr << redcolor << "could not write the iteration log " << iterationLogPath() << normalcolor << "\n"
            << std::flush;
  haltWithError();
}

void checkLog() {
  // The flush makes a failed write show in the stream state now rather than at close.
  flog.flush();
  if (!flog) logWriteFailed();
}

const char* modeLine(int mode) {
  switch (mode) {
    case 2: return "mode: Recalculation Percentage";
    case 3: return "mode: reduction of mean dose error";
    default: return "mode: Fixed Repeated Iterations";
  }
}

// Three significant digits, e.g. 123456 prints as 1.23e+05.
std::string sig3(double v) {
  std::ostringstream s;
  s << std::setprecision(3) << v;
  return s.str();
}

void printSettings() {
  std::cout << "Operation mode: ";
  if (varRed_Mode == 3)
    std::cout << "reduction of dose mean error\n\tmaximum number of iterations: " << numitermax << "\n";
  else if (varRed_Mode == 2)
    std::cout << "recalculation primary percentage\n\tprimary particles to simulate: " << recalculationPrimaryPercentage
              << "%\n\tsplit into " << numitermax << " iterations\n";
  else
    std::cout << "repeated iterations\n\tfixed number of iterations: " << numitermax << "\n";
  std::cout << "\tuse stratification for pencilbeam sampling: " << (lStratifiedSampling ? "true" : "false") << "\n\n";
  std::cout << "Dose error evaluation:\n";
  std::cout << "\tDCO : consider voxels in dose map above " << std::fixed << std::setprecision(2) << varRed_DCO * 100
            << std::defaultfloat << std::setprecision(6) << "% of global maximum dose\n";
  if (varRed_Mode == 3)
    std::cout << "\tDD  : goal dose mean error percentage: " << std::trunc(varRed_DD * 1000.0) / 10.0 << "%\n";
  if (varRed_DDLocal)
    std::cout << "\ttype LOCAL:  relative error wrt local voxel dose value\n";
  else if (varRed_DGRef < 0)
    std::cout << "\ttype GLOBAL: relative error wrt global maximum dose\n";
  else
    std::cout << "\ttype GLOBAL: relative error wrt fixed reference value of " << varRed_DGRef
              << " Gy (physical dose)\n";
}

}  // namespace

void initVarianceReductionModel() {
  const std::vector<ParsedBlock*> blocks = gBRIX.getNamedBlockList("varianceReduction");
  if (blocks.empty()) {
    lVarianceReduction = false;
    return;
  }
  if (blocks.size() > 1) {
    std::cerr << redcolor << "Error: only one varianceReduction block is allowed in input file" << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
  ParsedBlock* block = blocks[0];
  lVarianceReduction = true;
  // -1 until the mode is chosen from the parameters below.
  varRed_Mode = -1;
  pushKnownSymbolsStack();
  DefinitionList defs;
  for (const std::string& line : block->getParamLines())
    for (const std::string& piece : strtokens(line, ";"))
      if (!emptyline(piece)) defs.push_back(piece);
  // Copy taken before parsing, for the isParamPresent checks that tell a value written in the
  // block from a default.
  const DefinitionList given = defs;

  float DCO = 50, DD = 1, DGRef = -1;
  std::string DDType;
  int maxIter = 100;
  if (getParam_Unique(defs, "lStratifiedSampling", lStratifiedSampling, true) != 0 ||
      getParam_Unique(defs, "recalculationPrimaryPercentage", recalculationPrimaryPercentage, 0.f) != 0 ||
      getParam_Unique(defs, "DCO", DCO, 50.f) != 0 || getParam_Unique(defs, "DD", DD, 1.f) != 0 ||
      getParam_Unique(defs, "DGRef", DGRef, -1.f) != 0 ||
      getParam_Unique(defs, "DDType", DDType, std::string("G")) != 0 ||
      getParam_Unique(defs, "maxNumIterations", maxIter, 100) != 0 ||
      getParam_Unique(defs, "lWriteDoseMeanError", lWriteDoseMeanError, false) != 0 ||
      getParam_Unique(defs, "lWriteDoseStdev", lWriteDoseStdev, false) != 0)
    blockError("Error:  ", block);
  if (icompare(DDType, "local") || icompare(DDType, "L")) {
    varRed_DDLocal = true;
  } else if (icompare(DDType, "global") || icompare(DDType, "G")) {
    varRed_DDLocal = false;
  } else {
    std::cerr << redcolor << "Unknown DDType: " << DDType << "\nallowed values are = G|Global|L|Local" << normalcolor
              << "\n";
    blockError("Error:  ", block);
  }
  numitermax = maxIter;
  varRed_DGRef = DGRef;
  const bool DGRefGiven = isParamPresent(given, "DGRef");
  // DGRef is checked only when written, so its default of -1 (no fixed reference) passes.
  if (!(DCO > 0 && DCO <= 100) || !(DD > 0 && DD <= 100) || (DGRefGiven && !(DGRef > 0)) ||
      !(recalculationPrimaryPercentage >= 0 && recalculationPrimaryPercentage <= 100))
    blockError("Percentage range error: ", block);
  varRed_DCO = DCO / 100;
  varRed_DD = DD / 100;

  // The mode follows from what was written: a positive recalculation percentage wins over DD.
  // Modes 1 and 2 set the goal error to 0, so every considered voxel with a non-zero error counts
  // above it and the run goes to numitermax unless all those errors are 0. Mode 2 forces
  // stratification and, unless written, uses 10 iterations; mode 1 turns stratification off unless
  // it was written.
  if (recalculationPrimaryPercentage > 0) {
    varRed_Mode = 2;
    lStratifiedSampling = true;
    varRed_DD = 0;
    if (!isParamPresent(given, "maxNumIterations")) numitermax = 10;
  } else if (isParamPresent(given, "DD")) {
    varRed_Mode = 3;
  } else {
    varRed_Mode = 1;
    varRed_DD = 0;
    if (!isParamPresent(given, "lStratifiedSampling")) lStratifiedSampling = false;
  }
  if (numitermax < 1) {
    std::cerr << redcolor << "Error in varianceReduction block: maxNumIterations must be at least 1, got "
              << numitermax << normalcolor << "\n";
    blockError("Error:  ", block);
  }

  // Definitions the getParam calls did not take are reported here, which halts the run.
  if (reportUnparsedDefinitions(defs, block, "varianceReduction")) {
    std::cerr << redcolor << "(in the varianceReduction block starting at " << blockLineName(*block) << ")"
              << normalcolor << "\n";
    haltWithError();
  }
  popKnownSymbolsStack();
  if (Verbose[kVerbosityInput] > 2) printSettings();

  // Needs numitermax and the mode settled above, as mode 2 divides each beam's primaries by the
  // number of iterations.
  applyStratifiedSampling();

  int ireg = -1, iscorer = -1;
  if (getRegionScorerByName("Phantom", doseScorer, ireg, iscorer) != 0) {
    std::cerr << redcolor << "Variance reduction requires dose scorer for Phantom!" << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
  if (lScoringij) refuseInfluenceMatrixWithVarianceReduction();

  if (brix::mkdir(joinPath(outputDir, "log")) != 0) logWriteFailed();
  flog.close();
  flog.clear();
  // Truncated, so each run's log holds only its own iterations, after the header lines below.
  flog.open(iterationLogPath(), std::ios::out | std::ios::trunc);
  if (!flog) logWriteFailed();
  flog << "# " << modeLine(varRed_Mode) << "\n";
  flog << "# DCO: " << varRed_DCO * 100 << " %\n";
  flog << "# dose criterium: " << (varRed_DDLocal ? " LOCAL" : " GLOBAL") << "\n";
  flog << "# iteration (#); prim percentage (%); Dmax (Gy); max D mean error (%)\n";
  checkLog();
}

void applyStratifiedSampling() {
  ntotActualPrimary = 0;
  float maxN = 0;
  int32_t maxNprim = 0;
  int count = 0;
  for (const PencilBeam& b : penbeams) {
    if (!b.lDeliver) continue;
    ntotActualPrimary += b.N;
    maxN = std::max(maxN, b.N);
    maxNprim = std::max(maxNprim, b.nprim);
    ++count;
  }
  // With stratification each beam's primaries are scaled by its fluence relative to the largest
  // one; a largest fluence of exactly 1 is rejected before any beam is changed.
  if (lStratifiedSampling && maxN == 1.f) {
    std::cerr << redcolor << "error: stratified sampling requested but max PB fluence is 1" << normalcolor << "\n"
              << std::flush;
    endProcess(kExitErrorMinusOne, true);
  }
  numPrimaryPerIteration = 0;
  for (PencilBeam& b : penbeams) {
    if (!b.lDeliver) continue;
    if (lStratifiedSampling) {
      double n;
      // Mode 2: the percentage of the beam's fluence per iteration, e.g. 10% of N = 1000 over 10
      // iterations gives 10. Otherwise proportional to fluence, the largest beam keeping the
      // largest nprim: maxN 1000, maxNprim 50 and N 200 give 10.
      if (recalculationPrimaryPercentage > 0)
        n = double(recalculationPrimaryPercentage) * 0.01 * double(b.N) / double(numitermax);
      else
        n = maxN > 0 ? double(b.N) * double(maxNprim) / double(maxN) : 0.0;
      // Truncated, capped at the largest int32 and at least 1, so every delivered beam simulates
      // some primaries.
      b.nprim = std::max<int32_t>(1, static_cast<int32_t>(std::trunc(std::min(n, 2147483647.0))));
    }
    numPrimaryPerIteration += b.nprim;
  }
  if (Verbose[kVerbosityInput] < 3) return;
  const double perc = ntotActualPrimary > 0 ? 100.0 * double(numPrimaryPerIteration) / ntotActualPrimary : 0.0;
  std::cout << "\nApplying stratification: " << (lStratifiedSampling ? "yes" : "no") << "\t"
            << (lStratifiedSampling ? "num of primary per PB proportional to actual PB fluence"
                                    : "num of primary per PB determined by user input")
            << "\n";
  std::cout << "\tNum of PB to simulate: " << count << "\n";
  std::cout << "\tTotal number of actual primary partilcles being delivered: " << sig3(ntotActualPrimary) << "\n";
  std::cout << "\tNumber of primary particles being simulated per iteration: " << sig3(double(numPrimaryPerIteration))
            << "  =  " << sig3(perc) << "%\n";
  if (varRed_Mode != 3) std::cout << "\tTotal number of iterations: " << numitermax << "\n";
  std::cout << "\tTotal number of primary particles being simulated: ";
  if (varRed_Mode == 3)
    std::cout << "not fixed --> dependent on convergence criterium and determined by actual number of iterations\n";
  else
    std::cout << sig3(double(numitermax) * double(numPrimaryPerIteration)) << "  =  " << sig3(perc * numitermax)
              << "%\n";
}

void resetVarianceReduction(unsigned long n) {
  niternow = 0;
  nvxlAboveDD = 1;
  dose_s0 = 0;
  dose_s1.assign(n, 0.0);
  dose_s2.assign(n, 0.0);
  dose_mean.assign(n, 0.0);
  dose_stdev.assign(n, 0.0);
}

bool keepIterating() {
  // Without variance reduction exactly one iteration runs: true only while the counter is still 0.
  if (!lVarianceReduction) return niternow == 0;
  if (niternow >= numitermax || nvxlAboveDD == 0) return false;
  // The stop flag is cleared once seen, so it ends only the current series of iterations.
  if (getFileFlag(kStopIterationsFlag)) {
    std::cout << redcolor << "Manual stopping of iterations: convergence not reached!" << normalcolor << "\n"
              << std::flush;
    unsetFileFlag(kStopIterationsFlag);
    return false;
  }
  return true;
}

void addDoseAndCheckVariance(tag_DenseMap& dose) {
  const std::size_t n = dose.ni;
  // A dose map of another size restarts the sums for that size but keeps the count of iterations
  // already done.
  if (dose_s1.size() != n) {
    const int done = niternow;
    resetVarianceReduction(n);
    niternow = done;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double d = dose.Ai[i];
    dose_s1[i] += d;
    dose_s2[i] += d * d;
  }
  ++dose_s0;
  ++niternow;
  std::cout << magentacolor << "Dose variance reduction: " << "iteration: " << niternow;
  if (varRed_Mode != 3) std::cout << " out of " << numitermax;
  // With one map there is no spread yet; every voxel counts as above the goal so that iterating
  // goes on.
  if (dose_s0 == 1) {
    std::cout << " <-- no statistical info yet" << normalcolor << "\n" << std::flush;
    nvxlAboveDD = n;
    return;
  }
  const double s0 = dose_s0;
  dmax = 0;
  for (std::size_t i = 0; i < n; ++i) {
    dose_mean[i] = dose_s1[i] / s0;
    // Rounding can leave the sum of squared deviations a hair below 0 for a constant dose.
    const double ss = std::max(0.0, dose_s2[i] - dose_s1[i] * dose_s1[i] / s0);
    // Sample standard deviation with s0 - 1 in the denominator. Doses 1, 2, 3, 2 give s1 8, s2 18,
    // mean 2, ss 18 - 64/4 = 2 and stdev sqrt(2/3) = 0.816.
    dose_stdev[i] = std::sqrt(ss / (s0 - 1));
    dmax = std::max(dmax, dose_mean[i]);
  }
  maxDD = 0;
  nvxlAboveDD = 0;
  nvxlAboveDCO = 0;
  const double sqrtN = std::sqrt(double(niternow));
  for (std::size_t i = 0; i < n; ++i) {
    // Only voxels whose mean reaches DCO times the maximum mean are judged; a NaN mean fails the
    // test and is skipped.
    if (!(dose_mean[i] >= double(varRed_DCO) * dmax)) continue;
    ++nvxlAboveDCO;
    // A fixed DGRef wins; otherwise the local mean (LOCAL) or the maximum mean (GLOBAL). In the
    // example above, after 4 iterations the error of the mean is 0.816 / sqrt(4) = 0.408, so 0.204
    // (20.4%) against a reference of 2.
    const double ref = varRed_DGRef > 0 ? double(varRed_DGRef) : (varRed_DDLocal ? dose_mean[i] : dmax);
    // No dose at all (ref 0) has no spread either: its error is 0, not 0/0.
    const double err = ref > 0 ? dose_stdev[i] / sqrtN / ref : 0.0;
    maxDD = std::max(maxDD, err);
    if (err > double(varRed_DD)) ++nvxlAboveDD;
  }
  // The printed maxDD in cGy converts the relative error back to dose with the same reference as
  // the GLOBAL and fixed cases.
  const double refDose = varRed_DGRef > 0 ? double(varRed_DGRef) : dmax;
  std::cout << " Dmax now= " << dmax << " Gy; " << " maxDD= " << std::trunc(maxDD * 1000.0) / 10.0
            << "% = " << refDose * maxDD * 100 << " cGy; ";
  if (varRed_DD > 0)
    std::cout << " goalDD= " << std::fixed << std::setprecision(1) << varRed_DD * 100 << std::defaultfloat
              << std::setprecision(6) << "%;";
  std::cout << " nvxlAboveDCO= " << nvxlAboveDCO << ";";
  if (varRed_DD > 0) std::cout << " nvxlAboveDD= " << nvxlAboveDD;
  std::cout << "\n" << normalcolor << std::flush;
  if (flog.is_open()) {
    // The share of the delivered primaries simulated so far: iterations times primaries per
    // iteration over the total fluence.
    const double perc =
        ntotActualPrimary > 0 ? double(niternow) * double(numPrimaryPerIteration) * 100 / ntotActualPrimary : 0.0;
    flog << niternow << " " << perc << " " << dmax << " " << maxDD * 100 << "\n";
    checkLog();
  }
}

// Counts an iteration without adding any dose to the sums.
void incIterations() { ++niternow; }

int getNumIterations() { return niternow; }

void varianceReductionFinalReport() {
  const double perc =
      ntotActualPrimary > 0 ? double(niternow) * double(numPrimaryPerIteration) * 100 / ntotActualPrimary : 0.0;
  std::cout << magentacolor << "VarianceReduction model report:\n\n";
  std::cout << "    " << modeLine(varRed_Mode) << "\n";
  std::cout << "    total num of iterations: " << niternow << "\n";
  std::cout << "    percentage of simulated primary particles: " << std::fixed << std::setprecision(2) << perc
            << std::defaultfloat << std::setprecision(6) << "%\n";
  std::cout << "    max dose value: " << dmax << " Gy\n";
  std::cout << "    DCO: " << varRed_DCO * 100 << "%\n";
  if (varRed_Mode == 3) std::cout << "    DD: " << varRed_DD * 100 << "%\n";
  std::cout << "    max mean dose error: " << maxDD * 100 << "% " << (varRed_DDLocal ? " (LOCAL)" : " (GLOBAL)") << "\n";
  std::cout << "\n" << normalcolor << std::flush;
}

void writeVarianceReductionFiles() {
  // Nothing is written without variance reduction or before any dose map was added.
  if (!lVarianceReduction || niternow < 1 || dose_s0 < 1) return;
  if (!lWriteDoseStdev && !lWriteDoseMeanError) return;
  int ireg = -1, iscorer = -1;
  // The region is looked up through the energy-deposit scorer of the Phantom; a region that is not
  // found skips the files.
  getRegionScorerByName("Phantom", eDepScorer, ireg, iscorer);
  if (ireg < 0) return;
  const Region& r = regManager.regions[static_cast<std::size_t>(ireg)];
  const std::size_t nvox = std::size_t(r.nn.x) * std::size_t(r.nn.y) * std::size_t(r.nn.z);
  const bool masked = r.hasScoringMask != 0 && r.maskedVoxelIndex != nullptr;
  const uint32_t* mask = masked ? r.scoringMaskIndex : nullptr;
  // The per-voxel standard deviations are spread into a full grid of the region: with a scoring
  // mask, entry j goes to the voxel maskedVoxelIndex[j]; an index outside the grid is skipped and
  // voxels without an entry stay 0.
  auto write = [&](const std::string& name, double scale) {
    std::vector<float> grid(nvox, 0.f);
    for (std::size_t j = 0; j < dose_stdev.size(); ++j) {
      const std::size_t v = masked ? std::size_t(r.maskedVoxelIndex[j]) : j;
      if (v < nvox) grid[v] = static_cast<float>(dose_stdev[j] * scale);
    }
    write_mhd<float>(joinPath(outputDir, name + ".mhd"), grid.data(), r.nn, r.bbox, mask);
    if (lOutput_m3d) writeRegionMap3d(joinPath(outputDir, name + ".m3d"), grid, r, mask);
  };
  if (lWriteDoseStdev) write("DoseStdev", 1.0);
  // The mean error is the standard deviation over sqrt(number of iterations), in the dose units of
  // the map, not relative.
  if (lWriteDoseMeanError) write("DoseMeanError", 1.0 / std::sqrt(double(niternow)));
}

}  // namespace brix
