// Shared set-up of the tracking tests: the built-in particles, materials and stopping-power tables (the
// real ones, from the data repository in the build tree), the residual tables built from them, and the
// vacuum room with a water phantom that the transport worlds place in brix::regManager.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/physics_settings.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "records/ray.h"
#include "setup/residual_tables.h"
#include "setup/stopping_power_import.h"

namespace brixtest {

//! Material indices of the built-in list after MaterialManager::init.
inline constexpr int kVacuum = 0, kBlackHole = 1, kWater = 2;

//! Builds, once per test program, the run's physics tables: built-in materials (water I = 75 eV), all
//! particles, the built-in stopping-power tables (50 um path-length cut, 7 % largest loss per
//! step), and the residual-range and residual-LETd tables.
inline void buildPhysicsTables() {
  static bool done = false;
  if (done) return;
  done = true;
  using namespace brix;
  disableOutputColoring();
  for (int& v : Verbose) v = 0;
  particleManager.reset();
  particleManager.init();
  matManager.init();
  matManager.buildMatTable();
  Nmat = matManager.nmat();
  HUReferenceMaterial = "water";
  WaterIonizPotential = 75.f;
  stoppowPathlengthCutoff = 0.005f;
  stoppowDTmax = 0.07f;
  DeltarayProductionThreshold = -1;
  pthreads_max_num = 1;
  lTracking_dEdx = true;
  lNewStoppow = false;
  isProtonTherapy = isElectroMagneticModel = isGeorayOnly = false;
  fSPTablesDir.clear();
  dataManager.init(std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data");
  for (Material& m : matManager.materials) m.isUsed = false;
  initStoppingPower();
  lScore_LETd = true;
  residualLETtables.clear();
  residualRangetables.clear();
  residualEvsRangetables.clear();
  computeResidualPathLETd();
  buildResidualProtonLETdTable();
  computeResidualRange();
  buildResidualProtonRangeTable();
}

//! Empties the region list, the geometry set-ups and the save slots, and adds the Room (region 0): vacuum,
//! a cube of the given side [cm] centred on the origin, one voxel.
inline void resetToRoom(float side) {
  using namespace brix;
  RegionManager& m = regManager;
  m.regions.clear();
  m.fields.clear();
  m.glayouts.clear();
  m.regionSlots.assign(101, {});
  m.fieldSlots.assign(101, {});
  m.slotSaved.assign(101, false);
  Region room;
  room.ID = "Room";
  room.bbox.frame.O = vec3dRT(0, 0, 0);
  room.setExtent(vec3dRT(side, side, side));
  room.setVoxels(1, 1, 1);
  room.maxStepSize = 100;
  room.updateTransformations();
  room.ireg = 0;
  room.parIdx = kNoRegion;
  room.rho[0] = 0;
  room.Imat[0] = kVacuum;
  m.regions.push_back(room);
}

//! Adds the box "Phantom" (region 1, inside the Room): homogeneous water, extent [cm] with its front face
//! centred at the origin, n voxels.
inline void addWaterPhantom(brix::vec3dRT extent, brix::i3d n) {
  using namespace brix;
  RegionManager& m = regManager;
  Region ph;
  ph.ID = "Phantom";
  ph.bbox.frame.O = vec3dRT(0, 0, 0);
  ph.bbox.pivot = vec3dRT(0.5f, 0.5f, 0);
  ph.setExtent(extent);
  ph.setVoxels(n);
  ph.maxStepSize = 100;
  ph.updateTransformations();
  ph.ireg = 1;
  ph.parIdx = 0;
  ph.rho[0] = 1;
  ph.Imat[0] = kWater;
  m.regions.push_back(ph);
  m.regions[0].children[m.regions[0].nchild++] = 1;
}

//! A primary (generation 1) at global x going along v with kinetic energy T [MeV], not yet located.
inline brix::Ray primaryRay(brix::vec3dRT x, brix::vec3dRT v, double T, uint64_t seed, int ipart) {
  brix::Ray r = brix::blankRay();
  r.x = x;
  r.v = v;
  r.T = T;
  r.randState = seed;
  r.iray = static_cast<uint8_t>(ipart);
  r.generation = 1;
  return r;
}

}  // namespace brixtest
