// The interactive GPU set-up with piped answers: every PoCL device is tried, the choice is written to
// $HOME/.brixrc (a scratch HOME), and the console questions handle bad answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine_fixture.h"

using namespace brix;

namespace {

class GpuSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    brixtest::resetEngine();
    setenv("BGE_CL_NQUEUEDEV", "2", 1);
    setenv("BGE_PRIMARY_MAX_BATCH", "1000", 1);
    const char* home = std::getenv("HOME");
    oldHome_ = home ? home : "";
    // PoCL keeps its compiled device programs under $HOME/.cache: the scratch HOME would compile the
    // device program afresh in every test, so the cache stays where the test program's HOME has it.
    if (!oldHome_.empty()) setenv("POCL_CACHE_DIR", (oldHome_ + "/.cache/pocl").c_str(), 0);
    setenv("HOME", dir_.str().c_str(), 1);
  }
  void TearDown() override {
    setenv("HOME", oldHome_.c_str(), 1);
    brixtest::resetEngine();
  }

  // Runs the set-up with the answers on standard input; its result, its output in out_.
  int run(const std::string& answers) {
    brixtest::SmallCase c(dir_.str(), 50);
    c.fill();
    std::istringstream in(answers);
    std::streambuf* old = std::cin.rdbuf(in.rdbuf());
    ::testing::internal::CaptureStdout();
    const int r = gpuSetup();
    std::fflush(stdout);
    out_ = ::testing::internal::GetCapturedStdout();
    std::cin.rdbuf(old);
    std::cin.clear();
    return r;
  }
  std::string brixrc() const { return brixtest::readFile(dir_.file(".brixrc")); }
  // The settings line of the device type the trials selected (the test's BGE_CL_DEVICE_TYPE).
  static std::string typeLine() {
    const char* t = std::getenv("BGE_CL_DEVICE_TYPE");
    return std::string("export BGE_CL_DEVICE_TYPE=") + (t != nullptr && *t != '\0' ? t : "gpu") + "\n";
  }

  brixtest::TempDir dir_;
  std::string oldHome_;
  std::string out_;
};

}  // namespace

TEST_F(GpuSetup, ChosenDevicesAreSavedInTypedOrderWithoutRepeats) {
  ASSERT_EQ(run("1,1,0\n"), 0) << out_;
  EXPECT_NE(out_.find("Number of OpenCL platforms: 1"), std::string::npos);
  EXPECT_NE(out_.find("Setting up the only available platform, i.e. PLATFORM[0]"), std::string::npos);
  EXPECT_NE(out_.find("Available GPUs: 0,1"), std::string::npos);
  EXPECT_NE(out_.find("|    YES        |"), std::string::npos) << out_;
  EXPECT_NE(out_.find("GPU Setup successful"), std::string::npos);
  // The device indexes count the devices of the type the trials selected: the type is saved with them.
  EXPECT_EQ(brixrc(),
            "export BRIX_GPU_AVAILABLE=1\nexport BGE_CL_PLATFORM=0\nexport BGE_CL_GPULIST=1,0\n" + typeLine());
  EXPECT_NE(out_.find("BGE_CL_GPULIST=1,0\n" + typeLine().substr(7)), std::string::npos) << out_;
}

TEST_F(GpuSetup, BadAnswersAreAskedAgain) {
  ASSERT_EQ(run("0,x\n5\n\n"), 0) << out_;
  const std::size_t a = out_.find("Please enter a valid list of numbers");
  const std::size_t b = out_.find("Parsing error");
  const std::size_t c = out_.find("Please check the available GPUs");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // The empty answer takes every candidate.
  EXPECT_NE(brixrc().find("export BGE_CL_GPULIST=0,1\n"), std::string::npos);
}

TEST_F(GpuSetup, EndOfInputSavesNothing) {
  EXPECT_EQ(run(""), -1);
  EXPECT_NE(out_.find("nothing saved"), std::string::npos);
  EXPECT_EQ(brixrc(), "");
}

// The engine's own lines are replaced (the first in place, later ones dropped); the user's blank line stays.
TEST_F(GpuSetup, ExistingSettingsAreKeptAndReplaced) {
  brixtest::writeFile(dir_.file(".brixrc"),
                      "export BRIX_MAX_THREADS=4\n  export BGE_CL_GPULIST=7\n\nexport BGE_CL_GPULIST=8\n");
  ASSERT_EQ(run("0\n"), 0) << out_;
  EXPECT_EQ(brixrc(),
            "export BRIX_MAX_THREADS=4\nexport BGE_CL_GPULIST=0\n\nexport BRIX_GPU_AVAILABLE=1\nexport BGE_CL_PLATFORM=0\n" +
                typeLine());
}

TEST_F(GpuSetup, NoDeviceOfTheAskedTypeSavesUnavailable) {
  setenv("BGE_CL_DEVICE_TYPE", "gpu", 1);
  EXPECT_EQ(run(""), 1);
  EXPECT_NE(out_.find("no available GPU "), std::string::npos);
  EXPECT_EQ(brixrc(), "export BRIX_GPU_AVAILABLE=0\n");
}

// A settings file that cannot take the "no GPU" setting (here a folder in its place) is an error the host
// ends the run with, not the plain "no device" result.
TEST_F(GpuSetup, NoDeviceWithAnUnwritableSettingsFileIsAFailure) {
  setenv("BGE_CL_DEVICE_TYPE", "gpu", 1);
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file(".brixrc")));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(""), kGpuSetupUnavailableNotSaved) << out_;
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out_.find("no available GPU "), std::string::npos) << out_;
  EXPECT_NE(err.find("Error: "), std::string::npos) << err;
  EXPECT_NE(err.find("BRIX_GPU_AVAILABLE=0 is not recorded"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file(".brixrc")));
}

TEST(GpuSetupTable, ColumnsFollowNamesVendorsAndRates) {
  gpuInfo wide;
  wide.name = std::string(30, 'N');
  wide.vendor = "Vendor Corporation";
  wide.canCompile = 1;
  wide.raysPerSec = 123456.7f;
  wide.memory = uint64_t(3) << 30;
  gpuInfo plain;
  plain.igpu = 1;
  plain.name = "small";
  plain.vendor = "ABCDEFGHIJKL";
  ::testing::internal::CaptureStdout();
  printTrialTable({wide, plain});
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string D(10, '-'), S(10, ' ');
  EXPECT_NE(out.find("+----------+-----+---------------------" + D + "-+----"), std::string::npos) << out;
  EXPECT_NE(out.find("|         NAME        " + S + " |   VENDOR   |"), std::string::npos) << out;
  EXPECT_NE(out.find("| " + std::string(30, 'N') + " | Vendor     |    YES        |    123 k      |    3.0 GB     |"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("| small" + std::string(25, ' ') + " | ABCDEFGHIJ |    NO         |               |"),
            std::string::npos)
      << out;
}
