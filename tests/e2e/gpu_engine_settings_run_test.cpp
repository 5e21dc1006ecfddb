// Whole runs on the GPU engine (PoCL's CPU device, BGE_CL_DEVICE_TYPE=all) at its edges: the settings it
// reads from the environment and the command line, what -gpuonly promises, the library of the installation
// and the settings file the GPU set-up writes. A bad value stops the run with status 1 naming the variable
// (or option, or file) and the value, never with a signal; the valid value beside it runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"

namespace brixtest {
namespace {

namespace fs = std::filesystem;

// A few protons of one pencil beam in a small water phantom.
const char* const kSettingsDeck =
    "nprim = 40\nrandSeedRoot = 11\n"
    "region: Phantom ; L = [4,4,12] ; pivot = [0.5,0.5,0] ; voxels = [2,2,60] ; material = water ; "
    "score = [Dose]\n"
    "pb: 1 0 ; particle = proton ; T = 90 ; Xsec = gauss ; FWHM = 0.5\n";

bool engineRunSays(const RunResult& r, const std::string& part) {
  return r.out.find(part) != std::string::npos || r.err.find(part) != std::string::npos;
}

class GpuEngineSettingsRun : public ProgramRunTest {
 protected:
  void SetUp() override {
    ProgramRunTest::SetUp();
    env["BRIX_GPU_AVAILABLE"] = "1";
    env["BGE_CL_DEVICE_TYPE"] = "all";
    env["POCL_DEVICES"] = "pthread";
    write("brix.inp", std::string(kSettingsDeck));
  }
  RunResult runGpu(std::vector<std::string> extra = {}, const std::string& input = "") {
    std::vector<std::string> args = {"-f", "brix.inp", "-o", "out", "-V0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args, input);
  }
};

struct SettingCase {
  std::vector<std::pair<std::string, std::string>> vars;  // set in the run's environment
  std::vector<std::string> args;                           // beside -f brix.inp -o out -V0
  int status;
  std::string named;  // what the message names (a run that succeeds: a warning it gives, or empty)
};

// Each variable and option of the engine read whole and against its range: bad values stop naming
// themselves, valid ones run. The platform and device indices are checked against what is present (one
// platform, one device here).
TEST_F(GpuEngineSettingsRun, EveryVariableAndOptionIsReadWholeAndCheckedForItsRange) {
  const std::vector<std::string> gpuOnly = {"-noplugin", "-gpuonly"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> a = gpuOnly;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const SettingCase cases[] = {
      {{{"BGE_CL_PLATFORM", "7"}}, gpuOnly, 1, "BGE_CL_PLATFORM=7"},
      {{{"BGE_CL_PLATFORM", "-1"}}, gpuOnly, 1, "BGE_CL_PLATFORM=-1"},
      {{{"BGE_CL_PLATFORM", "abc"}}, gpuOnly, 1, "BGE_CL_PLATFORM=abc"},
      {{{"BGE_CL_PLATFORM", "0x"}}, gpuOnly, 1, "BGE_CL_PLATFORM=0x"},
      {{{"BGE_CL_GPULIST", "abc"}}, gpuOnly, 1, "BGE_CL_GPULIST=abc"},
      {{{"BGE_CL_GPULIST", "1"}}, gpuOnly, 1, "BGE_CL_GPULIST=1 is not usable: device 1 is not present"},
      {{{"BGE_CL_GPULIST", "0,0"}}, gpuOnly, 1, "BGE_CL_GPULIST=0,0"},
      {{{"BGE_CL_GPULIST", "0"}, {"BGE_CL_GPUTRACKINGLOAD", "nan"}}, gpuOnly, 1, "BGE_CL_GPUTRACKINGLOAD=nan"},
      {{{"BGE_CL_GPULIST", "0"}, {"BGE_CL_GPUTRACKINGLOAD", "-1"}}, gpuOnly, 1, "BGE_CL_GPUTRACKINGLOAD=-1"},
      {{{"BGE_CL_GPULIST", "0"}, {"BGE_CL_GPUTRACKINGLOAD", "0"}}, gpuOnly, 1, "BGE_CL_GPUTRACKINGLOAD=0"},
      {{{"BGE_PRIMARY_MAX_BATCH", "1e12"}}, gpuOnly, 1, "BGE_PRIMARY_MAX_BATCH=1e12"},
      {{{"BGE_PRIMARY_MAX_BATCH", "4294967297"}}, gpuOnly, 1, "BGE_PRIMARY_MAX_BATCH=4294967297"},
      {{{"BGE_PRIMARY_MAX_BATCH", "3"}}, gpuOnly, 1, "BGE_PRIMARY_MAX_BATCH=3"},
      {{{"BGE_SECONDARY_MULT_FACTOR", "0"}}, gpuOnly, 1, "BGE_SECONDARY_MULT_FACTOR=0"},
      {{{"BGE_SECONDARY_MULT_FACTOR", "2.5"}}, gpuOnly, 1, "BGE_SECONDARY_MULT_FACTOR=2.5"},
      {{{"BGE_CL_NQUEUEDEV", "0"}}, gpuOnly, 1, "BGE_CL_NQUEUEDEV=0"},
      {{{"BGE_CL_NQUEUEDEV", "two"}}, gpuOnly, 1, "BGE_CL_NQUEUEDEV=two"},
      {{{"BGE_CL_PROGRAM_FILE", "."}}, gpuOnly, 1, "BGE_CL_PROGRAM_FILE=."},
      // A program file that is empty, or that lacks the engine's kernels, is named as such.
      {{{"BGE_CL_PROGRAM_FILE", "empty.cl"}}, gpuOnly, 1,
       "BGE_CL_PROGRAM_FILE=empty.cl is not usable: the file is empty"},
      {{{"BGE_CL_PROGRAM_FILE", "other.cl"}}, gpuOnly, 1,
       "Error: the device program other.cl (BGE_CL_PROGRAM_FILE) has no kernel gpuTrackParticles"},
      // Shares are held in single precision: 1e-300 is 0 there.
      {{{"BGE_CL_GPULIST", "0"}, {"BGE_CL_GPUTRACKINGLOAD", "1e-300"}}, gpuOnly, 1,
       "BGE_CL_GPUTRACKINGLOAD=1e-300 is not usable: '1e-300' is not a workload share"},
      // Without a device list the shares go to the devices present (one here).
      {{{"BGE_CL_GPUTRACKINGLOAD", "1,2"}}, gpuOnly, 1,
       "BGE_CL_GPUTRACKINGLOAD=1,2 is not usable: it gives 2 shares and BGE_CL_GPULIST is unset"},
      {{}, with({"-gpuList", "0", "-gpuWorkload", "1.5"}), 1, "argument of -gpuWorkload (1.5) is not a whole number"},
      {{}, with({"-gpuList", "abc"}), 1, "argument of -gpuList (abc) is not a whole number"},
      {{}, with({"-gpuList", "0", "-gpuWorkload", "1", "2"}), 1,
       "Error: -gpuWorkload gives 2 shares and -gpuList lists 1 device"},
      {{}, with({"-gpuList", "0", "-gpuWorkload", "0"}), 1, "-gpuWorkload 0"},
      {{}, with({"-gpuList", "0", "-gpuWorkload", "-3"}), 1, "-gpuWorkload -3"},
      {{}, with({"-gpuList", "0", "-gpuWorkload", "4294967297"}), 1, "-gpuWorkload (4294967297)"},
      {{}, with({"-gpuList", "-1"}), 1, "-gpuList -1"},
      {{}, with({"-gpuList", "4"}), 1, "Error: -gpuList 4 is not usable"},
      // Valid values beside the bad ones.
      {{{"BGE_CL_PLATFORM", "0"}, {"BGE_CL_GPULIST", "0"}, {"BGE_CL_GPUTRACKINGLOAD", "2.5"},
        {"BGE_CL_NQUEUEDEV", "2"}},
       gpuOnly, 0, ""},
      {{{"BGE_CL_GPUTRACKINGLOAD", "1"}}, gpuOnly, 0, ""},
      {{{"BGE_PRIMARY_MAX_BATCH", "64"}, {"BGE_SECONDARY_MULT_FACTOR", "2"}},
       with({"-gpuList", "0", "-gpuWorkload", "3", "-bgeoptions", "fast"}), 0,
       "Warning: -bgeoptions fast is read but not acted on"},
  };
  write("empty.cl", "\n");
  write("other.cl", "__kernel void other(__global float* x) { x[0] = 1.0f; }\n");
  for (const SettingCase& c : cases) {
    std::string label = c.named;
    for (const auto& [k, v] : c.vars) label += " " + k + "=" + v;
    SCOPED_TRACE(label);
    for (const auto& [k, v] : c.vars) env[k] = v;
    const RunResult r = runGpu(c.args);
    for (const auto& [k, v] : c.vars) env.erase(k);
    ASSERT_NE(r.status, -1) << "ended by a signal\n" << r.out << r.err;
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.status != 0) {
      EXPECT_TRUE(engineRunSays(r, c.named)) << r.out << r.err;
      EXPECT_FALSE(fs::exists(dir / "out" / "score")) << "tracked before stopping";
    } else {
      if (!c.named.empty()) EXPECT_TRUE(engineRunSays(r, c.named)) << r.out << r.err;
      EXPECT_TRUE(fs::exists(dir / "out" / "score" / "Phantom.Dose.mhd")) << r.out << r.err;
      EXPECT_TRUE(engineRunSays(r, "Running config (PTHREADS,GPU): ")) << r.out;
      EXPECT_FALSE(engineRunSays(r, "Running config (PTHREADS,GPU): 1,0")) << r.out;
    }
    fs::remove_all(dir / "out");
  }
}

// -gpuonly promises that the run tracks on the GPU engine: what would move it to the CPU engine (ray
// plots, a loaded plugin, plane-crossing scorers, the thread-performance scan) stops the run naming both;
// the modes of the CPU engine that the GPU engine does not apply are named in a warning and the run goes on.
TEST_F(GpuEngineSettingsRun, GpuOnlyIsKeptOrRefusedNamingWhatWouldBreakIt) {
  const std::string sample = std::string(BRIX_TEST_BRIXDIR) + "/plugins/libBrixXfunc.so";
  struct Case {
    std::string input;    // added to the deck
    std::string plugins;  // BRIXPLUGINS
    std::vector<std::string> args;
    int status;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"lplotray = true\n", "", {"-noplugin", "-gpuonly"}, 1,
       {"Error: -gpuonly asks that the run track on the GPU engine, and lplotray plots rays on the CPU engine only"}},
      {"", sample, {"-gpuonly"}, 1,
       {"Error: -gpuonly asks that the run track on the GPU engine, and the plugin ", "libBrixXfunc.so runs on the CPU engine only"}},
      {"pxs: 5 ; O = [0,0,1]\n", "", {"-noplugin", "-gpuonly"}, 1,
       {"Error: -gpuonly asks that the run track on the GPU engine, and the plane-crossing scorers are scored on "
        "the CPU engine only"}},
      {"", "", {"-noplugin", "-gpuonly", "-performance", "-benchmark", "20"}, 1,
       {"Error: -gpuonly asks that the run track on the GPU engine, and -performance runs the thread-performance scan"}},
      // The CPU engine's diagnostics that take the place of the run.
      {"lTest_dint = true\n", "", {"-noplugin", "-gpuonly"}, 1,
       {"Error: -gpuonly asks that the run track on the GPU engine, and lTest_dint = true writes the "
        "discrete-interaction table of the CPU engine in place of the run"}},
      {"mcsMode = -1000\n", "", {"-noplugin", "-gpuonly"}, 1,
       {"Error: -gpuonly asks that the run track on the GPU engine, and mcsMode = -1000 runs the scattering test "
        "of the CPU engine in place of the run"}},
      {"lWritePrimaryRasterBin = true\n", "", {"-noplugin", "-gpuonly"}, 1,
       {"Error: lWritePrimaryRasterBin = true writes the primary list of the CPU engine, and this run tracks on the "
        "GPU engine"}},
      {"lWriteEachUID = true\n", "", {"-noplugin", "-gpuonly"}, 0,
       {"Warning: lWriteEachUID is a mode of the CPU engine and is not applied to batches tracked on the GPU"}},
      {"trackingDebugMinUID = 3\ntrackingDebugMaxUID = 5\n", "", {"-noplugin", "-gpuonly"}, 0,
       {"Warning: trackingDebugMinUID is a mode of the CPU engine", "Warning: trackingDebugMaxUID is a mode of the CPU engine"}},
      // Without -gpuonly the plugin takes the run to the CPU engine, as before.
      {"", sample, {}, 0, {"Running config (PTHREADS,GPU): 1,0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + c.named.front());
    write("brix.inp", c.input + kSettingsDeck);
    env["BRIXPLUGINS"] = c.plugins;
    const RunResult r = runGpu(c.args);
    ASSERT_NE(r.status, -1) << r.out << r.err;
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (const std::string& n : c.named) EXPECT_TRUE(engineRunSays(r, n)) << n << "\n" << r.out << r.err;
    if (c.args.empty()) continue;
    EXPECT_FALSE(engineRunSays(r, "Running config (PTHREADS,GPU): 1,0")) << r.out;
    fs::remove_all(dir / "out");
  }
}

// The installation's GPU engine missing, cut short, or something else in its place: the run (with -gpuonly
// or without) stops naming the file and what is wrong with it, before the loader could map a file shorter than
// its headers say, and without opening a named pipe (which would block until a writer came).
TEST_F(GpuEngineSettingsRun, MissingOrTruncatedLibraryStopsNamingTheFile) {
  const fs::path built = fs::path(BRIX_TEST_BRIXDIR) / "libBrixGPU.so";
  ASSERT_TRUE(fs::exists(built));
  const fs::path inst = dir / "inst";
  fs::create_directories(inst);
  for (const auto& e : fs::directory_iterator(BRIX_TEST_BRIXDIR))
    if (e.path().filename() != "libBrixGPU.so") fs::create_symlink(e.path(), inst / e.path().filename());
  env["BRIXDIR"] = inst.string();
  const std::string lib = (inst / "libBrixGPU.so").string();
  auto copyOfBuilt = [&](std::size_t bytes, const std::vector<std::pair<std::size_t, char>>& changes) {
    std::ifstream in(built, std::ios::binary);
    std::string image(std::istreambuf_iterator<char>(in), {});
    image.resize(std::min(bytes, image.size()));
    for (const auto& [at, value] : changes) image[at] = value;
    std::ofstream(lib, std::ios::binary) << image;
  };
  enum Kind { kMissing, kTruncated, kDirectory, kForeign, kThirtyTwoBit, kLoop, kDangling, kPipe };
  struct Case {
    Kind kind;
    std::string said;
  };
  const std::string cannot = "Error: the GPU engine " + lib + " cannot be loaded: ";
  const Case cases[] = {
      {kMissing, "Error: the GPU engine " + lib + " was not found"},
      {kTruncated, "Error: the GPU engine " + lib + " is damaged"},
      {kDirectory, cannot + "it is a directory, not a shared library"},
      // e_machine (bytes 18-19) 183: AArch64; byte 4 (the class) 1: a 32-bit file.
      {kForeign, cannot + "it is built for another machine (AArch64), and this brix runs on"},
      {kThirtyTwoBit, cannot + "it is built for another machine: it is a 32-bit library"},
      {kLoop, cannot + "its symbolic links form a loop"},
      {kDangling, cannot + "it is a symbolic link to a file that does not exist"},
      {kPipe, cannot + "it is a named pipe (FIFO), not a regular file"},
  };
  for (const Case& c : cases) {
    for (const bool gpuOnly : {true, false}) {
      SCOPED_TRACE(c.said + (gpuOnly ? " -gpuonly" : ""));
      fs::remove_all(lib);
      switch (c.kind) {
        case kMissing: break;
        case kTruncated: copyOfBuilt(20000, {}); break;
        case kDirectory: fs::create_directories(lib); break;
        case kForeign: copyOfBuilt(SIZE_MAX, {{18, char(183)}, {19, char(0)}}); break;
        case kThirtyTwoBit: copyOfBuilt(SIZE_MAX, {{4, char(1)}}); break;
        case kLoop: fs::create_symlink("libBrixGPU.so", lib); break;
        case kDangling: fs::create_symlink("not-there.so", lib); break;
        case kPipe: ASSERT_EQ(mkfifo(lib.c_str(), 0644), 0); break;
      }
      const RunResult r = runGpu(gpuOnly ? std::vector<std::string>{"-noplugin", "-gpuonly"}
                                         : std::vector<std::string>{"-noplugin"});
      ASSERT_NE(r.status, -1) << "ended by a signal\n" << r.out << r.err;
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_TRUE(engineRunSays(r, c.said)) << r.out << r.err;
      EXPECT_FALSE(engineRunSays(r, "cannot get function")) << r.out << r.err;
      EXPECT_FALSE(engineRunSays(r, "No such file or directory")) << r.out << r.err;
    }
  }
  // The library whole again: the run tracks on it.
  fs::remove_all(lib);
  fs::create_symlink(built, lib);
  const RunResult ok = runGpu({"-noplugin", "-gpuonly"});
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
}

// The GPU engine holds the stopping powers in an image of one row a material, and PoCL's CPU device allows
// 2048 rows: a CT with the built-in calibration makes a material of every distinct HU value, beside the
// three built-in ones (measured: 2045 distinct values run, 2046 make 2049 materials). The CT one past the
// limit stops naming the count, the device's rows and -nogpu; the CPU engine runs it.
TEST_F(GpuEngineSettingsRun, ACtWithMoreMaterialsThanTheDeviceHoldsStopsNamingTheCount) {
  auto writeCt = [&](int distinct) {
    write("ct.mhd",
          "ObjectType = Image\nNDims = 3\nDimSize = 64 64 1\nElementSpacing = 2 2 20\nOffset = -63 -63 -10\n"
          "ElementType = MET_SHORT\nElementDataFile = ct.raw\n");
    std::vector<int16_t> hu(64 * 64);
    for (std::size_t i = 0; i < hu.size(); ++i) hu[i] = int16_t(-1000 + int(i % std::size_t(distinct)));
    std::ofstream(dir / "ct.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(hu.data()), std::streamsize(hu.size() * sizeof(int16_t)));
  };
  write("brix.inp",
        "lUseInternalHU2Mat = t\nnprim = 20\nregion: Phantom ; CTscan = ct.mhd ; score = [dose]\n"
        "field: 1 ; O = [0,0,-50] ; L = [20,20,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0] ; "
        "from_distance = 50\npb: 1 1 ; particle = proton ; T = 120 ; Xsec = gauss ; FWHM = 0.8\n");
  writeCt(2045);
  const RunResult fits = runGpu({"-noplugin", "-gpuonly"});
  EXPECT_EQ(fits.status, 0) << fits.out << fits.err;
  writeCt(2046);
  const RunResult r = runGpu({"-noplugin", "-gpuonly"});
  ASSERT_NE(r.status, -1) << r.out << r.err;
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(engineRunSays(r, "this run has 2049 materials (each distinct HU value of a CT makes one), more "
                               "than the 2048 rows device 0"))
      << r.out << r.err;
  EXPECT_TRUE(engineRunSays(r, "-nogpu")) << r.out << r.err;
  env["BRIX_GPU_AVAILABLE"] = "0";
  const RunResult cpu = runGpu({"-noplugin", "-nogpu"});
  EXPECT_EQ(cpu.status, 0) << cpu.out << cpu.err;
}

// A settings file holding lines a shell cannot take as settings: the set-up keeps them, writes its own
// settings, and says which lines may stop `source` in place of telling the user to source the file.
TEST_F(GpuEngineSettingsRun, SettingsFileWithForeignLinesIsNamedAndKept) {
  const std::string foreign = "garbage ((( here\n";
  const std::string rc = (dir / ".brixrc").string();
  // The set-up that records that no GPU is set up (-nogpu), then the set-up proper on PoCL's device.
  struct Case {
    std::vector<std::string> args;
    std::string written;
  };
  const Case cases[] = {
      {{"-nogpu", "-V0"}, "export BRIX_GPU_AVAILABLE=0\n"},
      {{"-V0", "-gpusetup"},
       "export BRIX_GPU_AVAILABLE=1\nexport BGE_CL_PLATFORM=0\nexport BGE_CL_GPULIST=0\nexport BGE_CL_DEVICE_TYPE=all\n"},
  };
  env.erase("BRIX_GPU_AVAILABLE");
  env["BGE_PRIMARY_MAX_BATCH"] = "200";
  env["BGE_CL_NQUEUEDEV"] = "1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    write(".brixrc", "# mine\n" + foreign + "export OTHER=1\n");
    const RunResult r = run(c.args, "\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(slurp(dir / ".brixrc"), "# mine\n" + foreign + "export OTHER=1\n" + c.written);
    EXPECT_TRUE(engineRunSays(r, rc + " also holds lines that are neither `export NAME=VALUE` settings, comments nor "
                                 "blank: line 2 \"garbage ((( here\"")) << r.out << r.err;
    EXPECT_FALSE(engineRunSays(r, "load them into your shell with")) << r.out;
    EXPECT_FALSE(engineRunSays(r, "GPU Setup successful")) << r.out;
  }
  // A file of settings, comments and blanks only: the plain advice to source it.
  write(".brixrc", "# mine\n\nexport OTHER='a b'\n  export PATH=\"/opt/x:$PATH\"\n");
  const RunResult clean = run({"-nogpu", "-V0"});
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_TRUE(engineRunSays(clean, "load them into your shell with\n\tsource " + rc)) << clean.out << clean.err;
  EXPECT_FALSE(engineRunSays(clean, "neither `export NAME=VALUE`")) << clean.out << clean.err;
}

}  // namespace
}  // namespace brixtest

namespace brixtest {
namespace {

// The settings file is the user's: the set-up on PoCL's device replaces its own export lines and keeps every
// other byte (blank lines, indentation, a lone CR, a NUL), and a link to a dotfile of the user's stays a link
// whose file holds the set-up's choice (the provisional BRIX_GPU_AVAILABLE=0 replaced by 1). A dangling link
// creates the file it names.
TEST_F(GpuEngineSettingsRun, SettingsFileKeepsTheUsersBytesAndItsLink) {
  const std::string users = std::string("# mine\n\n   export OTHER=1\n\tmore\rtext\nnul\0byte\n\n", 47);
  fs::create_directories(dir / "dotfiles");
  std::ofstream(dir / "dotfiles" / "brixrc", std::ios::binary) << users;
  fs::create_symlink("dotfiles/brixrc", dir / ".brixrc");
  env.erase("BRIX_GPU_AVAILABLE");
  env["BGE_PRIMARY_MAX_BATCH"] = "200";
  env["BGE_CL_NQUEUEDEV"] = "1";
  const RunResult r = run({"-V0", "-gpusetup"}, "\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / ".brixrc"));
  EXPECT_EQ(slurp(dir / "dotfiles" / "brixrc"),
            users + "export BRIX_GPU_AVAILABLE=1\nexport BGE_CL_PLATFORM=0\nexport BGE_CL_GPULIST=0\n"
                    "export BGE_CL_DEVICE_TYPE=all\n");
  // The lines a shell may stop at are named, the NUL shown as such.
  EXPECT_TRUE(engineRunSays(r, "line 4 \"\tmore\\x0dtext\", line 5 \"nul\\x00byte\"")) << r.out << r.err;

  // A dangling link: the file it names is made.
  fs::remove(dir / ".brixrc");
  fs::create_symlink("dotfiles/new_brixrc", dir / ".brixrc");
  const RunResult dangling = run({"-nogpu", "-V0"});
  EXPECT_EQ(dangling.status, 0) << dangling.out << dangling.err;
  EXPECT_TRUE(fs::is_symlink(dir / ".brixrc"));
  EXPECT_EQ(slurp(dir / "dotfiles" / "new_brixrc"), "export BRIX_GPU_AVAILABLE=0\n");
}

}  // namespace
}  // namespace brixtest
