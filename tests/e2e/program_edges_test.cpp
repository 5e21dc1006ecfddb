// The edges of the brix program as a user meets them: output folders and input paths of every form, user
// scripts that fail, the installed manager script, the out-of-field stop, delivery phases that end on a
// skipped batch, messages that point at the user's own file and line, and the end of the GPU set-up. Each
// case runs the built program in a fresh temporary directory that is also its HOME.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "support/metaimage.h"

namespace {

namespace fs = std::filesystem;
using brixtest::RunResult;
using brixtest::slurp;

constexpr const char* kEdgeRunEnd = "Run wallclock time: ";
constexpr const char* kSmallWaterCase =
    "nprim = 20\n"
    "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [1,1,10] ; material = water ; "
    "score = [dose]\n"
    "pb: 1 0 ; particle = proton ; T = 70\n";

class ProgramEdges : public brixtest::ProgramRunTest {
 protected:
  bool has(const std::string& s, const std::string& text) { return s.find(text) != std::string::npos; }
};

TEST_F(ProgramEdges, OutputFolderBeginningWithADashAndAbsoluteInputPaths) {
  write("case.inp", kSmallWaterCase);
  // The console copy's tee is handed the log path after "--": a folder named "-n" is a folder.
  const RunResult dash = run({"-f", "case.inp", "-o", "-n", "-V0", "-noplugin"});
  EXPECT_EQ(dash.status, 0) << dash.out << dash.err;
  EXPECT_TRUE(has(dash.out, kEdgeRunEnd)) << dash.out;
  EXPECT_TRUE(fs::exists(dir / "-n" / "score" / "Phantom.Dose.mhd"));
  EXPECT_EQ(slurp(dir / "-n" / "log" / "run.out"), dash.out);

  // An absolute main input is used as it is, whatever the input folder.
  fs::create_directories(dir / "elsewhere");
  const std::string absolute = (dir / "case.inp").string();
  const RunResult abs = run({"-i", "elsewhere", "-f", absolute, "-o", "absout", "-V0", "-noplugin"});
  EXPECT_EQ(abs.status, 0) << abs.out << abs.err;
  EXPECT_TRUE(has(abs.out, "Main input file :  " + absolute + "\n")) << abs.out;
  EXPECT_TRUE(fs::exists(dir / "absout" / "score" / "Phantom.Dose.mhd"));
}

TEST_F(ProgramEdges, FailedPostRunScriptEndsWithStatusOneAfterTheResults) {
  write("case.inp", std::string(kSmallWaterCase) + "postdelivery_script: fails.sh, never.sh\n");
  write("fails.sh", "echo from-the-script\nexit 3\n");
  write("never.sh", "touch never-ran\n");
  const RunResult r = run({"-f", "case.inp", "-V0", "-noplugin"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "from-the-script")) << r.out;
  EXPECT_TRUE(has(r.out, "\tKO: the script returned with error: 768")) << r.out;
  EXPECT_TRUE(has(r.out, "Error: a post-run script failed (see above). The results of the run are in out.")) << r.out;
  EXPECT_TRUE(fs::exists(dir / "out" / "score" / "Phantom.Dose.mhd"));  // written before the scripts ran
  EXPECT_FALSE(fs::exists(dir / "never-ran"));

  write("case.inp", std::string(kSmallWaterCase) + "postdelivery_script: fine.sh\n");
  write("fine.sh", "exit 0\n");
  const RunResult ok = run({"-f", "case.inp", "-V0", "-noplugin"});
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_TRUE(has(ok.out, "\tOK\n")) << ok.out;
}

TEST_F(ProgramEdges, ManageRunsTheInstalledManagerScript) {
  // BRIXDIR is the installation laid out in the build tree: the script is the installed one.
  ASSERT_TRUE(fs::exists(fs::path(BRIX_TEST_BRIXDIR) / "scripts" / "manager.py"));
  write(".brixrc", "export BRIX_GPU_AVAILABLE=0\n");
  const RunResult r = run({"-manage"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "brix installation manager\n")) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "installation directory (BRIXDIR): " BRIX_TEST_BRIXDIR "\n")) << r.out;
  EXPECT_TRUE(has(r.out, "    export BRIX_GPU_AVAILABLE=0\n")) << r.out;
  EXPECT_TRUE(has(r.out, "installation complete\n")) << r.out;
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(ProgramEdges, OutOfFieldStopClosesThePluginsAndNamesBeamAndField) {
  // A double Gaussian spot whose wide half (sigma 6 cm) reaches past the sides of the default 20 x 20 cm
  // field: about a tenth of the primaries start outside it, far above the 0.1 % allowed.
  write("case.inp",
        "nprim = 200\n"
        "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [1,1,10] ; material = water\n"
        "pb: 1 0 ; particle = proton ; T = 70 ; Xsec = 2G ; sigma1X = 0.1 ; sigma2X = 6 ; weight1 = 0.5 ; "
        "weight2 = 0.5\n");
  env["BRIXPLUGINS"] = std::string(BRIX_TEST_BRIXDIR) + "/plugins/libBrixXfunc.so";
  const RunResult r = run({"-f", "case.inp"});
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Error(s) found: too many primary particles were generated outside field bounding box"))
      << r.out;
  const std::size_t line = r.out.find(" of 200 primaries of pencil beam 1 of the plan (ID 1, at P = (0, 0, 0) cm in "
                                      "the field frame) started outside the bounding box of field Field_0\n");
  ASSERT_NE(line, std::string::npos) << r.out;
  const std::size_t start = r.out.rfind('\t', line) + 1;
  const int outside = std::stoi(r.out.substr(start, line - start));
  EXPECT_GT(outside, 0);
  EXPECT_LT(outside, 100);
  // The sample plugin says goodbye when it is closed.
  EXPECT_TRUE(has(r.out, "Plugin user close:")) << r.out;
}

