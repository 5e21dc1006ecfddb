// The device program built on PoCL for kernel tests: the engine's program text with a few test kernels
// appended, built with the engine's options and small buffers, on the first device of every type.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine.h"  // OpenCL headers and the embedded program text brix::zeph_cli

namespace brixtest {

//! Build options of the kernel tests: buffers of 4 records and every physics switch off unless asked.
inline std::string deviceTestOptions(const std::string& extra = "") {
  return " -D NMAXRAYBUFFER=4 -D PWS=1 -D TRACK_MCS=0 -D TRACK_FLUC=0 -D TRACK_NUC_EL=0 -D TRACK_NUC_INEL=0"
         " -D TRACK_DEDX=1 -D LETD=0 -D MACBOOSTON=0 -D MCSSIGMACRESCALEFACTOR=1.000000"
         " -D STOPPOWDTMAX=0.100000 -D DUMPONPHANTOMEXIT=0 -D NKVAV=0 -D NBVAV=0 -D NQVAV=0"
         " -D DELTARAYONTHEFLY=0" + extra;
}

//! A context, an in-order queue and the program (engine text + testKernels) on one OpenCL device.
class DeviceProgram {
 public:
  explicit DeviceProgram(const std::string& testKernels, const std::string& options = deviceTestOptions()) {
    cl_uint np = 0;
    if (clGetPlatformIDs(0, nullptr, &np) != CL_SUCCESS || np == 0) return;
    std::vector<cl_platform_id> platforms(np);
    clGetPlatformIDs(np, platforms.data(), nullptr);
    for (cl_platform_id p : platforms)
      if (clGetDeviceIDs(p, CL_DEVICE_TYPE_ALL, 1, &device_, nullptr) == CL_SUCCESS) break;
    if (!device_) return;
    cl_int err = 0;
    context_ = clCreateContext(nullptr, 1, &device_, nullptr, nullptr, &err);
    queue_ = clCreateCommandQueueWithProperties(context_, device_, nullptr, &err);
    const std::string text = std::string(brix::zeph_cli, brix::zeph_cli_len) + "\n" + testKernels;
    const char* src = text.c_str();
    program_ = clCreateProgramWithSource(context_, 1, &src, nullptr, &err);
    if (clBuildProgram(program_, 1, &device_, options.c_str(), nullptr, nullptr) != CL_SUCCESS) {
      size_t n = 0;
      clGetProgramBuildInfo(program_, device_, CL_PROGRAM_BUILD_LOG, 0, nullptr, &n);
      buildLog_.resize(n);
      clGetProgramBuildInfo(program_, device_, CL_PROGRAM_BUILD_LOG, n, buildLog_.data(), nullptr);
      return;
    }
    built_ = true;
  }
  ~DeviceProgram() {
    for (cl_mem m : mems_) clReleaseMemObject(m);
    for (cl_kernel k : kernels_) clReleaseKernel(k);
    if (program_) clReleaseProgram(program_);
    if (queue_) clReleaseCommandQueue(queue_);
    if (context_) clReleaseContext(context_);
  }
  DeviceProgram(const DeviceProgram&) = delete;
  DeviceProgram& operator=(const DeviceProgram&) = delete;

  bool built() const { return built_; }
  const std::string& buildLog() const { return buildLog_; }

  //! A device buffer holding a copy of v.
  template <typename T>
  cl_mem buffer(const std::vector<T>& v) {
    cl_int err = 0;
    cl_mem m = clCreateBuffer(context_, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, v.size() * sizeof(T),
                              const_cast<T*>(v.data()), &err);
    EXPECT_EQ(err, CL_SUCCESS);
    mems_.push_back(m);
    return m;
  }
  template <typename T>
  std::vector<T> read(cl_mem m, size_t n) {
    std::vector<T> v(n);
    if (n == 0) return v;
    EXPECT_EQ(clEnqueueReadBuffer(queue_, m, CL_TRUE, 0, n * sizeof(T), v.data(), 0, nullptr, nullptr), CL_SUCCESS);
    return v;
  }

