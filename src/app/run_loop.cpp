// The run loop: every batch of the delivery plan, once (without variance reduction every run is one
// pass), then the end of the run.
#include <iostream>

#include "app/run_loop.h"
#include "beam/delivery_manager.h"
#include "core/colors.h"
#include "core/communicator.h"
#include "core/fatal_error.h"
#include "core/primary_counters.h"
#include "core/verbosity.h"
#include "core/version.h"

namespace brix {

void runLoop() {
  const int Vd = Verbose[kVerbosityDelivery];
  int iterations = 0;
  runTimings.tracking = 0;
  runTimings.primaryList = 0;
  // One pass: the variance-reduction iterations, which would repeat it, stop at the set-up when asked.
  while (iterations < 1) {
    if (Vd == 0) {
      hline("-", std::cout);
      std::cout << "\n";
    }
    if (Vd >= 0) std::cout << magentacolor << "Tracking particles: " << normalcolor << "\n";
    const int nbatches = deliveryManager.getNumBatches();
    batchHasBeenGenerated.assign(static_cast<std::size_t>(nbatches), false);
    for (ibatchcurr = 0; ibatchcurr < nbatches; ++ibatchcurr) {
      const int b = ibatchcurr;
      deliveryManager.updateCurrPhase(b);
      deliveryManager.updateBatchJPBlist(b);
      std::cout << greencolor << "delivering batch no. " << b + 1 << "/" << nbatches << normalcolor << "\n";
      ibatchnext = b + 1 < nbatches ? b + 1 : -1;
      // The primaries of the batch and their transport come with the beam model and the tracking.
      stopNotAvailable("the primary generation and the transport of a batch");
    }
    // After the batches: the scorer buffers reach the accumulators (tracking).
    stopNotAvailable("the merge of the scorer buffers into the accumulators");
    ++iterations;
  }
  averageAccumulatorsOverIterations(iterations);
  endOfRun();
}

}  // namespace brix
