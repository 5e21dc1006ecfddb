// The plan file "rtplan.in" as a later run reads it back through an include: its fields, pencil-beam
// masters and pencil beams (definition and column forms) loaded and checked against their fields.
#include <cstddef>
#include <cstdint>
#include <string>

#include "beam/pencil_beam.h"
#include "beam/pencil_beams.h"
#include "core/beam_settings.h"
#include "core/input_files.h"
#include "core/primary_counters.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "fuzz_support.h"
#include "geometry/region_manager.h"
#include "input/known_symbols.h"
#include "input/parsed_block.h"
#include "materials/particle_table.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  brix::particleManager.reset();
  brix::particleManager.init();
  for (int& v : brix::Verbose) v = 0;
  return 0;
}

namespace {

// No fields, masters or beams, as at the start of a fresh run; every buffer given back (the region
// arrays of a definition refused half-way included), so that an input frees what it allocated. An input
// that keeps memory makes the fuzzer re-run it and scan the whole heap for leaks, which held this target
// at ~15 inputs/s.
void resetPlanState() {
  brix::regManager.fields = {};
  brix::regManager.regions = {};
  brix::releaseAllRegionArrays();
  brix::regManager.reset();
  brix::knownSymbolsStack = {};
  brix::penbeams = {};
  brix::penbeams_all = {};
  brix::pbmasters = {};
  brix::pbdefault = brix::PencilBeam();
  brix::lNprimIsSet = false;
  brix::lUseUserSource = false;
  brix::inputFileBuffer = std::string();
  brix::gBRIX = brix::ParsedBlock();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  resetPlanState();
  brix::inputFileBuffer = text;
  brix::fuzz::refusalIsFine([&] {
    brix::gBRIX.init("rtplan.in", text, 1, 0);
    brix::loadFields();
    brix::loadPBMasters();
    brix::loadPencilBeams();
  });
  resetPlanState();
  return 0;
}
