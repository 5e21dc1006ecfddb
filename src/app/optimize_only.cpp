// The optimise-only mode ("-optimizeOnly"): the run is set up as usual with each pencil beam's Phantom dose
// kept as an influence column, the beams are tracked once, and then, instead of the run's output, the
// pencil-beam weights are fitted to the plan's dose goals and written as a plan file the engine reads
// back, each beam on a definition line of its own. Without a planning target there is nothing to fit, so the mode stops right after the set-up,
// before any particle is tracked.
#include <iostream>
#include <string>
#include <vector>

#include "app/run_loop.h"
#include "app/startup.h"
#include "beam/pencil_beams.h"
#include "core/colors.h"
#include "core/communicator.h"
#include "core/output_switches.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/run_timer.h"
#include "core/version.h"
#include "formats/mhd_writer.h"
#include "geometry/region_manager.h"
#include "input/string_tools.h"
#include "output/region_map_files.h"
#include "radiobiology/optimizer.h"

namespace brix {

namespace {

// The fitted plan is only worth tracking for when a normal run reads it back as it was tracked: each beam is
// written whole (planDefinitionLine), read here as a normal run would read it, and compared with itself.
// Checked before tracking.
void requireReadablePlanFile() {
  // A line that run would refuse stops here already.
  if (!penbeams.empty()) std::cout << "Checking that every pencil beam reads back from the plan file of the fitted weights\n";
  for (const PencilBeam& pb : penbeams) {
    const std::vector<std::string> differ = planLineDifferences(pb, planDefinitionLine(pb));
    if (differ.empty()) continue;
    std::cout.flush();
    std::cerr << redcolor << "Error: pencil beam " << pb.ID << " of field " << pb.fieldID
              << " would not read back from the fitted plan file as itself (" << join(differ, ", ")
              << " differ): its pb: line is\npb: " << planDefinitionLine(pb)
              << "\nand the rest comes from the field's pbmaster. Set those values in the pbmaster instead of the beam."
              << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
}

}  // namespace

void startOptimizeOnly() {
  lOptimizeOnly = true;
  optConv = 1e-4;
  optScalingFactor = 1.0;
  optIterMax = 5000;
  requirePlanningROIs();
  requireReadablePlanFile();
}

void finishOptimizeOnly() {
  storeOptimizerColumns();
  const double t0 = walltime();
  optimizeDose();
  const double optimizerSeconds = walltime() - t0;
  if (cmanager.isMaster()) {
    const std::string plan = joinPath(outputDir, kOptimizedPlanFile);
    savePencilBeams(plan.c_str(), PlanLineForm::definitions);
    const Region* phantom = getRegion(std::string("Phantom"));
    if (phantom != nullptr) {
      const std::size_t n = std::size_t(phantom->nn.x) * std::size_t(phantom->nn.y) * std::size_t(phantom->nn.z);
      const std::vector<double> dose = pencilBeamColumnDose(n);
      const std::vector<float> values(dose.begin(), dose.end());
      write_mhd<float>(joinPath(outputDir, kOptimizedDoseFile), values.data(), phantom->nn, phantom->bbox, nullptr);
      if (lOutput_m3d) {
        const std::string mhd = joinPath(outputDir, kOptimizedDoseFile);
        writeRegionMap3d(mhd.substr(0, mhd.size() - 4) + ".m3d", values, *phantom, nullptr);
      }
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
