// Stopping-power user tables: the input is the file name (one line), "\n----\n", the material properties
// "mat_prop.dat", "\n----\n" and the table, laid out as water/<name> and water/mat_prop.dat; each table
// read is consolidated as the set-up does (here on the calling thread: a stop on a worker thread ends the
// process, as it must).
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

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

namespace {

void resetTables() {
  const std::size_t rows = static_cast<std::size_t>(matManager.nmat()) * static_cast<std::size_t>(Npart);
  matPartMatrix.assign(rows, MatPartProperties_struct{});
  spManager.alloc(matManager.nmat(), Npart);
  spManager.addTable(std::make_unique<SPTable>());
}

// A table file name: one line without path separators, else the proton table's name.
std::string tableName(std::string_view line) {
  if (line.empty() || line.size() > 64 || line == "." || line == ".." || line == "mat_prop.dat" ||
      line.find_first_of("/\n\r") != std::string_view::npos || line.find('\0') != std::string_view::npos)
    return "dEds_Z_1.txt";
  return std::string(line);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp();
  for (int& v : Verbose) v = 0;
  pthreads_max_num = 1;
  particleManager.reset();
  particleManager.init();
  matManager.init();
  WaterIonizPotential = 75.f;
  stoppowPathlengthCutoff = 0.005f;
  stoppowDTmax = 0.07f;
  lTracking_dEdx = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string dir = [] {
    const std::string d = fuzz::scratchDir() + "/water";
    if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
    return d;
  }();
  const auto parts = fuzz::splitParts(data, size, 3);
  if (parts.size() < 3) return 0;
  const std::string name = tableName(parts[0]);
  fuzz::writeScratchFile("water/mat_prop.dat", parts[1]);
  const std::string table = fuzz::writeScratchFile("water/" + name, parts[2]);
  resetTables();
  fuzz::refusalIsFine([&] {
    importSPTable(table);
    for (std::size_t k = 1; k < spManager.tables.size(); ++k) spManager.tables[k]->consolidate();
  });
  std::remove(table.c_str());
  return 0;
}
