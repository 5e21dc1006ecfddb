// Device set-up and program build: context, in-order command queues, the device program built with its
// options, the kernels, the table upload, the per-device environment record and the memory report.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine.h"

namespace brix {

namespace {

// Throw-away measurement of the preferred work-group multiple of one device.
const char* const kDummyProgram =
    "__kernel void dummy_kernel(__constant float* in, __global float* out) {\n"
    "  size_t i = get_global_id(0);\n"
    "  out[i] = 2.0f * in[i];\n"
    "}\n";

std::string deviceText(cl_device_id dev, cl_device_info what) {
  char buf[1024] = {};
  clGetDeviceInfo(dev, what, sizeof buf - 1, buf, nullptr);
  return buf;
}

cl_mem createStaticBuffer(int idev, cl_mem_flags flags, std::size_t bytes) {
  cl_int err;
  cl_mem m = clCreateBuffer(context, flags, bytes, nullptr, &err);
  CL_CHECK(err);
  globalAllocatedMemObjects.push_back(MemObjectCL{idev, -1, m});
  return m;
}

// Runs a one-work-item debug kernel of the device program on the device's first queue and waits.
void runCheckKernel(int idev, const char* name, const std::vector<std::pair<std::size_t, const void*>>& args,
                    std::size_t global = 1) {
  cl_int err;
  cl_kernel k = clCreateKernel(program, name, &err);
  CL_CHECK(err);
  for (cl_uint i = 0; i < args.size(); ++i) CL_CHECK(clSetKernelArg(k, i, args[i].first, args[i].second));
  cl_command_queue q = availcqueue[idev * nqueuedev];
  CL_CHECK(clEnqueueNDRangeKernel(q, k, 1, nullptr, &global, nullptr, 0, nullptr, nullptr));
  CL_CHECK(clFinish(q));
  CL_CHECK(clReleaseKernel(k));
}

}  // namespace

std::string deviceProgramText() {
  const char* file = std::getenv("BGE_CL_PROGRAM_FILE");
  if (file && *file) {
    struct stat st {};
    if (::stat(file, &st) != 0 || !S_ISREG(st.st_mode))
      refuseSetting("BGE_CL_PROGRAM_FILE", file, "it does not name a readable file");
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "Error: cannot read the device program named by BGE_CL_PROGRAM_FILE: " << file << "\n";
      halt();
    }
    std::cerr << "Warning: loading the device program from " << file
              << " (BGE_CL_PROGRAM_FILE) instead of the built-in program\n";
    std::cout << "Loading CL program from " << file << "\n";
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
      std::cerr << "Error: reading the device program " << file << " failed\n";
      halt();
    }
    if (text.str().find_first_not_of(" \t\r\n\f\v") == std::string::npos)
      refuseSetting("BGE_CL_PROGRAM_FILE", file, "the file is empty: it holds no device program");
    return text.str();
  }
  return std::string(zeph_cli, zeph_cli_len);
}

std::string compileOptions() {
  const RunProperties_s& rp = runProperties;
  char buf[256];
  std::string s;
  auto add = [&](const char* fmt, auto v) {
    std::snprintf(buf, sizeof buf, fmt, v);
    s += buf;
  };
  add(" -D NMAXRAYBUFFER=%d", NRayBufferMax);
  add(" -D PWS=%d", PWS);
  add(" -D TRACK_MCS=%d", rp.lTracking_mcs ? 1 : 0);
  add(" -D TRACK_FLUC=%d", rp.lTracking_fluc ? 1 : 0);
  add(" -D TRACK_NUC_EL=%d", rp.lTracking_nuc_elpp ? 1 : 0);
  add(" -D TRACK_NUC_INEL=%d", rp.lTracking_nuc_inel ? 1 : 0);
  add(" -D TRACK_DEDX=%d", rp.lTracking_dEdx ? 1 : 0);
  add(" -D LETD=%d", rp.lScore_LETd ? 1 : 0);
  add(" -D MACBOOSTON=%d", rp.macBoostOn ? 1 : 0);
  add(" -D MCSSIGMACRESCALEFACTOR=%f", double(rp.mcsSigmaCRescaleFactor));
  add(" -D STOPPOWDTMAX=%f", double(rp.stopPowDtMax));
  add(" -D DUMPONPHANTOMEXIT=%d", rp.lDumpOnPhantomExit ? 1 : 0);
  add(" -D NKVAV=%d", rp.NKVAV);
  add(" -D NBVAV=%d", rp.NBVAV);
  add(" -D NQVAV=%d", rp.NQVAV);
  add(" -D DELTARAYONTHEFLY=%d", rp.lDeltarayOnTheFly ? 1 : 0);
  // The region whose exit ends a track when the dump is on: the phantom's index (-1: no phantom).
  add(" -D IREGPHANTOM=%d", rp.iregPhantom);
  return s;
}

