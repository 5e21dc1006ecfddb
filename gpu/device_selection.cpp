// Engine state, configuration from the environment, device selection, clock alignment, the OpenCL error
// check and the small utilities of the GPU engine.
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <thread>

#include "engine.h"

namespace brix {

RunProperties_s runProperties{};
int verbLevel = 0;
int debugLev = 0;
int selectedPlatform = 0;
std::vector<int> selectedGPU;
std::vector<float> gpuTrackingLoad;
std::vector<float> configuredTrackingLoad;
int nqueuedev = 6;
int NPrimBatchMax = 1000000;
int secMultFactor = 1;
int NRayBufferMax = 1000000;
std::vector<cl_device_id> device_id;
unsigned int clDeviceCount = 0;
int numActiveGPU = 0;
double time0CPU = 0;
Stopwatch BGEtimer;
std::vector<uint64_t> tstart_dev;
std::vector<double> time0_dev;
std::vector<GPUinfo> deviceInfo;
bool clCleanupUnderway = false;
std::vector<BGEevent> BGE_events;
std::vector<cl_event> ev_timing;

cl_context context = nullptr;
cl_program program = nullptr;
cl_kernel gputrace3 = nullptr, debugKernel = nullptr, sum_reduce_axis = nullptr, eraseBuffer = nullptr,
          kernel_updateBuffInfo = nullptr, kernel_inflateScorerBuffer = nullptr, kernel_resetScorerBuffer = nullptr,
          setupEnvPointers = nullptr, updateGlayoutPointers = nullptr;
int PWS = 0;

std::vector<cl_mem> PData_d, MatPartMatrix_d, SPTables_d, SPTables_Restricted_d, Materials_d, layeredNuclearTables_d,
    MCSTables_d, VAVLUT_d, C_X_Tables_d, SamplFrag_d, SamplETheta_d, Regions_d, GeomLayouts_d, Reg_rho_d, Reg_Imat_d,
    Reg_ScoringMask_d, brixEnv_d, ResidualProtonLET_d, ResidualProtonRange_d, ResidualProtonEvsRange_d, MAC_d,
    ActivationParams_d, ActivationCSLUT_d, IDLUT_d, IDLUT_delta_d, RBEAlphaBetaParams_d, RBEAlphaBetaLUT_d,
    CarbonFragmentationLibrary_d;
std::vector<cl_command_queue> availcqueue;
std::vector<myQueue> queues;
std::vector<cl_mem> PrimaryBuffer_d;

std::vector<MemObjectCL> globalAllocatedMemObjects, trackPBAllocatedMemObjects, scoringAllocatedMemObjects,
    regionScorersAllocatedMemObjects;
uint64_t eventLibraryOffsets[kEventLibraryCount] = {};

namespace {

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Comma list without empty items.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  for (char c : text) {
    if (c == ',') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

std::string countText(std::size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string deviceName(cl_device_id dev, std::size_t bufferSize) {
  std::vector<char> name(bufferSize, '\0');
  clGetDeviceInfo(dev, CL_DEVICE_NAME, bufferSize - 1, name.data(), nullptr);
  return std::string(name.data());
}

// A decimal number with nothing before or after it: the value a variable holds, read whole.
bool readDecimal(const std::string& text, double& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

// A share above 0: a device's part of the work, relative to the others'. The engine holds shares in single
// precision, so the value is checked there: 1e-300 is above 0 in double and 0 as a float, and a share of 0
// would divide the devices' percentages by 0.
bool readShare(const std::string& text, float& value) {
  double d = 0;
  if (!readDecimal(text, d) || !(d > 0) || d > kMaxWorkloadShare) return false;
  value = float(d);
  return value >= std::numeric_limits<float>::min();
}

}  // namespace

// Every per-device holder emptied and sized to n (null), every per-queue holder to n x nqueuedev.
void sizeHolders(int n) {
  for (auto* v : {&PData_d, &MatPartMatrix_d, &SPTables_d, &SPTables_Restricted_d, &Materials_d,
                  &layeredNuclearTables_d, &MCSTables_d, &VAVLUT_d, &C_X_Tables_d, &SamplFrag_d, &SamplETheta_d,
                  &Regions_d, &GeomLayouts_d, &Reg_rho_d, &Reg_Imat_d, &Reg_ScoringMask_d, &brixEnv_d,
                  &ResidualProtonLET_d, &ResidualProtonRange_d, &ResidualProtonEvsRange_d, &MAC_d,
                  &ActivationParams_d, &ActivationCSLUT_d, &IDLUT_d, &IDLUT_delta_d, &RBEAlphaBetaParams_d,
                  &RBEAlphaBetaLUT_d, &CarbonFragmentationLibrary_d}) {
    v->assign(n, nullptr);
  }
  deviceInfo.assign(n, GPUinfo{});
  sizeQueueHolders(n);
}

void sizeQueueHolders(int n) {
  const int nq = n * nqueuedev;
  availcqueue.assign(nq, nullptr);
  queues.assign(nq, myQueue{});
  PrimaryBuffer_d.assign(nq, nullptr);
}


// ---------------------------------------------------------------------------------------------------

void Stopwatch::start() {
  startTime = wallClock();
  running = true;
}

double Stopwatch::elapsed() const { return running ? wallClock() + accumulated - startTime : accumulated; }

double wallClock() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

bool readWholeNumber(const std::string& text, long long& value) {
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+'))
    return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end != text.c_str() && end == text.c_str() + text.size();
}

void refuseSetting(const std::string& name, const std::string& value, const std::string& why) {
  std::cout.flush();
  std::cerr << "Error: " << name << "=" << value << " is not usable: " << why
            << "; correct or unset the variable (see the README's GPU engine settings)\n";
  halt();
}

long long minPrimaryBatch() { return envText("BGE_CL_PROGRAM_FILE").empty() ? kMinPrimaryBatch : 1; }

long long wholeSetting(const char* name, long long lo, long long hi, long long fallback) {
  const std::string text = envText(name);
  if (text.empty()) return fallback;
  long long value = 0;
  if (!readWholeNumber(text, value) || value < lo || value > hi)
    refuseSetting(name, text,
                  "it must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return value;
}

std::string selectedDeviceTypeName() {
  const std::string t = envText("BGE_CL_DEVICE_TYPE");
  return t.empty() ? std::string("gpu") : t;
}

cl_device_type selectedDeviceType() {
  const std::string t = envText("BGE_CL_DEVICE_TYPE");
  if (t.empty() || t == "gpu") return CL_DEVICE_TYPE_GPU;
  if (t == "cpu") return CL_DEVICE_TYPE_CPU;
  if (t == "all") return CL_DEVICE_TYPE_ALL;
  std::cerr << "Error: BGE_CL_DEVICE_TYPE=" << t << " is not a device type; use gpu (the default), cpu or all\n";
  halt();
}

void checkGPUConfiguration() {
  // Every value is read whole and checked for its own range; a bad one stops the run naming it.
  selectedPlatform = int(wholeSetting("BGE_CL_PLATFORM", 0, kMaxPlatformIndex, 0));
  std::vector<int> listed;
  const std::string listText = envText("BGE_CL_GPULIST");
  for (const auto& item : splitList(listText)) {
    long long idx = 0;
    if (!readWholeNumber(item, idx) || idx < 0 || idx > kMaxDeviceIndex)
      refuseSetting("BGE_CL_GPULIST", listText,
                    "'" + item + "' is not a device index (a whole number from 0, as the set-up lists the devices)");
    if (std::find(listed.begin(), listed.end(), int(idx)) != listed.end())
      refuseSetting("BGE_CL_GPULIST", listText, "device " + item + " is listed twice");
    listed.push_back(int(idx));
  }
  const std::string loadText = envText("BGE_CL_GPUTRACKINGLOAD");
  const auto loads = splitList(loadText);
  // With a device list, one share per listed device; without one, one share per device present, in the
  // order the platform lists them (checked once the devices are counted).
  if (!loads.empty() && !listed.empty() && loads.size() != listed.size())
    refuseSetting("BGE_CL_GPUTRACKINGLOAD", loadText,
                  "it gives " + countText(loads.size(), "share") + " and BGE_CL_GPULIST=" + listText + " lists " +
                      countText(listed.size(), "device") + ": give one share per listed device");
  std::vector<float> shares;
  for (const auto& item : loads) {
    float share = 0;
    if (!readShare(item, share))
      refuseSetting("BGE_CL_GPUTRACKINGLOAD", loadText,
                    "'" + item + "' is not a workload share (a number above 0 and at most 1e9, read in single "
                    "precision: from 1.2e-38)");
    shares.push_back(share);
  }
  selectedGPU.insert(selectedGPU.end(), listed.begin(), listed.end());
  if (loads.empty())
    configuredTrackingLoad.insert(configuredTrackingLoad.end(), listed.size(), 1.0f);
  else
    configuredTrackingLoad.insert(configuredTrackingLoad.end(), shares.begin(), shares.end());
  gpuTrackingLoad = configuredTrackingLoad;

  if (verbLevel > 2) {
    std::cout << "\tselectedPlatform = " << selectedPlatform << "\n";
    std::cout << "\tpreselected gpulist = ";
    for (int i : selectedGPU) std::cout << i << " ";
    std::cout << "\n";
    if (loads.empty())
      std::cout << "\tusing constant workload for all GPU devices\n";
    else
      std::cout << "\tusing workload estimate given by BGE_CL_GPUTRACKINGLOAD envvar\n";
  }
  if (verbLevel > 4) {
    std::cout << "\ttracking workload = ";
    for (float w : gpuTrackingLoad) std::cout << w << " ";
    std::cout << "\n";
  }
  nqueuedev = int(wholeSetting("BGE_CL_NQUEUEDEV", 1, kMaxQueuesPerDevice, nqueuedev));
  std::cout << "\tnumber of tracking queues for device = " << nqueuedev << "\n";
  if (!envText("BGE_PRIMARY_MAX_BATCH").empty()) {
    NPrimBatchMax = int(wholeSetting("BGE_PRIMARY_MAX_BATCH", minPrimaryBatch(), kMaxPrimaryBatch, NPrimBatchMax));
    NRayBufferMax = rayBufferRecordsFor(NPrimBatchMax, secMultFactor);
    std::cout << "\tmax number of primary particles per batch = " << NPrimBatchMax << "\n";
  }
  if (!envText("BGE_SECONDARY_MULT_FACTOR").empty()) {
    secMultFactor = int(wholeSetting("BGE_SECONDARY_MULT_FACTOR", 1, kMaxSecondaryFactor, secMultFactor));
    NRayBufferMax = rayBufferRecordsFor(NPrimBatchMax, secMultFactor);
    std::cout << "\tsecondary particle multiplication factor = " << secMultFactor << "\n";
  }
}

int getNumAvailGPU() {
  cl_uint nplat = 0;
  if (clGetPlatformIDs(0, nullptr, &nplat) != CL_SUCCESS || nplat == 0) return 0;
  std::vector<cl_platform_id> platforms(nplat);
  if (clGetPlatformIDs(nplat, platforms.data(), nullptr) != CL_SUCCESS) return 0;
  if (selectedPlatform < 0 || selectedPlatform >= int(nplat))
    refuseSetting("BGE_CL_PLATFORM", envText("BGE_CL_PLATFORM"),
                  "this machine has " + std::to_string(nplat) + " OpenCL platform" + (nplat == 1 ? "" : "s") +
                      ", numbered from 0 to " + std::to_string(nplat - 1));
  clDeviceCount = 0;
  device_id.clear();
  const cl_device_type type = selectedDeviceType();
  cl_uint n = 0;
  if (clGetDeviceIDs(platforms[selectedPlatform], type, 0, nullptr, &n) != CL_SUCCESS || n == 0) return 0;
  device_id.resize(n);
  if (clGetDeviceIDs(platforms[selectedPlatform], type, n, device_id.data(), nullptr) != CL_SUCCESS) {
    device_id.clear();
    return 0;
  }
  clDeviceCount = n;
  if (verbLevel > 2) {
    for (cl_uint i = 0; i < n; ++i) {
      char version[1024] = {};
      clGetDeviceInfo(device_id[i], CL_DEVICE_VERSION, sizeof version - 1, version, nullptr);
      std::cout << "\t\tDevice[" << i << "]: " << deviceName(device_id[i], 1024) << "; version: " << version << "\n";
    }
  }
  return int(n);
}

int selectGPUDevices(std::vector<int>& list, int* workload) {
  const int ndev = int(device_id.size());
  for (int idx : list) {
    if (idx < 0 || idx >= ndev) {
      std::cerr << "\nrequested device id = " << idx << " not found in device list\n"
                << "available devices are:\n";
      for (int i = 0; i < ndev; ++i) std::cerr << "\tDevice[" << i << "]: " << deviceName(device_id[i], 1024) << "\n";
      halt();
    }
  }
  // Shares: one per device; a listed device gets the share of its list position.
  std::vector<float> share(ndev, 1.0f);
  for (std::size_t p = 0; p < list.size(); ++p) {
    float s;
    if (workload)
      s = float(workload[p]);
    else
      s = p < configuredTrackingLoad.size() ? configuredTrackingLoad[p] : 1.0f;
    share[list[p]] = s;
    if (verbLevel > 2) std::cout << "\tgpu tracking load " << list[p] << " " << s << "\n";
  }
  // Remove unlisted devices, last first; the rest keep their platform order.
  for (int i = ndev - 1; i >= 0; --i) {
    if (std::find(list.begin(), list.end(), i) == list.end()) {
      device_id.erase(device_id.begin() + i);
      share.erase(share.begin() + i);
    }
  }
  gpuTrackingLoad = share;
  if (!gpuTrackingLoad.empty()) {
    float sum = 0, mx = gpuTrackingLoad[0];
    for (float s : gpuTrackingLoad) {
      sum += s;
      mx = std::max(mx, s);
    }
    for (float& s : gpuTrackingLoad) s /= mx;
    if (verbLevel > 2) {
      std::cout << "\n\trunning on following devices:\n";
      float nsum = 0;
      for (float s : gpuTrackingLoad) nsum += s;
      for (std::size_t i = 0; i < device_id.size(); ++i) {
        const int permille = int(1000 * gpuTrackingLoad[i] / nsum);
        std::cout << "\t\tDevice: " << deviceName(device_id[i], 1024) << " [" << permille / 10.0 << "%]\n";
      }
    }
    (void)sum;
  }
  if (verbLevel > 2) std::cout << "num selected devices: " << device_id.size() << "\n";
  clDeviceCount = unsigned(device_id.size());
  numActiveGPU = int(device_id.size());
  if (numActiveGPU != 0) sizeHolders(numActiveGPU);
  return numActiveGPU;
}

void getTstart() {
  const int n = numActiveGPU;
  tstart_dev.assign(n, 0);
  time0_dev.assign(n, 0);
  std::vector<cl_mem> buf(n);
  std::vector<cl_event> ev(n);
  cl_int err;
  for (int d = 0; d < n; ++d) {
    buf[d] = clCreateBuffer(context, CL_MEM_READ_WRITE, 4, nullptr, &err);
    CL_CHECK(err);
  }
  const int zero = 0;
  for (int d = 0; d < n; ++d)
    CL_CHECK(clEnqueueWriteBuffer(availcqueue[d * nqueuedev], buf[d], CL_FALSE, 0, 4, &zero, 0, nullptr, &ev[d]));
  for (int d = 0; d < n; ++d) CL_CHECK(clFinish(availcqueue[d * nqueuedev]));
  for (int d = 0; d < n; ++d) {
    time0_dev[d] = BGEtimer.elapsed();
    cl_ulong t = 0;
    CL_CHECK(clGetEventProfilingInfo(ev[d], CL_PROFILING_COMMAND_QUEUED, sizeof t, &t, nullptr));
    tstart_dev[d] = t;
    if (debugLev > 3) std::cout << "Tstart[" << d << "] = " << t << "\n";
  }
  for (int d = 0; d < n; ++d) {
    CL_CHECK(clReleaseMemObject(buf[d]));
    CL_CHECK(clReleaseEvent(ev[d]));  // the alignment events are not kept
  }
}

void clCheckError(cl_int err, int line) {
  if (err == CL_SUCCESS) return;
  std::printf("Error [%d]: %s  at line %d\n", int(err), clErrorString(err), line);
  std::fflush(stdout);
  if (!clCleanupUnderway) clCleanup();
  halt();
}

const char* clErrorString(cl_int err) {
  static const char* const positive[] = {
      "CL_SUCCESS", "CL_DEVICE_NOT_FOUND", "CL_DEVICE_NOT_AVAILABLE", "CL_COMPILER_NOT_AVAILABLE",
      "CL_MEM_OBJECT_ALLOCATION_FAILURE", "CL_OUT_OF_RESOURCES", "CL_OUT_OF_HOST_MEMORY",
      "CL_PROFILING_INFO_NOT_AVAILABLE", "CL_MEM_COPY_OVERLAP", "CL_IMAGE_FORMAT_MISMATCH",
      "CL_IMAGE_FORMAT_NOT_SUPPORTED", "CL_BUILD_PROGRAM_FAILURE", "CL_MAP_FAILURE"};
  static const char* const invalid[] = {
      "CL_INVALID_VALUE", "CL_INVALID_DEVICE_TYPE", "CL_INVALID_PLATFORM", "CL_INVALID_DEVICE",
      "CL_INVALID_CONTEXT", "CL_INVALID_QUEUE_PROPERTIES", "CL_INVALID_COMMAND_QUEUE", "CL_INVALID_HOST_PTR",
      "CL_INVALID_MEM_OBJECT", "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR", "CL_INVALID_IMAGE_SIZE",
      "CL_INVALID_SAMPLER", "CL_INVALID_BINARY", "CL_INVALID_BUILD_OPTIONS", "CL_INVALID_PROGRAM",
      "CL_INVALID_PROGRAM_EXECUTABLE", "CL_INVALID_KERNEL_NAME", "CL_INVALID_KERNEL_DEFINITION",
      "CL_INVALID_KERNEL", "CL_INVALID_ARG_INDEX", "CL_INVALID_ARG_VALUE", "CL_INVALID_ARG_SIZE",
      "CL_INVALID_KERNEL_ARGS", "CL_INVALID_WORK_DIMENSION", "CL_INVALID_WORK_GROUP_SIZE",
      "CL_INVALID_WORK_ITEM_SIZE", "CL_INVALID_GLOBAL_OFFSET", "CL_INVALID_EVENT_WAIT_LIST",
      "CL_INVALID_EVENT", "CL_INVALID_OPERATION", "CL_INVALID_GL_OBJECT", "CL_INVALID_BUFFER_SIZE",
      "CL_INVALID_MIP_LEVEL", "CL_INVALID_GLOBAL_WORK_SIZE"};
  if (err <= 0 && err >= -12) return positive[-err];
  if (err <= -13 && err >= -29) return "";
  if (err <= -30 && err >= -63) return invalid[-30 - err];
  return "Unspecified Error";
}

void msleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void halt() {
  std::cout.flush();
  std::cerr.flush();
  std::exit(1);
}

bool fileExists(const char* path) {
  std::ifstream f(path);
  return f.good();
}

std::string joinPath(std::string a, std::string b, std::string c, std::string d, std::string e, std::string f) {
  std::string p = a.empty() ? std::string(".") : a;
  for (const std::string* s : {&b, &c, &d, &e, &f})
    if (!s->empty()) p += "/" + *s;
  return p;
}

void addBGE_Event(const std::string& name) { BGE_events.push_back(BGEevent{BGEtimer.elapsed(), name}); }

}  // namespace brix

using namespace brix;

BGE_EXPORT int bge_interfaceVersion() { return kGPUEngineInterfaceVersion; }

BGE_EXPORT std::size_t bge_recordSize(const char* name) {
  if (!name) return 0;
  const std::string n(name);
  if (n == "RunProperties_s") return sizeof(RunProperties_s);
  if (n == "RayGPU_s") return sizeof(RayGPU_s);
  if (n == "Region_s") return sizeof(Region_s);
  if (n == "GeometryLayout_s") return sizeof(GeometryLayout_s);
  if (n == "pdata_s") return sizeof(pdata_s);
  if (n == "MatPartProperties_struct") return sizeof(MatPartProperties_struct);
  if (n == "NuclearTable_s") return sizeof(NuclearTable_s);
  return 0;
}

BGE_EXPORT RunProperties_s* getRunPropertiesStructPtr() { return &runProperties; }

BGE_EXPORT int bge_timeHandshake(double hostTime) {
  time0CPU = hostTime;
  BGEtimer.start();
  debugLev = runProperties.bgeDebugLevel;
  if (debugLev > 0)
    std::cout << "time handshaking: BGE timer started at " << time0CPU << " wrt main global clock\n";
  return 0;
}

BGE_EXPORT int bge_initGPUEnv(int ngpu, int* gpuList, int* workload, int verb) {
  verbLevel = verb;
  checkGPUConfiguration();
  const int count = getNumAvailGPU();
  if (verbLevel > 2) std::cout << "\tNum of available GPU devices: " << count << "\n";
  if (count == 0) {
    if (verbLevel > 2) std::cout << "\tno available GPU found\n";
    return 0;
  }
  std::vector<int> list;
  for (int i = 0; i < count; ++i) list.push_back(i);
  if (!selectedGPU.empty()) list = selectedGPU;
  // A listed device that is not present is named with the list that names it; selectGPUDevices then lists
  // the devices present and stops.
  const std::string present = "platform " + std::to_string(selectedPlatform) + " has " + std::to_string(count) +
                              " device" + (count == 1 ? "" : "s") + " of type " + selectedDeviceTypeName() +
                              ", numbered from 0 to " + std::to_string(count - 1);
  if (ngpu <= 0)
    for (int idx : selectedGPU)
      if (idx >= count) {
        std::cout.flush();
        std::cerr << "Error: BGE_CL_GPULIST=" << envText("BGE_CL_GPULIST") << " is not usable: device " << idx
                  << " is not present: " << present << "\n";
        break;
      }
  // Shares without a device list: one for each device present, in the platform's order (a single-GPU run
  // takes the first).
  if (ngpu == 0 && selectedGPU.empty() && !configuredTrackingLoad.empty() &&
      configuredTrackingLoad.size() != std::size_t(count))
    refuseSetting("BGE_CL_GPUTRACKINGLOAD", envText("BGE_CL_GPUTRACKINGLOAD"),
                  "it gives " + countText(configuredTrackingLoad.size(), "share") +
                      " and BGE_CL_GPULIST is unset, so the run uses every device present: " + present +
                      "; give one share per device, or list the devices in BGE_CL_GPULIST");
  if (ngpu > 0)
    for (int i = 0; i < ngpu; ++i)
      if (gpuList[i] < 0 || gpuList[i] >= count) {
        std::cout.flush();
        std::cerr << "Error: -gpuList " << gpuList[i] << " is not usable: " << present << "\n";
        break;
      }
  if (ngpu > 0) {
    list.assign(gpuList, gpuList + ngpu);
    if (verbLevel > 2) {
      std::cout << "\tcommand-line gpuList = ";
      for (int i : list) std::cout << i << " ";
      std::cout << "\n";
    }
  } else {
    workload = nullptr;  // shares come from the environment unless the command line lists devices
  }
  if (ngpu == -1) list.resize(1);
  const int n = selectGPUDevices(list, workload);
  if (verbLevel > 2) std::cout << "\tnumActiveGPU: " << n << "\n";
  return n;
}

BGE_EXPORT void bge_getGPUNames(std::vector<std::string>* names) {
  for (cl_device_id d : device_id) names->push_back(deviceName(d, 2048));
}
