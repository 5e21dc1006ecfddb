// A GPU run of several batches (the device program on PoCL's CPU device, BGE_CL_DEVICE_TYPE=all): the GPU
// engine tracks batch k while the CPU generates batch k+1, and the dose is the one of the serial order
// (generate k, track k, generate k+1, ...) bit for bit, since each pencil beam's random state is carried
// from batch to batch in batch order either way. The end-of-run summary names the device tracked on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>

#include "e2e/program_runner.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

// The OpenCL devices of the run: BGE_CL_DEVICE_TYPE of the test's environment (gpu, on a machine that has
// one), else every device, which here is PoCL's CPU device.
std::string splitRunDeviceType() {
  const char* type = std::getenv("BGE_CL_DEVICE_TYPE");
  return type != nullptr && *type != '\0' ? type : "all";
}

class GpuBatchSplitRun : public ProgramRunTest {
 protected:
  // 3000 protons of one pencil beam in batches of at most 1118 (the memory budget below): three batches
  // of 1118, 1118 and 764, the beam's random stream running through all three.
  RunResult runGpu(const std::string& out, const std::string& extra) {
    env["BRIX_GPU_AVAILABLE"] = "1";
    env["BGE_CL_DEVICE_TYPE"] = splitRunDeviceType();
    env["BRIX_PRIMARY_MAXMEM_GB"] = "0.0002";
    write(out + ".inp", "nprim = 3000\nrandSeedRoot = 20261215\nverbose: delivery 5\n" + extra +
                            "region: Phantom ; L = [6,6,20] ; pivot = [0.5,0.5,0] ; voxels = [3,3,100] ; "
                            "material = water ; score = [Edep, Dose]\n"
                            "pb: 1 0 ; particle = proton ; T = 120 ; Xsec = gauss ; FWHM = 0.942\n");
    RunResult r = run({"-f", out + ".inp", "-o", out, "-noplugin", "-gpuonly"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r;
  }
  static std::size_t at(const std::string& text, const std::string& line) {
    return text.find("\t" + line + "\n");
  }
};

TEST_F(GpuBatchSplitRun, NextBatchIsGeneratedWhileTheGpuTracksAndTheDoseIsTheSerialOrders) {
  const RunResult split = runGpu("split", "");
  ASSERT_NE(split.out.find("delivering batch no. 3/3"), std::string::npos) << split.out;
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE("batch " + std::to_string(k));
    const std::size_t trackStart = at(split.out, "GPU tracking of batch " + std::to_string(k) + ": start");
    const std::size_t trackEnd = at(split.out, "GPU tracking of batch " + std::to_string(k) + ": end");
    const std::size_t genStart = at(split.out, "primaries of batch " + std::to_string(k + 1) + ": generation start");
    const std::size_t genEnd = at(split.out, "primaries of batch " + std::to_string(k + 1) + ": generation end");
    ASSERT_NE(trackStart, std::string::npos) << split.out;
    ASSERT_NE(trackEnd, std::string::npos) << split.out;
    ASSERT_NE(genStart, std::string::npos) << split.out;
    ASSERT_NE(genEnd, std::string::npos) << split.out;
    // Batch k+1's generation starts before batch k's tracking ends (in the serial order it could only
    // start after it), and batch k+1's tracking waits for both.
    EXPECT_LT(genStart, trackEnd);
    EXPECT_LT(genStart, genEnd);
    const std::size_t nextTrack = at(split.out, "GPU tracking of batch " + std::to_string(k + 1) + ": start");
    EXPECT_LT(std::max(trackEnd, genEnd), nextTrack);
  }
  // The last batch has no next batch to generate; nothing else generates a batch twice.
  EXPECT_EQ(split.out.find("primaries of batch 4:"), std::string::npos);
  EXPECT_EQ(split.out.find("primaries of batch 0:"), std::string::npos);

  // The end-of-run summary: the thread count, then one line per GPU device with its name (PoCL's CPU
  // device here: one).
  const std::regex devices("Running config \\(PTHREADS,GPU\\): \\d+,([1-9]\\d*)\n    Num of CPU threads = \\d+\n"
                           "    GPU\\[0\\] = [^\n]*\\S[^\n]*\n(    GPU\\[\\d+\\] = [^\n]+\n)*#{80}\nTiming summary:");
  std::smatch summary;
  ASSERT_TRUE(std::regex_search(split.out, summary, devices)) << split.out;
  const std::string block = summary.str(0);
  int named = 0;
  for (std::size_t p = block.find("    GPU["); p != std::string::npos; p = block.find("    GPU[", p + 1)) ++named;
  EXPECT_EQ(std::to_string(named), summary.str(1)) << block;

  // The serial order: with the primary list dumped, each batch is generated just before it is tracked.
  const RunResult serial = runGpu("serial", "lDumpPrimaryList = true\n");
  EXPECT_EQ(serial.out.find("generation start"), std::string::npos);
  EXPECT_NE(serial.out.find("GPU tracking of batch 3: end"), std::string::npos) << serial.out;
  for (const char* map : {"Phantom.Edep.mhd", "Phantom.Dose.mhd"}) {
    const std::string a = slurp(dir / "split" / "score" / map), b = slurp(dir / "serial" / "score" / map);
    ASSERT_GT(a.size(), 900u * 4) << map;
    EXPECT_NE(std::count(a.end() - 900 * 4, a.end(), '\0'), 900 * 4) << map << " holds no dose";
    EXPECT_TRUE(a == b) << map << " differs between the split and the serial order";
  }
}

// The user's range of primaries on the GPU engine: "iprim_min = 1500" and "iprim_max = 2499" start inside
// the second batch (primaries 1118 .. 2235) and end inside the third (2236 .. 2999). The engine tracks the
// 1000 primaries of the range and the summary counts them; each primary keeps its own random stream, so
// the deposit of 1500 .. 2499 is that of 1500 .. 1999 plus that of 2000 .. 2499 (to the rounding of the
// single-precision maps).
TEST_F(GpuBatchSplitRun, UsersRangeOfPrimariesIsTrackedWithinItsBatches) {
  auto edep = [&](const std::string& out, const std::string& range, const char* count) {
    const RunResult r = runGpu(out, range);
    EXPECT_NE(r.out.find(std::string("Number of primary particles:   ") + count + "\n"), std::string::npos) << r.out;
    const MetaImage map = readMetaImage((dir / out / "score" / "Phantom.Edep.mhd").string());
    EXPECT_TRUE(map.ok) << map.error;
    EXPECT_EQ(map.values.size(), 900u);
    double sum = 0;
    for (const float v : map.values) sum += v;
    return sum;
  };
  const double whole = edep("range", "iprim_min = 1500\niprim_max = 2499\n", "1.00e+03");
  const double first = edep("first", "iprim_min = 1500\niprim_max = 1999\n", "5.00e+02");
  const double second = edep("second", "iprim_min = 2000\niprim_max = 2499\n", "5.00e+02");
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_NEAR(whole, first + second, 1e-5 * whole);
}

}  // namespace
}  // namespace brixtest
