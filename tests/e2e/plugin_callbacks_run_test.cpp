// Whole runs with the callback-probe fixture plugin (tests/plugins/fixtures/callback_probe_plugin.cpp),
// which calls every engine callback a plugin reaches with valid, boundary and bad arguments from
// UserHook_init, Plugin_beforeTracingRays and a step hook, and reports each case. On a water phantom and on
// the built-in head CT:
// - the run ends with status 0 and every case of the three phases passed: values where the callback can
//   answer, its documented error value where it cannot (-1, NaN, -1000000, nothing written);
// - each refusing callback printed its warning once, naming itself;
// - the phantom callbacks answer for the region "Phantom": the probe's maps of every voxel's density, mass
//   and CT number equal the run's own region maps (water: density 1 and the voxel's volume in grams; the
//   head CT: the CT's own numbers, air in its corner voxel);
// and the grid requests that cannot be written stop the run with status 1, naming the callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

#ifdef BRIX_TEST_FIXTURE_PLUGINS

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The probe's input: its parameters in the plugin block (probeInt = 42 always), few primaries, the
// phantom with its region maps on.
std::string probeInput(const std::string& phantom, const std::string& pluginParams, const std::string& extra = "") {
  return "nprim = 10\n" + extra + "plugin<\n  probeInt = 42\n" + pluginParams + "plugin>\n" + phantom;
}

const std::string kCallbacksWaterPhantom =
    "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [10,10,100] ; material = water ; "
    "score = [dose] ; lWriteDensity = t ; lWriteCTHU = t\n"
    "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.5\n";

// The head CT (20 x 24 x 24 cm, 2 mm voxels) in a field looking along +z at its centre.
const std::string kHeadCT =
    "region: Phantom ; CTscan = MrHead ; score = [dose] ; lWriteDensity = t ; lWriteCTHU = t\n"
    "field: 1 ; O = [0,0,-50] ; L = [20,20,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0] ; "
    "from_distance = 50\n"
    "pb: 1 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.5\n";

// The callbacks the probe makes refuse, by the names the warnings give them.
const char* const kRefusingCallbacks[] = {
    "getMatNumElements", "getMat_Zmean", "getMat_Amean", "getMat_Lrad", "getMat_RelStopPow", "getMat_Z",
    "getMat_A", "getMat_m", "getMat_w", "getMat_x", "getHU", "getMatID", "getPhantom_Density",
    "getPhantom_Mass", "getPhantom_HU", "getRegion_Index", "getRegion_Dims", "getRegion_Spacing",
    "getRegion_Origin", "getRegion_Offset", "getRegion_Mass", "getRegion_Density", "getRegion_Imat",
    "get_NamedBool", "set_NamedBool", "get_NamedArr3d", "getIntParam", "getBoolParam", "getFloatParam",
    "getStringParam", "getVec3dRT", "askBrix_buff", "landau", "Vavilov", "get_dEds", "getPosition_A",
    "getDirection_A", "getPosition_B", "getDirection_B", "getRegion_A", "getRegion_B", "pushParticle",
    "saveGridScorer_f32"};

// The int16 values of a MetaImage of MET_SHORT elements stored in the same file.
std::vector<int16_t> readShortImage(const fs::path& path) {
  const std::string bytes = slurp(path);
  const std::string mark = "ElementDataFile = LOCAL\n";
  const std::size_t at = bytes.find(mark);
  if (at == std::string::npos || !contains(bytes.substr(0, at), "MET_SHORT")) return {};
  std::vector<int16_t> v((bytes.size() - at - mark.size()) / 2);
  std::memcpy(v.data(), bytes.data() + at + mark.size(), v.size() * 2);
  return v;
}

class PluginCallbacksRun : public ProgramRunTest {
 protected:
  RunResult probe(const std::string& input) {
    write("brix.inp", input);
    env["BRIXPLUGINS"] = std::string(BRIX_TEST_FIXTURE_PLUGINS) + "/callback_probe.so";
    return run({"-f", "brix.inp", "-o", "out", "-numThreads", "1"});
  }
  MetaImage map(const std::string& name) { return readMetaImage((dir / "out" / name).string()); }

