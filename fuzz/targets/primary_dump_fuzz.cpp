// A dumped primary list (dumpRayCPU.bin, dumpRayGPU.bin): the same bytes read back as 192-byte CPU records
// and as 136-byte GPU records, each checked against a run of 4 regions, 2 set-ups and 4 pencil beams (the
// seeds are real dumps of such a run). An accepted list must hold only records the tracking can index with,
// at energies the stopping-power tables hold, and a refused one must leave nothing behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "beam/primary_dump.h"
#include "fuzz_support.h"

namespace {

brix::DumpRecordLimits fuzzLimits() {
  brix::DumpRecordLimits l;
  l.particles = 29;
  l.pencilBeams = 4;
  l.setups = 2;
  l.regions.resize(4);
  for (auto& g : l.regions) {
    g.nn = brix::i3d{30, 30, 10};
    g.hs = {brix::vec3dRT(100, 100, 100), brix::vec3dRT(0.2f, 0.2f, 0.2f)};
  }
  l.regions[3].hs.pop_back();  // a region placed in set-up 0 only
  // Every particle's tables span 0.001 .. 10000 MeV.
  l.bottomEnergy.assign(std::size_t(l.particles), 0.001);
  l.topEnergy.assign(std::size_t(l.particles), 1e4);
  return l;
}

// Every accepted record holds what the checks promise: the tracking may index with it.
template <class R>
void expectTrackable(const std::vector<R>& list, const brix::DumpRecordLimits& l) {
  for (const R& r : list) {
    bool ok = r.iray < l.particles && r.jpb < l.pencilBeams && r.igeom < l.setups;
    // An energy the tables hold, or the mark of a primary discarded outside its field.
    ok = ok && (r.T == brix::kRayFinishedT || (r.T >= l.bottomEnergy[r.iray] && r.T <= l.topEnergy[r.iray]));
    if (r.ireg != 255)
      ok = ok && r.ireg < l.regions.size() && r.currvxl.x < l.regions[r.ireg].nn.x &&
           r.currvxl.y < l.regions[r.ireg].nn.y && r.currvxl.z < l.regions[r.ireg].nn.z &&
           r.igeom < l.regions[r.ireg].hs.size();
    if (!ok) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const brix::DumpRecordLimits limits = fuzzLimits();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<brix::Ray> cpu;
  if (brix::parseDumpedRecords(bytes, "dumpRayCPU.bin", limits, cpu).empty()) {
    if (cpu.size() * sizeof(brix::Ray) != size) __builtin_trap();
    expectTrackable(cpu, limits);
  } else if (!cpu.empty()) {
    __builtin_trap();  // a refused dump leaves nothing behind
  }
  std::vector<brix::RayGPU> gpu;
  if (brix::parseDumpedRecords(bytes, "dumpRayGPU.bin", limits, gpu).empty()) {
    if (gpu.size() * sizeof(brix::RayGPU) != size) __builtin_trap();
    expectTrackable(gpu, limits);
  }
  return 0;
}