void collectDeviceInfo(int idev) {
  cl_device_id dev = device_id[idev];
  GPUinfo& info = deviceInfo[idev];
  info.name = deviceText(dev, CL_DEVICE_NAME);
  std::size_t v = 0;
  clGetDeviceInfo(dev, CL_DEVICE_IMAGE2D_MAX_WIDTH, sizeof v, &v, nullptr);
  info.image2DMax[0] = int(v);
  clGetDeviceInfo(dev, CL_DEVICE_IMAGE2D_MAX_HEIGHT, sizeof v, &v, nullptr);
  info.image2DMax[1] = int(v);
  clGetDeviceInfo(dev, CL_DEVICE_IMAGE3D_MAX_WIDTH, sizeof v, &v, nullptr);
  info.image3DMax[0] = int(v);
  clGetDeviceInfo(dev, CL_DEVICE_IMAGE3D_MAX_HEIGHT, sizeof v, &v, nullptr);
  info.image3DMax[1] = int(v);
  clGetDeviceInfo(dev, CL_DEVICE_IMAGE3D_MAX_DEPTH, sizeof v, &v, nullptr);
  info.image3DMax[2] = int(v);
  cl_ulong mem = 0;
  clGetDeviceInfo(dev, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof mem, &mem, nullptr);
  info.globalMemSize = mem;

  cl_int err;
  cl_context ctx = clCreateContext(nullptr, 1, &dev, nullptr, nullptr, &err);
  CL_CHECK(err);
  cl_command_queue q = clCreateCommandQueueWithProperties(ctx, dev, nullptr, &err);
  CL_CHECK(err);
  const char* dummySource = kDummyProgram;
  cl_program prg = clCreateProgramWithSource(ctx, 1, &dummySource, nullptr, &err);
  CL_CHECK(err);
  std::size_t multiple = 0;
  cl_kernel k = nullptr;
  if (clBuildProgram(prg, 1, &dev, nullptr, nullptr, nullptr) != CL_SUCCESS) {
    std::vector<char> log(1048576, '\0');
    clGetProgramBuildInfo(prg, dev, CL_PROGRAM_BUILD_LOG, log.size() - 1, log.data(), nullptr);
    std::cerr << "Compilation error  in  collectDeviceInfo:\n" << log.data() << "\n";
  } else {
    k = clCreateKernel(prg, "dummy_kernel", &err);
    CL_CHECK(err);
    CL_CHECK(clGetKernelWorkGroupInfo(k, dev, CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, sizeof multiple,
                                      &multiple, nullptr));
  }
  info.preferredWorkGroupSizeMultiple = multiple;
  if (verbLevel > 2)
    std::cout << "Preferred Work-Group Size Multiple for " << info.name << ":  " << multiple << "\n";
  if (k) clReleaseKernel(k);
  clReleaseProgram(prg);
  clReleaseCommandQueue(q);
  clReleaseContext(ctx);
}

namespace {

// Material index of water: the first row of the host's material table whose UID (cell 0, an int) is 3, as
// the host finds it; -1 when the run has no water.
int32_t waterMaterialIndex(const RunProperties_s& rp) {
  if (rp.matTable == nullptr || rp.ncolPerMat <= 0) return -1;
  for (int32_t m = 0; m < rp.Nmat; ++m) {
    int32_t uid = 0;
    std::memcpy(&uid, &rp.matTable[std::size_t(m) * std::size_t(rp.ncolPerMat)], sizeof uid);
    if (uid == 3) return m;
  }
  return -1;
}

}  // namespace