  //! A single-channel float 3D image of w x h x d texels from v (x fastest), as the engine's tables.
  cl_mem image3d(const std::vector<float>& v, size_t w, size_t h, size_t d) {
    cl_image_format format{CL_R, CL_FLOAT};
    cl_image_desc desc{};
    desc.image_type = CL_MEM_OBJECT_IMAGE3D;
    desc.image_width = w;
    desc.image_height = h;
    desc.image_depth = d;
    cl_int err = 0;
    cl_mem m = clCreateImage(context_, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, &format, &desc,
                             const_cast<float*>(v.data()), &err);
    EXPECT_EQ(err, CL_SUCCESS);
    mems_.push_back(m);
    return m;
  }

  //! A single-channel float 2D image of w x h texels from v (x fastest).
  cl_mem image2d(const std::vector<float>& v, size_t w, size_t h) {
    cl_image_format format{CL_R, CL_FLOAT};
    cl_image_desc desc{};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = w;
    desc.image_height = h;
    cl_int err = 0;
    cl_mem m = clCreateImage(context_, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, &format, &desc,
                             const_cast<float*>(v.data()), &err);
    EXPECT_EQ(err, CL_SUCCESS);
    mems_.push_back(m);
    return m;
  }

  //! A kernel of the program; arguments are set by index.
  cl_kernel kernel(const char* name) {
    cl_int err = 0;
    cl_kernel k = clCreateKernel(program_, name, &err);
    EXPECT_EQ(err, CL_SUCCESS) << name;
    kernels_.push_back(k);
    return k;
  }
  template <typename T>
  static void arg(cl_kernel k, cl_uint i, const T& v) {
    ASSERT_EQ(clSetKernelArg(k, i, sizeof(T), &v), CL_SUCCESS) << "argument " << i;
  }
  static void localArg(cl_kernel k, cl_uint i, size_t bytes) {
    ASSERT_EQ(clSetKernelArg(k, i, bytes, nullptr), CL_SUCCESS) << "argument " << i;
  }

  //! Runs k over the global range with the given local range (empty: the implementation's) and waits.
  void run(cl_kernel k, std::vector<size_t> global, std::vector<size_t> local = {}) {
    ASSERT_EQ(clEnqueueNDRangeKernel(queue_, k, cl_uint(global.size()), nullptr, global.data(),
                                     local.empty() ? nullptr : local.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    ASSERT_EQ(clFinish(queue_), CL_SUCCESS);
  }

 private:
  cl_device_id device_ = nullptr;
  cl_context context_ = nullptr;
  cl_command_queue queue_ = nullptr;
  cl_program program_ = nullptr;
  bool built_ = false;
  std::string buildLog_;
  std::vector<cl_mem> mems_;
  std::vector<cl_kernel> kernels_;
};

//! A test suite sharing one build of the device program: Suite names its test kernels (static
//! std::string kernels()) and may name its build options (static std::string options()).
template <typename Suite>
class DeviceProgramTest : public ::testing::Test {
 protected:
  static std::string options() { return deviceTestOptions(); }
  static void SetUpTestSuite() {
    setenv("BGE_CL_DEVICE_TYPE", "all", 1);
    program_ = new DeviceProgram(Suite::kernels(), Suite::options());
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(program_->built()) << program_->buildLog(); }
  static inline DeviceProgram* program_ = nullptr;
};

//! Fill state of a particle buffer as the device program keeps it (records appended, records that did not
//! fit).
struct BufferInfo {
  int32_t n, nskipped;
};

//! Device-side helper of the test kernels: a step whose point A (and B) is a particle of species iray and
//! energy T [MeV] at the lower corner of voxel 0 of region 1, moving along +z, in material 0, with the stream
//! seeded by seed; weight 1, generation 1, free path 1, beam 0, no flags and no deposit.
inline const char* const kTestStepHelpers = R"CL(
inline StepGPU testStep(ulong seed, int iray, double T) {
  StepGPU s;
  s.randState = seed;
  s.iray = (uchar)iray;
  s.generation = 1;
  s.flags = 0;
  s.E_loc = 0.0f;
  s.nlambda = 1.0f;
  s.wei = 1.0f;
  s.jpb = 0;
  s.igeom = 0;
  s.imatA = 0;
  s.A.T = T;
  s.A.v = vec3(0.0f, 0.0f, 1.0f);
  s.A.x = vec3(0.0f, 0.0f, 0.0f);
  s.A.ireg = 1;
  s.A.idx = 0;
  s.A.currvxl.x = 0; s.A.currvxl.y = 0; s.A.currvxl.z = 0;
  s.B = s.A;
  return s;
}
)CL";

}  // namespace brixtest
