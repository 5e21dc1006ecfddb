// Shared set-up of the tracking tests: the built-in particles, materials and stopping-power tables (the
// real ones, from the data repository in the build tree) and the residual tables built from them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/physics_settings.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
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

}  // namespace brixtest
