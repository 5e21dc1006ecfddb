// Closing and checking the set-up of an engine embedded in another program. An embedding caller builds
// regions and beams by hand instead of through brix::init, so these two entries run the steps of the run
// set-up that tracking needs once the geometry is defined: the same array lay-out as the run set-up's
// scoring-arena step, and the region-tree and geometry checks of a run; and the material list, made as
// the run's material set-up makes it.
#include <algorithm>
#include <sstream>
#include <string>

#include "core/data_manager.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "core/semaphores.h"
#include "geometry/region_manager.h"
#include "input/line_readers.h"
#include "input/parsed_block.h"
#include "materials/material_manager.h"
#include "setup/mass_attenuation.h"
#include "setup/mat_columns.h"
#include "setup/material_setup.h"
#include "setup/residual_tables.h"
#include "setup/run_setup.h"

namespace brix {

int closeSetup() {
  // brix::init prepares the voxel mutexes as its first step; an embedded engine never runs it, and its
  // tracking threads lock them.
  if (!voxelScoringSemaphoresReady()) initSemaphores();
  if (!pluginSemaphoresReady()) initPluginSemaphores();
  // The per-material tables the run set-up builds after the physics packages: the residual range and
  // LETd of protons below the tracking cut-off (continuous steps end on them) and, when asked for, the
  // mass-attenuation tables. Rebuilt at every closing: the materials may have been set up again. Built
  // whether energy loss is on or not: the caller may switch it on before the next tracking call.
  residualLETtables.clear();
  residualRangetables.clear();
  residualEvsRangetables.clear();
  computeResidualPathLETd();
  buildResidualProtonLETdTable();
  computeResidualRange();
  buildResidualProtonRangeTable();
  if (macBoostOn) precomputeMAC();
  requestDoseToWaterScoring();
  regManager.layoutContiguousArrays();
  return 0;
}

int validateGeometry() {
  // A Room with too many children (-103) is reported again by the caller's own consolidation; here the
  // tree is consolidated for the checks that follow.
  regManager.consolidateRegionTree();
  regManager.checkAdaptiveRegions();
  regManager.writeScene("geom");
  // Particles are tracked in recorded geometry set-ups; an embedded engine has one, the regions as they
  // stand now (set-up 0), recorded again at every check so that a moved region is tracked where it is.
  regManager.glayouts.clear();
  regManager.addGeometrySetup();
  regManager.consolidateGeometrySetups();
  return regManager.checkGeometry();
}

bool builtInCalibrationRange(int& lo, int& hi) {
  // Every "mat:" row of the calibration starts with its HU value; the calibration interpolates between
  // its rows, so it covers every value from the first row to the last.
  std::istringstream text(dataManager.getTextFile(kBuiltInHU2MaterialsEntry));
  bool any = false;
  std::string word;
  for (std::string line; readTextLine(text, line);) {
    std::istringstream in(line);
    int hu = 0;
    if (!(in >> word) || word != "mat:" || !(in >> hu)) continue;
    lo = any ? std::min(lo, hu) : hu;
    hi = any ? std::max(hi, hu) : hu;
    any = true;
  }
  return any;
}

void setUpEmbeddedMaterials(const std::vector<int>& hu) {
  matManager.init();
  // The HU links are kept across material set-ups: a fresh list holds no value from an earlier one.
  matManager.HUlinks.assign(MaterialManager::kNumHULinks, MaterialManager::HUlink{});
  const std::size_t builtIn = matManager.materials.size();
  if (!hu.empty()) {
    const bool internal = lUseInternalHU2Mat;
    lUseInternalHU2Mat = true;
    loadMaterials(gBRIX, dataManager.getTextFile(kBuiltInHU2MaterialsEntry));
    lUseInternalHU2Mat = internal;
    matManager.setActive(HUReferenceMaterial, true);
    matManager.consolidateHU2Mat();
    for (const int h : hu) matManager.huLink(h).flags |= MaterialManager::kHUInUse;
  }
  // A region holding a CT is re-indexed from its CT numbers (its material indexes are those of an earlier
  // material list).
  for (Region& r : regManager.regions) {
    if (r.CTHU.empty()) continue;
    const std::size_t n = r.isHomogeneous ? 1 : r.CTHU.size();
    std::copy(r.CTHU.begin(), r.CTHU.begin() + static_cast<std::ptrdiff_t>(n), r.Imat);
    r.hasHU = true;
  }
  for (std::size_t i = 0; i < builtIn; ++i) matManager.materials[i].isActive = true;
  matManager.determineActiveMaterials();
  matManager.computeCRC();
  matManager.buildMatTable();
  Nmat = matManager.nmat();
  regManager.reindexMaterials();
}

}  // namespace brix
