// clprobe on this machine: PoCL's CPU device is listed when every device type is asked for; asked for GPUs
// (the default) it prints nothing and ends with status 0, since the machine has none.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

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
