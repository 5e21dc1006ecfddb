// clprobe: asks the OpenCL runtime for every platform and device and prints one line
//   PLATFORM i GPU j : name
// per device of the selected type, after all platforms have been examined. i is the platform's position
// in the runtime's list, j the device's position among all devices of that platform.
//
// The type is read from BGE_CL_DEVICE_TYPE, as the GPU engine reads it: "gpu" (the default) selects
// devices whose type is exactly the GPU flag, "cpu" exactly the CPU flag, "all" every device. Another
// value is an error (status 1).
//
// Exit status: 0 after a complete listing (also an empty one, and when queries on some platforms or
// devices failed); 1 when the platforms cannot be counted or listed, or the device type is unknown.
#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Found {
  cl_uint platform;
  cl_uint device;
  std::string name;
};

}  // namespace

int main() {
  const char* typeText = std::getenv("BGE_CL_DEVICE_TYPE");
  const std::string type = typeText ? typeText : "";
  cl_device_type wanted;
  bool any = false;
  if (type.empty() || type == "gpu") {
    wanted = CL_DEVICE_TYPE_GPU;
  } else if (type == "cpu") {
    wanted = CL_DEVICE_TYPE_CPU;
  } else if (type == "all") {
    wanted = CL_DEVICE_TYPE_ALL;
    any = true;
  } else {
    std::fprintf(stderr, "Error: BGE_CL_DEVICE_TYPE=%s is not a device type; use gpu (the default), cpu or all\n",
                 type.c_str());
    return 1;
  }

  cl_uint nplat = 0;
  cl_int err = clGetPlatformIDs(0, nullptr, &nplat);
  if (err != CL_SUCCESS) {
    std::fprintf(stderr, "Error getting platform count: %d\n", int(err));
    return 1;
  }
  std::vector<cl_platform_id> platforms(nplat);
  err = clGetPlatformIDs(nplat, platforms.data(), nullptr);
  if (err != CL_SUCCESS) {
    std::fprintf(stderr, "Error getting platform IDs: %d\n", int(err));
    return 1;
  }

  std::vector<Found> found;
  for (cl_uint i = 0; i < nplat; ++i) {
    char pname[256] = {};
    err = clGetPlatformInfo(platforms[i], CL_PLATFORM_NAME, sizeof pname, pname, nullptr);
    if (err != CL_SUCCESS) {
      std::fprintf(stderr, "Error getting platform name: %d\n", int(err));
      continue;
    }
    cl_uint ndev = 0;
    if (clGetDeviceIDs(platforms[i], CL_DEVICE_TYPE_ALL, 0, nullptr, &ndev) != CL_SUCCESS) continue;
    std::vector<cl_device_id> devices(ndev);
    if (clGetDeviceIDs(platforms[i], CL_DEVICE_TYPE_ALL, ndev, devices.data(), nullptr) != CL_SUCCESS) continue;
    for (cl_uint j = 0; j < ndev; ++j) {
      char name[256] = {};
      cl_device_type t = 0;
      if (clGetDeviceInfo(devices[j], CL_DEVICE_NAME, sizeof name, name, nullptr) != CL_SUCCESS) continue;
      if (clGetDeviceInfo(devices[j], CL_DEVICE_TYPE, sizeof t, &t, nullptr) != CL_SUCCESS) continue;
      if (any || t == wanted) found.push_back(Found{i, j, name});
    }
  }
  for (const Found& f : found) std::printf("PLATFORM %u GPU %u : %s\n", f.platform, f.device, f.name.c_str());
  return 0;
}
