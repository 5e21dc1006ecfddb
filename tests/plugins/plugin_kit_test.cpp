// The plugin kit's own helpers, inside a loaded plugin: the checks before a secondary is pushed, the
// whole-file reader, the directories cut to their buffers, the deprecated generation getter (its line on
// the error stream, in one write, as it is called from tracking threads), and the engine's input toolkit
// and colours that the kit carries as the plugin's own copies.
#include <dlfcn.h>
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "beam/pencil_beams.h"
#include "core/colors.h"
#include "core/output_switches.h"
#include "core/phantom_grid.h"
#include "core/primary_counters.h"
#include "core/random_seeds.h"
#include "core/run_paths.h"
#include "core/phantom_ct.h"
#include "geometry/region_manager.h"
#include "input/line_readers.h"
#include "materials/particle_table.h"
#include "plugin_world.h"
#include "support/temp_dir.h"
#include "plugins/callbacks.h"
#include "records/step.h"

namespace brix {
namespace {

constexpr float kKitNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kKitInf = std::numeric_limits<float>::infinity();

class PluginKit : public brixtest::PluginWorld {
 protected:
  void SetUp() override {
    PluginWorld::SetUp();
    loadPlugins("kit_probe");
    ASSERT_EQ(pluginManager.plugins.size(), 1u);
  }
  template <typename F>
  F kit(const char* name) {
    auto f = reinterpret_cast<F>(dlsym(pluginManager.plugins.at(0)->handle, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  // A proton step from A = (1, 2, 3) to B = (4, 5, 6), outside any region so that directions stay as given.
  static Step protonStep() {
    Step s;
    s.iray = kPROTON;
    s.generation = 1;
    s.randState = 0x1234567ull;
    s.UID = 7;
    s.A.x = vec3dRT(1, 2, 3);
    s.B.x = vec3dRT(4, 5, 6);
    s.A.ireg = s.B.ireg = kNoRegion;
    s.A.T = 50;
    s.B.T = 49;
    s.pointAFilled = true;  // a step inside a track: A is its start
    return s;
  }
};

// The kit's pushParticle functions hand the particle to the engine, which tests it: an energy that is
// negative or not finite gives -1, a direction that is not finite or has no length -2, and nothing is
// pushed; the engine's one warning for the function goes to the error stream (the kit prints nothing of its
// own: its refusals came on standard output, from every tracking thread at once). A pushed direction is
// stored as a unit vector.
TEST_F(PluginKit, PushParticleRefusesBadEnergiesAndDirectionsAndPushesNothing) {
  auto push = kit<int (*)(Step*, int, int, float, float, float, float)>("kitprobe_push");
  struct Case {
    const char* what;
    int fromB;  // -1: pushParticle (at A)
    int type;   // PDG code
    float T, x, y, z;
    int result;
    bool atB = false;
    bool tracked = true;  // the step is the one this thread transports (a hook's step)
  };
  const Case cases[] = {
      {"negative energy", -1, 2212, -0.5f, 0, 0, 1, -1},
      {"energy not a number", -1, 2212, kKitNaN, 0, 0, 1, -1},
      {"energy minus infinity", -1, 2212, -kKitInf, 0, 0, 1, -1},
      {"infinite energy", -1, 2212, kKitInf, 0, 0, 1, -1},
      {"a NaN in the direction", -1, 2212, 10, 0, kKitNaN, 1, -2},
      {"an infinite direction", -1, 2212, 10, kKitInf, 0, 0, -2},
      {"a direction of no length", -1, 2212, 10, 0, 0, 0, -2},
      {"bad energy is reported first", 0, 2212, -1, kKitNaN, 0, 0, -1},
      {"zero energy at A", -1, 2212, 0, 0, 0, 1, 0},
      {"a direction of any length", 0, 2212, 10, 0, 0, 5, 0},
      {"a tiny direction", 0, 2212, 10, 0, 1e-30f, 0, 0},
      {"a huge direction", 0, 2212, 10, 3e38f, 3e38f, 0, 0},
      {"a secondary at B", 1, 2212, 10, 0, 1, 0, 0, true},
      {"an alpha", -1, 1000020040, 20, 1, 0, 0, 0},
      // A step no track holds (one a hook without a step kept): the particle has nothing to join.
      {"a step that is not being transported", -1, 2212, 10, 0, 0, 1, -5, false, false},
      {"the same, at B", 1, 2212, 10, 0, 0, 1, -5, false, false},
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    Step s = protonStep();
    Step other = protonStep();
    const StepTakingPushes open(c.tracked ? s : other);
    ::testing::internal::CaptureStdout();
    const int r = push(&s, c.fromB, c.type, c.T, c.x, c.y, c.z);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.what;
    EXPECT_EQ(r, c.result) << c.what;
    if (c.result != 0) {
      EXPECT_TRUE(s.secondaries.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(s.secondaries.size(), 1u) << c.what;
    const Ray& p = s.secondaries[0];
    EXPECT_EQ(p.x.x, c.atB ? 4.0f : 1.0f) << c.what;
    EXPECT_EQ(p.T, static_cast<double>(c.T)) << c.what;
    const double x = c.x, y = c.y, z = c.z, len = std::sqrt(x * x + y * y + z * z);
    EXPECT_NEAR(p.v.x, x / len, 1e-6) << c.what;
    EXPECT_NEAR(p.v.y, y / len, 1e-6) << c.what;
    EXPECT_NEAR(p.v.z, z / len, 1e-6) << c.what;
    EXPECT_EQ(p.parentUID, 7) << c.what;
    EXPECT_EQ(p.generation, 2) << c.what;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: plugin callback pushParticle: the energy -0.5 MeV is negative; the result is -1; the call "
            "came from " +
                brixtest::fixturePlugin("kit_probe") + "; later refusals of pushParticle are not reported\n");
  // A code the engine's particle table lacks is the engine's refusal: -3, nothing pushed.
  resetCallbackRefusals();
  Step s = protonStep();
  const StepTakingPushes open(s);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(push(&s, -1, 12345, 10, 0, 0, 1), -3);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("unknown particle code 12345"));
  EXPECT_TRUE(s.secondaries.empty());
}

TEST_F(PluginKit, FileReaderReadsWholeFilesAndLeavesTheOutputAloneOnFailure) {
  auto slurp = kit<int (*)(const char*, char**)>("kitprobe_slurp");
  auto release = kit<void (*)(char*)>("kitprobe_release");
  brixtest::TempDir dir;
  const std::string bytes("line 1\r\nzero\0byte\n\xff", 20);
  brixtest::writeFile(dir.file("raw.bin"), bytes);
  brixtest::writeFile(dir.file("empty.txt"), "");
  struct Case {
    std::string path;
    int result;
    std::string content;
  };
  const Case cases[] = {
      {dir.file("raw.bin"), 0, bytes},   // raw bytes, no line-end conversion
      {dir.file("empty.txt"), 0, ""},    // a block holding only a NUL
      {dir.file("missing.txt"), -1, ""},
      {dir.str(), -1, ""},  // a directory opens like a file but cannot be read
  };
  for (const Case& c : cases) {
    char sentinel = 'S';
    char* out = &sentinel;
    EXPECT_EQ(slurp(c.path.c_str(), &out), c.result) << c.path;
    if (c.result != 0) {
      EXPECT_EQ(out, &sentinel) << c.path;  // untouched
      continue;
    }
    ASSERT_NE(out, &sentinel);
    EXPECT_EQ(std::string(out, c.content.size()), c.content) << c.path;
    EXPECT_EQ(out[c.content.size()], '\0') << c.path;
    release(out);
  }
}

TEST_F(PluginKit, DirectoriesAreCutTo2047CharactersAndAlwaysEnded) {
  auto setDirs = kit<void (*)(const char*, const char*, const char*)>("Plugin_setEnvDirectories");
  auto dirs = kit<void (*)(char*, char*, char*)>("kitprobe_directories");
  for (std::size_t len : {std::size_t{0}, std::size_t{5}, std::size_t{2047}, std::size_t{2048}, std::size_t{3000}}) {
    const std::string in(len, 'i'), outDir(len, 'o'), plugin = "plugins";
    setDirs(in.c_str(), outDir.c_str(), plugin.c_str());
    char a[2048], b[2048], c[2048];
    std::memset(a, 'x', sizeof a);
    std::memset(b, 'x', sizeof b);
    std::memset(c, 'x', sizeof c);
    dirs(a, b, c);
    const std::size_t kept = std::min<std::size_t>(len, 2047);
    EXPECT_EQ(std::string(a), in.substr(0, kept)) << len;
    EXPECT_EQ(std::string(b), outDir.substr(0, kept)) << len;
    EXPECT_EQ(std::string(c), plugin) << len;
    EXPECT_EQ(b[2047], '\0') << len;
  }
}

TEST_F(PluginKit, DeprecatedGenerationGetterWarnsForEveryThousandthUid) {
  auto generation = kit<int (*)(Step*)>("kitprobe_generation");
  const std::string line = "getParticle_generation is deprecated in favor of getGeneration\n";
  struct Case {
    int64_t uid;
    int generation;
    bool warns;
  };
  const Case cases[] = {{2000, 1, true}, {2001, 1, false}, {0, 3, true}, {999, 2, false}, {1000000, 4, true}};
  for (const Case& c : cases) {
    Step s = protonStep();
    s.UID = c.uid;
    s.generation = static_cast<uint8_t>(c.generation);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(generation(&s), c.generation) << c.uid;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warns ? line : "") << c.uid;
  }
}

TEST_F(PluginKit, CarriesTheEnginesInputToolkitAndColoursAsItsOwnCopies) {
  // The plugin's echo switch is cleared when it is loaded; the engine's stays as it was.
  const bool engineEcho = verboseInput;
  verboseInput = true;
  loadPlugins("kit_probe");
  EXPECT_EQ(kit<int (*)()>("kitprobe_verboseInput")(), 0);
  EXPECT_TRUE(verboseInput);
  verboseInput = engineEcho;

  // The engine's parser and typed getters, with the engine's rules and codes.
  auto parseInt = kit<int (*)(const char*, const char*, const char*, int*)>("kitprobe_parseInt");
  struct Case {
    const char* text;
    const char* block;
    const char* name;
    int status, value;
  };
  const Case cases[] = {
      {"myInt = 4", "", "myInt", 0, 4},
      {"myInt = 4.9", "", "myInt", 0, 4},  // through the double reader, truncated toward zero
      {"a = 1\nmine<\n  myInt = -3\nmine>\n", "mine", "myInt", 0, -3},
      {"a = 1\nmine: m1; myInt = 12\n", "mine", "myInt", 0, 12},
      {"a = 1", "", "myInt", 0, -1},           // absent: the default
      {"myInt = seven", "", "myInt", -602, 0},  // does not parse
  };
  for (const Case& c : cases) {
    int v = 0;
    EXPECT_EQ(parseInt(c.text, c.block, c.name, &v), c.status) << c.text;
    if (c.status == 0) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  char buf[256];
  kit<void (*)(const char*, char*)>("kitprobe_tokens")("  alpha, beta,,gamma  ", buf);
  EXPECT_EQ(std::string(buf), "alpha|beta|gamma");

  // Colours: the plugin switches its own strings; the engine's (off in this world) are left alone.
  auto red = kit<const char* (*)(int)>("kitprobe_red");
  EXPECT_EQ(std::string(red(1)), "\033[0;31m");
  EXPECT_EQ(std::string(redcolor), "");
  EXPECT_EQ(std::string(red(0)), "");
}

TEST_F(PluginKit, RegistrationStoresEachCodeInItsOwnPointerAndRefusesCodesOutsideTheTable) {
  auto reg = kit<void (*)(int, void (*)())>("register_callback");
  void (**p64)() = kit<void (**)()>("callback_askBrix_64bit");
  void (**pbuf)() = kit<void (**)()>("callback_askBrix_buff");
  auto f11 = reinterpret_cast<void (*)()>(&callback_askBrix_64bit);
  auto f12 = reinterpret_cast<void (*)()>(&callback_askBrix_buff);
  for (bool elevenFirst : {true, false}) {
    *p64 = nullptr;
    *pbuf = nullptr;
    if (elevenFirst) {
      reg(11, f11);
      reg(12, f12);
    } else {
      reg(12, f12);
      reg(11, f11);
    }
    EXPECT_EQ(*p64, f11) << elevenFirst;
    EXPECT_EQ(*pbuf, f12) << elevenFirst;
  }
  for (int code : {27, 70, 213, 1, -11})
    EXPECT_EXIT(
        {
          dup2(2, 1);
          reg(code, f11);
        },
        ::testing::ExitedWithCode(255), "Internal error: callback not included in plugin interface: " + std::to_string(code) + "\n")
        << code;
}

// The kit's composite helpers on a known run: three beams of 100, 200 and 300 primaries, the water phantom
// (1 x 1 x 300 voxels of 10 x 10 x 0.1 cm, lower corner (-5, -5, 0)) and a small phantom grid.
TEST_F(PluginKit, CompositeHelpersAnswerFromTheRun) {
  penbeams.assign(3, PencilBeam());
  for (int i = 0; i < 3; ++i) penbeams[static_cast<std::size_t>(i)].nprim = 100u * static_cast<uint32_t>(i + 1);
  numprimtot = 600;
  randSeedPlugin = 4242;
  // The phantom is the world's region "Phantom": 300 voxels of water, 10 x 10 x 0.1 cm, here with the CT
  // numbers of a scan (20 everywhere but -1000 in voxel 1).
  std::vector<int16_t>& ct = regManager.regions[1].CTHU;
  ct.assign(300, 20);
  ct[1] = -1000;

  int n[5] = {};
  kit<void (*)(int, int*)>("kitprobe_primaries")(3, n);
  EXPECT_EQ(std::vector<int>(n, n + 5), (std::vector<int>{600, 100, 600, -1, 3}));
  EXPECT_EQ(kit<uint64_t (*)()>("kitprobe_seed")(), 4242u);

  int dims[3] = {};
  float spacing[3] = {}, offset[3] = {};
  auto box = kit<void (*)(int*, float*, float*)>("kitprobe_phantomBox");
  box(dims, spacing, offset);
  EXPECT_EQ(std::vector<int>(dims, dims + 3), (std::vector<int>{1, 1, 300}));
  EXPECT_NEAR(spacing[2], 0.1f, 1e-6f);
  EXPECT_EQ(std::vector<float>(offset, offset + 3), (std::vector<float>{-5, -5, 0}));
  EXPECT_EQ(kit<int (*)(int)>("kitprobe_phantomHU")(1), -1000);
  EXPECT_EQ(kit<int (*)(int)>("kitprobe_phantomHU")(0), 20);
  EXPECT_EQ(kit<float (*)(int)>("kitprobe_phantomMass")(0), 10.0f * 10.0f * 0.1f * 1.0f);
  EXPECT_EQ(kit<float (*)(int)>("kitprobe_phantomDensity")(299), 1.0f);
  // A voxel outside the grid: NaN, and for the CT number (an int) -1000000; so too without CT numbers.
  EXPECT_TRUE(std::isnan(kit<float (*)(int)>("kitprobe_phantomDensity")(300)));
  EXPECT_TRUE(std::isnan(kit<float (*)(int)>("kitprobe_phantomMass")(-1)));
  EXPECT_EQ(kit<int (*)(int)>("kitprobe_phantomHU")(300), -1000000);
  ct.clear();
  EXPECT_EQ(kit<int (*)(int)>("kitprobe_phantomHU")(0), -1000000);

  // Without a region "Phantom" the caller's arrays are left as they were.
  regManager.regions[1].ID = "Water";
  int d2[3] = {-7, -7, -7};
  float s2[3] = {-7, -7, -7}, o2[3] = {-7, -7, -7};
  box(d2, s2, o2);
  EXPECT_EQ(std::vector<int>(d2, d2 + 3), (std::vector<int>{-7, -7, -7}));
  EXPECT_EQ(std::vector<float>(s2, s2 + 3), (std::vector<float>{-7, -7, -7}));
  EXPECT_EQ(std::vector<float>(o2, o2 + 3), (std::vector<float>{-7, -7, -7}));
  regManager.regions[1].ID = "Phantom";

  // Linear stopping power in the voxel at A: 100 MeV protons in the phantom's water made 1.2 g/cm3 [MeV/cm].
  Step s = protonStep();
  s.imatA = brixtest::kWater;
  s.A.ireg = 1;
  regManager.regions[1].rho[0] = 1.2f;
  EXPECT_NEAR(kit<float (*)(Step*, float)>("kitprobe_dEdx")(&s, 100), 7.289 * 1.2, 0.05);
  regManager.regions[1].rho[0] = 1.0f;

  // Named switches and maps through the kit.
  const bool savedLETd = lScore_LETd;
  int back = -1;
  auto named = kit<int (*)(const char*, int, int*)>("kitprobe_namedBool");
  EXPECT_EQ(named("lScore_LETd", 0, &back), 0);
  EXPECT_EQ(back, 0);
  EXPECT_FALSE(lScore_LETd);
  EXPECT_EQ(named("lScore_LETd", 1, &back), 0);
  EXPECT_EQ(back, 1);
  EXPECT_TRUE(lScore_LETd);
  lScore_LETd = savedLETd;
  void *f64 = nullptr, *f32 = nullptr;
  EXPECT_EQ(kit<int (*)(const char*, void**, void**)>("kitprobe_namedMaps")("Dose", &f64, &f32), 0);
  EXPECT_EQ(f64, static_cast<void*>(&Dose));
  EXPECT_EQ(f32, static_cast<void*>(&Dose));

  // A grid of the phantom's shape, written under its name in the output directory.
  brixtest::TempDir dir;
  const std::string savedOut = outputDir;
  outputDir = dir.str();
  std::vector<double> grid(300, 2.0);
  ::testing::internal::CaptureStdout();
  kit<void (*)(double*, const char*)>("kitprobe_phantomGrid")(grid.data(), "fromKit.mhd");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Saving in output directory: fromKit.mhd\n");
  outputDir = savedOut;
  EXPECT_TRUE(std::filesystem::exists(dir.file("fromKit.mhd")));
  penbeams.clear();
  numprimtot = 0;
  randSeedPlugin = 0;
}

}  // namespace
}  // namespace brix
