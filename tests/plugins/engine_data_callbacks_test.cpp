// The engine-data callbacks against the values of a known run: the water phantom world with its real
// physics tables, three pencil beams, a heterogeneous insert region, a parsed input with a "plugin" block
// and the plugins' generator seeded as the run's set-up seeds it. Each group of callbacks is checked as a
// table of cases, with its refusals (the whole runs of tests/e2e/plugin_callbacks_run_test.cpp call every
// callback with bad arguments from a plugin).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "beam/pencil_beams.h"
#include "core/material_settings.h"
#include "core/phantom_grid.h"
#include "core/primary_counters.h"
#include "core/random_seeds.h"
#include "core/run_paths.h"
#include "core/thread_locks.h"
#include "input/parsed_block.h"
#include "materials/mat_part_properties.h"
#include "materials/material.h"
#include "physics/energy_straggling.h"
#include "physics/landau.h"
#include "plugin_world.h"
#include "plugins/callback_refusals.h"
#include "plugins/callbacks.h"
#include "support/metaimage.h"
#include "support/published_physics.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// The insert: a heterogeneous 2 x 1 x 2 region (voxels of 0.5 x 1 x 0.25 cm) of water and vacuum.
float gInsertRho[4] = {1.0f, 0.5f, 2.0f, 0.0f};
int16_t gInsertImat[4] = {brixtest::kWater, brixtest::kWater, brixtest::kWater, brixtest::kVacuum};

const char* const kRunInput =
    "nprim = 600\n"
    "myInt = 3; myFloat = 2.5; onlyGlobal = 11; myString = global\n"
    "plugin<\n"
    "  myInt = 7\n"
    "  myString = \"from the block\"\n"
    "  myFlag = true\n"
    "  myVec = [1, -2, 3.5]\n"
    "  badInt = seven\n"
    "plugin>\n";

class EngineDataCallbacks : public brixtest::PluginWorld {
 protected:
  void SetUp() override {
    PluginWorld::SetUp();
    savedOutputDir = outputDir;
    savedMainInput = mainInputFile;
    outputDir = out.str();
    mainInputFile = "cases/water/run.inp";
    // Three pencil beams of 100, 200 and 300 primaries: 600 in the run.
    penbeams.assign(3, PencilBeam());
    for (int i = 0; i < 3; ++i) penbeams[static_cast<std::size_t>(i)].nprim = 100u * static_cast<uint32_t>(i + 1);
    numprimtot = 600;
    // The run's random set-up: the plugins' generator starts with seed and state equal to its seed.
    randSeedPlugin = kPluginSeed;
    delete pluginRNG;
    pluginRNG = new MadHatterPRNG{kPluginSeed, kPluginSeed, 0.0, false};
    Region insert;
    insert.ID = "Insert";
    insert.bbox.frame.O = vec3dRT(1, 2, 3);
    insert.bbox.pivot = vec3dRT(0, 0, 0);
    insert.setExtent(vec3dRT(1, 1, 0.5f));
    insert.setVoxels(2, 1, 2);
    insert.updateTransformations();
    insert.ireg = 2;
    insert.parIdx = 0;
    insert.isHomogeneous = 0;
    insert.rho = gInsertRho;
    insert.Imat = gInsertImat;
    regManager.regions.push_back(insert);
    gBRIX = ParsedBlock();
    gBRIX.init("brix", kRunInput, 1, 0);
    savedLETd = lScore_LETd;
  }
  void TearDown() override {
    regManager.regions.pop_back();
    penbeams.clear();
    numprimtot = 0;
    randSeedPlugin = 0;
    delete pluginRNG;
    pluginRNG = nullptr;
    gBRIX = ParsedBlock();
    outputDir = savedOutputDir;
    mainInputFile = savedMainInput;
    lScore_LETd = savedLETd;
    pluginRequestedResidualPathLETd = false;
    PluginWorld::TearDown();
  }
  // A step of a proton at rest in water with energy T at A.
  static Step protonStep(double T) {
    Step s;
    s.iray = kPROTON;
    s.imatA = brixtest::kWater;
    s.A.T = T;
    s.rho = 1;
    return s;
  }
  static float protonCutoff() {
    return matPartMatrix[static_cast<std::size_t>(brixtest::kWater) * static_cast<std::size_t>(Npart) + kPROTON]
        .Tcutoff;
  }

  static constexpr uint64_t kPluginSeed = 0x9E3779B97F4A7C15ull;
  brixtest::TempDir out;
  std::string savedOutputDir, savedMainInput;
  bool savedLETd = false;
};

// One xorshift64 step (shifts 13, 17, 43), as the plugins' generator takes it.
uint64_t nextPluginState(uint64_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 43;
  return x;
}

// ---- named queries ----

