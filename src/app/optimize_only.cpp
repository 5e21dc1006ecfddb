// The optimise-only mode ("-optimizeOnly"): the run is set up as usual with each pencil beam's Phantom dose
// kept as an influence column, the beams are tracked once, and then, instead of the run's output, the
// pencil-beam weights are fitted to the plan's dose goals and written as a plan file the engine reads
// back. Without a planning target there is nothing to fit, so the mode stops right after the set-up,
// before any particle is tracked.
#include <iostream>
#include <iterator>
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

// The columns of the "pb:" lines of a plan file (savePencilBeams).
const char* const kPlanColumns[] = {"P.x", "P.y", "P.z", "T", "v.x", "v.y", "v.z", "N", "nprim", "FWHM"};

// The fitted plan is only worth tracking for when a normal run can read it back: its "pb:" lines are read
// through the pbmaster of their field, which must name the plan file's columns. Checked before tracking.
void requireReadablePlanFile() {
  const std::vector<std::string> planColumns(std::begin(kPlanColumns), std::end(kPlanColumns));
  const auto& fields = regManager.fields;
  // Without input beams the spot skimmer builds beams in every field.
  std::vector<bool> used(fields.size(), penbeams.empty());
  for (const PencilBeam& pb : penbeams)
    if (pb.ifield >= 0 && std::size_t(pb.ifield) < used.size()) used[std::size_t(pb.ifield)] = true;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (!used[f]) continue;
    const PencilBeam* master = nullptr;
    for (const PencilBeam& m : pbmasters)
      if (m.fieldID == fields[f].ID) master = &m;
    const std::vector<std::string> columns = master ? strtokens(master->columns, " \t") : std::vector<std::string>();
    if (master && columns == planColumns) continue;
    std::cout.flush();
    std::cerr << redcolor << "Error: the optimise-only mode writes the fitted plan as pb: lines with the columns ["
              << join(planColumns, ", ") << "], which a normal run reads back through the pbmaster of their field; field "
              << fields[f].ID << " has "
              << (master ? "a pbmaster with columns = [" + join(columns, ", ") + "]" : std::string("no pbmaster"))
              << ".\nGive the field a pbmaster with those columns (its beams may be written in any form)."
              << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
  // Each input beam must read back as itself: what the columns do not carry comes from the pbmaster. The
  // line is read as a normal run would read it; a line that run would refuse stops here already.
  if (!penbeams.empty()) std::cout << "Checking that every pencil beam reads back from the plan file of the fitted weights\n";
  for (const PencilBeam& pb : penbeams) {
    PencilBeam back = pbdefault;
    back.init(planLine(pb));
    std::vector<std::string> differ;
    auto same = [&](const char* name, bool equal) {
      if (!equal) differ.emplace_back(name);
    };
    same("particle", back.particle == pb.particle);
    same("Xsec", back.Xsec == pb.Xsec);
    same("FWHM", back.FWHMx == pb.FWHMx && back.FWHMy == pb.FWHMy);
    same("T", back.T == pb.T);
    same("N", back.N == pb.N);
    same("nprim", back.nprim == pb.nprim);
    same("P", back.P.x == pb.P.x && back.P.y == pb.P.y && back.P.z == pb.P.z);
    same("v", back.v.x == pb.v.x && back.v.y == pb.v.y && back.v.z == pb.v.z);
    same("alpha", back.alpha == pb.alpha);
    same("energy spread", back.Edistrib == pb.Edistrib && back.EFWHM == pb.EFWHM && back.Espread == pb.Espread &&
                              back.Pspread == pb.Pspread);
    same("virtual source", back.VSDx == pb.VSDx && back.VSDy == pb.VSDy);
    same("beam model", back.sigsqKindX == pb.sigsqKindX && back.sigsqKindY == pb.sigsqKindY &&
                           back.sigma1X == pb.sigma1X && back.sigma2X == pb.sigma2X && back.sigma1Y == pb.sigma1Y &&
                           back.sigma2Y == pb.sigma2Y && back.weight1 == pb.weight1 && back.weight2 == pb.weight2 &&
                           back.emittanceX == pb.emittanceX && back.emittanceY == pb.emittanceY);
    same("rmin/rmax", back.rmin == pb.rmin && back.rmax == pb.rmax);
    if (differ.empty()) continue;
    std::cout.flush();
    std::cerr << redcolor << "Error: pencil beam " << pb.ID << " of field " << pb.fieldID
              << " would not read back from the fitted plan file as itself (" << join(differ, ", ")
              << " differ): its pb: line carries only the columns [" << join(planColumns, ", ")
              << "], the rest comes from the field's pbmaster.\nSet those values in the pbmaster instead of the beam."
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
