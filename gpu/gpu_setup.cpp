// The interactive GPU set-up: every device of every platform is set up and tried on the host's test batch,
// the results are tabulated, the user chooses a platform and devices at the console, and the choice is
// stored as export lines in $HOME/.brixrc.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <utility>

#include "core/settings_file.h"
#include "core/settings_file_lines.h"
#include "engine.h"

namespace brix {

namespace {

// The buffer sizing variables (queues per device, batch size, secondary factor). The trial honours them
// so that a device with little memory, or a test, can be tried with small buffers; the device list and
// shares of the environment are not read here.
void readBufferSettings() {
  nqueuedev = 6;
  NPrimBatchMax = 1000000;
  secMultFactor = 1;
  nqueuedev = int(wholeSetting("BGE_CL_NQUEUEDEV", 1, kMaxQueuesPerDevice, nqueuedev));
  NPrimBatchMax = int(wholeSetting("BGE_PRIMARY_MAX_BATCH", minPrimaryBatch(), kMaxPrimaryBatch, NPrimBatchMax));
  secMultFactor = int(wholeSetting("BGE_SECONDARY_MULT_FACTOR", 1, kMaxSecondaryFactor, secMultFactor));
  NRayBufferMax = rayBufferRecordsFor(NPrimBatchMax, secMultFactor);
}

std::string joinInts(const std::vector<int>& v, const char* sep) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += sep;
    s += std::to_string(v[i]);
  }
  return s;
}

// Standard input ended while a question was open: nothing can be chosen.
int inputEnded() {
  std::cout << "\nno answer on standard input: GPU set-up abandoned, nothing saved\n";
  return -1;
}

}  // namespace

int slurpFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 1;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return 1;
  text = s.str();
  return 0;
}

int setEnvVariable(const std::string& name, const std::string& value) {
  const char* home = std::getenv("HOME");
  // Without HOME there is no settings file: gpuSetup prints its choice for the user to set by hand, and
  // the host's report of the set-up says that nothing was written.
  if (!home || !*home) return 1;
  // The host's rewrite: the user's lines stay byte for byte, a link stays a link (core/settings_file.h).
  const SettingsFileRewrite w = rewriteSettingsFile(std::string(home) + "/.brixrc", name, value);
  if (w.status != 0) std::cerr << "Error: " << w.error << "; " << name << "=" << value << " is not recorded\n";
  return w.status;
}

void printTrialTable(const std::vector<gpuInfo>& rows) {
  std::size_t longest = 0;
  for (const auto& r : rows) longest = std::max(longest, r.name.size());
  const std::size_t P = longest > 20 ? longest - 20 : 0;
  const std::string D(P, '-'), S(P, ' ');
  std::printf("\n");
  std::printf("+----------+-----+---------------------%s-+------------+---------------+---------------+---------------+\n",
              D.c_str());
  std::printf("| PLATFORM | GPU |         NAME        %s |   VENDOR   |  CANCOMPILE?  |   RAYPERSEC   |    MEMORY     |\n",
              S.c_str());
  std::printf("|----------|-----|---------------------%s-|------------|---------------|---------------|---------------|\n",
              D.c_str());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const gpuInfo& r = rows[i];
    std::string name = r.name;
    name.resize(20 + P, ' ');
    std::string vendor = r.vendor.substr(0, r.vendor.find(' '));
    if (vendor.size() > 10) vendor.resize(10);
    char rate[32];
    if (r.canCompile)
      std::snprintf(rate, sizeof rate, "%6d k", int(r.raysPerSec / 1000));
    else
      std::snprintf(rate, sizeof rate, "%13s", "");
    char mem[32];
    std::snprintf(mem, sizeof mem, "%6.1f GB", double(r.memory) / double(1ull << 30));
    std::printf("| %8d | %3d | %s | %-10s |    %-7s    | %-13s | %-13s |\n", r.iplatform, r.igpu, name.c_str(),
                vendor.c_str(), r.canCompile ? "YES" : "NO", rate, mem);
    if (i + 1 < rows.size())
      std::printf(
          "|----------|-----|---------------------%s-|------------|---------------|---------------|---------------|\n",
          D.c_str());
  }
  std::printf("+----------+-----+---------------------%s-+------------+---------------+---------------+---------------+\n",
              D.c_str());
  std::fflush(stdout);
}

}  // namespace brix

using namespace brix;