void updateBrixenv(int idev) {
  if (debugLev > 2) std::cout << "updateBrixenv idev " << idev << "\n";
  if (brixEnv_d[idev]) {
    if (debugLev > 2) std::cout << "brixEnv_d not null\n";
    CL_CHECK(clReleaseMemObject(brixEnv_d[idev]));
    purgeMemObjectCL(globalAllocatedMemObjects, brixEnv_d[idev]);
    brixEnv_d[idev] = nullptr;
  }
  brixEnv_d[idev] = createStaticBuffer(idev, CL_MEM_READ_WRITE, sizeof(BrixEnv_s));

  const RunProperties_s& rp = runProperties;
  BrixEnv_s env{};
  env.mcsMode = rp.mcsMode;
  env.Nmat = rp.Nmat;
  env.ncolPerMat = rp.ncolPerMat;
  env.Npart = rp.Npart;
  env.Nreg = rp.Nreg;
  env.Nglayout = rp.Nglayout;
  env.stoppow_npmax = rp.stoppow_npmax;
  env.stoppow_nlut = rp.stoppow_nlut;
  env.DeltarayProductionThreshold = rp.DeltarayProductionThreshold;
  env.imatWater = waterMaterialIndex(rp);
  env.activation_scorerStride = rp.activation_scorerStride;
  env.ID_Emin = rp.ID_Emin;
  env.ID_Emax = rp.ID_Emax;
  env.ID_fLog2Idx = rp.ID_fLog2Idx;
  env.ID_Ncol = rp.ID_Ncol;
  env.ID_mode = rp.ID_mode;
  env.ID_Emin_delta = rp.ID_Emin_delta;
  env.ID_Emax_delta = rp.ID_Emax_delta;
  env.ID_fLog2Idx_delta = rp.ID_fLog2Idx_delta;
  env.ID_Ncol_delta = rp.ID_Ncol_delta;
  for (int i = 0; i < kEventLibraryCount; ++i) env.eventLibraryOffsets[i] = eventLibraryOffsets[i];
  cl_command_queue q = availcqueue[idev * nqueuedev];
  CL_CHECK(clEnqueueWriteBuffer(q, brixEnv_d[idev], CL_TRUE, 0, sizeof env, &env, 0, nullptr, getTimingEvent()));

  const cl_mem args[] = {brixEnv_d[idev],       Regions_d[idev], Reg_rho_d[idev],   Reg_Imat_d[idev],
                         Reg_ScoringMask_d[idev], PData_d[idev],  MatPartMatrix_d[idev], GeomLayouts_d[idev],
                         CarbonFragmentationLibrary_d[idev]};
  for (cl_uint i = 0; i < 9; ++i) CL_CHECK(clSetKernelArg(setupEnvPointers, i, sizeof(cl_mem), &args[i]));
  const std::size_t one = 1;
  CL_CHECK(clEnqueueNDRangeKernel(q, setupEnvPointers, 1, nullptr, &one, nullptr, 0, nullptr, getTimingEvent()));

  if (debugLev >= 2) {
    std::cout << "\nChecking Brix environment on GPU device [" << idev << "]:\n";
    runCheckKernel(idev, "check_Environment", {{sizeof(cl_mem), &brixEnv_d[idev]}});
  }
}

void updateGeomLayouts(int idev) {
  cl_int nreg = runProperties.Nreg, nglayout = runProperties.Nglayout;
  CL_CHECK(clSetKernelArg(updateGlayoutPointers, 0, sizeof nreg, &nreg));
  CL_CHECK(clSetKernelArg(updateGlayoutPointers, 1, sizeof nglayout, &nglayout));
  CL_CHECK(clSetKernelArg(updateGlayoutPointers, 2, sizeof(cl_mem), &Regions_d[idev]));
  CL_CHECK(clSetKernelArg(updateGlayoutPointers, 3, sizeof(cl_mem), &GeomLayouts_d[idev]));
  const std::size_t one = 1;
  CL_CHECK(clEnqueueNDRangeKernel(availcqueue[idev * nqueuedev], updateGlayoutPointers, 1, nullptr, &one, nullptr,
                                  0, nullptr, getTimingEvent()));
}

