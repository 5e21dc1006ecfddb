// Closing and checking the set-up of an engine embedded in another program. An embedding caller builds
// regions and beams by hand instead of through brix::init, so these two entries run the steps of the run
// set-up that tracking needs once the geometry is defined: the same array lay-out as the run set-up's
// scoring-arena step, and the region-tree and geometry checks of a run.
#include "core/physics_settings.h"
#include "core/semaphores.h"
#include "geometry/region_manager.h"
#include "setup/mass_attenuation.h"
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
  // mass-attenuation tables. Rebuilt at every closing: the materials may have been set up again.
  if (lTracking_dEdx) {
    residualLETtables.clear();
    residualRangetables.clear();
    residualEvsRangetables.clear();
    computeResidualPathLETd();
    buildResidualProtonLETdTable();
    computeResidualRange();
    buildResidualProtonRangeTable();
  }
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

}  // namespace brix
