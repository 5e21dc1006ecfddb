// The GPU engine's configuration from the environment, device selection and shares, the error names, the
// path join and the particle-record check. The program runs with two PoCL devices (POCL_DEVICES).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "engine_fixture.h"

using namespace brix;

namespace {

// Each test starts and ends with resetEngine, so the environment variables and engine globals one
// test sets never reach the next one, including the tests that rely on the defaults.
class EngineConfig : public ::testing::Test {
 protected:
  void SetUp() override { brixtest::resetEngine(); }
  void TearDown() override { brixtest::resetEngine(); }
};

// Runs bge_initGPUEnv with standard output captured, returns the printed text and hands the
// selected device count back through result. An empty list or workload vector is passed as a null
// pointer, which the tests use to mean that nothing was given on the command line.
std::string initWith(int ngpu, std::vector<int> list, std::vector<int> workload, int verb, int* result) {
  ::testing::internal::CaptureStdout();
  *result = bge_initGPUEnv(ngpu, list.empty() ? nullptr : list.data(), workload.empty() ? nullptr : workload.data(),
                           verb);
  // Text still held in the C stdio buffer has to reach the capture before it is read, or it could
  // appear after GetCapturedStdout and the searches below would miss it.
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace

// With no selection variables set and the device type left at all by the reset, both PoCL devices
// are taken with share 1 each, so each prints 50%. Verbosity 3 is needed for these lines to be
// printed at all.
TEST_F(EngineConfig, NoSettingsUsesEveryDeviceWithEqualShares) {
  int n = 0;
  const std::string out = initWith(0, {}, {}, 3, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(numActiveGPU, 2);
  EXPECT_EQ(gpuTrackingLoad, (std::vector<float>{1.0f, 1.0f}));
  EXPECT_NE(out.find("\tusing constant workload for all GPU devices"), std::string::npos);
  EXPECT_NE(out.find("[50%]"), std::string::npos) << out;
  EXPECT_NE(out.find("\tnumber of tracking queues for device = 6"), std::string::npos);
  EXPECT_NE(out.find("num selected devices: 2"), std::string::npos);
  // Holders are sized per device and per queue.
  EXPECT_EQ(PData_d.size(), 2u);
  // Two devices times the default of 6 queues per device, which resetEngine restores, gives 12
  // queue holders.
  EXPECT_EQ(availcqueue.size(), 12u);
}

TEST_F(EngineConfig, EnvironmentListAndSharesAreNormalisedInPlatformOrder) {
  setenv("BGE_CL_GPULIST", "1,0", 1);
  setenv("BGE_CL_GPUTRACKINGLOAD", "2,1", 1);
  int n = 0;
  const std::string out = initWith(0, {}, {}, 3, &n);
  ASSERT_EQ(n, 2);
  // Device 1 got share 2, device 0 share 1; after selection the order is 0, 1.
  EXPECT_FLOAT_EQ(gpuTrackingLoad[0], 0.5f);
  EXPECT_FLOAT_EQ(gpuTrackingLoad[1], 1.0f);
  EXPECT_NE(out.find("[33.3%]"), std::string::npos) << out;
  EXPECT_NE(out.find("[66.6%]"), std::string::npos) << out;
  EXPECT_NE(out.find("\tusing workload estimate given by BGE_CL_GPUTRACKINGLOAD envvar"), std::string::npos);
}

// Shares without a device list are one per device present, in the platform's order; another count stops
// naming both (no configuration file is involved).
TEST_F(EngineConfig, SharesWithoutADeviceListGoToTheDevicesPresent) {
  setenv("BGE_CL_GPUTRACKINGLOAD", "1,3", 1);
  int n = 0;
  const std::string out = initWith(0, {}, {}, 3, &n);
  ASSERT_EQ(n, 2);
  // "1,3" gives 1/3 and 1 after division by the largest share, and 1/(1+3) = 25% and 3/4 = 75% in
  // print.
  EXPECT_FLOAT_EQ(gpuTrackingLoad[0], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(gpuTrackingLoad[1], 1.0f);
  EXPECT_NE(out.find("[25%]"), std::string::npos) << out;
  EXPECT_NE(out.find("[75%]"), std::string::npos) << out;
  // The smallest normal single-precision share runs beside 1: no share is 0, no percentage 0/0.
  brixtest::resetEngine();
  setenv("BGE_CL_GPUTRACKINGLOAD", "1.2e-38,1", 1);
  // A share this small beside 1 prints as 0%, but it stays above zero internally.
  EXPECT_NE(initWith(0, {}, {}, 3, &n).find("[0%]"), std::string::npos);
  EXPECT_GT(gpuTrackingLoad[0], 0.0f);
  brixtest::resetEngine();
  setenv("BGE_CL_GPUTRACKINGLOAD", "1", 1);
  // One share with two devices present and no list stops the run with exit code 1. The message
  // argument is matched as a regular expression against standard error.
  EXPECT_EXIT(bge_initGPUEnv(0, nullptr, nullptr, 0), ::testing::ExitedWithCode(1),
              "Error: BGE_CL_GPUTRACKINGLOAD=1 is not usable: it gives 1 share and BGE_CL_GPULIST is unset, so the "
              "run uses every device present: platform 0 has 2 devices");
}

// ngpu of -1 asks for a single device, and the first entry of "1,0" is kept. That is platform
// device 1, not the lowest index.
TEST_F(EngineConfig, SingleGpuRequestKeepsTheFirstListedDevice) {
  setenv("BGE_CL_GPULIST", "1,0", 1);
  int n = 0;
  initWith(-1, {}, {}, 0, &n);
  ASSERT_EQ(n, 1);
  ASSERT_EQ(device_id.size(), 1u);
  // The remaining device is platform device 1.
  cl_platform_id platform;
  // The kept device is checked against the platform's own enumeration, not against anything the
  // engine stored.
  clGetPlatformIDs(1, &platform, nullptr);
  cl_device_id all[2];
  clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 2, all, nullptr);
  EXPECT_EQ(device_id[0], all[1]);
}

// The workload {3, 1} from the arguments replaces "1,1" from the environment. Division by the
// largest share gives 1 and 1/3.
TEST_F(EngineConfig, CommandLineSharesOverrideTheEnvironment) {
  setenv("BGE_CL_GPULIST", "0,1", 1);
  setenv("BGE_CL_GPUTRACKINGLOAD", "1,1", 1);
  int n = 0;
  initWith(2, {0, 1}, {3, 1}, 0, &n);
  ASSERT_EQ(n, 2);
  EXPECT_FLOAT_EQ(gpuTrackingLoad[0], 1.0f);
  EXPECT_FLOAT_EQ(gpuTrackingLoad[1], 1.0f / 3.0f);
}

// NRayBufferMax is the primary batch size times the secondary multiplying factor. The cases give
// 1000000×1, 1000000×3, 1000×2 and 64×1.
TEST_F(EngineConfig, NumericVariables) {
  struct Case {
    const char* batch;
    const char* mult;
    int nRayBufferMax;
  };
  for (const Case& c : {Case{nullptr, nullptr, 1000000}, Case{nullptr, "3", 3000000}, Case{"1000", "2", 2000},
                        Case{"64", nullptr, 64}}) {
    brixtest::resetEngine();
    if (c.batch) setenv("BGE_PRIMARY_MAX_BATCH", c.batch, 1);
    if (c.mult) setenv("BGE_SECONDARY_MULT_FACTOR", c.mult, 1);
    int n = 0;
    initWith(0, {}, {}, 0, &n);
    EXPECT_EQ(NRayBufferMax, c.nRayBufferMax) << (c.batch ? c.batch : "-") << " " << (c.mult ? c.mult : "-");
  }
  brixtest::resetEngine();
  // Two queues per device over two devices gives four holders.
  setenv("BGE_CL_NQUEUEDEV", "2", 1);
  int n = 0;
  initWith(0, {}, {}, 0, &n);
  EXPECT_EQ(nqueuedev, 2);
  EXPECT_EQ(availcqueue.size(), 4u);
}

TEST_F(EngineConfig, EmptyListItemsAreDroppedAndAPlatformNotPresentStops) {
  // The empty item between the two commas is dropped rather than read as an index, so the
  // selection is {0, 1}.
  setenv("BGE_CL_GPULIST", "0,,1", 1);
  setenv("BGE_CL_PLATFORM", "0", 1);
  int n = 0;
  initWith(0, {}, {}, 0, &n);
  EXPECT_EQ(selectedGPU, (std::vector<int>{0, 1}));
  EXPECT_EQ(selectedPlatform, 0);
  EXPECT_EQ(n, 2);
  // A platform index beyond the platforms present, or one that is no index, is never taken for another.
  brixtest::resetEngine();
  setenv("BGE_CL_PLATFORM", "7", 1);
  // With only platform 0 present, index 7 stops the run instead of falling back to platform 0.
  // "-3" fails a different check, the whole-number test.
  EXPECT_EXIT(bge_initGPUEnv(0, nullptr, nullptr, 0), ::testing::ExitedWithCode(1),
              "Error: BGE_CL_PLATFORM=7 is not usable: this machine has 1 OpenCL platform, numbered from 0 to 0");
  brixtest::resetEngine();
  setenv("BGE_CL_PLATFORM", "-3", 1);
  EXPECT_EXIT(bge_initGPUEnv(0, nullptr, nullptr, 0), ::testing::ExitedWithCode(1),
              "Error: BGE_CL_PLATFORM=-3 is not usable: it must be a whole number from 0");
}

// Every variable is read whole and against its own range: a value that is not one stops, naming it.
TEST_F(EngineConfig, ValuesThatAreNotWholeOrOutOfRangeStop) {
  // Each case gives the variable, its value and a fragment of the expected message. Values in
  // exponent form, with trailing text, with a trailing space, below the minimum or past the range
  // are refused rather than cut or wrapped.
  const struct {
    const char* name;
    const char* value;
    const char* said;
  } cases[] = {
      {"BGE_PRIMARY_MAX_BATCH", "0", "BGE_PRIMARY_MAX_BATCH=0 is not usable: it must be a whole number from 64"},
      {"BGE_PRIMARY_MAX_BATCH", "text", "BGE_PRIMARY_MAX_BATCH=text is not usable"},
      {"BGE_PRIMARY_MAX_BATCH", "1e12", "BGE_PRIMARY_MAX_BATCH=1e12 is not usable"},
      {"BGE_PRIMARY_MAX_BATCH", "4294967297", "BGE_PRIMARY_MAX_BATCH=4294967297 is not usable"},
      {"BGE_PRIMARY_MAX_BATCH", "63", "BGE_PRIMARY_MAX_BATCH=63 is not usable"},
      {"BGE_SECONDARY_MULT_FACTOR", "0", "BGE_SECONDARY_MULT_FACTOR=0 is not usable"},
      {"BGE_SECONDARY_MULT_FACTOR", "2 ", "BGE_SECONDARY_MULT_FACTOR=2  is not usable"},
      {"BGE_CL_NQUEUEDEV", "-2", "BGE_CL_NQUEUEDEV=-2 is not usable: it must be a whole number from 1 to 1024"},
      {"BGE_CL_GPULIST", "abc", "BGE_CL_GPULIST=abc is not usable: 'abc' is not a device index"},
      {"BGE_CL_GPULIST", "1,1", "BGE_CL_GPULIST=1,1 is not usable: device 1 is listed twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    brixtest::resetEngine();
    setenv(c.name, c.value, 1);
    EXPECT_EXIT(bge_initGPUEnv(0, nullptr, nullptr, 0), ::testing::ExitedWithCode(1), c.said);
  }
  // Shares: finite and above 0 in single precision, where the engine holds them (1e-300 is 0 there, 1e-39
  // no normal number: the percentages would divide by 0).
  for (const char* share : {"nan", "-1", "0", "inf", "1x", "1e-300", "1e-39"}) {
    SCOPED_TRACE(share);
    brixtest::resetEngine();
    // A one-device list makes a single share the right count, so only the share's own value can
    // cause the stop.
    setenv("BGE_CL_GPULIST", "0", 1);
    setenv("BGE_CL_GPUTRACKINGLOAD", share, 1);
    EXPECT_EXIT(bge_initGPUEnv(0, nullptr, nullptr, 0), ::testing::ExitedWithCode(1),
                std::string("BGE_CL_GPUTRACKINGLOAD=") + share + " is not usable");
  }
}

// PoCL's devices here are CPU devices, so asking for gpu selects none. bge_initGPUEnv then returns
// 0 and reports it instead of stopping.
TEST_F(EngineConfig, GpuTypeOnAMachineWithoutGpuSelectsNothing) {
  setenv("BGE_CL_DEVICE_TYPE", "gpu", 1);
  int n = -1;
  const std::string out = initWith(0, {}, {}, 3, &n);
  EXPECT_EQ(n, 0);
  EXPECT_NE(out.find("\tno available GPU found"), std::string::npos);
  // Without the variable the engine falls back to the gpu type and again finds nothing.
  unsetenv("BGE_CL_DEVICE_TYPE");
  initWith(0, {}, {}, 0, &n);
  EXPECT_EQ(n, 0);  // gpu is the default
}

TEST_F(EngineConfig, ConfigurationErrorsStop) {
  setenv("BGE_CL_GPULIST", "0,1", 1);
  setenv("BGE_CL_GPUTRACKINGLOAD", "1", 1);
  // Two listed devices need two shares; the message names both counts.
  EXPECT_EXIT(bge_initGPUEnv(0, nullptr, nullptr, 0), ::testing::ExitedWithCode(1),
              "Error: BGE_CL_GPUTRACKINGLOAD=1 is not usable: it gives 1 share and BGE_CL_GPULIST=0,1 lists 2 "
              "devices: give one share per listed device");
  brixtest::resetEngine();
  setenv("BGE_CL_GPULIST", "0,5", 1);
  EXPECT_EXIT(bge_initGPUEnv(0, nullptr, nullptr, 0), ::testing::ExitedWithCode(1),
              "requested device id = 5 not found in device list\navailable devices are:\n\tDevice\\[0\\]: ");
  brixtest::resetEngine();
  setenv("BGE_CL_DEVICE_TYPE", "accelerator", 1);
  EXPECT_EXIT(bge_initGPUEnv(0, nullptr, nullptr, 0), ::testing::ExitedWithCode(1),
              "BGE_CL_DEVICE_TYPE=accelerator is not a device type");
}

// Names are looked up by code. -20 maps to an empty name, while 5 and -64 both give "Unspecified
// Error".
TEST(EngineUtilities, ErrorNames) {
  EXPECT_STREQ(clErrorString(0), "CL_SUCCESS");
  EXPECT_STREQ(clErrorString(-5), "CL_OUT_OF_RESOURCES");
  EXPECT_STREQ(clErrorString(-12), "CL_MAP_FAILURE");
  EXPECT_STREQ(clErrorString(-20), "");
  EXPECT_STREQ(clErrorString(-30), "CL_INVALID_VALUE");
  EXPECT_STREQ(clErrorString(-63), "CL_INVALID_GLOBAL_WORK_SIZE");
  EXPECT_STREQ(clErrorString(5), "Unspecified Error");
  EXPECT_STREQ(clErrorString(-64), "Unspecified Error");
}

TEST(EngineUtilities, ErrorCheckReportsCodeNameAndLine) {
  // The report goes to standard output; the death test reads standard error, so send one to the other.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        clCheckError(-5, 123);
      },
      ::testing::ExitedWithCode(1), "Error \\[-5\\]: CL_OUT_OF_RESOURCES  at line 123");
  clCheckError(0, 1);  // success does nothing
}

TEST(EngineUtilities, JoinPath) {
  // Empty parts are skipped and an empty first part becomes ".". Parts are joined with "/" even
  // when one already ends in a slash, which is why "log/" yields "//".
  EXPECT_EQ(joinPath("", "a", "", "b", "", ""), "./a/b");
  EXPECT_EQ(joinPath("out", "log/", "x"), "out/log//x");
  EXPECT_EQ(joinPath("out", "log", "gputiming.log"), "out/log/gputiming.log");
}

TEST(EngineUtilities, StopwatchKeepsRunningAndAccumulates) {
  // A new stopwatch reads zero. After start, elapsed keeps growing while it runs, with no stop
  // call needed between readings.
  Stopwatch w;
  EXPECT_EQ(w.elapsed(), 0.0);
  w.start();
  const double a = w.elapsed();
  msleep(2);
  EXPECT_GT(w.elapsed(), a);
}

// ---------------------------------------------------------------------------------------------------
// Particle record check.

namespace {

// Runs the structure check with both streams captured. The result is 0 when name, size and every
// compared field match, and 1 otherwise.
int checkRecord(const char* name, std::size_t size, RayGPU_s* r, std::string* out, std::string* err) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int result = bge_structuresConsistencyCheck(name, size, r);
  *out = ::testing::internal::GetCapturedStdout();
  *err = ::testing::internal::GetCapturedStderr();
  return result;
}

}  // namespace

TEST(StructureCheck, NameAndSizeMustMatch) {
  RayGPU_s r;
  fillTestRay(r);
  std::string out, err;
  // The name must be exactly RayGPU_s. A size of 132 against the actual 136 is reported on
  // standard error, with the two sizes printed to standard output.
  EXPECT_EQ(checkRecord("RayGPU", 136, &r, &out, &err), 1);
  EXPECT_NE(err.find("Structure name not found: RayGPU"), std::string::npos);
  EXPECT_EQ(checkRecord("RayGPU_s", 132, &r, &out, &err), 1);
  EXPECT_NE(err.find("Error in structure size for RayGPU_s"), std::string::npos);
  EXPECT_NE(out.find("Checking structure: RayGPU_s\n\texpected size: 132\n\tactual size: 136"), std::string::npos);
  EXPECT_EQ(checkRecord("RayGPU_s", 136, &r, &out, &err), 0);
  EXPECT_NE(out.find("\tstructures are equal? YES"), std::string::npos);
}

TEST(StructureCheck, UncomparedFieldsMayDiffer) {
  RayGPU_s r;
  fillTestRay(r);
  // These fields are left out of the comparison, so changing them still gives 0.
  r.igeom = 3;
  r.ireg = 9;
  r.generation = 1;
  r.buffer[2] = 5.0;
  r.padding[0] = 0;
  std::string out, err;
  EXPECT_EQ(checkRecord("RayGPU_s", 136, &r, &out, &err), 0);
  RayGPU_s s;
  fillTestRay(s);
  uint8_t byte = 249;  // idxout -7 seen as an unsigned byte is the same byte
  // Only idxout's first byte is overwritten with the same bit pattern its value already has, so
  // the comparison still passes.
  std::memcpy(&s.idxout, &byte, 1);
  EXPECT_EQ(checkRecord("RayGPU_s", 136, &s, &out, &err), 0);
}

TEST(StructureCheck, ComparedFieldsMustBeEqualExactly) {
  RayGPU_s r;
  fillTestRay(r);
  // Moving the value by the smallest possible step is enough to fail, so the comparison uses no
  // tolerance.
  r.T = std::nextafter(3.14159, 4.0);  // the last bit of the double
  std::string out, err;
  EXPECT_EQ(checkRecord("RayGPU_s", 136, &r, &out, &err), 1);
  EXPECT_NE(out.find("\tstructures are equal? NO"), std::string::npos);
  fillTestRay(r);
  r.currvxl.z = 67;
  EXPECT_EQ(checkRecord("RayGPU_s", 136, &r, &out, &err), 1);
  fillTestRay(r);
  // A NaN in nlambda counts as unequal and also makes the check return 1.
  r.nlambda = std::nanf("");
  EXPECT_EQ(checkRecord("RayGPU_s", 136, &r, &out, &err), 1);
}