void setupDevice(int idev) {
  cl_device_id dev = device_id[idev];
  const GPUinfo& info = deviceInfo[idev];
  if (verbLevel > 2) {
    cl_bool images = CL_FALSE;
    clGetDeviceInfo(dev, CL_DEVICE_IMAGE_SUPPORT, sizeof images, &images, nullptr);
    std::cout << "Setting up device: " << idev << " with ID: " << static_cast<const void*>(dev) << "\n"
              << "\tName: " << deviceText(dev, CL_DEVICE_NAME) << "\n"
              << "\tVendor: " << deviceText(dev, CL_DEVICE_VENDOR) << "\n"
              << "\tDriver version: " << deviceText(dev, CL_DRIVER_VERSION) << "\n"
              << "\tDevice version: " << deviceText(dev, CL_DEVICE_VERSION) << "\n"
              << "\tImage support: " << images << "\n"
              << "\tImage2D max width: " << info.image2DMax[0] << "\n"
              << "\tImage2D max height: " << info.image2DMax[1] << "\n"
              << "\tImage3D max width: " << info.image3DMax[0] << "\n"
              << "\tImage3D max height: " << info.image3DMax[1] << "\n"
              << "\tImage3D max depth: " << info.image3DMax[2] << "\n";
  }
  const RunProperties_s& rp = runProperties;
  cl_command_queue q = availcqueue[idev * nqueuedev];

  // Particle table.
  const std::size_t pbytes = rp.PData ? rp.PData->size() * sizeof(pdata_s) : 0;
  if (pbytes == 0) {
    std::cerr << "Error: the particle table handed to the GPU engine is empty\n";
    halt();
  }
  PData_d[idev] = createStaticBuffer(idev, CL_MEM_READ_ONLY, pbytes);
  CL_CHECK(clEnqueueWriteBuffer(q, PData_d[idev], CL_TRUE, 0, pbytes, rp.PData->data(), 0, nullptr, getTimingEvent()));

  // Material-particle table.
  const std::size_t mbytes = std::size_t(rp.Nmat) * std::size_t(rp.Npart) * sizeof(MatPartProperties_struct);
  if (debugLev > 1) std::cout << "MatPartMatrix: size = " << mbytes << "\n";
  if (mbytes == 0 || !rp.matPartMatrix) {
    std::cerr << "Error: the material-particle table handed to the GPU engine is empty\n";
    halt();
  }
  MatPartMatrix_d[idev] = createStaticBuffer(idev, CL_MEM_READ_ONLY, mbytes);
  CL_CHECK(clEnqueueWriteBuffer(q, MatPartMatrix_d[idev], CL_TRUE, 0, mbytes, rp.matPartMatrix, 0, nullptr,
                                getTimingEvent()));

  updateBrixenv(idev);
  CL_CHECK(clFinish(q));

  if (debugLev > 3) {
    std::cout << "Checking particle data table:\n1 1\n";
    runCheckKernel(idev, "check_PData", {{sizeof(cl_mem), &brixEnv_d[idev]}});
    std::cout << "Checking stopping power table:\n";
    float e0 = 1.0f, e1 = 250.0f;
    cl_int id = idev;
    runCheckKernel(idev, "check_SP",
                   {{sizeof(cl_mem), &brixEnv_d[idev]}, {sizeof(cl_mem), &SPTables_d[idev]}, {sizeof e0, &e0},
                    {sizeof e1, &e1}, {sizeof id, &id}});
    std::cout << "Checking material composition table:\nnum materials :" << rp.Nmat
              << "\nnum params per material :" << rp.ncolPerMat << "\n";
    runCheckKernel(idev, "check_Materials", {{sizeof(cl_mem), &brixEnv_d[idev]}, {sizeof(cl_mem), &Materials_d[idev]}});
    std::cout << "Checking tables for nuclear interactions:\n";
    runCheckKernel(idev, "check_NuclearTables", {{sizeof(cl_mem), &layeredNuclearTables_d[idev]}}, 15);
  }
  if (debugLev > 1) {
    const float* lut = rp.VAVLUT;
    const std::size_t n = lut ? std::size_t(rp.NQVAV) * rp.NBVAV * rp.NKVAV : 0;
    std::cout << "Checking Vavilov LUT:\n";
    if (n >= 3) std::cout << "LUT[0]=" << lut[0] << "\nLUT[1]=" << lut[1] << "\nLUT[2]=" << lut[2] << "\n";
    runCheckKernel(idev, "check_VavilovLUT", {{sizeof(cl_mem), &VAVLUT_d[idev]}}, 10);
    if (n >= 3)
      std::cout << "LUT[n-2]= " << lut[n - 3] << "\nLUT[n-1]= " << lut[n - 2] << "\nLUT[n  ]=" << lut[n - 1] << "\n";
  }
}