  // Every case of the three phases passed, and each refusing callback warned once.
  void expectAllCasesPassed(const RunResult& r) {
    const std::string report = slurp(dir / "out" / "callback_probe.txt");
    for (const char* phase : {"init", "setup", "step"})
      EXPECT_TRUE(contains(report, std::string("done ") + phase + ": ")) << phase << " did not finish:\n" << report;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) EXPECT_NE(line.rfind("FAIL", 0), 0u) << line;
    const std::string console = r.out + r.err;
    for (const char* name : kRefusingCallbacks)
      EXPECT_EQ(occurrences(console, std::string("Warning: plugin callback ") + name + ": "), 1u) << name;
  }
  // The probe's maps equal the region maps of the run, voxel for voxel.
  void expectMapsAgree(const std::string& probeMap, const std::string& regionMap) {
    const MetaImage a = map(probeMap), b = map("region/" + regionMap);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(b.ok) << b.error;
    ASSERT_EQ(a.values.size(), b.values.size()) << probeMap;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a.dims[k], b.dims[k]) << probeMap;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.values.size(); ++i) differ += a.values[i] != b.values[i];
    EXPECT_EQ(differ, 0u) << probeMap << " against " << regionMap;
  }
};

TEST_F(PluginCallbacksRun, EveryCallbackAnswersOrRefusesOnAWaterPhantom) {
  const RunResult r = probe(probeInput(kCallbacksWaterPhantom, "  probeWater = t\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expectAllCasesPassed(r);
  expectMapsAgree("probe_density.mhd", "Phantom.rho.mhd");
  // Water: density 1 g/cm3 in each of the 10 x 10 x 100 voxels of 0.4 x 0.4 x 0.1 cm, 0.016 g each; a
  // phantom of one material holds no CT numbers.
  const MetaImage rho = map("probe_density.mhd"), mass = map("probe_mass.mhd"), hu = map("probe_hu.mhd");
  ASSERT_EQ(rho.values.size(), 10000u);
  ASSERT_EQ(mass.values.size(), 10000u);
  ASSERT_EQ(hu.values.size(), 10000u);
  for (std::size_t i = 0; i < rho.values.size(); ++i) {
    ASSERT_EQ(rho.values[i], 1.0f) << i;
    ASSERT_NEAR(mass.values[i], 0.016f, 1e-8f) << i;
    ASSERT_EQ(hu.values[i], -1000000.0f) << i;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "region" / "Phantom.CTHU.mhd"));
  // The plugin's own grid is written as it asked; those it placed nowhere are not written at all.
  const MetaImage grid = map("probe_grid.mhd");
  ASSERT_TRUE(grid.ok) << grid.error;
  EXPECT_EQ(grid.values, (std::vector<float>{1, 2, 3, 4}));
  for (int k = 0; k < 3; ++k) {  // 1 cm voxels from the corner 0: 10 mm, the first centre at 5 mm
    EXPECT_EQ(grid.spacing[k], 10.0) << k;
    EXPECT_EQ(grid.offset[k], 5.0) << k;
  }
  // Seven grids placed nowhere (the last two at 1e38 cm, inf in the header's mm): none is written, and the
  // function warns once in all (expectAllCasesPassed counts its warnings).
  for (int k = 0; k < 7; ++k)
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / ("probe_unplaced_" + std::to_string(k) + ".mhd"))) << k;
  EXPECT_TRUE(contains(r.out + r.err, "Warning: plugin callback saveGridScorer_f32: the grid probe_unplaced_0.mhd has "
                              "the voxel size (nan, 1, 1) cm, not a finite length above 0 along each axis; "
                              "nothing is written"))
      << r.out << r.err;
}

