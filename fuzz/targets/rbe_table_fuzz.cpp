// An RBE table file as the table-based models read it: parsed and checked by the LEM I model (alpha and
// beta rows) and by the MKM model (alpha rows only), as the set-up does; a table they accept is then looked
// up for every particle at energies on, between and beyond its grid, as the step scoring does, and sampled
// densely, as the set-up's table check does at the default verbosity.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/material_settings.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "fuzz_support.h"
#include "materials/particle_table.h"
#include "radiobiology/rbe_table_model.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  brix::particleManager.reset();
  brix::particleManager.init();
  for (int& v : brix::Verbose) v = 0;
  brix::outputDir = brix::fuzz::scratchDir();  // the models write their tables as read into outputDir/RBE
  return 0;
}

namespace {

void lookUpEverywhere(const brix::RBE_TableModel& m) {
  std::vector<float> energies = {0.0f, 1e-9f, 0.5f, 1.0f, 100.0f, 1e7f, 1e30f};
  for (float e : m.energyGrid) {
    energies.push_back(e);
    energies.push_back(e * 1.01f);
    energies.push_back(e * 0.99f);
  }
  float a = 0, s = 0;
  for (int p = 0; p < brix::Npart; ++p)
    for (float Tu : energies) m.getRBE_alpha_sqrtBeta(p, Tu, a, s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (int model = 0; model < 2; ++model) {
    std::unique_ptr<brix::RBE_TableModel> m;
    if (model == 0)
      m = std::make_unique<brix::RBE_LEMI>();
    else
      m = std::make_unique<brix::RBE_MKMPIDE>();
    m->tablePath = "inp/" + m->tableFile;
    // The text up to its first NUL byte, as the manager hands a file to the model.
    if (!brix::fuzz::refusalIsFine([&] { m->init(text.c_str()); })) continue;
    brix::fuzz::refusalIsFine([&] {
      lookUpEverywhere(*m);
      m->checkTables();
    });
  }
  return 0;
}
