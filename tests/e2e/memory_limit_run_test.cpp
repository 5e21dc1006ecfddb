// Whole runs under a limit on the process's address space ("ulimit -v"), as a shared machine or a batch
// system sets one, on the CPU engine and on the GPU engine's host side (the device program on PoCL's CPU
// device, whose buffers are host memory). Every run ends: with status 0 and the dose of the run without the
// limit when it fits, or with status 1 and a message naming what did not fit, the thread count or the
// variable, and the limit; never waiting for a thread that has gone, never a signal.
// A run that waited for ever fails by the kill of its child (a guard, not a measure of time) and by the
// ctest TIMEOUT of these tests (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "support/metaimage.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LIMIT_RUNS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LIMIT_RUNS_SANITIZED 1
#endif
#endif

namespace brixtest {
namespace {

// A 150 MeV proton beam through a water box: the deck of examples/water-pencil-beam with fewer primaries.
const std::string kLimitDeck =
    "nprim = 2000\n"
    "region: Phantom ; L = [6,6,20] ; pivot = [0.5,0.5,0] ; voxels = [12,12,100] ; material = water ; "
    "score = [dose, Edep]\n"
    "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n";

struct LimitRow {
  const char* name;
  bool gpu;                             // the GPU engine (its host side drives the device)
  long limitKB;                         // ulimit -v; 0: none
  int threads;
  std::vector<std::pair<std::string, std::string>> vars;  // engine variables
  int status;
  std::vector<std::string> words;  // each must appear in the console output
};

class LimitRun : public ProgramRunTest {
 protected:
  void SetUp() override {
    ProgramRunTest::SetUp();
    write("brix.inp", kLimitDeck);
  }
  // The deck on one engine with a thread count, under an address-space limit (and a stack size of 8 MB, the
  // usual default, which the thread check counts) with a fixed seed; the child is killed if it has not
  // ended after 100 s.
  RunResult runRow(const LimitRow& row, const std::string& out) {
    env["BRIX_GPU_AVAILABLE"] = row.gpu ? "1" : "0";
    env["BGE_CL_DEVICE_TYPE"] = "all";
    for (const char* v : {"BGE_PRIMARY_MAX_BATCH", "BGE_SECONDARY_MULT_FACTOR"}) env.erase(v);
    for (const auto& [k, v] : row.vars) env[k] = v;
    std::string command = row.limitKB > 0 ? "ulimit -v " + std::to_string(row.limitKB) + " && " : "";
    command += "ulimit -s 8192; exec timeout -s KILL 100 " + std::string(BRIX_TEST_PROGRAM) +
               " -f brix.inp -V0 -noplugin -rseed 20261216 -o " + out + " -numThreads " + std::to_string(row.threads) +
               (row.gpu ? " -gpuonly" : " -nogpu");
    fs::remove_all(dir / out);
    return runProgram("/bin/sh", {"-c", command});
  }
  // Runs the row into "limited" and checks what every row must show: its status and words, no assertion,
  // uncaught exception or failed allocation, and no dose map from a run that stopped. True when the run
  // wrote a dose to compare.
  bool runsAsTheRowSays(const LimitRow& row) {
    const RunResult r = runRow(row, "limited");
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, row.status) << row.name << "\n" << all;
    for (const std::string& w : row.words)
      EXPECT_NE(all.find(w), std::string::npos) << row.name << ": " << w << "\n" << all;
    for (const char* fault : {"Assertion", "terminate called", "bad_alloc"})
      EXPECT_EQ(all.find(fault), std::string::npos) << row.name << "\n" << all;
    if (r.status == row.status && row.status == 0) return true;
    EXPECT_FALSE(fs::exists(dir / "limited" / "score" / "Phantom.Dose.mhd")) << row.name;
    return false;
  }
  std::vector<float> dose(const std::string& out) {
    const MetaImage m = readMetaImage((dir / out / "score" / "Phantom.Dose.mhd").string());
    EXPECT_TRUE(m.ok) << out << ": " << m.error;
    return m.values;
  }
};

// Each row beside the same run without a limit: a run that fits gives its dose (on the CPU engine bit for
// bit: the same threads and seeds); one that does not stops at once with status 1, naming what it needed.
TEST_F(LimitRun, RunsUnderAnAddressSpaceLimitEndWithTheirDoseOrAMessage) {
#ifdef LIMIT_RUNS_SANITIZED
  GTEST_SKIP() << "a sanitized program reserves more address space than the limits leave";
#else
  const std::vector<LimitRow> rows = {
      // Eight threads under 400 MB: malloc's per-thread arenas alone once filled such a limit, a tracking
      // thread could not allocate and the others waited for it for ever.
      {"eight threads, 400 MB", false, 400000, 8, {}, 0, {}},
      {"eight threads, 3 GB", false, 3000000, 8, {}, 0, {}},
      // 64 stacks of 8 MB and their score logs do not fit 600 MB: refused before a thread starts.
      {"64 threads, 600 MB", false, 600000, 64, {}, 1,
       {"-numThreads 64 asks for 64 worker threads", "address-space limit (ulimit -v) 600000 kB", "Give at most"}},
      {"GPU host side, 64 threads, 600 MB", true, 600000, 64, {}, 1,
       {"-numThreads 64 asks for 64 worker threads", "600000 kB"}},
      // The GPU engine's particle buffers are host memory on a CPU device: the default batch is cut to fit
      // 2 GB and says so; a batch the user set that does not fit 3 GB is refused, naming what fits.
      {"GPU, default batch, 2 GB", true, 2000000, 8, {}, 0, {"Warning: the GPU engine's particle buffers", "the run uses 6 queues a device and a batch of"}},
      {"GPU, batch of 5e6, 3 GB", true, 3000000, 8, {{"BGE_PRIMARY_MAX_BATCH", "5000000"}}, 1,
       {"BGE_PRIMARY_MAX_BATCH = 5000000", "address-space limit (ulimit -v) 3000000 kB",
        "Set BGE_PRIMARY_MAX_BATCH to at most"}},
  };
  // The references: each engine without a limit.
  ASSERT_EQ(runRow({"CPU reference", false, 0, 8, {}, 0, {}}, "cpu").status, 0);
  const std::vector<float> cpu = dose("cpu");
  const RunResult g = runRow({"GPU reference", true, 0, 8, {}, 0, {}}, "gpu");
  ASSERT_EQ(g.status, 0) << g.out << g.err;
  const std::vector<float> gpu = dose("gpu");
  ASSERT_FALSE(cpu.empty());
  for (const LimitRow& row : rows) {
    if (!runsAsTheRowSays(row)) continue;
    const std::vector<float> d = dose("limited");
    const std::vector<float>& ref = row.gpu ? gpu : cpu;
    ASSERT_EQ(d.size(), ref.size()) << row.name;
    if (!row.gpu) {
      EXPECT_TRUE(d == ref) << row.name << ": the dose moved under the limit";
      continue;
    }
    // The device adds the deposits of a batch in the order its work-items reach them: a smaller batch sums
    // the same deposits in another order, to the rounding of single-precision sums.
    double sum = 0, sumRef = 0, worst = 0, peak = 0;
    for (std::size_t i = 0; i < d.size(); ++i) {
      sum += d[i];
      sumRef += ref[i];
      peak = std::max(peak, double(ref[i]));
    }
    for (std::size_t i = 0; i < d.size(); ++i) worst = std::max(worst, std::abs(double(d[i]) - double(ref[i])));
    EXPECT_NEAR(sum, sumRef, 1e-5 * sumRef) << row.name;
    EXPECT_LE(worst, 1e-5 * peak) << row.name;
  }
#endif
}

// The scorers of a clinical CT's grid (256 x 256 x 200 voxels: 100 MB of dose a scorer buffer) beside the GPU
// engine's default queues and batch under an address-space limit. The engine holds one scorer buffer a device
// (its queues share it): counted once, the default batch is cut to what is left after the scorers, the
// region arrays, the host's result maps and the runtime, and the run gives the dose of the run without a limit
// (a count of one buffer a queue, 600 MB, once refused it with "0.0 MB" left for the particle buffers). Where
// not even a small batch fits, the run stops before building the device program, naming each share of the
// memory in numbers that add up. Measured: without a limit, 0.43 GB peak; under 1.5 GB the batch is cut to
// about 44,000 primaries; under 1.2 GB 272 MB are left, less than the 428 MB the scorers, maps and runtime take.
TEST_F(LimitRun, ClinicalGridScorersLeaveTheFittedBatchItsRoom) {
#ifdef LIMIT_RUNS_SANITIZED
  GTEST_SKIP() << "a sanitized program reserves more address space than the limits leave";
#else
  write("brix.inp",
        "nprim = 300\n"
        "region: Phantom ; L = [25.6,25.6,30] ; pivot = [0.5,0.5,0] ; voxels = [256,256,200] ; material = water ; "
        "score = [dose]\n"
        "pb: 1 0 ; particle = proton ; T = 120 ; Xsec = gauss ; FWHM = 0.8\n");
  const RunResult ref = runRow({"no limit", true, 0, 2, {}, 0, {}}, "gpu");
  ASSERT_EQ(ref.status, 0) << ref.out << ref.err;
  const std::vector<float> unlimited = dose("gpu");
  const std::vector<LimitRow> rows = {
      {"1.5 GB", true, 1500000, 2, {}, 0,
       {"the scorer buffers take 100.0 MB (1 of 100.0 MB)", "the host's result maps 200.0 MB",
        "the run uses 6 queues a device and a batch of"}},
      {"1.2 GB", true, 1200000, 2, {}, 1,
       {"the scorer buffers take 100.0 MB (1 of 100.0 MB)", "the particle buffers may have half of the rest, 0.0 MB",
        "Even a batch of 1000 primaries on 6 queues would need 1.6 MB"}},
  };
  for (const LimitRow& row : rows) {
    if (!runsAsTheRowSays(row)) continue;
    // Each primary carries its own random stream: a smaller batch tracks the same histories, and 300
    // primaries fit one launch either way.
    EXPECT_TRUE(dose("limited") == unlimited) << row.name << ": the dose moved under the limit";
  }
#endif
}

// A batch times secondary factor that no buffer can hold (their product overflows an int, or passes the
// device's largest buffer) is refused at once, naming both variables and the memory, before the device
// program is built; a product that fits runs.
TEST_F(LimitRun, ParticleBufferProductsBeyondABufferAreRefused) {
  const std::vector<LimitRow> rows = {
      {"overflowing product", true, 0, 2, {{"BGE_PRIMARY_MAX_BATCH", "1000000"}, {"BGE_SECONDARY_MULT_FACTOR", "4000"}},
       1, {"BGE_PRIMARY_MAX_BATCH = 1000000 and BGE_SECONDARY_MULT_FACTOR = 4000", "4000000000 records", "GB each",
           "Lower BGE_PRIMARY_MAX_BATCH or BGE_SECONDARY_MULT_FACTOR"}},
      {"largest int", true, 0, 2, {{"BGE_PRIMARY_MAX_BATCH", "2147483647"}}, 1,
       {"BGE_PRIMARY_MAX_BATCH = 2147483647", "2147483647 records", "a buffer holds at most"}},
      {"a product that fits", true, 0, 2, {{"BGE_PRIMARY_MAX_BATCH", "2000"}, {"BGE_SECONDARY_MULT_FACTOR", "4"}}, 0, {}},
  };
  for (const LimitRow& row : rows) {
    const RunResult r = runRow(row, "product");
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, row.status) << row.name << "\n" << all;
    for (const std::string& w : row.words) EXPECT_NE(all.find(w), std::string::npos) << row.name << ": " << w << "\n" << all;
    EXPECT_EQ(all.find("NMAXRAYBUFFER"), std::string::npos) << row.name << "\n" << all;
    EXPECT_EQ(all.find("CL_INVALID_BUFFER_SIZE"), std::string::npos) << row.name << "\n" << all;
  }
}

}  // namespace
}  // namespace brixtest