TEST_F(PluginCallbacksRun, EveryCallbackAnswersOrRefusesOnTheHeadCt) {
  // Energy straggling off: the Vavilov table is not built, and the probe expects its refusal.
  const RunResult r = probe(probeInput(kHeadCT, "", "lTracking_fluc = f\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expectAllCasesPassed(r);
  expectMapsAgree("probe_density.mhd", "Phantom.rho.mhd");
  expectMapsAgree("probe_hu.mhd", "Phantom.CTHU.mhd");
  // The CT's own numbers: the file the run copied to its output, air (-1000) in the corner voxel.
  const MetaImage hu = map("probe_hu.mhd"), rho = map("probe_density.mhd"), mass = map("probe_mass.mhd");
  const std::vector<int16_t> ct = readShortImage(dir / "out" / "MrHead.mhd");
  ASSERT_EQ(hu.values.size(), 100u * 120u * 120u);
  ASSERT_EQ(ct.size(), hu.values.size());
  EXPECT_EQ(hu.values[0], -1000.0f);
  std::size_t differ = 0, bone = 0;
  for (std::size_t i = 0; i < ct.size(); ++i) {
    differ += hu.values[i] != float(ct[i]);
    bone += ct[i] > 700;
  }
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(bone, 0u) << "a head CT holds bone";
  // Each voxel's mass is its density times the 0.2 cm cube's 0.008 cm3.
  ASSERT_EQ(mass.values.size(), rho.values.size());
  for (std::size_t i = 0; i < rho.values.size(); ++i) ASSERT_NEAR(mass.values[i], rho.values[i] * 0.008f, 1e-7f) << i;
}

// A grid the plugin asks to write that cannot be written stops the run with status 1, naming the
// callback and why, and writes nothing.
TEST_F(PluginCallbacksRun, GridRequestsThatCannotBeWrittenStopTheRun) {
  struct Case {
    const char* request;
    const char* message;
  };
  const Case cases[] = {
      {"gridNegative", "saveGridScorer_f32: the grid of -1 x 1 x 1 voxels has a count below 1"},
      {"gridZero", "saveGridScorer_f32: the grid of 0 x 1 x 1 voxels has a count below 1"},
      {"gridHuge", "saveGridScorer_f32: the grid of 2147483647 x 2147483647 x 2147483647 voxels needs more than"},
      {"gridBeyondMemory", "saveGridScorer_f32: the grid of 1048576 x 1048576 x 1024 voxels needs more than"},
      {"gridNullValues", "saveGridScorer_f32: no values (a null array)"},
      {"gridNullName", "cannot identify output file format from pathname extension"},
      {"phantomGridNullValues", "phantomGridScorer2map3d_32bit: no values (a null array)"},
      {"phantomGridNullName", "the plugin's file name \"\" is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::filesystem::remove_all(dir / "out");
    const RunResult r = probe(probeInput(kCallbacksWaterPhantom, std::string("  probeFatal = ") + c.request + "\n"));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out + r.err, c.message)) << r.out << r.err;
    EXPECT_FALSE(contains(slurp(dir / "out" / "callback_probe.txt"), "did not stop the run"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "bad.mhd"));
  }
}

// A map holding NaN or inf that reaches a writer (here a plugin's own grid, whose values no check of the
// engine's inputs sees) is written, named with how many voxels hold such values and the first of them, and
// the run writes its other results and ends with status 1.
TEST_F(PluginCallbacksRun, AMapHoldingNaNOrInfIsNamedAndTheRunEndsWithStatusOneAfterWritingTheOthers) {
  const RunResult r = probe(probeInput(kCallbacksWaterPhantom, "  probeNonFinite = t\n"));
  const std::string all = r.out + r.err;
  EXPECT_EQ(r.status, 1) << all;
  EXPECT_TRUE(
      contains(all,
               "Error: the map out/nonfinite_grid.mhd holds non-finite values (NaN or inf) in 2 voxels, "
               "the first at voxel [1,0,0] (written as it stands, to help find the fault)"))
      << all;
  EXPECT_TRUE(contains(all, "the run wrote 1 map holding values that are not finite")) << all;
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "nonfinite_grid.mhd"));
  // The other results are written, and finite.
  for (const char* name : {"Dose.mhd", "score/Phantom.Dose.mhd", "region/Phantom.rho.mhd"}) {
    SCOPED_TRACE(name);
    const MetaImage m = map(name);
    ASSERT_EQ(m.values.size(), 10u * 10u * 100u);
    float sum = 0;
    for (float v : m.values) {
      ASSERT_TRUE(std::isfinite(v));
      sum += v;
    }
    EXPECT_GT(sum, 0.f);
  }
}

#endif  // BRIX_TEST_FIXTURE_PLUGINS

}  // namespace
}  // namespace brixtest