void allocatedMemReport() {
  const int n = numActiveGPU;
  if (verbLevel > 2) std::cout << std::string(72, '-') << "\nAllocated GPU Memory Report\n";
  std::vector<uint64_t> stat(n, 0), part(n, 0), scor(n, 0);
  auto walk = [&](const std::vector<MemObjectCL>& list, std::vector<uint64_t>& counter) {
    int pos = 0;
    for (const MemObjectCL& m : list) {
      ++pos;
      std::size_t size = 0;
      cl_mem_flags flags = 0;
      CL_CHECK(clGetMemObjectInfo(m.obj, CL_MEM_SIZE, sizeof size, &size, nullptr));
      CL_CHECK(clGetMemObjectInfo(m.obj, CL_MEM_FLAGS, sizeof flags, &flags, nullptr));
      const bool host = flags & (CL_MEM_USE_HOST_PTR | CL_MEM_ALLOC_HOST_PTR);
      if (!host && m.idev >= 0 && m.idev < n) counter[m.idev] += size;
      if (verbLevel > 3)
        std::cout << pos << " " << size << (host ? " Host " : " Device ")
                  << (m.idev >= 0 && m.idev < n ? counter[m.idev] : 0) << "\n";
    }
  };
  if (verbLevel > 3) std::cout << "static buffers\n";
  walk(globalAllocatedMemObjects, stat);
  if (verbLevel > 3) std::cout << "-----------------------------\nparticle buffers\n";
  walk(trackPBAllocatedMemObjects, part);
  if (verbLevel > 3) std::cout << "-----------------------------\nscoring buffers\n";
  walk(scoringAllocatedMemObjects, scor);
  if (verbLevel > 3) std::cout << "++++++++\n";
  walk(regionScorersAllocatedMemObjects, scor);

  // The check itself always applies; only the printing follows the verbosity.
  const bool print = verbLevel > 2;
  if (print) std::cout << std::string(72, '-') << "\n";
  bool overflow = false;
  for (int d = 0; d < n; ++d) {
    const uint64_t total = stat[d] + part[d] + scor[d];
    const uint64_t global = deviceInfo[d].globalMemSize;
    const double used = global ? int(1000.0 * double(total) / double(global)) / 10.0 : 100.0;
    if (print || used >= 90) {
      std::cout << "Device[" << d << "] " << deviceInfo[d].name << " "
                << "static: " << (stat[d] >> 20) << " MB "
                << "particles: " << (part[d] >> 20) << " MB "
                << "scorers: " << (scor[d] >> 20) << " MB "
                << "total: " << (total >> 20) << " MB / " << (global >> 20) << " MB "
                << "used: " << int(used) << " % ";
      if (used >= 100)
        std::cout << " <-- !!! GPU MEMORY OVERFLOW";
      else if (used >= 90)
        std::cout << " <-- !!! warning";
      std::cout << "\n";
    }
    if (used >= 100) overflow = true;
  }
  if (overflow) {
    std::cerr << "Error: present simulation cannot run on selected GPU(s) due to memory limitations\n";
    halt();
  }
}

}  // namespace brix

using namespace brix;

