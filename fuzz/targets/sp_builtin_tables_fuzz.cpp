// The built-in stopping-power table file (the repository entry's byte stream) over the built-in materials.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "fuzz_support.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "setup/stopping_power_import.h"

using namespace brix;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp();
  for (int& v : Verbose) v = 0;
  pthreads_max_num = 1;
  particleManager.reset();
  particleManager.init();
  matManager.init();
  lTracking_dEdx = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::size_t rows = static_cast<std::size_t>(matManager.nmat()) * static_cast<std::size_t>(Npart);
  matPartMatrix.assign(rows, MatPartProperties_struct{});
  spManager.alloc(matManager.nmat(), Npart);
  spManager.addTable(std::make_unique<SPTable>());
  fuzz::refusalIsFine(
      [&] { importBuiltInSPTableBytes(reinterpret_cast<const char*>(data), size, "dEds_coremat_v03.bin"); });
  // Every table given back before the next input: an input that keeps memory makes the fuzzer run it a
  // second time to look for a leak, which cost this target a quarter of its time.
  spManager.reset();
  std::vector<std::unique_ptr<SPTable>>().swap(spManager.tables);
  return 0;
}
