// clprobe on this machine and on described ones. On this machine PoCL's CPU device is listed when every
// device type is asked for; asked for GPUs (the default) it prints nothing and ends with status 0, since
// the machine has none. The described machines come from a stand-in OpenCL loader (stub_opencl.c) put in
// place of the real one: GPUs, CPUs, accelerators and several platforms, and queries that fail.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Runs clprobe with BGE_CL_DEVICE_TYPE set to type (unset when empty); its standard output and status.
std::string runProbe(const std::string& type, int* status) {
  const std::string env = type.empty() ? "env -u BGE_CL_DEVICE_TYPE " : "env BGE_CL_DEVICE_TYPE=" + type + " ";
  FILE* p = popen((env + BRIX_TEST_CLPROBE + " 2>/dev/null").c_str(), "r");
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

struct StubRun {
  std::string out, err;
  int status = -1;
};

// Runs clprobe on the stand-in loader describing platforms (CLSTUB_PLATFORMS), with the failures fail
// (CLSTUB_FAIL) and BGE_CL_DEVICE_TYPE type (unset when empty).
StubRun runOnStub(const std::string& platforms, const std::string& fail = "", const std::string& type = "") {
  brixtest::TempDir dir;
  const std::string outPath = dir.file("out"), errPath = dir.file("err");
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("LD_LIBRARY_PATH", BRIX_TEST_STUB_OPENCL_DIR, 1);
    setenv("CLSTUB_PLATFORMS", platforms.c_str(), 1);
    if (fail.empty()) unsetenv("CLSTUB_FAIL");
    else setenv("CLSTUB_FAIL", fail.c_str(), 1);
    if (type.empty()) unsetenv("BGE_CL_DEVICE_TYPE");
    else setenv("BGE_CL_DEVICE_TYPE", type.c_str(), 1);
    if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr)) _exit(127);
    execl(BRIX_TEST_CLPROBE, BRIX_TEST_CLPROBE, static_cast<char*>(nullptr));
    _exit(127);
  }
  int rc = 0;
  waitpid(pid, &rc, 0);
  StubRun r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = brixtest::readFile(outPath);
  r.err = brixtest::readFile(errPath);
  return r;
}

}  // namespace

TEST(Clprobe, ListsEveryDeviceWhenAskedForAllTypes) {
  int status = -1;
  const std::string out = runProbe("all", &status);
  EXPECT_EQ(status, 0);
  // Platform 0, device 0: PoCL's CPU device, named after its thread driver.
  EXPECT_EQ(out.rfind("PLATFORM 0 GPU 0 : ", 0), 0u) << out;
  EXPECT_EQ(out.back(), '\n');
}

TEST(Clprobe, PrintsNothingForGpusOnAMachineWithoutOne) {
  for (const std::string type : {"", "gpu"}) {
    int status = -1;
    EXPECT_EQ(runProbe(type, &status), "") << type;
    EXPECT_EQ(status, 0) << type;
  }
}

TEST(Clprobe, UnknownDeviceTypeIsAnError) {
  int status = -1;
  EXPECT_EQ(runProbe("fpga", &status), "");
  EXPECT_EQ(status, 1);
}

TEST(ClprobeOnStubLoader, ListsDevicesOfExactlyTheGpuTypeNumberedAmongAllDevices) {
  const std::string longName(255, 'n');
  struct Case {
    const char* what;
    std::string platforms;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"a CPU only", "cpu:Stub CPU", ""},
      {"platforms without a GPU", "cpu:Stub CPU|acc:Stub Accelerator", ""},
      {"a CPU before the GPU", "cpu:Stub CPU;gpu:Stub GPU", "PLATFORM 0 GPU 1 : Stub GPU\n"},
      {"one GPU on each of two platforms", "gpu:First GPU|gpu:Second GPU",
       "PLATFORM 0 GPU 0 : First GPU\nPLATFORM 1 GPU 0 : Second GPU\n"},
      {"an accelerator and a default GPU are not GPUs alone",
       "acc:Stub Accelerator;gpu+default:Default GPU;cpu:Stub CPU;gpu:Plain GPU",
       "PLATFORM 0 GPU 3 : Plain GPU\n"},
      {"a platform without devices keeps its number", "|cpu:Stub CPU;gpu:Stub GPU", "PLATFORM 1 GPU 1 : Stub GPU\n"},
      {"two GPUs and a CPU on one platform", "gpu:G0;cpu:C;gpu:G2", "PLATFORM 0 GPU 0 : G0\nPLATFORM 0 GPU 2 : G2\n"},
      {"a name of 255 characters", "gpu:" + longName, "PLATFORM 0 GPU 0 : " + longName + "\n"},
  };
  for (const Case& c : cases) {
    const StubRun r = runOnStub(c.platforms);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
  }
}

TEST(ClprobeOnStubLoader, DeviceTypeVariableSelectsCpusOrEveryDevice) {
  const std::string machine = "gpu:Stub GPU;cpu:Stub CPU;acc:Stub Accelerator";
  EXPECT_EQ(runOnStub(machine, "", "gpu").out, "PLATFORM 0 GPU 0 : Stub GPU\n");
  EXPECT_EQ(runOnStub(machine, "", "cpu").out, "PLATFORM 0 GPU 1 : Stub CPU\n");
  EXPECT_EQ(runOnStub(machine, "", "all").out,
            "PLATFORM 0 GPU 0 : Stub GPU\nPLATFORM 0 GPU 1 : Stub CPU\nPLATFORM 0 GPU 2 : Stub Accelerator\n");
}

TEST(ClprobeOnStubLoader, OnlyThePlatformQueriesEndWithAnErrorStatus) {
  const std::string machine = "cpu:C0;gpu:G0|gpu:G1";
  const std::string both = "PLATFORM 0 GPU 1 : G0\nPLATFORM 1 GPU 0 : G1\n";
  struct Case {
    const char* fail;
    std::string out, err;
    int status;
  };
  // CL_OUT_OF_HOST_MEMORY (-6) for the platform queries, CL_OUT_OF_RESOURCES (-5) for the others.
  const std::vector<Case> cases = {
      {"count", "", "Error getting platform count: -6\n", 1},
      {"ids", "", "Error getting platform IDs: -6\n", 1},
      {"pname:0", "PLATFORM 1 GPU 0 : G1\n", "Error getting platform name: -5\n", 0},
      {"dcount:0", "PLATFORM 1 GPU 0 : G1\n", "", 0},
      {"dids:1", "PLATFORM 0 GPU 1 : G0\n", "", 0},
      {"dname:0.1", "PLATFORM 1 GPU 0 : G1\n", "", 0},
      {"dtype:1.0", "PLATFORM 0 GPU 1 : G0\n", "", 0},
      {"dname:0.0", both, "", 0},  // a failed CPU query leaves the GPU's number as it is
  };
  for (const Case& c : cases) {
    const StubRun r = runOnStub(machine, c.fail);
    EXPECT_EQ(r.out, c.out) << c.fail;
    EXPECT_EQ(r.err, c.err) << c.fail;
    EXPECT_EQ(r.status, c.status) << c.fail;
  }
  // No platform at all: the loader's own code for the count query (CL_PLATFORM_NOT_FOUND_KHR) is reported.
  const StubRun none = runOnStub("");
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "Error getting platform count: -1001\n");
  EXPECT_EQ(none.status, 1);
}