BGE_EXPORT int bge_setupDevices() {
  RunProperties_s& rp = runProperties;
  debugLev = rp.bgeDebugLevel;
  clDeviceCount = unsigned(numActiveGPU);
  if (verbLevel > 2) std::cout << "Num dev = " << clDeviceCount << " " << clDeviceCount << "\n";
  if (numActiveGPU <= 0) {
    std::cout << "Error: Failed to create a compute context!\n";
    return 1;
  }
  cl_int err;
  context = clCreateContext(nullptr, clDeviceCount, device_id.data(), nullptr, nullptr, &err);
  if (!context || err != CL_SUCCESS) {
    std::cout << "Error: Failed to create a compute context!\n";
    context = nullptr;
    return 1;
  }
  uint64_t sum = 0;
  for (int d = 0; d < numActiveGPU; ++d) {
    collectDeviceInfo(d);
    sum += deviceInfo[d].preferredWorkGroupSizeMultiple;
  }
  PWS = int(sum / uint64_t(numActiveGPU));
  if (verbLevel > 2) std::cout << "[For all DEV] Using as preferredWorkGroupSizeMultiple: " << PWS << "\n";

  const std::string text = deviceProgramText();
  const char* src = text.c_str();
  program = clCreateProgramWithSource(context, 1, &src, nullptr, &err);
  if (!program || err != CL_SUCCESS) {
    std::cout << "Error: Failed to create compute program!\n";
    program = nullptr;
    return 1;
  }
  // The buffers' size is built into the program: fitted to the memory first.
  fitParticleBuffersToMemory();
  const std::string options = compileOptions();
  if (debugLev > 1) std::cout << "OpenCL compiler options: >|" << options << "|<\n";
  if (clBuildProgram(program, clDeviceCount, device_id.data(), options.c_str(), nullptr, nullptr) != CL_SUCCESS) {
    std::vector<char> log(1048576, '\0');
    std::size_t len = 0;
    clGetProgramBuildInfo(program, device_id[0], CL_PROGRAM_BUILD_LOG, log.size() - 1, log.data(), &len);
    std::cout << log.data() << "\n" << len << "\n";
    std::cout << "\tError: Failed to build program executable!\n";
    return 1;
  }
  struct KernelName {
    cl_kernel* k;
    const char* name;
  };
  for (const KernelName& kn : {KernelName{&gputrace3, "gpuTrackParticles"}, KernelName{&debugKernel, "debugKernel"},
                               KernelName{&sum_reduce_axis, "sum_reduce_axis"}, KernelName{&eraseBuffer, "eraseBuffer"},
                               KernelName{&kernel_updateBuffInfo, "updateBuffInfo"},
                               KernelName{&kernel_inflateScorerBuffer, "inflateScorerBuffer"},
                               KernelName{&kernel_resetScorerBuffer, "resetScorer"},
                               KernelName{&setupEnvPointers, "setupEnvPointers"},
                               KernelName{&updateGlayoutPointers, "updateGlayoutPointers"}}) {
    *kn.k = clCreateKernel(program, kn.name, &err);
    if (err == CL_INVALID_KERNEL_NAME) {
      // A program of the user's (BGE_CL_PROGRAM_FILE) that built but lacks one of the engine's kernels.
      const char* file = std::getenv("BGE_CL_PROGRAM_FILE");
      std::cout.flush();
      std::cerr << "Error: the device program "
                << (file && *file ? std::string(file) + " (BGE_CL_PROGRAM_FILE)"
                                  : std::string("built into the engine"))
                << " has no kernel " << kn.name
                << ", which the GPU engine runs; give the whole device program\n";
      clCleanup();
      halt();
    }
    CL_CHECK(err);
  }

  // Queues: queue k belongs to device k mod ndev as its queue k / ndev. In order: the engine relies on the
  // enqueue order of the commands on one queue.
  const int ndev = numActiveGPU;
  const cl_queue_properties props[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0};
  for (int k = 0; k < ndev * nqueuedev; ++k) {
    const int d = k % ndev, j = k / ndev;
    cl_command_queue q = clCreateCommandQueueWithProperties(context, device_id[d], props, &err);
    CL_CHECK(err);
    queues[k] = myQueue{d, true, false, device_id[d], q, nullptr};
    availcqueue[d * nqueuedev + j] = q;
  }

  getTstart();

  initNuclearTables();
  initC_X_CrossSections();
  initFragmentationEventLibrary();
  initMCSTables();
  initVavilovLUT();
  initSPTables();
  initMaterials();
  initResidualProtonLETandRange();
  initRBEAlphaBetaScorers();
  initMACTables();
  initActivation();
  initIonizationDetail();
  initRegions();

  for (int d = 0; d < ndev; ++d) setupDevice(d);
  warmUpTrackingKernel();
  return 0;
}