TEST_F(ProgramEdges, PhaseEndingOnASkippedBatchIsProcessed) {
  // Two phases of one beam each, each phase one batch; iprim_min skips the first batch (its primaries
  // come before the first one the user asked for). The end of the first phase is processed all the same
  // (its plane-crossing scorers saved and reset), then the second phase's.
  write("case.inp",
        "nprim = 40\niprim_min = 40\n"
        "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [1,1,10] ; material = water\n"
        "pb: 1 0 ; particle = proton ; T = 70\n"
        "pb: 2 0 ; particle = proton ; T = 70\n"
        "pxs: 5 ; O = [0,0,1]\n"
        "deliver: pb 1 0\nsave_scorers: first pxs reset\n"
        "deliver: pb 2 0\nsave_scorers: second pxs reset\n");
  const RunResult r = run({"-f", "case.inp", "-V5", "-noplugin", "-numThreads", "1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::size_t skipped = r.out.find("\tUser skipped this batch\n");
  const std::size_t first = r.out.find("Processing end of phase: 0\nSaving PXS to folder first\n");
  const std::size_t second = r.out.find("Processing end of phase: 1\nSaving PXS to folder second\n");
  ASSERT_NE(skipped, std::string::npos) << r.out;
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_LT(skipped, first);
  EXPECT_LT(first, second);
  EXPECT_TRUE(fs::exists(dir / "out" / "score" / "second" / "PlaneCrossing_5.txt"));
}

TEST_F(ProgramEdges, FirstPrimaryAskedForIsARunIndexSoLaterBatchesTrackTheirShare) {
  // Four batches of 10 primaries; iprim_min = 10 skips the first batch and tracks the other three whole.
  // The energy deposited is then about three quarters of the whole run's (same primaries, same random
  // streams), never the nothing of a window cut at entry 10 of each batch's own list.
  const std::string phantom =
      "maxPrimaryPerBatch = 10\n"
      "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [1,1,10] ; material = water ; "
      "score = [Edep]\npb: 1 0 ; particle = proton ; T = 70\n";
  auto edepOf = [&](const std::string& extra, const char* out) {
    write("window.inp", "nprim = 40\n" + extra + phantom);
    const RunResult r = run({"-f", "window.inp", "-V3", "-noplugin", "-numThreads", "2", "-o", out});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(has(r.out, "\tUser skipped this batch\n"), !extra.empty()) << r.out;
    const brixtest::MetaImage m = brixtest::readMetaImage((dir / out / "score" / "Phantom.Edep.mhd").string());
    EXPECT_TRUE(m.ok) << m.error;
    double sum = 0;
    for (const float v : m.values) sum += v;
    return sum;
  };
  const double all = edepOf("", "all");
  const double fromTen = edepOf("iprim_min = 10\n", "from10");
  ASSERT_GT(all, 0);
  EXPECT_GT(fromTen, 0.6 * all);
  EXPECT_LT(fromTen, 0.9 * all);
}

TEST_F(ProgramEdges, FirstAndLastPrimaryAskedForAreHonouredInsideTheirBatches) {
  // Four batches of 10 primaries. iprim_min = 15 tracks batch 2 from its sixth primary: the primaries keep
  // their own random streams, so the deposit of 15..39 is that of 15..19 plus that of 20..39 (double sums
  // written in single precision: 1e-5). iprim_max = 24 ends batch 3 after its fifth primary, and the
  // summary counts the 25 primaries tracked, not the 40 generated.
  const std::string phantom =
      "maxPrimaryPerBatch = 10\n"
      "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [1,1,10] ; material = water ; "
      "score = [Edep]\npb: 1 0 ; particle = proton ; T = 70\n";
  auto runWindow = [&](const std::string& keys, const char* out, double& edep) {
    write("window.inp", "nprim = 40\n" + keys + phantom);
    const RunResult r = run({"-f", "window.inp", "-V3", "-noplugin", "-numThreads", "2", "-rseed", "17", "-o", out});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const brixtest::MetaImage m = brixtest::readMetaImage((dir / out / "score" / "Phantom.Edep.mhd").string());
    EXPECT_TRUE(m.ok) << m.error;
    edep = 0;
    for (const float v : m.values) edep += v;
    return r.out;
  };
  double from15 = 0, from20 = 0, only15to19 = 0, to24 = 0;
  const std::string out15 = runWindow("iprim_min = 15\n", "from15", from15);
  runWindow("iprim_min = 20\n", "from20", from20);
  const std::string out15to19 = runWindow("iprim_min = 15\niprim_max = 19\n", "only15to19", only15to19);
  const std::string out24 = runWindow("iprim_max = 24\n", "to24", to24);
  ASSERT_GT(only15to19, 0);
  EXPECT_NEAR(from15, only15to19 + from20, 1e-5 * from15);
  EXPECT_GT(from15, from20);
  EXPECT_TRUE(has(out15, "Number of primary particles:   2.50e+01\n")) << out15;
  EXPECT_TRUE(has(out15to19, "Number of primary particles:   5.00e+00\n")) << out15to19;
  EXPECT_TRUE(has(out24, "Number of primary particles:   2.50e+01\n")) << out24;
  ASSERT_GT(to24, 0);
  // Batches holding none of the range are skipped: batch 1 (0..9) from 15 on; batches 1, 3 and 4 for 15..19;
  // batch 4 (30..39) up to 24.
  auto skipped = [](const std::string& out) {
    int n = 0;
    for (std::size_t at = out.find("\tUser skipped this batch\n"); at != std::string::npos;
         at = out.find("\tUser skipped this batch\n", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(skipped(out15), 1);
  EXPECT_EQ(skipped(out15to19), 3);
  EXPECT_EQ(skipped(out24), 1);
}

TEST_F(ProgramEdges, GlobalBeamKeyErrorsNameTheUsersFileAndLine) {
  fs::create_directories(dir / "case");
  const struct {
    const char* keys;  // the include file's lines 3 and 4
    const char* named;
  } cases[] = {
      {"pbE = nan\n", "\tpbE = nan (line 3 of case/beam.inp)\n"},
      {"pbXsec = gauss\npbFWHM = -1\n", "\tpbFWHM = -1 (line 4 of case/beam.inp)\n"},
      {"pbEFWHM = nan\n", "\tpbEFWHM = nan (line 3 of case/beam.inp)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    write("case/main.inp", "nprim = 10\ninclude: beam.inp\n");
    write("case/beam.inp", std::string("// the beam\n\n") + c.keys);
    const RunResult r = run({"-i", "case", "-f", "main.inp", "-V0", "-noplugin"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Error in the global beam keys, which define the beam of field Field_0\n")) << r.out;
    EXPECT_TRUE(has(r.out, c.named)) << r.out;
    EXPECT_FALSE(has(r.out, "pb: 0 0 ;")) << r.out;  // the program's own line means nothing to the user
  }
}

TEST_F(ProgramEdges, QuietStartUpSaysOKOnlyWhereNoProgressBarStandsForIt) {
  // At most 79 delivery lines and geometry set-ups: "OK". Above 80 the progress bar has shown the work
  // and ends the line; no "OK" follows it.
  auto deck = [](int beams, bool moves) {
    std::string s =
        "nprim = 1\n"
        "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [1,1,10] ; material = water\n";
    for (int i = 1; i <= beams; ++i) s += "pb: " + std::to_string(i) + " 0 ; particle = proton ; T = 70\n";
    for (int i = 1; i <= beams; ++i)
      s += std::string(moves ? "transform: Phantom shift_by 0 0 0.01\n" : "") + "deliver: pb " + std::to_string(i) + " 0\n";
    return s;
  };
  const std::string bar(80, '#');
  write("few.inp", deck(3, false));
  const RunResult few = run({"-f", "few.inp", "-o", "few", "-V0", "-noplugin"});
  ASSERT_EQ(few.status, 0) << few.out << few.err;
  EXPECT_TRUE(has(few.out, "Delivery sequence: OK\nGeometry checking: OK\n")) << few.out;

  write("many.inp", deck(85, false));  // 85 delivery lines, one set-up
  const RunResult many = run({"-f", "many.inp", "-o", "many", "-V0", "-noplugin"});
  ASSERT_EQ(many.status, 0) << many.out << many.err;
  EXPECT_TRUE(has(many.out, "Delivery sequence: number of directives = 85\n")) << many.out;
  EXPECT_TRUE(has(many.out, bar + "\nGeometry checking: OK\n")) << many.out;

  write("moves.inp", deck(81, true));  // 162 delivery lines, 81 set-ups
  const RunResult moves = run({"-f", "moves.inp", "-o", "moves", "-V0", "-noplugin"});
  ASSERT_EQ(moves.status, 0) << moves.out << moves.err;
  const std::string head = "Geometry checking: number of setups = 81\n";
  const std::size_t at = moves.out.find(bar + "\n" + head);
  ASSERT_NE(at, std::string::npos) << moves.out;
  // The geometry check's ruler and bar, then the next section: no "OK".
  std::istringstream after(moves.out.substr(at + bar.size() + 1 + head.size()));
  std::string ruler, marks, next;
  std::getline(after, ruler);
  std::getline(after, marks);
  std::getline(after, next);
  EXPECT_EQ(marks, bar);
  EXPECT_NE(next, "OK") << moves.out;
}

TEST_F(ProgramEdges, InputMessagesNameTheUsersFileAndLine) {
  fs::create_directories(dir / "case");
  write("case/main.inp", "# a case\n\nnprim = 10\ninclude: beam.inp\npbE = 100\n");
  write("case/beam.inp", "// the beam\n\npbXsec = gauss\nnprm = 3\n");
  const RunResult r = run({"-i", "case", "-f", "main.inp", "-V0"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "\tnprm : line 4 of case/beam.inp\n")) << r.out;
  // The prepared input stays the expanded text.
  EXPECT_EQ(slurp(dir / "out" / "log" / "run.inp"),
            "# a case\n\nnprim = 10\n### include: beam.inp\n// the beam\n\npbXsec = gauss\nnprm = 3\n\npbE = 100\n\n");

  // Without plugins the unparsed definition is listed with its place too.
  const RunResult noplugin = run({"-i", "case", "-f", "main.inp", "-V0", "-noplugin"});
  EXPECT_EQ(noplugin.status, 1);
  EXPECT_TRUE(has(noplugin.out, "nprm = 3   (line 4 of case/beam.inp)\n")) << noplugin.out;

  // A block's error names the line of its head in the file that holds it; a syntax error too.
  write("case/beam.inp", "\n\nregion: Box ; L = [4,4,10] ; material = water ; bogus = 1\n");
  const RunResult region = run({"-i", "case", "-f", "main.inp", "-V0", "-noplugin"});
  EXPECT_EQ(region.status, 1);
  EXPECT_TRUE(has(region.out, "Error in region definition starting at line 3 of case/beam.inp\n")) << region.out;
  write("case/beam.inp", "\n/* a comment\n/* nested */\n");
  const RunResult syntax = run({"-i", "case", "-f", "main.inp", "-V0", "-noplugin"});
  EXPECT_EQ(syntax.status, 1);
  EXPECT_TRUE(has(syntax.out, "Offending line 3 of case/beam.inp:\n")) << syntax.out;
}

TEST_F(ProgramEdges, GpuSetUpEndSaysNoDoseWhatItWroteAndWhatToRunNext) {
  write("case.inp", kSmallWaterCase);
  env.erase("BRIX_GPU_AVAILABLE");
  const RunResult r = run({"-f", "case.inp", "-nogpu", "-V0"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string rc = (dir / ".brixrc").string();
  EXPECT_TRUE(has(r.out, "GPU set-up finished: no dose was computed in this run.\n")) << r.out;
  EXPECT_TRUE(has(r.out, "It ran because BRIX_GPU_AVAILABLE is not set (to 1 or 0) in the environment.\n")) << r.out;
  EXPECT_TRUE(has(r.out, "The GPU settings were written to " + rc + ":\n\texport BRIX_GPU_AVAILABLE=0\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\tsource " + rc + "\n")) << r.out;
  EXPECT_TRUE(has(r.out, "export BRIX_GPU_AVAILABLE=1 to track on the GPU")) << r.out;
  EXPECT_FALSE(fs::exists(dir / "out" / "score"));
}

}  // namespace

namespace {

// Without HOME there is no settings file: the GPU set-up, entered because BRIX_GPU_AVAILABLE is unset or
// asked for on PoCL's device, writes nothing (no .brixrc anywhere), prints no "Error" and never tells the
// user to source a file it did not write (it did); the device it chose is printed as export lines to set by
// hand, and the set-up says what to set.
TEST_F(ProgramEdges, GpuSetUpWithoutHomeSaysWhatToSetInsteadOfAFileToSource) {
  write("case.inp", kSmallWaterCase);
  env.erase("HOME");
  env.erase("BRIX_GPU_AVAILABLE");
  env["BGE_PRIMARY_MAX_BATCH"] = "200";
  env["BGE_CL_NQUEUEDEV"] = "1";
  env["BGE_CL_DEVICE_TYPE"] = "all";
  env["POCL_DEVICES"] = "pthread";
  const std::string noFile = "No settings file was written (HOME is not set).\nBefore running again, set the "
                             "variables yourself in the environment of the run: ";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> said;
  } cases[] = {
      {"entered with -nogpu", {"-f", "case.inp", "-nogpu", "-V0"},
       {noFile + "export BRIX_GPU_AVAILABLE=1 to track on the GPU, export BRIX_GPU_AVAILABLE=0 to track on the "
                 "processor.\n"}},
      {"the set-up on PoCL's device", {"-V0", "-gpusetup"},
       {"GPU configuration chosen but not saved (HOME is not set); set it in the environment of the runs that "
        "follow:\nexport BRIX_GPU_AVAILABLE=1\nexport BGE_CL_PLATFORM=0\nexport BGE_CL_GPULIST=0\n"
        "export BGE_CL_DEVICE_TYPE=all\n",
        noFile + "the export lines printed above when the set-up chose a device, or export BRIX_GPU_AVAILABLE=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args, "\n");
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 0) << all;
    EXPECT_TRUE(has(all, "GPU set-up finished: no dose was computed in this run.\n")) << all;
    for (const std::string& s : c.said) EXPECT_TRUE(has(all, s)) << s << "\n" << all;
    EXPECT_FALSE(has(all, "source ")) << all;
    EXPECT_FALSE(has(all, "Saved GPU configuration")) << all;
    EXPECT_FALSE(has(all, "Error")) << all;
    EXPECT_FALSE(fs::exists(dir / ".brixrc"));
    EXPECT_FALSE(fs::exists(dir / "out" / "score"));
  }
}

}  // namespace

namespace {

// A settings file the GPU engine cannot replace (its temporary file's name, "<file>.tmp<pid>", taken by a
// folder once the host has written its provisional setting): the choice is printed to set by hand and the
// set-up ends with an error status, never "successful" at status 0.
TEST_F(ProgramEdges, GpuSetUpThatCannotSaveItsChoiceEndsWithAnError) {
  write("case.inp", kSmallWaterCase);
  env.erase("BRIX_GPU_AVAILABLE");
  env["BGE_PRIMARY_MAX_BATCH"] = "200";
  env["BGE_CL_NQUEUEDEV"] = "1";
  env["BGE_CL_DEVICE_TYPE"] = "all";
  env["POCL_DEVICES"] = "pthread";
  // The host writes BRIX_GPU_AVAILABLE=0 before it builds the trial case; the engine writes its choice after
  // the trial, seconds later on PoCL.
  const std::string script =
      "\"$0\" -V0 -gpusetup <.stdin & pid=$!; i=0; "
      "while [ $i -lt 3000 ] && ! grep -q BRIX_GPU_AVAILABLE=0 .brixrc 2>/dev/null; do sleep 0.01; i=$((i+1)); done; "
      "mkdir .brixrc.tmp$pid; wait $pid";
  const RunResult r = runProgram("/bin/sh", {"-c", script, BRIX_TEST_PROGRAM}, "\n");
  const std::string all = r.out + r.err;
  EXPECT_EQ(r.status, 1) << all;
  EXPECT_TRUE(has(all, "GPU configuration chosen but not saved (the settings file could not be written)")) << all;
  EXPECT_TRUE(has(all, "export BGE_CL_PLATFORM=0\n")) << all;
  EXPECT_TRUE(has(all, "Error: the GPU set-up chose a device but could not write its settings to " +
                           dir.string() + "/.brixrc"))
      << all;
  EXPECT_FALSE(has(all, "GPU Setup successful")) << all;
}

}  // namespace

namespace {

// Logs and geometry files of every run that cannot be written (a folder in their place, a device that
// takes no byte) end the run naming the file, at status 1: the seed logs that replay a run, the pencil-beam
// index and the geometry dump were dropped without a word and the run ended at status 0.
TEST_F(ProgramEdges, LogsThatCannotBeWrittenEndTheRun) {
  const struct {
    const char* file;  // under out/
    bool device;       // /dev/full in its place, else a folder
    const char* words;
  } rows[] = {
      {"log/pbseed.txt", false, "Error: cannot write the seed log out/log/pbseed.txt"},
      {"log/randSeedRoot.txt", true, "Error: cannot write the seed log out/log/randSeedRoot.txt"},
      {"log/pbindex.txt", true, "Error: cannot write the pencil-beam index out/log/pbindex.txt"},
      {"geom/geom0/reg_Phantom.txt", false, "cannot write the geometry file out/geom/geom0/reg_Phantom.txt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    fs::remove_all(dir / "out");
    const fs::path place = dir / "out" / row.file;
    fs::create_directories(place.parent_path());
    if (row.device)
      fs::create_symlink("/dev/full", place);
    else
      fs::create_directories(place);
    write("in.inp", kSmallWaterCase);
    const RunResult r = run({"-f", "in.inp", "-o", "out", "-V0", "-noplugin", "-numThreads", "4"});
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    EXPECT_TRUE(has(all, row.words)) << all;
    EXPECT_FALSE(has(all, kEdgeRunEnd)) << all;
  }
}

}  // namespace
