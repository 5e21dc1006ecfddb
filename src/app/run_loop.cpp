// The run loop: every batch of the delivery plan, once, or over several iterations under variance
// reduction; then the end of the run.
#include <cstdio>
#include <iostream>
#include <vector>

#include "app/run_loop.h"
#include "beam/delivery_manager.h"
#include "beam/pencil_beams.h"
#include "beam/primary_lists.h"
#include "beam/primary_sampling.h"
#include "core/colors.h"
#include "core/communicator.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "core/output_switches.h"
#include "core/primary_counters.h"
#include "core/verbosity.h"
#include "core/version.h"
#include "output/influence_matrix_files.h"
#include "output/phantom_results.h"
#include "output/plane_crossing_scorers.h"
#include "output/scorer_accumulator.h"
#include "plugins/plugin_manager.h"
#include "setup/run_setup.h"
#include "tracking/batch_tracking.h"
#include "tracking/repetition_estimators.h"
#include "tracking/tracking_threads.h"
#include "tracking/variance_reduction.h"

namespace brix {

std::string formatEta(float seconds) {
  char text[64];
  if (seconds / 3600 > 1) {
    const int h = static_cast<int>(seconds / 3600);
    std::snprintf(text, sizeof text, "  ETA = %d h : %d m ", h, static_cast<int>((seconds - 3600.0f * h) / 60));
  } else if (seconds / 60 > 1) {
    const int m = static_cast<int>(seconds / 60);
    std::snprintf(text, sizeof text, "  ETA = %d m : %d s ", m, static_cast<int>(seconds - 60.0f * m));
  } else {
    std::snprintf(text, sizeof text, "  ETA = %.1f s ", static_cast<double>(seconds));
  }
  return text;
}

namespace {

// Wall-clock rates and the mean time per primary of an iteration (delivery verbosity 3 and above).
void printIterationRates(double trackingTime) {
  std::cout << "\nWallclock tracking time (s): " << trackingTime << "\n";
  const double n = static_cast<double>(numprimtot) * static_cast<double>(cmanager.processors);
  std::cout << "Average tracking rate  " << (currRepetition + 1) * n / trackingTime << "  primary/s\n";
  if (numprimtot > 0) {
    const double t = trackingTime / static_cast<double>(numprimtot);
    if (t > 0.001)
      std::cout << "Average track time per primary    " << t * 1000 << " ms\n";
    else
      std::cout << "Average track time per primary    " << t * 1000000 << " us\n";
  }
}

}  // namespace

void runLoop() {
  const int Vd = Verbose[kVerbosityDelivery];
  runTimings.tracking = 0;
  runTimings.primaryList = 0;
  // One pass, or under variance reduction iterations until the mean dose is precise enough.
  tag_DenseMap doseMap, edepSum;
  resetVarianceReduction(0);
  while (keepIterating()) {
    if (Vd == 0) {
      hline("-", std::cout);
      std::cout << "\n";
    }
    if (lVarianceReduction) std::cout << magentacolor << "Iteration: " << getNumIterations() + 1 << normalcolor << "\n";
    if (Vd >= 0) std::cout << magentacolor << "Tracking particles: " << normalcolor << "\n";
    const int nbatches = deliveryManager.getNumBatches();
    batchHasBeenGenerated.assign(static_cast<std::size_t>(nbatches), false);
    double previousBatchTime = 0;
    double batchStart = 0;
    bool previousSkipped = false;
    for (ibatchcurr = 0; ibatchcurr < nbatches; ++ibatchcurr) {
      const int b = ibatchcurr;
      deliveryManager.updateCurrPhase(b);
      deliveryManager.updateBatchJPBlist(b);
      std::cout << greencolor << "delivering batch no. " << b + 1 << "/" << nbatches << normalcolor;
      if (lScoringij && b > 0) {
        if (previousSkipped) previousBatchTime += walltime() - batchStart;
        const float eta = static_cast<float>(nbatches - b) * static_cast<float>(previousBatchTime);
        std::cout << cyancolor << formatEta(eta) << normalcolor;
        previousBatchTime = 0;
      }
      std::cout << "\n" << std::flush;

      batchStart = walltime();
      const double listStart = batchStart;
      if (!batchHasBeenGenerated[static_cast<std::size_t>(b)]) generatePrimaryList_v4(b);
      ibatchnext = b + 1 < nbatches ? b + 1 : -1;
      const double listEnd = walltime();

      // The user's range of primaries (run indices): a batch holding none of it is skipped, the batch
      // holding its first or last primary is tracked from or up to it, and only what is tracked counts.
      const std::size_t listSize = numGPUDevAvail != 0 ? getCurrGPUPrimaryList().size() : primaryList.size();
      const BatchIndexWindow window = batchIndexWindow(iprim_min_user, iprim_max_user, iprimbatch_start, listSize);
      const bool userRange = iprim_min_user >= 0 || iprim_max_user >= 0;
      previousSkipped = userRange && !window.any;
      if (!previousSkipped) {
        std::cout << "Start tracking now:\n" << std::flush;
        const double trackingStart = walltime();
        const double ta = walltime();
        pluginManager.beforeTracingRays();
        trackPencilBeams();
        pluginManager.afterTracingRays();
        const double tb = walltime();
        const uint64_t tracked =
            !userRange ? listSize : window.any ? static_cast<uint64_t>(window.last - window.first + 1) : 0;
        numprimtot += tracked;
        if (Vd > 2) std::cout << "Tracking rate " << static_cast<double>(tracked) / (tb - ta) << " primary/s\n";
        const double tc = walltime();
        unfoldPlaneCrossingScorers();
        if (lScoringij) Scoringij_updateInfluenceMatrix(b);
        const double td = walltime();
        runTimings.tracking += tc - trackingStart;
        previousBatchTime += td - batchStart;
      } else {
        std::cout << "\tUser skipped this batch\n";
      }
      // The phase ends at its last batch whether that batch was tracked or skipped: what the phase's
      // earlier batches scored is written all the same.
      if (deliveryManager.lastBatchOfPhase(b)) {
        if (Vd > 4) std::cout << magentacolor << "This is the last batch of current phase!!!" << normalcolor << "\n";
        deliveryManager.processEndOfPhase();
      }
      runTimings.primaryList += listEnd - listStart;
    }
    if (cmanager.isMaster() && Vd > 2 && runTimings.tracking > 0) printIterationRates(runTimings.tracking);
    checkOutOfFieldPrimaries(penbeams_all);
    updateScorerAccumulators();
    if (lScoringij) Scoringij_closeFiles();
    cmanager.syncBarrier(worldComm);
    std::vector<Ray>().swap(primaryList);
    std::vector<RayGPU>().swap(primaryListGPU_A);
    std::vector<RayGPU>().swap(primaryListGPU_B);
    if (cmanager.isMaster()) saveRepetitionEstimators();
    if (lVarianceReduction) {
      // This iteration's phantom dose is one sample; its deposit joins the run-long sum, and the next
      // iteration starts from a clear phantom deposit with fresh pencil-beam seeds.
      buildPhantomDoseAndStoreEdep(doseMap, edepSum);
      addDoseAndCheckVariance(doseMap);
      resetPhantomEdep();
      refreshRandSeedPB();
    } else {
      incIterations();
    }
  }
  if (lVarianceReduction) {
    hline("-", std::cout);
    std::cout << "\n";
    varianceReductionFinalReport();
    restorePhantomEdepAccumulator(edepSum);
  }
  delete[] doseMap.Ai;
  delete[] edepSum.Ai;
  reportTracksCutAtStepCap();
  reportPrimariesAboveTables();
  averageAccumulatorsOverIterations(getNumIterations());
  endOfRun();
}

}  // namespace brix
