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
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/run_timer.h"
#include "core/version.h"
#include "formats/mhd_writer.h"
#include "geometry/region_manager.h"
#include "input/string_tools.h"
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
    PencilBeam back = pbdefault;
    back.init(planDefinitionLine(pb));
    std::vector<std::string> differ;
    auto same = [&](const char* name, bool equal) {
      if (!equal) differ.emplace_back(name);
    };
    same("particle", back.particle == pb.particle);
    same("Xsec", back.Xsec == pb.Xsec);
    same("FWHM", back.FWHMx == pb.FWHMx && back.FWHMy == pb.FWHMy);
    same("T", back.T == pb.T && back.Tmean == pb.Tmean);
    same("N", back.N == pb.N);
    same("nprim", back.nprim == pb.nprim);
    same("P", back.P.x == pb.P.x && back.P.y == pb.P.y && back.P.z == pb.P.z);
    same("v", back.v.x == pb.v.x && back.v.y == pb.v.y && back.v.z == pb.v.z);
    same("alpha", back.alpha == pb.alpha);
    same("energy spread", back.Edistrib == pb.Edistrib && back.EFWHM == pb.EFWHM && back.Espread == pb.Espread &&
                              back.Pspread == pb.Pspread && back.Emin == pb.Emin && back.Emax == pb.Emax);
    same("virtual source", back.VSDx == pb.VSDx && back.VSDy == pb.VSDy && back.refPlaneDistance == pb.refPlaneDistance);
    same("beam model", back.sigsqKindX == pb.sigsqKindX && back.sigsqKindY == pb.sigsqKindY &&
                           back.sigma1X == pb.sigma1X && back.sigma2X == pb.sigma2X && back.sigma1Y == pb.sigma1Y &&
                           back.sigma2Y == pb.sigma2Y && back.weight1 == pb.weight1 && back.weight2 == pb.weight2 &&
                           back.emittanceX == pb.emittanceX && back.emittanceY == pb.emittanceY &&
                           back.twissAlphaX == pb.twissAlphaX && back.twissAlphaY == pb.twissAlphaY &&
                           back.twissBetaX == pb.twissBetaX && back.twissBetaY == pb.twissBetaY &&
                           back.theta_min == pb.theta_min && back.theta_max == pb.theta_max);
    same("rmin/rmax", back.rmin == pb.rmin && back.rmax == pb.rmax);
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