TEST_F(EngineDataCallbacks, RunQueriesAnswerThePrimariesBeamsAndSeedOfTheRun) {
  struct Case {
    int what, arg, result;
  };
  const Case cases[] = {
      {1, -1, 600},  // every primary of the run
      {1, -7, 600},  {1, 0, 100}, {1, 2, 300},
      {1, 3, -1},  // past the last beam
      {1, 1000, -1}, {2, 0, 3},    // the number of pencil beams
      {2, 99, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(callback_askBrix_32bit(c.what, c.arg), c.result) << c.what << ", " << c.arg;

  EXPECT_EQ(callback_askBrix_64bit(1), kPluginSeed);
  for (int what : {0, 2, 11, -1}) EXPECT_EQ(callback_askBrix_64bit(what), 0u) << what;
  randSeedPlugin = 0;  // as during UserHook_init, before the set-up
  EXPECT_EQ(callback_askBrix_64bit(1), 0u);
  // The total goes out as its low 32 bits.
  numprimtot = (uint64_t{1} << 32) + 5;
  EXPECT_EQ(callback_askBrix_32bit(1, -1), 5);
}

TEST_F(EngineDataCallbacks, MainInputPathIsCutToTheBufferAndAlwaysEnded) {
  struct Case {
    int len;
    std::string text;
  };
  const Case cases[] = {{1, ""}, {2, "c"}, {6, "cases"}, {20, "cases/water/run.inp"}, {256, "cases/water/run.inp"}};
  for (const Case& c : cases) {
    std::vector<char> buf(static_cast<std::size_t>(c.len) + 4, 'x');
    callback_askBrix_buff(buf.data(), 10, c.len);
    EXPECT_EQ(std::string(buf.data()), c.text) << c.len;
    EXPECT_EQ(buf[static_cast<std::size_t>(c.len)], 'x') << "written past len " << c.len;
  }
}

TEST_F(EngineDataCallbacks, PhantomGridRequestWritesTheGridInTheOutputDirectory) {
  // The region "Phantom" is 1 x 1 x 300 voxels.
  std::vector<double> grid(300);
  for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = 0.5 * static_cast<double>(i);
  const std::string name = "plugin_grid.mhd";
  std::vector<char> record(8 + name.size() + 1);
  const double* address = grid.data();
  std::memcpy(record.data(), &address, sizeof address);
  std::memcpy(record.data() + 8, name.c_str(), name.size() + 1);
  ::testing::internal::CaptureStdout();
  callback_askBrix_buff(record.data(), 4, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Saving in output directory: plugin_grid.mhd\n");
  const brixtest::MetaImage img = brixtest::readMetaImage(out.file(name));
  EXPECT_EQ(img.header.at("DimSize"), "1 1 300");
  ASSERT_EQ(img.values.size(), 300u);
  EXPECT_FLOAT_EQ(img.values[299], 149.5f);
}

TEST_F(EngineDataCallbacks, UnknownAndDiscontinuedRequestsStopTheRun) {
  char buf[16] = {};
  EXPECT_EXIT(callback_askBrix_32bit(3, 0), ExitedWithCode(1), "Error in callback routine: requested not implemented\n");
  for (int what : {1, 2, 3})
    EXPECT_EXIT(callback_askBrix_buff(buf, what, 16), ExitedWithCode(255),
                "Error: discontinued plugin function has been called\n");
  for (int what : {0, 5, 11})
    EXPECT_EXIT(callback_askBrix_buff(buf, what, 16), ExitedWithCode(1), "Wrong callback request to callback_askBrix_buff\n");
  EXPECT_EXIT(callback_getBrixEnvVariable(), ExitedWithCode(1),
              "Wrong callback request to callback_getBrixEnvVariable\n");
}

// ---- the phantom grid ----

// The phantom is the region "Phantom" (the first of that name, any case: the grid getPhantomDims reports):
// its voxels' masses, densities and CT numbers; a voxel outside its grid, or no phantom, is refused.
TEST_F(EngineDataCallbacks, PhantomPropertiesReadTheVoxelsOfTheRegionPhantom) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int ivxl, what;
    float result;  // NaN: refused
  };
  // The world's phantom: 1 x 1 x 300 voxels of water, 10 x 10 x 0.1 cm, no CT numbers.
  const Case water[] = {
      {0, 1, 10.0f}, {299, 1, 10.0f}, {0, 2, 1.0f}, {299, 2, 1.0f}, {0, 3, float(kNoHU)},
      {300, 1, nan}, {-1, 2, nan},    {300, 3, nan}, {100000000, 2, nan}, {INT_MAX, 1, nan}, {INT_MIN, 3, nan},
  };
  // The insert made the phantom (named in other letter case, the water phantom renamed): 2 x 1 x 2 voxels
  // of 0.5 x 1 x 0.25 cm with the CT numbers of a scan.
  const float voxel = (0.5f * 1.0f) * 0.25f;  // [cm3]
  const Case insert[] = {
      {0, 1, voxel * 1.0f}, {1, 1, voxel * 0.5f}, {2, 1, voxel * 2.0f}, {3, 1, 0.0f},
      {1, 2, 0.5f},         {3, 2, 0.0f},
      {0, 3, 0.0f},         {1, 3, -1000.0f},     {2, 3, 1400.0f},      {3, 3, 40.0f},
      {4, 2, nan},          {-1, 3, nan},
  };
  auto check = [](const Case& c) {
    const float got = callback_Phantom_Property(c.ivxl, c.what);
    if (std::isnan(c.result)) EXPECT_TRUE(std::isnan(got)) << c.ivxl << ", " << c.what << ": " << got;
    else EXPECT_EQ(got, c.result) << c.ivxl << ", " << c.what;
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : water) check(c);
  Region& P = regManager.regions[1];
  Region& I = regManager.regions[2];
  P.ID = "Water";
  I.ID = "PHANTOM";
  I.CTHU = {0, -1000, 1400, 40};
  for (const Case& c : insert) check(c);
  // No region "Phantom" (as in UserHook_init, before the set-up): every voxel is refused.
  I.ID = "Insert";
  for (int what : {1, 2, 3}) EXPECT_TRUE(std::isnan(callback_Phantom_Property(0, what))) << what;
  P.ID = "Phantom";
  // One warning per selector's callback, at its first refusal, naming it and the voxel.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("Warning: plugin callback getPhantom_Mass: the voxel index 300 is outside the 300 voxels "
                             "of region Phantom (0 to 299); the result is NaN"));
  EXPECT_THAT(err, HasSubstr("Warning: plugin callback getPhantom_Density: the voxel index -1 is outside"));
  EXPECT_THAT(err, HasSubstr("Warning: plugin callback getPhantom_HU: the voxel index 300 is outside"));
  for (const char* name : {"getPhantom_Mass", "getPhantom_Density", "getPhantom_HU"})
    EXPECT_EQ(err.find(std::string("callback ") + name, err.find(std::string("callback ") + name) + 1), std::string::npos)
        << name << " warned twice";

  // Any other selector stops the run with its message on standard output.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        callback_Phantom_Property(0, 4);
      },
      ExitedWithCode(1), "callback_Phantom_Property not implemented\n");
}

