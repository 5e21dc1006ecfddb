// The brix program as a user meets it: options, one-shot modes, the prepared input and the console log.
// Each case runs the built program in a fresh temporary directory that is also its HOME.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "e2e/program_runner.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The last line of a run that went through set-up, tracking and output to its end.
constexpr const char* kRunEnd = "Run wallclock time: ";


namespace fs = std::filesystem;
using brixtest::RunResult;
using brixtest::slurp;

class ProgramEntryTest : public brixtest::ProgramRunTest {};

// The position of text in s, or npos; the tests use it to check order.
std::size_t at(const std::string& s, const std::string& text) {
  return s.find(text);
}

TEST_F(ProgramEntryTest, VersionForms) {
  const RunResult v = run({"-v"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("brix Version " BRIX_VERSION_TEXT "  (", 0), 0u) << v.out;
  EXPECT_EQ(std::count(v.out.begin(), v.out.end(), '\n'), 1);

  const RunResult vn = run({"-vn"});
  EXPECT_EQ(vn.status, 0);
  EXPECT_EQ(vn.out, BRIX_VERSION_TEXT "\n");

  const RunResult vv = run({"-vv"});
  EXPECT_EQ(vv.status, 0);
  EXPECT_EQ(vv.out, v.out + "Plugin interface library version 1.97\n");
  EXPECT_FALSE(fs::exists(dir / "out"));  // no one-shot mode makes the output directory
}

TEST_F(ProgramEntryTest, MaterialListing) {
  const RunResult r = run({"-materials"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string separator = "\n" + std::string(75, '-') + "\n";
  EXPECT_EQ(r.out.rfind("Material: Vacuum\n", 0), 0u) << r.out.substr(0, 200);
  EXPECT_NE(r.out.find("Material: Water\n"), std::string::npos);
  EXPECT_EQ(r.out.size() - separator.size() + 1, r.out.rfind(separator) + 1);  // ends with the separator
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(ProgramEntryTest, ParticleListing) {
  const RunResult r = run({"-particles"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("PROTON"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CARBON12"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(ProgramEntryTest, HelpPrintsOptionsThenKeywordsAndNeedsNoInput) {
  const RunResult r = run({"-h"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::size_t options = at(r.out, "\nCommand line options::\n");
  const std::size_t first = at(r.out, "\t-h  print minimal help\n");
  const std::size_t output = at(r.out, "\t-o OUTPUTDIR  set directory where output files are written to [INPUTDIR/out]\n");
  const std::size_t last = at(r.out, "\t-colorOutput | -C  activate color output for ANSI compatible terminals\n");
  const std::size_t keywords = at(r.out, "\nGeometry section:\n");
  ASSERT_NE(options, std::string::npos) << r.out;
  EXPECT_LT(r.out.find("PROTON"), options);  // the particle table comes first at the default verbosity
  EXPECT_LT(options, first);
  EXPECT_LT(first, output);
  EXPECT_LT(output, last);
  ASSERT_NE(keywords, std::string::npos) << r.out;
  EXPECT_LT(last, keywords);
  EXPECT_FALSE(fs::exists(dir / "out"));  // help never starts the console log

  const RunResult longForm = run({"--help"});
  EXPECT_EQ(longForm.status, 0);
  EXPECT_EQ(longForm.out, r.out);
}

// The options are read through before the run creates anything: a misspelled one stops it while the output
// folder does not exist yet.
TEST_F(ProgramEntryTest, MisspelledOptionIsReportedWithTheNearestNames) {
  write("brix.inp", "nprim = 100\n");
  const RunResult r = run({"-nprm", "100", "-V0"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(at(r.err, "Unparsed or multiple command-line options: \n\t\t-nprm 100 \n"), std::string::npos) << r.err;
  EXPECT_NE(at(r.out + r.err, "-nprm : possible matches in this context are  \n\t\t-nprim "), std::string::npos)
      << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(ProgramEntryTest, NamedInputGivesLogFolderPreparedInputAndConsoleCopy) {
  fs::create_directories(dir / "case");
  write("case/main.inp", "nprim = 100\ninclude: beam.inp\npbE = 150\n");
  write("case/beam.inp", "pbXsec = gauss\npbFWHM = 1\n");
  const RunResult r = run({"-i", "case", "-f", "main.inp", "-o", "results/run1", "-V0"});
  EXPECT_EQ(r.status, 0) << r.out;
  const fs::path log = dir / "results" / "run1" / "log";
  ASSERT_TRUE(fs::is_directory(log));
  EXPECT_EQ(slurp(log / "run.inp"), "nprim = 100\n### include: beam.inp\npbXsec = gauss\npbFWHM = 1\n\npbE = 150\n\n");
  const std::string runOut = slurp(log / "run.out");
  EXPECT_EQ(runOut, r.out);
  EXPECT_NE(at(runOut, "Main input file :  case/main.inp\n"), std::string::npos) << runOut;
  EXPECT_NE(at(runOut, kRunEnd), std::string::npos) << runOut;
  EXPECT_EQ(r.err, "");
}

// A stop from a tracking thread ends the process from that thread. The console copy still drains its pipe
// before the process ends: a tee that is slow to read (as on a loaded machine) loses nothing, the stop's
// own report included, on standard output or in the log.
TEST_F(ProgramEntryTest, ConsoleCopyIsCompleteWhenATrackingThreadStopsTheRun) {
  const char* realTee = fs::exists("/usr/bin/tee") ? "/usr/bin/tee" : "/bin/tee";
  fs::create_directories(dir / "slowbin");
  write("slowbin/tee", std::string("#!/bin/sh\nsleep 0.5\nexec ") + realTee + " \"$@\"\n");
  fs::permissions(dir / "slowbin" / "tee", fs::perms::owner_all);
  env["PATH"] = (dir / "slowbin").string() + ":" + env["PATH"];
  // The planted fault: one primary with a zero random state, which its tracking thread refuses.
  write("brix.inp", "nprim = 20\npbE = 100\npbXsec = gauss\npbFWHM = 1\nrandSeedRoot = 7\n"
                    "errorBatchProbability = 1\n");
  const RunResult r = run({"-V0", "-numThreads", "2"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(at(r.out, "Seeding an error in primary "), std::string::npos) << r.out;
  EXPECT_NE(at(r.out, "has a zero random state and cannot be tracked\nFatal error: aborting simulation"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(slurp(dir / "out" / "log" / "run.out"), r.out);
}

TEST_F(ProgramEntryTest, IncludeErrorsAreReportedAndEndNonZero) {
  write("brix.inp", "include: missing.inp\n");
  const RunResult r = run({"-V0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(at(r.out, "cannot find file to be included: ./missing.inp"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "out" / "log" / "run.inp"));
}

TEST_F(ProgramEntryTest, MissingInputFile) {
  const RunResult none = run({});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(at(none.out, "input file is missing: ./brix.inp\n"), std::string::npos) << none.out;

  // A main input named by an absolute path that does not exist: the message names it.
  const RunResult absent = run({"-f", "/nonexistent/x.inp"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_NE(at(absent.out, "input file is missing: /nonexistent/x.inp\n"), std::string::npos) << absent.out;

  const RunResult named = run({"-f", "case.inp", "-V0"});
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(at(named.err, "\tError: could not open the inputfile: ./case.inp"), std::string::npos) << named.err;
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Every error of the command line stops the run with status 1 and its message; those that the options
// alone decide stop it before the output folder and its log exist. (-pluginonly needs the plugins looked
// for, which the log records.)
TEST_F(ProgramEntryTest, ErrorStopsOfTheCommandLine) {
  write("brix.inp", "\n");
  const struct {
    std::vector<std::string> args;
    const char* message;
    bool createsNothing;
  } cases[] = {
      {{"-rseed", "x12"}, "Error: wrong format for -rseed option", true},
      {{"-rseed", "-3"}, "Error: wrong format for -rseed option", true},
      {{"-numThreads", "4.5"}, "Option parsing error: argument of -numThreads is not an integer", true},
      {{"-nogpu", "-gpuonly"}, "\tChoose one between -nogpu and -gpuonly", true},
      {{"-gpuonly"},
       "\tError: option -gpuonly not allowed: BRIX_GPU_AVAILABLE=0 says that no GPU is set up for brix on this "
       "system.",
       true},
      {{"-noplugin", "-gpuList", "0", "1", "-gpuWorkload", "1"},
       "\tError: -gpuWorkload gives 1 share and -gpuList lists 2 devices: give one share for each device of -gpuList",
       true},
      {{"-noplugin", "-gpuList", "0", "-gpuWorkload", "1.5"},
       "Option parsing error: argument of -gpuWorkload (1.5) is not a whole number", true},
      {{"-noplugin", "-gpuList", "abc"}, "Option parsing error: argument of -gpuList (abc) is not a whole number",
       true},
      {{"-noplugin", "-gpuList", "0", "-singleGPU"}, "\tChoose one between -singleGPU and -gpuList", true},
      {{"-noplugin", "-pluginonly"}, "\tError: no plugin found and pluginonly execution requested.", false},
      {{"-V3", "-V1"}, "Unparsed or multiple command-line options: \n\t\t-V1 \n", true},
      {{"-f", "brix.inp", "-f", "brix.inp"}, "Unparsed or multiple command-line options: \n\t\t-f brix.inp \n", true},
      // "-db" is only looked for when "-debug" is absent.
      {{"-debug", "-db"}, "Unparsed or multiple command-line options: \n\t\t-db \n", true},
      {{"-nprim", "10", "-outputDir", "res"}, "Unparsed or multiple command-line options: \n\t\t-outputDir res \n",
       true},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir / "out");
    std::vector<std::string> args = c.args;
    args.push_back("-V0");
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(at(r.out + r.err, c.message), std::string::npos) << c.message << "\n" << r.out << r.err;
    if (c.createsNothing) {
      EXPECT_FALSE(fs::exists(dir / "out")) << c.message;
    }
  }
}

// BRIX_GPU_AVAILABLE takes 1 or 0; another value is refused naming the variable and the value, before the
// run creates anything, instead of running the GPU set-up as if the variable were not set.
TEST_F(ProgramEntryTest, GpuAvailabilityOtherThanZeroOrOneIsRefused) {
  write("brix.inp", "nprim = 10\n");
  for (const char* value : {"yes", "2", "true"}) {
    env["BRIX_GPU_AVAILABLE"] = value;
    const RunResult r = run({"-V0", "-noplugin"});
    EXPECT_EQ(r.status, 1) << value;
    EXPECT_NE(at(r.err, std::string("Error: BRIX_GPU_AVAILABLE is set to '") + value + "'"), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(at(r.out, "Setting up GPU configuration"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out")) << value;
  }
  env["BRIX_GPU_AVAILABLE"] = "0";
  EXPECT_EQ(run({"-V0", "-noplugin"}).status, 0);
}

TEST_F(ProgramEntryTest, InstallationManagerRunsTheScriptWithoutAShell) {
  fs::create_directories(dir / "inst" / "scripts");
  const fs::path script = dir / "inst" / "scripts" / "manager.py";
  std::ofstream(script) << "#!/bin/sh\necho \"manager ran with $# arguments\"\nexit 3\n";
  fs::permissions(script, fs::perms::owner_all);
  env["BRIXDIR"] = (dir / "inst").string();
  const RunResult r = run({"-manage"});
  EXPECT_EQ(r.status, 0);  // the script's own result is not judged
  EXPECT_EQ(r.out, "manager ran with 0 arguments\n");

  env["BRIXDIR"] = (dir / "nowhere").string();
  const RunResult missing = run({"-manage"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(at(missing.err, "Error: cannot run the installation manager " + (dir / "nowhere").string() +
                                "/scripts/manager.py"),
            std::string::npos)
      << missing.err;

  // Without BRIXDIR the message says so, not that "/scripts/manager.py" cannot run.
  env.erase("BRIXDIR");
  const RunResult unset = run({"-manage"});
  EXPECT_EQ(unset.status, 1);
  EXPECT_NE(at(unset.err, "Error: BRIXDIR is not set"), std::string::npos) << unset.err;
  EXPECT_EQ(at(unset.err, "cannot run the installation manager"), std::string::npos) << unset.err;
}

// An output folder that cannot be made: the message names the folder and the reason. (A folder without
// write permission is tried only where permissions bind: root writes anywhere.)
TEST_F(ProgramEntryTest, UnwritableOutputDirectoryIsReported) {
  write("brix.inp", "\n");
  write("blocker", "a file where the output directory should be\n");
  fs::create_directories(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  struct {
    const char* output;
    const char* message;
  } cases[] = {
      {"blocker/out", "Error: cannot create the log folder blocker/out/log: blocker is a file, not a folder"},
      {"blocker", "Error: cannot create the log folder blocker/log: blocker is a file, not a folder"},
      {"locked/out", "Error: cannot create the log folder locked/out/log: no permission to create locked/out in locked"},
  };
  for (const auto& c : cases) {
    if (geteuid() == 0 && std::string(c.output).rfind("locked", 0) == 0) continue;
    const RunResult r = run({"-o", c.output, "-V0"});
    EXPECT_EQ(r.status, 1) << c.output;
    EXPECT_NE(at(r.err, c.message), std::string::npos) << r.err;
  }
  fs::permissions(dir / "locked", fs::perms::owner_all);
}

TEST_F(ProgramEntryTest, LeftOverNumbersAreNotOfferedToTheNameMatcher) {
  write("brix.inp", "\n");
  const RunResult r = run({"-nprim", "5", "6", "-V0"});
  EXPECT_EQ(r.status, 1);
  const std::string said = r.out + r.err;
  EXPECT_NE(at(said, "Unparsed or multiple command-line options: \n\t\t6 \n"), std::string::npos) << said;
  EXPECT_EQ(at(said, "unknown symbols="), std::string::npos) << said;
}

TEST_F(ProgramEntryTest, DebugWaitPrintsThePidAndReadsOneLine) {
  const RunResult r = run({"-debug", "-v"}, "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("My pid is:", 0), 0u) << r.out;
  EXPECT_NE(at(r.out, "Press here return to start brix Version"), std::string::npos) << r.out;
}

TEST_F(ProgramEntryTest, SeedOptionWithASeedInTheInputReachesTheSetUp) {
  write("brix.inp", "randSeedRoot = 7\nnprim = 10\n");
  const RunResult r = run({"-rseed", "12345678901234567890", "-V0"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(at(r.out, "wrong format"), std::string::npos);
  // The option wins over the input's seed.
  EXPECT_EQ(slurp(dir / "out" / "log" / "randSeedRoot.txt"), "randSeedRoot=12345678901234567890\n");
}

TEST_F(ProgramEntryTest, GpuSetUpRecordsItsStateInTheSettingsFile) {
  write("brix.inp", "\n");
  write(".brixrc", "# my settings\nexport OTHER=1\n");
  env.erase("BRIX_GPU_AVAILABLE");
  const RunResult nogpu = run({"-nogpu", "-V0"});
  EXPECT_EQ(nogpu.status, 0);
  EXPECT_NE(at(nogpu.out, "\nSetting up GPU configuration\n"), std::string::npos) << nogpu.out;
  EXPECT_EQ(slurp(dir / ".brixrc"), "# my settings\nexport OTHER=1\nexport BRIX_GPU_AVAILABLE=0\n");

  // The set-up proper on the built-in benchmark, with a trial batch of the engine's batch size. Without a
  // GPU (the default device type) nothing passes: "no available GPU" and BRIX_GPU_AVAILABLE stays 0.
  env["BGE_PRIMARY_MAX_BATCH"] = "200";
  env["BGE_CL_NQUEUEDEV"] = "1";
  const RunResult none = run({"-V0", "-gpusetup"});
  EXPECT_EQ(none.status, 0) << none.out << none.err;
  EXPECT_NE(at(none.out, "\tstructures are equal? YES"), std::string::npos) << none.out;
  EXPECT_NE(at(none.out, "Tracking flags [dEdx,fluc,mcs,nuc_el,nuc_inel] = ["), std::string::npos) << none.out;
  EXPECT_NE(at(none.out, "no available GPU "), std::string::npos) << none.out;
  EXPECT_EQ(slurp(dir / ".brixrc"), "# my settings\nexport OTHER=1\nexport BRIX_GPU_AVAILABLE=0\n");

  // PoCL's device for every device type: the trial tracks the benchmark's first batch, the only device is
  // taken, and the choice is written to the settings file.
  env["BGE_CL_DEVICE_TYPE"] = "all";
  env["POCL_DEVICES"] = "pthread";
  const RunResult gpu = run({"-V0", "-gpusetup"}, "\n");
  EXPECT_EQ(gpu.status, 0) << gpu.out << gpu.err;
  // Every beam of the benchmark contributes the trial's 200 primaries.
  const std::size_t count = at(gpu.out, "num of primary to track ");
  ASSERT_NE(count, std::string::npos) << gpu.out;
  const long tracked = std::strtol(gpu.out.c_str() + count + 24, nullptr, 10);
  EXPECT_GT(tracked, 0);
  EXPECT_EQ(tracked % 200, 0);
  EXPECT_NE(at(gpu.out, "GPU Setup successful"), std::string::npos) << gpu.out;
  EXPECT_NE(at(gpu.out, "Setting up the only available GPU, i.e. GPU[0]"), std::string::npos) << gpu.out;
  EXPECT_EQ(slurp(dir / ".brixrc"), "# my settings\nexport OTHER=1\nexport BRIX_GPU_AVAILABLE=1\n"
                                    "export BGE_CL_PLATFORM=0\nexport BGE_CL_GPULIST=0\nexport BGE_CL_DEVICE_TYPE=all\n");

  // The next run, in a shell that sourced the settings file and nothing else, finds the device the set-up
  // chose and tracks on it.
  env.erase("BGE_CL_DEVICE_TYPE");
  std::istringstream rc(slurp(dir / ".brixrc"));
  for (std::string line; std::getline(rc, line);)
    if (line.rfind("export ", 0) == 0) {
      const std::size_t eq = line.find('=');
      env[line.substr(7, eq - 7)] = line.substr(eq + 1);
    }
  write("brix.inp", "nprim = 10\n");
  const RunResult next = run({"-V0", "-noplugin", "-gpuonly"});
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_NE(at(next.out + next.err, kRunEnd), std::string::npos) << next.out << next.err;
}

TEST_F(ProgramEntryTest, GpuEngineIsLoadedCheckedAndTracksTheRun) {
  write("brix.inp", "nprim = 10\n");
  env["BRIX_GPU_AVAILABLE"] = "1";
  struct Case {
    const char* deviceType;
    std::vector<std::string> args;
    int status;
    const char* text;
  };
  const Case cases[] = {
      // PoCL's device is found and the run is tracked on it, with -gpuonly too.
      {"all", {"-V0", "-noplugin"}, 0, kRunEnd},
      {"all", {"-V0", "-noplugin", "-gpuonly"}, 0, kRunEnd},
      {"gpu", {"-V0", "-noplugin", "-gpuonly"}, 1, "Error: no GPU available and gpuonly execution requested."},
  };
  for (const Case& c : cases) {
    env["BGE_CL_DEVICE_TYPE"] = c.deviceType;
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.deviceType << r.out << r.err;
    EXPECT_NE(at(r.out + r.err, c.text), std::string::npos) << r.out << r.err;
    EXPECT_NE(at(r.out, "\tstructures are equal? YES"), std::string::npos) << r.out;
    EXPECT_EQ(at(r.out + r.err, "not available in this build"), std::string::npos) << r.out << r.err;
  }
}

// The start-up loads the plugins: a listed file that is missing ends the run with the failure report; a
// good plugin is announced, named with its real path, and the run goes on; -noplugin loads nothing.
TEST_F(ProgramEntryTest, PluginsAreLoadedAtStartUpUnlessSwitchedOff) {
  write("brix.inp", "nprim = 10\n");
  env["BRIXPLUGINS"] = (dir / "libX.so").string();
  const RunResult r = run({"-V0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(at(r.out + r.err, "\t[FILE NOT FOUND]"), std::string::npos) << r.out << r.err;
  EXPECT_NE(at(r.out + r.err, "Errors were found with plugins."), std::string::npos) << r.out << r.err;
  const RunResult off = run({"-V0", "-noplugin"});
  EXPECT_EQ(off.status, 0) << off.out;
  EXPECT_NE(at(off.out, kRunEnd), std::string::npos) << off.out;

  const std::string sample = std::string(BRIX_TEST_BRIXDIR) + "/plugins/libBrixXfunc.so";
  env["BRIXPLUGINS"] = sample;
  const RunResult good = run({"-V0"});
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  EXPECT_NE(at(good.out, "Plugins: OK\n"), std::string::npos) << good.out;
  EXPECT_NE(at(good.out, "\tplugin loaded: " + fs::canonical(sample).string() + "\n"), std::string::npos)
      << good.out;
  EXPECT_NE(at(good.out, kRunEnd), std::string::npos) << good.out;
  // The sample plugin wrote the tracks of the run: points of four numbers, tracks ended by empty lines.
  const std::string rays = slurp(dir / "out" / "rays.txt");
  EXPECT_NE(rays.find(" \n\n"), std::string::npos) << rays.substr(0, 500);
}

TEST_F(ProgramEntryTest, TeeModeCopiesAndAppends) {
  const std::string log = (dir / "tee.log").string();
  const RunResult first = run({"-winTee", log}, "line one\npartial");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "line one\npartial");
  const RunResult second = run({"-winTee", log}, "line two\n");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(slurp(log), "line one\npartialline two\n");

  const RunResult bad = run({"-winTee", (dir / "no" / "such" / "dir.log").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(at(bad.err, "Error: cannot open log file: "), std::string::npos);
}

}  // namespace

namespace {

// A seed on the command line is a whole number as written: "2.5" and "1e30" ran with the seeds 2 and 1.
TEST_F(ProgramEntryTest, ASeedOptionIsTheWholeArgument) {
  write("brix.inp", "\n");
  for (const char* seed : {"2.5", "1e30", "7x"}) {
    const RunResult r = run({"-rseed", seed, "-V0"});
    EXPECT_EQ(r.status, 1) << seed;
    EXPECT_NE(at(r.out + r.err, "Error: wrong format for -rseed option"), std::string::npos)
        << seed << "\n" << r.out << r.err;
  }
}

}  // namespace