BGE_EXPORT int gpuSetup() {
  cl_uint nplat = 0;
  if (clGetPlatformIDs(0, nullptr, &nplat) != CL_SUCCESS) nplat = 0;
  std::cout << "Number of OpenCL platforms: " << nplat << "\n";
  if (nplat == 0) {
    std::cout << "no available platform\n";
    return 1;
  }
  std::vector<cl_platform_id> platforms(nplat);
  clGetPlatformIDs(nplat, platforms.data(), nullptr);
  const cl_device_type type = selectedDeviceType();

  std::vector<gpuInfo> rows;
  for (cl_uint i = 0; i < nplat; ++i) {
    char pname[1024] = {};
    clGetPlatformInfo(platforms[i], CL_PLATFORM_NAME, sizeof pname - 1, pname, nullptr);
    std::printf("PLATFORM[%d] : %-80s\n", int(i), pname);
    std::fflush(stdout);
    cl_uint n = 0;
    if (clGetDeviceIDs(platforms[i], type, 0, nullptr, &n) != CL_SUCCESS || n == 0) continue;
    std::vector<cl_device_id> devs(n);
    if (clGetDeviceIDs(platforms[i], type, n, devs.data(), nullptr) != CL_SUCCESS) continue;
    for (cl_uint j = 0; j < n; ++j) {
      gpuInfo row;
      row.iplatform = int(i);
      row.igpu = int(j);
      char buf[1024] = {};
      clGetDeviceInfo(devs[j], CL_DEVICE_NAME, sizeof buf - 1, buf, nullptr);
      row.name = buf;
      std::cout << "\tDevice[" << j << "]: " << row.name << "\n";
      std::fill(std::begin(buf), std::end(buf), '\0');
      clGetDeviceInfo(devs[j], CL_DEVICE_VERSION, sizeof buf - 1, buf, nullptr);
      row.version = buf;
      std::fill(std::begin(buf), std::end(buf), '\0');
      clGetDeviceInfo(devs[j], CL_DEVICE_VENDOR, sizeof buf - 1, buf, nullptr);
      row.vendor = buf;

      // This device alone.
      readBufferSettings();
      device_id = {devs[j]};
      configuredTrackingLoad.clear();
      std::vector<int> one = {0};
      selectGPUDevices(one, nullptr);
      if (bge_setupDevices() != 0) return -1;

      const std::vector<RayGPU_s>* list = runProperties.primaryList;
      const std::size_t N = list ? list->size() : 0;
      std::size_t ntrack = 0;
      if (list)
        for (const RayGPU_s& r : *list) ntrack += r.iray != 0;
      std::cout << "num of primary to track " << ntrack << "\n";
      const double t0 = wallClock();
      bge_trackParticles();
      const double t = wallClock() - t0;
      const double rate = t > 0 ? double(N) / t : 0.0;
      std::cout << std::string(32, '#') << "\n";
      std::printf("Number primary particles:   %7.2e\n", double(N));
      std::printf("Total tracking time:   %7.3f s\n", t);
      std::printf("Tracking rate:   %7.2e primary/s\n", rate);
      std::fflush(stdout);
      std::cout << std::string(32, '#') << "\n";
      bge_cleanup();

      cl_ulong mem = 0;
      clGetDeviceInfo(devs[j], CL_DEVICE_GLOBAL_MEM_SIZE, sizeof mem, &mem, nullptr);
      row.memory = mem;
      row.canCompile = rate > 0 ? 1 : 0;
      row.raysPerSec = rate > 0 ? float(rate) : 0.0f;
      rows.push_back(row);
    }
  }
  printTrialTable(rows);

  std::vector<int> usable;
  for (const auto& r : rows)
    if (r.canCompile && std::find(usable.begin(), usable.end(), r.iplatform) == usable.end())
      usable.push_back(r.iplatform);
  if (usable.empty()) {
    std::cout << "no available GPU \n";
    // The "no GPU" setting keeps later runs on the processor without entering the set-up again: a settings
    // file that cannot take it (the message above names it) is a failure the host ends with an error status.
    // Without HOME there is no file, which the host's report says.
    if (setEnvVariable("BRIX_GPU_AVAILABLE", "0") >= 2) return brix::kGpuSetupUnavailableNotSaved;
    return 1;
  }

  std::cout << "\n";
  int platform = -1;
  if (usable.size() == 1) {
    platform = usable[0];
    std::cout << "Setting up the only available platform, i.e. PLATFORM[" << platform << "]\n";
  } else {
    while (platform < 0) {
      std::cout << "Available platforms: ";
      for (int p : usable) std::cout << p << (p != int(nplat) - 1 ? ", " : "");
      std::cout << "\nEnter selected platform: ";
      std::cout.flush();
      int k;
      if (!(std::cin >> k)) {
        if (std::cin.eof()) return inputEnded();
        std::cout << "Please enter a number\n";
        std::cin.clear();
        std::cin.ignore(10000, '\n');
        continue;
      }
      std::cin.ignore(10000, '\n');
      if (k < 0 || k >= int(nplat)) {
        std::cout << "Please enter one available platform\n";
        continue;
      }
      if (std::find(usable.begin(), usable.end(), k) != usable.end()) platform = k;
    }
  }

  std::cout << "\n";
  std::vector<int> candidates;
  for (const auto& r : rows)
    if (r.canCompile && r.iplatform == platform) candidates.push_back(r.igpu);
  std::vector<int> chosen;
  if (candidates.size() == 1) {
    chosen = candidates;
    std::cout << "Setting up the only available GPU, i.e. GPU[" << candidates[0] << "]\n";
  } else {
    std::cout << "Available GPUs: " << joinInts(candidates, ",") << "\n\n"
              << "Enter a comma-separated list of GPUs or hit return to select all available\n";
    while (chosen.empty()) {
      std::cout << "Select GPUs [" << joinInts(candidates, ",") << "]: ";
      std::cout.flush();
      std::string line;
      if (!std::getline(std::cin, line)) return inputEnded();
      if (line.empty()) {
        chosen = candidates;
        break;
      }
      std::vector<std::string> items;
      std::stringstream ss(line);
      for (std::string item; std::getline(ss, item, ',');)
        if (!item.empty()) items.push_back(item);
      std::vector<int> picked;
      std::size_t nread = 0;
      for (const auto& item : items) {
        std::istringstream is(item);
        int v;
        if (is >> v) {
          picked.push_back(v);
          ++nread;
        } else {
          std::cout << "Please enter a valid list of numbers\n";
          picked.clear();
        }
      }
      if (nread != items.size()) {
        std::cout << "Parsing error\n";
        continue;
      }
      bool ok = true;
      for (int v : picked)
        if (std::find(candidates.begin(), candidates.end(), v) == candidates.end()) {
          std::cout << "Please check the available GPUs\n";
          ok = false;
        }
      if (!ok) continue;
      for (int v : picked)
        if (std::find(chosen.begin(), chosen.end(), v) == chosen.end()) chosen.push_back(v);
    }
  }

  // The device indexes count the devices of the type the trials selected: a later run finds the same
  // devices only when it selects the same type, so the type is saved beside them.
  const std::string list = joinInts(chosen, ",");
  const std::string typeName = selectedDeviceTypeName();
  const std::pair<const char*, std::string> choice[] = {{"BRIX_GPU_AVAILABLE", "1"},
                                                        {"BGE_CL_PLATFORM", std::to_string(platform)},
                                                        {"BGE_CL_GPULIST", list},
                                                        {"BGE_CL_DEVICE_TYPE", typeName}};
  bool saved = true;
  for (const auto& [name, value] : choice) saved = setEnvVariable(name, value) == 0 && saved;
  if (!saved) {
    // Nothing tells a later run of the choice but its environment: the user sets it by hand.
    const char* home = std::getenv("HOME");
    std::cout << "GPU configuration chosen but not saved ("
              << (home && *home ? "the settings file could not be written" : "HOME is not set")
              << "); set it in the environment of the runs that follow:\n";
    for (const auto& [name, value] : choice) std::cout << "export " << name << "=" << value << "\n";
    std::cout << "\n";
    // Without HOME there is no file to write; a file that could not be written is a failure the host
    // reports and ends with an error status.
    return home && *home ? brix::kGpuSetupNotSaved : 0;
  }
  std::cout << "Saved GPU configuration:\n"
            << "BGE_CL_PLATFORM=" << platform << "\n"
            << "BGE_CL_GPULIST=" << list << "\n"
            << "BGE_CL_DEVICE_TYPE=" << typeName << "\n\n\n";
  // Lines of the user's that are no settings are kept; a shell that sources the file may stop at them.
  const std::string path = std::string(std::getenv("HOME")) + "/.brixrc";
  std::string text;
  const std::string foreign = slurpFile(path, text) == 0 ? foreignSettingsLines(text) : std::string();
  if (foreign.empty())
    std::cout << "GPU Setup successful\n\n";
  else
    std::cout << "GPU Setup saved its choice, but " << path
              << " holds lines that are neither settings, comments nor blank (" << foreign << ")\n\n";
  return 0;
}
