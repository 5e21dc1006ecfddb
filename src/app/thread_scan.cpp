/*
 * Measures how fast the tracking runs for a growing number of worker threads and stores the count
 * the user picks as BRIX_MAX_THREADS. pthreadMeter hands scanThreadCounts a function that tracks
 * the saved primaryList once per candidate count and returns primaries per second.
 * suggestedThreadCount picks the count from those trials, printThreadScanReport shows the table,
 * and askThreadCount lets the user accept or replace it. testingSetup prepares a benchmark run,
 * and getFlops times plain multiplications on their own.
 */
#include "app/thread_scan.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "beam/delivery_manager.h"
#include "beam/pencil_beams.h"
#include "beam/primary_lists.h"
#include "core/colors.h"
#include "core/debug_settings.h"
#include "core/environment.h"
#include "core/fatal_error.h"
#include "core/memory_budget.h"
#include "core/phantom_grid.h"
#include "core/physics_settings.h"
#include "core/primary_counters.h"
#include "core/thread_locks.h"
#include "core/version.h"
#include "geometry/region_manager.h"
#include "input/line_readers.h"
#include "setup/run_setup.h"
#include "tracking/batch_tracking.h"
#include "tracking/tracking_threads.h"

namespace brix {

namespace {

// A rate equal to the best so far also counts as a trial without gain.
constexpr int kTrialsWithoutGain = 3;               // the scan stops after this many trials without a better rate
constexpr double kMinElapsed = 1e-9;                // [s] a trial too short for the clock still gives a finite rate
constexpr int64_t kBenchmarkBatchPrimaries = 40000000;

}  // namespace

const std::vector<int>& threadScanCandidates() {
  static const std::vector<int> c = {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96};
  return c;
}

// Example: rates 100, 180, 170, 175, 160 give gain counters 0, 0, 1, 2, 3, so five trials are kept
// and the scan stops at the fifth. best is raised only after the stop test.
std::vector<ThreadTrial> scanThreadCounts(const std::function<float(int)>& rateOf) {
  std::vector<ThreadTrial> trials;
  float best = 0;
  int without = 0;
  for (int c : threadScanCandidates()) {
    const float rate = rateOf(c);
    // A negative rate means the count could not be tried, so it is left out of the trials.
    if (rate < 0) break;
    trials.push_back({c, rate});
    without = rate > best ? 0 : without + 1;
    if (without >= kTrialsWithoutGain) break;
    best = std::max(best, rate);
  }
  return trials;
}

// With no trials the answer is 1. The strict > keeps the first of several equal rates, so of two
// counts at the same top rate the smaller one wins.
int suggestedThreadCount(const std::vector<ThreadTrial>& trials) {
  int best = trials.empty() ? 1 : trials.front().threads;
  float rate = trials.empty() ? 0 : trials.front().rate;
  for (const ThreadTrial& t : trials)
    if (t.rate > rate) {
      rate = t.rate;
      best = t.threads;
    }
  return best;
}

void printThreadScanReport(const std::vector<ThreadTrial>& trials, int suggested) {
  std::cout << "\n" << redcolor << "Pthread performance scaling report:" << normalcolor << "\n"
            << "numThreads    primary/s   rate/thread\n";
  std::cout.flush();
  for (const ThreadTrial& t : trials)
    std::printf("     %3d   :   %6.1f k      %6.1f k\n", t.threads, t.rate / 1000.0, t.rate / 1000.0 / t.threads);
  std::fflush(stdout);
  std::cout << "\nSimple heuristic scan indicates that maximum performance on this system is achieved for numThreads = "
            << suggested << "\n"
            << "CAVEAT: too many threads might glog the system on larger size problems due to memory swapping\n\n"
            << "Enter preferred number of threads or hit return to accept suggested number\n";
}

// A number below 1 prompts again without a message. A line that does not start with a number
// clears the stream state and prompts again.
int askThreadCount(std::istream& in, int suggested) {
  for (;;) {
    std::cout << "Num threads [" << suggested << "] ? " << std::flush;
    std::string line;
    // An empty line or the end of input accepts the suggestion.
    if (!readTextLine(in, line) || line.empty()) return suggested;
    int n = 0;
    if (std::sscanf(line.c_str(), "%d", &n) != 1) {
      std::cout << "Please enter a number\n";
      in.clear();
      continue;
    }
    if (n >= 1) return n;
  }
}

void testingSetup(float nprimPerBeam) {
  nprimBenchmark = static_cast<int>(nprimPerBeam);
  init();
  centroidPB();
  penbeams_all = penbeams;
  deliveryManager.masters2children();
  deliveryManager.parseSequence();
  deliveryManager.splitDeliveryInBatches(kBenchmarkBatchPrimaries);
  if (const std::string failed = regManager.writeScene("geom"); !failed.empty())
    fatalError("cannot write the geometry file " + failed);
  if (checkGeometrySetups_in_parallel()) haltWithError();
  std::cout << "Tracking flags [dEdx,fluc,mcs,nuc_el,nuc_inel] = [" << lTracking_dEdx << "," << lTracking_fluc << ","
            << lTracking_mcs << "," << lTracking_nuc_el << "," << lTracking_nuc_inel << "]\n";
}

void pthreadMeter() {
  // Every trial starts from this copy, so every thread count tracks the same primaries and the
  // rates can be compared.
  const std::vector<Ray> saved = primaryList;
  const auto trials = scanThreadCounts([&saved](int c) {
    // The scan ends at the first count that does not fit; the counts before it were measured in full.
    if (c > 1 && !trackingThreadsFit(c)) {
      std::cout << "\n" << c << " threads do not fit the memory this process can still take ("
                << memoryLimitsText() << "): the scan ends here\n";
      return -1.0f;
    }
    // Sets the thread count that the following trackPencilBeams call uses.
    pthreads_max_num = c;
    std::cout << "\n" << redcolor << "Running on " << c << (c == 1 ? " thread" : " threads") << normalcolor << "\n";
    primaryList = saved;
    const double t0 = walltime();
    trackPencilBeams();
    // The elapsed time has a floor, so a trial too short for the clock still gives a finite rate
    // and no division by zero.
    const double elapsed = std::max(walltime() - t0, kMinElapsed);
    const float rate = static_cast<float>(double(saved.size()) / elapsed);
    std::cout << "Average tracking rate  " << rate << "  primary/s\n";
    // The counter and the Phantom dose grid are cleared, so the next trial does not add to this
    // one's results.
    numsectot = 0;
    for (int64_t i = 0; i < Edep.N; ++i) Edep.data[i] = 0.0;
    return rate;
  });
  const int suggested = suggestedThreadCount(trials);
  printThreadScanReport(trials, suggested);
  const int chosen = askThreadCount(std::cin, suggested);
  std::cout << "\nSetting environment variable BRIX_MAX_THREADS=" << chosen << " in startup resource file\n";
  // A settings file that cannot be written has been reported as an error: the scan's result is lost.
  if (setEnvVariable("BRIX_MAX_THREADS", std::to_string(chosen)) >= 2) haltWithError();
  std::cout << "\nHit return to continue\n";
  std::string ignored;
  std::getline(std::cin, ignored);
}

void getFlops(double factor, double* rate, double* operations, double* checksum) {
  const double t0 = double(std::clock()) / 1e6;
  double a[8] = {1.1, 1.4, 1.6, 1.8, 2.0, 2.1, 2.3, 2.2};
  const double m[8] = {1.2, 1.5, 1.7, 1.9, 2.1, 2.2, 2.4, 2.3};
  // Example: factor 0.5 gives 500 outer passes, and 500 × 10000 × 8 × 10 = 4e8 multiplications,
  // which is the product stored below.
  const uint32_t outer = static_cast<uint32_t>(factor * 1000);
  for (uint32_t i = 0; i < outer; ++i)
    for (int j = 0; j < 10000; ++j)
      for (int k = 0; k < 8; ++k)
        for (int r = 0; r < 10; ++r) a[k] *= m[k];
  const double elapsed = double(std::clock()) / 1e6 - t0;
  *operations = double(outer) * 8 * 100000;
  *rate = elapsed > 0 ? *operations / elapsed : 0;
  *checksum = 0;
  // The sum of the final values depends on every multiplication the loops made.
  for (double v : a) *checksum += v;
}

}  // namespace brix