// ---- materials ----

TEST_F(EngineDataCallbacks, MaterialQueriesDescribeWater) {
  const int w = brixtest::kWater;
  EXPECT_EQ(callback_getNumMaterials(), matManager.nmat());
  EXPECT_GT(callback_getNumMaterials(), w);
  ASSERT_EQ(callback_getMat_numEl(w), 2);
  // Element order follows the material's composition; find hydrogen and oxygen by Z.
  const int h = callback_getMat_Z(w, 0) == 1.0f ? 0 : 1, o = 1 - h;
  struct Case {
    const char* what;
    float value, expected, tol;
  };
  const Case cases[] = {
      {"Z of H", callback_getMat_Z(w, h), 1, 0},
      {"Z of O", callback_getMat_Z(w, o), 8, 0},
      // mean mass numbers of the natural isotope mixtures
      {"A of H", callback_getMat_A(w, h), 1.000115f, 1e-6f},
      {"A of O", callback_getMat_A(w, o), 16.00448f, 1e-4f},
      {"m of H [MeV]", callback_getMat_m(w, h), 1.00794f * 931.494f, 1.0f},
      {"m of O [MeV]", callback_getMat_m(w, o), 15.9994f * 931.494f, 10.0f},
      {"w of H", callback_getMat_w(w, h), 0.1119f, 2e-4f},
      {"w of O", callback_getMat_w(w, o), 0.8881f, 2e-4f},
      {"x of H", callback_getMat_x(w, h), 2.0f / 3.0f, 1e-5f},
      {"x of O", callback_getMat_x(w, o), 1.0f / 3.0f, 1e-5f},
      {"relative stopping power", callback_getMat_RelStopPow(w), 1, 1e-5f},
      {"radiation length [g/cm2]", callback_getMat_Lrad(w), 36.08f, 0.1f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, c.tol) << c.what;
  EXPECT_EQ(callback_getMat_Zmean(w), matManager.getMat_Z(w));
  EXPECT_EQ(callback_getMat_Amean(w), matManager.getMat_A(w));
  EXPECT_EQ(callback_getMat_HU(w), matManager.getMat_HU(w));
  EXPECT_EQ(callback_getMat_HU(-1), kNoHU);

  char id[256];
  std::memset(id, 'x', sizeof id);
  callback_getMatID(w, id);
  EXPECT_EQ(std::string(id), matManager.getMat_ID(w));
  EXPECT_EQ(id[255], '\0');
}

// A built-in material carries its own stopping-power tables: its relative stopping power comes from them,
// not from its density (aluminium: 2.699 g/cm3, RSP about 2.10 for protons of 100 MeV by PSTAR's mass
// stopping powers, 5.678 / 7.289 MeV cm2/g x 2.699; 1 % covers the tables' I-values against PSTAR's).
TEST_F(EngineDataCallbacks, RelativeStoppingPowerOfAMaterialWithTablesOfItsOwnComesFromTheTables) {
  const int al = matManager.findMat("Al");
  ASSERT_GE(al, 0);
  EXPECT_NEAR(callback_getMat_RelStopPow(al), 5.678 / 7.289 * 2.699, 0.01 * 2.10);
}

// ---- stopping power and residual tables at the step's start ----

TEST_F(EngineDataCallbacks, StoppingPowerOfTheStepsCoupleIsClampedOutsideTheTable) {
  Step s = protonStep(100);
  EXPECT_NEAR(callback_get_dEds(&s, 100), 7.289, 0.04);  // PSTAR, water, 100 MeV [MeV cm2/g]
  EXPECT_NEAR(callback_get_dEds(&s, 150), brixtest::kPstarWaterS150, 0.03);
  const SPTable* t = spManager.getTable(brixtest::kWater, kPROTON);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(callback_get_dEds(&s, 1e6f), t->get_dEds(t->Emax));
  EXPECT_EQ(callback_get_dEds(&s, 0), t->get_dEds(t->Emin));
  EXPECT_EQ(callback_get_TrackingCutoffEnergy(&s), protonCutoff());
  EXPECT_GT(protonCutoff(), 0.0f);
}

TEST_F(EngineDataCallbacks, ResidualPathValuesFollowTheCsdaPathBelowTheCutoff) {
  const float Tc = protonCutoff();
  const brixtest::StoppingPower S = [](double T) {
    Step p = protonStep(T);
    return static_cast<double>(callback_get_dEds(&p, static_cast<float>(T)));
  };
  // The residual path length at the cut-off is the CSDA range there; half-way down, that of Tc/2.
  struct Case {
    double T, expected;
  };
  const Case lengths[] = {{Tc, brixtest::csdaRange(S, Tc, 1e-3)}, {0.5 * Tc, brixtest::csdaRange(S, 0.5 * Tc, 1e-3)}};
  for (const Case& c : lengths) {
    Step s = protonStep(c.T);
    EXPECT_NEAR(callback_get_ResidualPathLength(&s), c.expected, 0.03 * c.expected) << c.T;
  }
  // Outside [0, Tcutoff]: no value.
  for (double T : {1.01 * Tc, 100.0, -0.1}) {
    Step s = protonStep(T);
    EXPECT_EQ(callback_get_ResidualPathLength(&s), -1.0f) << T;
  }
  // The residual-path LETd only once a plugin asked for it: the mean stopping power from T down to rest,
  // (1/T) int_0^T S dT' [MeV cm2/g], above the stopping power at T (S grows toward the Bragg peak... up to
  // its maximum near 80 keV, below which the table rolls over).
  Step s = protonStep(Tc);
  EXPECT_EQ(callback_get_ResidualPathLETd(&s), -1.0f);
  callback_initResidualPathLETd();
  EXPECT_TRUE(pluginRequestedResidualPathLETd);
  const float let = callback_get_ResidualPathLETd(&s);
  const double Tcd = Tc;
  const int n = 400;
  double integral = 0;
  for (int i = 0; i < n; ++i) integral += S((i + 0.5) * Tcd / n) * Tcd / n;  // midpoint rule
  EXPECT_NEAR(let, integral / Tcd, 0.03 * integral / Tcd);
  Step above = protonStep(2 * Tc);
  EXPECT_EQ(callback_get_ResidualPathLETd(&above), -1.0f);
}

TEST_F(EngineDataCallbacks, StragglingFunctionsAreTheEnginesTables) {
  EXPECT_NEAR(callback_landau(0.5f), 1.355780f, 1e-4f);  // median of the standard Landau distribution
  for (float u : {0.05f, 0.3f, 0.9f}) EXPECT_EQ(callback_landau(u), landau(u)) << u;
  EXPECT_LT(callback_landau(0.2f), callback_landau(0.8f));
  lTracking_fluc = true;  // the table is loaded when straggling is on
  ::testing::internal::CaptureStdout();
  initEnergyStraggling();
  ::testing::internal::GetCapturedStdout();
  lTracking_fluc = false;
  ASSERT_FALSE(VAVLUT.empty());
  struct Case {
    float kappa, beta2, u;
  };
  const Case cases[] = {{0.05f, 0.1f, 0.5f}, {1.0f, 0.3f, 0.2f}, {5.0f, 0.5f, 0.8f}};
  for (const Case& c : cases) EXPECT_EQ(callback_vavilov(c.kappa, c.beta2, c.u), Vavilov_lut(c.kappa, c.beta2, c.u));
  EXPECT_LT(callback_vavilov(1.0f, 0.3f, 0.2f), callback_vavilov(1.0f, 0.3f, 0.8f));
}

// ---- regions ----

TEST_F(EngineDataCallbacks, RegionGettersDescribeTheRegionsAndLeaveOutputsOfBadIndicesAlone) {
  EXPECT_EQ(callback_getNumRegions(), 3);
  struct NameCase {
    const char* name;
    int index;
  };
  const NameCase names[] = {{"Phantom", 1}, {"phantom", 1}, {"PHANTOM", 1}, {"room", 0},
                            {"Insert", 2},  {"Phantom2", -1}, {"", -1}};
  for (const NameCase& c : names) EXPECT_EQ(callback_getRegion_Index(c.name), c.index) << c.name;

  int dims[3] = {};
  callback_getRegion_Dims(1, dims);
  EXPECT_EQ(std::vector<int>(dims, dims + 3), (std::vector<int>{1, 1, 300}));
  struct VecCase {
    const char* what;
    void (*get)(int, float*);
    int ireg;
    vec3dRT expected;
  };
  const VecCase vecs[] = {
      {"phantom spacing", callback_getRegion_Spacing, 1, {10, 10, 0.1f}},
      {"phantom origin", callback_getRegion_Origin, 1, {0, 0, 0}},
      {"phantom offset", callback_getRegion_Offset, 1, {-5, -5, 0}},  // lower corner: pivot (0.5, 0.5, 0)
      {"insert spacing", callback_getRegion_Spacing, 2, {0.5f, 1, 0.25f}},
      {"insert origin", callback_getRegion_Origin, 2, {1, 2, 3}},
      {"insert offset", callback_getRegion_Offset, 2, {1, 2, 3}},
  };
  for (const VecCase& c : vecs) {
    float v[3] = {};
    c.get(c.ireg, v);
    EXPECT_NEAR(v[0], c.expected.x, 1e-5f) << c.what;
    EXPECT_NEAR(v[1], c.expected.y, 1e-5f) << c.what;
    EXPECT_NEAR(v[2], c.expected.z, 1e-5f) << c.what;
  }
  for (int bad : {-1, 3, 1000}) {
    int d[3] = {-7, -7, -7};
    float f[3] = {-7, -7, -7};
    callback_getRegion_Dims(bad, d);
    EXPECT_EQ(d[0] + d[1] + d[2], -21) << bad;
    for (auto get : {callback_getRegion_Spacing, callback_getRegion_Origin, callback_getRegion_Offset}) {
      get(bad, f);
      EXPECT_EQ(f[0] + f[1] + f[2], -21.0f) << bad;
    }
    EXPECT_EQ(callback_getRegion_Mass(bad, 0), -1.0f) << bad;
    EXPECT_EQ(callback_getRegion_Density(bad, 0), -1.0f) << bad;
    EXPECT_EQ(callback_getRegion_Imat(bad, 0), -1) << bad;
  }
}

TEST_F(EngineDataCallbacks, VoxelGettersReadEachVoxelOrTheHomogeneousValue) {
  struct Case {
    int ireg, ivxl;
    float mass, density;
    int imat;
  };
  const float insertVoxel = (0.5f * 1.0f) * 0.25f;
  const Case cases[] = {
      {1, 0, 10.0f, 1.0f, brixtest::kWater},  // 10 x 10 x 0.1 cm of water
      {1, 299, 10.0f, 1.0f, brixtest::kWater},
      {1, 150, 10.0f, 1.0f, brixtest::kWater},  // a homogeneous region answers for each of its voxels
      {2, 0, insertVoxel * 1.0f, 1.0f, brixtest::kWater},
      {2, 1, insertVoxel * 0.5f, 0.5f, brixtest::kWater},
      {2, 2, insertVoxel * 2.0f, 2.0f, brixtest::kWater},
      {2, 3, 0.0f, 0.0f, brixtest::kVacuum},
      {0, 0, 0.0f, 0.0f, brixtest::kVacuum},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(callback_getRegion_Mass(c.ireg, c.ivxl), c.mass) << c.ireg << "/" << c.ivxl;
    EXPECT_EQ(callback_getRegion_Density(c.ireg, c.ivxl), c.density) << c.ireg << "/" << c.ivxl;
    EXPECT_EQ(callback_getRegion_Imat(c.ireg, c.ivxl), c.imat) << c.ireg << "/" << c.ivxl;
  }
  // A voxel outside the region's grid, homogeneous or not: NaN mass and density, material -1.
  struct Bad {
    int ireg, ivxl;
  };
  const Bad bad[] = {{1, -1}, {1, 300}, {1, 100000}, {2, -1}, {2, 4}, {2, 100000000}, {2, INT_MAX}, {0, 1}};
  for (const Bad& b : bad) {
    EXPECT_TRUE(std::isnan(callback_getRegion_Mass(b.ireg, b.ivxl))) << b.ireg << "/" << b.ivxl;
    EXPECT_TRUE(std::isnan(callback_getRegion_Density(b.ireg, b.ivxl))) << b.ireg << "/" << b.ivxl;
    EXPECT_EQ(callback_getRegion_Imat(b.ireg, b.ivxl), -1) << b.ireg << "/" << b.ivxl;
  }
}

// ---- grid output ----

TEST_F(EngineDataCallbacks, GridOutputWritesAFloatMetaImageUnderItsName) {
  const int dims[3] = {2, 3, 1};
  const float spacing[3] = {0.5f, 0.25f, 2.0f};
  const float offset[3] = {-1.0f, 0.0f, 4.0f};
  const double values[6] = {0.1, 1.0, 2.5, 1e-40, 3e38, -7.0};
  ::testing::internal::CaptureStdout();
  callback_saveGridScorer_f32(dims, spacing, offset, values, "myGrid.mhd");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Saving GridScorer to file " + out.file("myGrid.mhd") + "\n");
  const brixtest::MetaImage img = brixtest::readMetaImage(out.file("myGrid.mhd"));
  EXPECT_EQ(img.header.at("DimSize"), "2 3 1");
  EXPECT_EQ(img.header.at("ElementType"), "MET_FLOAT");
  EXPECT_EQ(img.header.at("ElementSpacing"), "5 2.5 20");  // [mm]
  EXPECT_EQ(img.header.at("Offset"), "-7.5 1.25 50");      // centre of the first voxel [mm]
  ASSERT_EQ(img.values.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(img.values[static_cast<std::size_t>(i)], static_cast<float>(values[i])) << i;
}

// The header is written in millimetres, in single precision: a voxel size or corner finite in centimetres
// but not in millimetres (above FLT_MAX / 10 = 3.4e37 cm), or a grid whose extent overflows (100 voxels of
// 1e37 cm), would write ElementSpacing = inf and Offset = -nan. Such a grid is refused with the function's
// warning and nothing is written; 3e37 cm (3e38 mm) is still a number and is written as it stands.
TEST_F(EngineDataCallbacks, GridOutputRefusesAGeometryTheHeaderCannotHoldInMillimetres) {
  const std::vector<double> values(100, 1.0);
  struct Case {
    const char* name;
    int nx;
    float spacing[3], offset[3];
    const char* warning;  // empty: written
  };
  const Case cases[] = {
      {"size1e38.mhd", 3, {1e38f, 1, 1}, {0, 0, 0}, "ElementSpacing (inf, 10, 10)"},
      {"corner1e38.mhd", 3, {1, 1, 1}, {0, 0, 1e38f}, "Offset (5, 5, inf)"},
      {"cornerMinus1e38.mhd", 3, {1, 1, 1}, {-1e38f, 0, 0}, "Offset (-inf, 5, 5)"},
      {"extent1e39.mhd", 100, {1e37f, 1, 1}, {0, 0, 0}, "ElementSpacing (inf, 10, 10)"},
      {"size3e37.mhd", 3, {3e37f, 1, 1}, {0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetCallbackRefusals();
    const int dims[3] = {c.nx, 1, 1};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    callback_saveGridScorer_f32(dims, c.spacing, c.offset, values.data(), c.name);
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (*c.warning == '\0') {
      const brixtest::MetaImage img = brixtest::readMetaImage(out.file(c.name));
      ASSERT_TRUE(img.ok) << img.error;
      EXPECT_EQ(img.header.at("ElementSpacing"), "3e+38 10 10");
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_FALSE(std::filesystem::exists(out.file(c.name)));
    EXPECT_THAT(err, ::testing::HasSubstr(std::string("Warning: plugin callback saveGridScorer_f32: the grid ") +
                                          c.name + " has the voxel size "));
    EXPECT_THAT(err, ::testing::HasSubstr(c.warning));
    EXPECT_THAT(err, ::testing::HasSubstr("are not finite in single precision; nothing is written"));
  }
  resetCallbackRefusals();
}

TEST_F(EngineDataCallbacks, GridOutputRefusesOtherFormatsAndNamesLeavingTheOutputDirectory) {
  const int dims[3] = {1, 1, 1};
  const float spacing[3] = {1, 1, 1}, offset[3] = {0, 0, 0};
  const double values[1] = {1};
  for (const char* name : {"grid", "grid.raw", "grid.mhd.txt", "grid.MHD"})
    EXPECT_EXIT(callback_saveGridScorer_f32(dims, spacing, offset, values, name), ExitedWithCode(1),
                std::string("Error: cannot identify output file format from pathname extension: ") + name +
                    "\nCurrently available formats: .mhd\n")
        << name;
  for (const char* name : {"../grid.mhd", "sub/grid.mhd", "/tmp/grid.mhd"})
    EXPECT_EXIT(callback_saveGridScorer_f32(dims, spacing, offset, values, name), ExitedWithCode(1),
                "plugin files stay inside the output directory")
        << name;
}

// ---- named switches and maps ----

TEST_F(EngineDataCallbacks, NamedVariablesReadAndSetSwitchesAndHandOutMaps) {
  lScore_LETd = false;
  lScore_alphaD = true;
  struct Case {
    int code;
    const char* name;
    char in;
    int result;
    bool letd, alpha;  // the switches afterwards
    char out;          // the byte at p afterwards
  };
  const Case cases[] = {
      {5, "lScore_LETd", 'q', 0, false, true, 0},     // reads
      {5, "lScore_alphaD", 'q', 0, false, true, 1},   // reads
      {105, "lScore_LETd", 1, 0, true, true, 1},      // sets
      {205, "lScore_alphaD", 0, 0, true, false, 0},   // sets too
      {1105, "lScore_LETd", 0, 0, false, false, 0},   // any code with remainder 5 above 99 sets
      {6, "lScore_LETd", 'q', -1, false, false, 'q'},  // other remainders touch nothing
      {-5, "lScore_LETd", 'q', -1, false, false, 'q'},
      {100, "lScore_LETd", 'q', -1, false, false, 'q'},
  };
  for (const Case& c : cases) {
    char p = c.in;
    EXPECT_EQ(callback_get_set_NamedVar(c.code, c.name, &p), c.result) << c.code;
    EXPECT_EQ(lScore_LETd, c.letd) << c.code;
    EXPECT_EQ(lScore_alphaD, c.alpha) << c.code;
    EXPECT_EQ(p, c.out) << c.code;
  }
  lScore_alphaD = false;

  struct MapCase {
    const char* name;
    const void* address;
  };
  const MapCase maps[] = {
      {"Dose", &Dose}, {"LETd", &LETd}, {"alphaD", &alphaD}, {"weightD", &weightD}, {"sqrtBetaD", &sqrtBetaD}};
  for (const MapCase& m : maps) {
    for (int code : {56, 57, 156, -56 + 113}) {
      void* p = nullptr;
      EXPECT_EQ(callback_get_set_NamedVar(code, m.name, &p), 0) << m.name << " " << code;
      EXPECT_EQ(p, m.address) << m.name << " " << code;
    }
  }
  char b = 0;
  void* p = nullptr;
  EXPECT_EXIT(callback_get_set_NamedVar(5, "lScore_dose", &b), ExitedWithCode(1), "lScore_dose : var not found!!!\n");
  EXPECT_EXIT(callback_get_set_NamedVar(105, "lscore_LETd", &b), ExitedWithCode(1), "lscore_LETd : var not found!!!\n");
  EXPECT_EXIT(callback_get_set_NamedVar(57, "dose", &p), ExitedWithCode(1), "dose : var not found!!!\n");
}

// ---- semaphores ----

TEST_F(EngineDataCallbacks, SemaphoresLockThePluginPoolAndTheVoxelPoolModulo67) {
  for (unsigned i : {0u, 17u, 31u}) {
    EXPECT_EQ(callback_lock_semaphore(i), 0) << i;
    EXPECT_EQ(pthread_mutex_trylock(&plugin_mutex[i]), EBUSY) << i;
    EXPECT_EQ(callback_unlock_semaphore(i), 0) << i;
    EXPECT_EQ(pthread_mutex_trylock(&plugin_mutex[i]), 0) << i;
    pthread_mutex_unlock(&plugin_mutex[i]);
  }
  struct Case {
    unsigned long ivxl;
    int mutex;
  };
  const Case cases[] = {{0, 0}, {66, 66}, {67, 0}, {72, 5}, {1000000, 1000000 % 67}};
  for (const Case& c : cases) {
    EXPECT_EQ(callback_lock_ivxl_semaphore(c.ivxl), 0) << c.ivxl;
    EXPECT_EQ(pthread_mutex_trylock(&ivoxel_scoring_mutex[c.mutex]), EBUSY) << c.ivxl;
    EXPECT_EQ(callback_unlock_ivxl_semaphore(c.ivxl), 0) << c.ivxl;
    EXPECT_EQ(pthread_mutex_trylock(&ivoxel_scoring_mutex[c.mutex]), 0) << c.ivxl;
    pthread_mutex_unlock(&ivoxel_scoring_mutex[c.mutex]);
  }
  for (unsigned bad : {32u, 1000u, static_cast<unsigned>(-1)}) {
    EXPECT_EXIT(callback_lock_semaphore(bad), ExitedWithCode(1), "plugin semaphores must have index from 0 to 31\n");
    EXPECT_EXIT(callback_unlock_semaphore(bad), ExitedWithCode(1), "plugin semaphores must have index from 0 to 31\n");
  }
}

// ---- input parameters and directories ----

TEST_F(EngineDataCallbacks, InputParametersComeFromThePluginBlockThenTheGlobalLevel) {
  EXPECT_EQ(callback_getIntParam("myInt", -1), 7);        // in the block and globally: the block's
  EXPECT_EQ(callback_getIntParam("onlyGlobal", -1), 11);  // only globally
  EXPECT_EQ(callback_getIntParam("absent", -1), -1);      // nowhere: the default
  EXPECT_EQ(callback_getFloatParam("myFloat", 1.0), 2.5);
  EXPECT_EQ(callback_getFloatParam("absent", 1.25), 1.25);
  EXPECT_TRUE(callback_getBoolParam("myFlag", false));
  EXPECT_FALSE(callback_getBoolParam("absent", false));
  struct StringCase {
    const char* name;
    const char* dflt;
    std::string value;
  };
  const StringCase strings[] = {
      {"myString", "Ciao", "from the block"}, {"absent", "Ciao", "Ciao"}, {"absent", "", ""}};
  for (const StringCase& c : strings) {
    char* s = callback_getStringParam(c.name, c.dflt);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s, c.dflt);  // a copy of its own
    EXPECT_EQ(std::string(s), c.value) << c.name;
    delete[] s;
  }
  vec3dRT v(0, 0, 0);
  const vec3dRT dflt(9, 8, 7);
  callback_getVec3dRT("myVec", &v, &dflt);
  EXPECT_EQ(std::vector<float>({v.x, v.y, v.z}), std::vector<float>({1, -2, 3.5f}));
  callback_getVec3dRT("absent", &v, &dflt);
  EXPECT_EQ(std::vector<float>({v.x, v.y, v.z}), std::vector<float>({9, 8, 7}));
  EXPECT_EXIT(callback_getIntParam("badInt", 0), ExitedWithCode(1), "definition of parameter badInt is not correct");
}

TEST_F(EngineDataCallbacks, MkdirCreatesEveryMissingParent) {
  const std::string deep = out.file("a/b/c");
  EXPECT_EQ(callback_mkdir_c(deep.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_EQ(callback_mkdir_c(deep.c_str()), 0);  // already there
  brixtest::writeFile(out.file("plain"), "x");
  EXPECT_NE(callback_mkdir_c(out.file("plain/sub").c_str()), 0);
}

// ---- the plugins' generator ----

TEST_F(EngineDataCallbacks, PluginRandomNumbersFollowTheXorshiftStream) {
  uint64_t x = kPluginSeed;
  // Uniform: the next state times 2^-64, in single precision.
  for (int i = 0; i < 5; ++i) {
    x = nextPluginState(x);
    EXPECT_EQ(callback_pluginRandUnif(), static_cast<float>(x) * 0x1p-64f) << i;
  }
  // Seed: the complement of the next state.
  x = nextPluginState(x);
  EXPECT_EQ(callback_pluginGetOneSeed(), ~x);
  EXPECT_EQ(pluginRNG->state, x);

  // Normal: the polar method; two states per attempt, the second deviate cached.
  uint64_t y = x;
  double a = 0, b = 0, s = 0;
  int attempts = 0;
  do {
    y = nextPluginState(y);
    a = 2.0 * (static_cast<float>(y) * 0x1p-64f) - 1.0;
    y = nextPluginState(y);
    b = 2.0 * (static_cast<float>(y) * 0x1p-64f) - 1.0;
    s = a * a + b * b;
    ++attempts;
  } while (s >= 1.0 || s == 0.0);
  const double f = std::sqrt(-2.0 * std::log(s) / s);
  EXPECT_FLOAT_EQ(callback_pluginRandGauss(), static_cast<float>(b * f));
  EXPECT_EQ(pluginRNG->state, y);
  EXPECT_GE(attempts, 1);
  // A uniform draw in between does not clear the cache; the cached deviate costs no state.
  y = nextPluginState(y);
  EXPECT_EQ(callback_pluginRandUnif(), static_cast<float>(y) * 0x1p-64f);
  EXPECT_FLOAT_EQ(callback_pluginRandGauss(), static_cast<float>(a * f));
  EXPECT_EQ(pluginRNG->state, y);
  EXPECT_FALSE(pluginRNG->hasCachedGauss);
}

TEST_F(EngineDataCallbacks, PluginRandomNumbersBeforeTheSetUpStopTheRun) {
  delete pluginRNG;
  pluginRNG = nullptr;
  EXPECT_EXIT(callback_pluginRandUnif(), ExitedWithCode(1), "cannot be used in UserHook_init");
  EXPECT_EXIT(callback_pluginRandGauss(), ExitedWithCode(1), "cannot be used in UserHook_init");
  EXPECT_EXIT(callback_pluginGetOneSeed(), ExitedWithCode(1), "cannot be used in UserHook_init");
}

}  // namespace
}  // namespace brix
