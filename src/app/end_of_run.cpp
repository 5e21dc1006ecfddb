// The end of a run: accumulators averaged over iterations, output, RBE, timing summary.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/run_loop.h"
#include "app/startup.h"
#include "core/colors.h"
#include "core/communicator.h"
#include "core/debug_settings.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "core/output_switches.h"
#include "core/phantom_grid.h"
#include "core/primary_counters.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/run_timer.h"
#include "core/script_manager.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "core/version.h"
#include "geometry/region_manager.h"
#include "output/legacy_output_names.h"
#include "output/phantom_results.h"
#include "output/plane_crossing_scorers.h"
#include "output/region_property_maps.h"
#include "output/region_scorer_maps.h"
#include "output/run_output.h"
#include "output/scorer_accumulator.h"
#include "plugins/plugin_manager.h"
#include "radiobiology/rbe_manager.h"
#include "tracking/gpu_engine_glue.h"
#include "tracking/variance_reduction.h"

namespace brix {

// Phase durations in seconds read by printTimingSummary; writeRunOutput and computeRBE fill
// writingOutput and rbeModels.
RunTimings runTimings;

// Divides every stored value by the iteration count: with 3 iterations a value of 6.0 becomes 2.0.
// One or fewer iterations returns early, which also avoids dividing by zero.
void averageAccumulatorsOverIterations(int iterations) {
  if (iterations <= 1) return;
  // Each accumulator holds ni times ncomp values; the product is formed in 64 bits so large grids
  // do not overflow an int.
  for (auto& [ireg, slots] : scorerAccumulator)
    for (auto& [slot, A] : slots)
      for (uint64_t i = 0; i < uint64_t(A.ni) * A.ncomp; ++i) A.Ai[i] /= iterations;
}

void writeRunOutput() {
  // Below 0 nothing is printed; at 0 "Writing output: OK" appears on one line; above 0 a newline
  // lets detailed messages follow on their own lines.
  const int Vo = Verbose[kVerbosityOutput];
  if (Vo >= 0) std::cout << "\n" << magentacolor << "Writing output: " << normalcolor;
  if (Vo > 0) std::cout << "\n";
  std::cout.flush();
  const double t0 = walltime();
  // Only the master process writes; the others still record the elapsed time.
  if (cmanager.isMaster()) {
    if (lwriteROItxt) writeROI_ASCII();
    writeRegionMaps();
    writeScorersForAllRegions("score");
    writePlaneCrossingScorers("score");
    layoutLegacyFiles();
    writeVarianceReductionFiles();
  }
  runTimings.writingOutput = walltime() - t0;
  if (Vo == 0) std::cout << greencolor << "OK" << normalcolor << "\n";
}

namespace {

void phaseLine(const char* name, double seconds, double total) {
  // Share of the total in percent: 3 s of 60 s prints 5.0%. A total of zero prints 0.0 rather than
  // dividing by zero.
  std::printf("%20s %7.2f s  %4.1f%%\n", name, seconds, total > 0 ? 100.0 * seconds / total : 0.0);
}

void computeRBE() {
  const int Vr = Verbose[kVerbosityRadiobiology];
  if (Vr > 2) {
    std::cout << "\n";
    hline("-", std::cout);
  }
  if (Vr >= 0) std::cout << magentacolor << "RBE models: " << normalcolor;
  if (Vr > 0) std::cout << "\n\n";
  const double t0 = walltime();
  // The Phantom's radiobiology maps as the program-wide grids a plugin reads (get_NamedArr3d): its LETd,
  // and the alpha and beta sums when they are scored, on either engine.
  if (getRegion(std::string("Phantom")) != nullptr) {
    getPhantom_LETd(LETd, 0);
    if (lScore_alphaD) {
      if (numGPUDevAvail > 0) std::cout << "Recalling alpha and beta\n";
      // The second argument selects which sum fills which grid: 0 the weight, 1 alpha, 2 the
      // square root of beta.
      getPhantom_alphaBeta(weightD, 0, 0);
      getPhantom_alphaBeta(alphaD, 1, 0);
      if (lScore_sqrtBetaD) getPhantom_alphaBeta(sqrtBetaD, 2, 0);
    }
  }
  // A plugin's RBE manager replaces the built-in one; the built-in one runs only when models are
  // configured.
  if (useExternalRBEManager)
    pUserHook_RBEManager_calculateRBE();
  else if (!rbeManager.models.empty())
    rbeManager.calculateRBE();
  runTimings.rbeModels = walltime() - t0;
  // "OK" is printed only at verbosity 0; any other level closes the section with a rule.
  if (Vr != 0) {
    std::cout << "\n";
    hline("-", std::cout);
  } else {
    std::cout << greencolor << "OK" << normalcolor << "\n";
  }
  std::cout.flush();
}

}  // namespace

void printTimingSummary(double total) {
  const std::string H(80, '#');
  const std::string B = std::string(redcolor) +
                        "#########################       BENCHMARK            ###########################" +
                        normalcolor;
  // A benchmark run swaps the plain rule for the red BENCHMARK banner at the top and the bottom.
  const bool bench = nprimBenchmark >= 1;
  std::cout << "\n" << (bench ? B : H) << "\n";
  std::cout << "Running config (PTHREADS,GPU): " << pthreads_max_num << "," << numGPUDevAvail << "\n";
  std::cout << "    Num of CPU threads = " << pthreads_max_num << "\n";
  if (numGPUDevAvail > 0) {
    // The devices the engine tracked on, by the names their drivers give.
    std::vector<std::string> names;
    bge_getGPUNames(names);
    for (std::size_t i = 0; i < names.size(); ++i) std::cout << "    GPU[" << i << "] = " << names[i] << "\n";
  }
  std::cout << H << "\nTiming summary:\n" << std::flush;
  const RunTimings& t = runTimings;
  // "other" is what remains of the total after the phases subtracted below.
  double other = total;
  phaseLine("initialization", t.initialization, total);
  other -= t.initialization;
  if (t.pbSkimming > 0) phaseLine("PB skimming", t.pbSkimming, total);
  other -= t.pbSkimming;
  phaseLine("primary list", t.primaryList, total);
  phaseLine("delivery checking", t.deliveryChecking, total);
  phaseLine("geometry checking", t.geometryChecking, total);
  phaseLine("tracking", t.tracking, total);
  other -= t.primaryList + t.deliveryChecking + t.geometryChecking + t.tracking;
  if (lOptimize) phaseLine("dose optimizer", 0.0, total);
  if (!rbeManager.models.empty() || useExternalRBEManager) phaseLine("RBE models", t.rbeModels, total);
  other -= t.rbeModels;
  phaseLine("writing output", t.writingOutput, total);
  other -= t.writingOutput;
  phaseLine("other", other, total);
  std::fflush(stdout);
  std::cout << H << "\n" << std::flush;
  // Primaries per process times the process count, formed in double so the product cannot
  // overflow.
  const double nprimAll = static_cast<double>(numprimtot) * static_cast<double>(cmanager.processors);
  std::printf("Number of primary particles:   %7.2e\n", nprimAll);
  std::printf("Tracking rate:   %7.2e primary/s\n", t.tracking > 0 ? nprimAll / t.tracking : 0.0);
  const double perPrimary = nprimAll > 0 ? t.tracking / nprimAll : 0.0;
  // The unit follows the size: 2.5e-4 s per primary prints 250.0 us.
  if (perPrimary > 1e-3)
    std::printf("Track time per primary:    %4.1f ms\n", perPrimary * 1e3);
  else if (perPrimary > 1e-6)
    std::printf("Track time per primary:    %4.1f us\n", perPrimary * 1e6);
  else
    std::printf("Track time per primary:    %4.1f ns\n", perPrimary * 1e9);
  std::fflush(stdout);
  std::cout << (bench ? B : H) << "\n";
  std::cout << "Run with " << greencolor;
  version();
  std::cout << normalcolor << H << "\n";
  std::cout << "Run wallclock time: " << static_cast<long long>(total) << " s";
  // Seconds are truncated to whole numbers; past 60 s minutes are added, so 150 s prints "150 s =
  // 2.5 min".
  if (total > 60) {
    char minutes[32];
    std::snprintf(minutes, sizeof minutes, " = %5.1f min", total / 60);
    std::cout << minutes;
  }
  std::cout << "\n" << std::flush;
}

void endOfRun() {
  if (lOptimizeOnly) finishOptimizeOnly();
  writeRunOutput();
  computeRBE();
  // Plugins are closed only after computeRBE, which may call a plugin's RBE hook.
  pluginManager.closePlugins();
  // The timer stops before the post-run scripts, so their time is not in the summary.
  timer.stop();
  if (cmanager.isMaster()) printTimingSummary(timer.elapsed());
  // A nonzero return means a script failed.
  if (scriptManager.runScripts(1, "") != 0) {
    // The results are written already; a failed post-run script still fails the run.
    std::cerr << redcolor << "Error: a post-run script failed (see above). The results of the run are in "
              << outputDir << "." << normalcolor << "\n";
    std::cerr.flush();
    haltWithError();
  }
  if (numGPUDevAvail > 0) bge_cleanup();  // the engine's timing logs and the release of its devices
  halt();
}

}  // namespace brix
