// The optimise-only mode ("-optimizeOnly"): the run is set up as usual with each pencil beam's Phantom dose
// kept as an influence column, the beams are tracked once, and then, instead of the run's output, the
// pencil-beam weights are fitted to the plan's dose goals and written as a plan file the engine reads
// back. Without a planning target there is nothing to fit, so the mode stops right after the set-up,
// before any particle is tracked.
#include <iostream>
#include <vector>

#include "app/run_loop.h"
#include "app/startup.h"
#include "beam/pencil_beams.h"
#include "core/colors.h"
#include "core/communicator.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/run_timer.h"
#include "core/version.h"
#include "formats/mhd_writer.h"
#include "geometry/region_manager.h"
#include "radiobiology/optimizer.h"

namespace brix {

void startOptimizeOnly() {
  lOptimizeOnly = true;
  optConv = 1e-4;
  optScalingFactor = 1.0;
  optIterMax = 5000;
  requirePlanningROIs();
}

void finishOptimizeOnly() {
  storeOptimizerColumns();
  const double t0 = walltime();
  optimizeDose();
  const double optimizerSeconds = walltime() - t0;
  if (cmanager.isMaster()) {
    const std::string plan = joinPath(outputDir, kOptimizedPlanFile);
    savePencilBeams(plan.c_str());
    const Region* phantom = getRegion(std::string("Phantom"));
    if (phantom != nullptr) {
      const std::size_t n = std::size_t(phantom->nn.x) * std::size_t(phantom->nn.y) * std::size_t(phantom->nn.z);
      const std::vector<double> dose = pencilBeamColumnDose(n);
      const std::vector<float> values(dose.begin(), dose.end());
      write_mhd<float>(joinPath(outputDir, kOptimizedDoseFile), values.data(), phantom->nn, phantom->bbox, nullptr);
    }
    std::cout << "\n" << magentacolor << "Optimised plan: " << normalcolor << plan << "\n";
    std::cout << "Its dose as fitted (Phantom grid): " << joinPath(outputDir, kOptimizedDoseFile) << "\n";
    std::cout << "Optimiser time: " << optimizerSeconds << " s\n";
  }
  timer.stop();
  if (cmanager.isMaster()) printTimingSummary(timer.elapsed());
  halt();
}

}  // namespace brix
