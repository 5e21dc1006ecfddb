#include "app/startup.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>
#include <vector>

#include "app/command_line.h"
#include "app/error_finder.h"
#include "app/run_loop.h"
#include "app/thread_scan.h"
#include "app/verbosity_levels.h"
#include "app/version_long.h"
#include "core/atomic_file.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/communicator.h"
#include "core/console_log.h"
#include "core/debug_settings.h"
#include "core/environment.h"
#include "core/fatal_error.h"
#include "core/finite_maps.h"
#include "core/gpu_settings.h"
#include "core/settings_file_lines.h"
#include "core/input_files.h"
#include "core/memory_budget.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/physics_settings.h"
#include "core/primary_counters.h"
#include "core/random_seeds.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/run_timer.h"
#include "core/script_manager.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "core/version.h"
#include "core/worker_threads.h"
#include "formats/help_input.h"
#include "geometry/region_manager.h"
#include "input/global_keywords.h"
#include "input/input_location.h"
#include "input/input_preparation.h"
#include "input/known_symbols.h"
#include "input/line_readers.h"
#include "input/number_scanner.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "output/scorer_accumulator.h"
#include "plugins/plugin_manager.h"
// The services of the later steps of the start-up, declared for it; their subsystems give the bodies.
#include "beam/delivery_manager.h"
#include "beam/pencil_beams.h"
#include "beam/primary_lists.h"
#include "beam/raster_input.h"
#include "core/semaphores.h"
#include "output/run_output.h"
#include "radiobiology/optimizer.h"
#include "setup/dormant_keys.h"
#include "setup/run_setup.h"
#include "tracking/gpu_engine_glue.h"
#include "tracking/repetition_estimators.h"
#include "tracking/tracking_threads.h"
#include "tracking/tracking_debug.h"
#include "tracking/variance_reduction.h"

namespace brix {

namespace {

// A quiet start-up says "OK" after the delivery sequence and after the geometry check when they have at
// most this many lines or set-ups; above 80 their progress bars stand in for it.
constexpr std::size_t kMaxLinesForOK = 79;

int userBenchmarkPrimaries = -1;  // primaries per beam asked with "-benchmark" (the scan's trial size)

// Switches of the GPU options, read at the GPU availability step and used again by the GPU engine step.
struct GpuSwitches {
  bool noGpu = false;    //!< "-nogpu"
  bool gpuOnly = false;  //!< "-gpuonly"
  bool gpuSetup = false; //!< "-gpusetup"
};

void errorLine(const std::string& text) {
  std::cerr << redcolor << text << normalcolor << "\n";
}

[[noreturn]] void optionValueError(const std::string& option, long value, const std::string& why) {
  std::cout.flush();
  errorLine("Error: " + option + " " + std::to_string(value) + " is not usable: " + why);
  std::cerr.flush();
  std::exit(kExitError);
}

// -gpuonly promises that the run tracks on the GPU engine: what would move it to the CPU engine (or to no
// tracking at all) is refused naming both.
[[noreturn]] void refuseGpuOnly(const std::string& what, const std::string& why) {
  std::cout.flush();
  errorLine("Error: -gpuonly asks that the run track on the GPU engine, and " + what + " " + why +
            ": drop one of them (without -gpuonly the run goes to the CPU engine).");
  std::cerr.flush();
  std::exit(kExitError);
}

// The worker threads must fit the memory the process can still take: the tracking threads' score logs grow
// with the square of their count (tracking/tracking_threads.h), and 100,000 threads would be ended by the
// kernel at the first batch; under an address-space limit their stacks count too (8 MB each by default).
// A count beyond it is refused, naming the option or variable that gave it. (Checked again before the
// threads of each batch start, when the run's own arrays are in place.)
void refuseThreadCountBeyondMemory(bool fromOption) {
  const int n = pthreads_max_num;
  if (trackingThreadsFit(n)) return;
  const int fit = trackingThreadsThatFit(n);
  const double logs = trackingThreadsMemory(n);
  const bool limited = addressSpaceLimit() > 0;
  std::string source = "-numThreads " + std::to_string(n);
  if (!fromOption)
    for (const char* name : {"BRIX_MAX_THREADS", "OMP_NUM_THREADS"})
      if (const char* value = std::getenv(name)) {
        source = std::string(name) + "=" + value;
        break;
      }
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  std::cout.flush();
  std::string need = "their tracking score logs alone would need " +
                     humanReadableMemorySize(static_cast<unsigned long>(std::min(logs, 1e18)));
  if (limited)
    need = "their tracking score logs and stacks would need " +
           humanReadableMemorySize(static_cast<unsigned long>(std::min(trackingThreadsAddressSpace(n), 1e18))) +
           " of address space";
  errorLine("Error: " + source + " asks for " + std::to_string(n) + " worker threads: " + need +
            ", more than this process can still take (" + memoryLimitsText() + ").\n" +
            (fit > 0 ? "Give at most " + std::to_string(fit) + (fit == 1 ? " thread" : " threads")
                     : std::string("Not even one thread fits; give the process more memory")) +
            (cores > 0 ? " (this machine has " + std::to_string(cores) + " cores)" : std::string()) +
            (limited ? ", or raise the address-space limit (ulimit -v)." : "."));
  std::cerr.flush();
  std::exit(kExitError);
}

// A run that will track no primary says so once, naming the key that made it so: it would otherwise end
// at status 0 with every map zero. (The input may mean it, so this is a warning.) A run replaying a dumped
// list tracks what the dump holds and is not judged here.
void warnWhenNothingIsTracked() {
  if (lUndumpPrimaryList) return;
  const uint64_t total = deliveryManager.getTotalNumOfPrimaries();
  auto request = [](const char* key, const std::string& fallback) {
    std::string value;
    gBRIX.getParamDefinition(key, 1, value);
    return keywordRequestName(key, trim(value).empty() ? fallback : trim(value));
  };
  std::string why;
  if (penbeams_all.empty() && ntrackOnly == 0) {
    why = request("ntrackOnly", "0") + " keeps none of the pencil beams";
  } else if (penbeams_all.empty()) {
    why = "the run has no pencil beam";
  } else if (total == 0 && lNprimIsSet && nprim == 0) {
    why = request("nprim", "0") + " gives every pencil beam no primary";
  } else if (total == 0) {
    bool allZero = true;
    for (const PencilBeam& b : penbeams_all) allZero = allZero && b.nprim == 0;
    why = allZero ? "every pencil beam has nprim = 0" : "the delivery sequence delivers no primary";
  } else if (iprim_min_user >= 0 && static_cast<uint64_t>(iprim_min_user) >= total) {
    why = request("iprim_min", std::to_string(iprim_min_user)) + " lies beyond the last of the run's " +
          std::to_string(total) + " primaries (indices 0 to " + std::to_string(total - 1) + ")";
  }
  if (why.empty()) {
    // Primaries of no weight: every pencil beam stands for no particle (N = 0), and every deposit is 0.
    bool weightless = !penbeams_all.empty() && !lUseUserSource;
    for (const PencilBeam& b : penbeams_all) weightless = weightless && b.N == 0;
    if (weightless)
      std::cout << orangecolor << "Warning: every pencil beam has N = 0, the number of particles it stands for: "
                << "this run tracks its primaries with no weight, and every map it writes holds zeros."
                << normalcolor << "\n"
                << std::flush;
    return;
  }
  std::cout << orangecolor << "Warning: " << why
            << ": this run tracks no primary, and every map it writes holds zeros." << normalcolor << "\n"
            << std::flush;
}

// A count of primaries per pencil beam given on the command line ("-nprim", "-benchmark"; 0 or less: not
// given) is an int: a larger (or not finite) one has no conversion and must not become another count, nor
// may 2.5 primaries become 2 (or 0.001 none).
void refuseOptionCountOutOfRange(const char* option, double count) {
  if (count < 2147483648.0 && (count <= 0 || count == std::trunc(count))) return;
  std::ostringstream given;
  given.precision(15);
  given << count;
  errorLine(std::string("Error: ") + option + " " + given.str() +
            " is not a number of primaries per pencil beam: it must be a whole number from 1 to 2147483647");
  std::cerr.flush();
  std::exit(kExitError);
}

// An error stop after a report on standard error.
[[noreturn]] void stopWithError() {
  std::cerr.flush();
  haltWithError();
}

// Step 4: print the process id and wait for one line on standard input.
void debugWait() {
  const long pid = static_cast<long>(getpid());
  std::cout << "My pid is:" << pid << "\n";
  std::cout << "Launch debugger:\nlldb  -p " << pid << "\n";
  std::cout << "Can use also: gdb -p " << pid << "\n";
  std::cout << "then:\n (lldb) c\n";
  std::cout << "Press here return to start ";
  std::cout.flush();
  char line[64];
  if (std::fgets(line, sizeof line, stdin) == nullptr) std::clearerr(stdin);
}

// Step 8: the installation manager script, started without a shell and waited for.
[[noreturn]] void runInstallationManager() {
  if (cmanager.isMaster()) {
    // The script's own result is not judged; a script that cannot be started at all is reported.
    const std::string brixdirValue = getEnvVariable("BRIXDIR");
    if (brixdirValue.empty()) {
      errorLine("Error: BRIXDIR is not set: the installation manager is BRIXDIR/scripts/manager.py; set BRIXDIR "
                "to the brix installation (the folder holding libBrix.data) and run brix -manage again");
      stopWithError();
    }
    const std::string script = joinPath(brixdirValue, "scripts", "manager.py");
    if (runProcess({script}) == (127 << 8)) {
      errorLine("Error: cannot run the installation manager " + script);
      stopWithError();
    }
  }
  halt();
}

// Step 9: the particle and material listings.
[[noreturn]] void listParticles() {
  Verbose[kVerbosityInput] = 3;  // the table lists itself at this level
  particleManager.init();
  std::cout.flush();
  std::exit(kExitSuccess);
}

[[noreturn]] void listMaterials() {
  Verbose[kVerbosityMaterials] = 0;  // silences the manager's own report
  matManager.init();
  for (const auto& m : matManager.materials) {
    m.info(std::cout);
    std::cout << std::string(75, '-') << "\n";
  }
  std::cout.flush();
  std::exit(kExitSuccess);
}

// Step 26: the thread-performance scan on the built-in benchmark case ("-benchmark N" sets its primaries
// per beam, 200000 by default).
[[noreturn]] void runPerformanceScan() {
  testingSetup(userBenchmarkPrimaries > 0 ? userBenchmarkPrimaries : 200000);
  generatePrimaryList_v4(0);
  pthreadMeter();
  // A settings file that cannot be written has been reported as an error (HOME unset is a warning).
  if (setEnvVariable("BRIX_FORCE_RESOURCE_SCAN", "0") >= 2) haltWithError();
  halt();
}

// The end of the GPU set-up: no dose was computed; what the set-up recorded, where, and what to do before
// the run is repeated, since the program reads these settings only from its environment.
void reportGpuSetupEnd(bool entered, bool triedDevices) {
  const std::string home = getEnvVariable("HOME");
  const std::string rc = home.empty() ? std::string(".brixrc") : home + "/.brixrc";
  std::cout << "\n" << magentacolor << "GPU set-up finished: no dose was computed in this run." << normalcolor
            << "\n";
  if (!entered)
    std::cout << "It ran because BRIX_GPU_AVAILABLE is not set (to 1 or 0) in the environment.\n";
  std::string written, all;
  if (!home.empty()) {
    // The bytes as the shell reads them: lines end at LF alone.
    std::ifstream in(rc, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      all += line + "\n";
      if (line.rfind("export BRIX_GPU_AVAILABLE=", 0) == 0 || line.rfind("export BGE_", 0) == 0)
        written += "\t" + line + "\n";
    }
  }
  const std::string foreign = foreignSettingsLines(all);
  if (!written.empty() && !foreign.empty()) {
    // The settings are in the file, beside lines a shell may stop at: no plain "source" advice.
    std::cout << "The GPU settings were written to " << rc << ":\n" << written;
    std::cout.flush();
    errorLine("Warning: " + rc + " also holds lines that are neither `export NAME=VALUE` settings, comments nor "
              "blank: " + foreign + ".\n`source " + rc + "` may stop at them before the settings: mend or remove "
              "them first, or set the variables above in the environment of the run yourself.");
  } else if (!written.empty()) {
    std::cout << "The GPU settings were written to " << rc << ":\n" << written;
    std::cout << "Before running again, load them into your shell with\n\tsource " << rc
              << "\nor set the variable yourself: export BRIX_GPU_AVAILABLE=1 to track on the GPU, "
                 "export BRIX_GPU_AVAILABLE=0 to track on the processor.\n";
  } else {
    // Nothing to load: the settings exist only as the lines printed above, if the set-up chose a device.
    std::cout << "No settings file was written (" << (home.empty() ? "HOME is not set" : rc + " could not be written")
              << ").\nBefore running again, set the variables yourself in the environment of the run: "
              << (triedDevices ? "the export lines printed above when the set-up chose a device, or " : "")
              << "export BRIX_GPU_AVAILABLE=1 to track on the GPU, export BRIX_GPU_AVAILABLE=0 to track on the "
                 "processor.\n";
  }
  std::cout.flush();
}

// Loads the GPU engine from the installation; a library that is not there stops the run naming the file
// (a damaged or mismatched one has been refused by the loader).
void requireGpuEngineLibrary(bool forRun) {
  bge_loadLib();
  if (libBrixGPU_handle) return;
  errorLine("\tError: the GPU engine " + joinPath(brixdir, "libBrixGPU.so") + " was not found");
  if (forRun)
    errorLine("\tBRIX_GPU_AVAILABLE=1 asks for it: install it (build brix again), or run on the CPU engine with "
              "-nogpu or BRIX_GPU_AVAILABLE=0.");
  stopWithError();
}

// Step 27: the GPU set-up. It records that no GPU is set up yet, so that a run after it does not enter
// the set-up again (once the settings file is sourced); then the engine tries every device on a batch of the
// built-in benchmark and records the user's choice in the settings file.
[[noreturn]] void runGpuSetup(const GpuSwitches& gpu) {
  // Without HOME nothing is recorded; the report at the end says so, and what to set instead. A settings
  // file that exists and cannot be rewritten ends the set-up with an error.
  if (!getEnvVariable("HOME").empty() && setEnvVariable("BRIX_GPU_AVAILABLE", "0") >= 2) haltWithError();
  std::cout << "\nSetting up GPU configuration\n";
  std::cout.flush();
  if (gpu.noGpu) {
    reportGpuSetupEnd(gpu.gpuSetup, false);
    halt();
  }
  // The library is loaded and checked against this program before the test case is built.
  requireGpuEngineLibrary(false);
  // Ten million primaries per beam; the engine's batch size (BGE_PRIMARY_MAX_BATCH) caps the trial batch
  // when it is set, so that a small device (or a test) is not handed a list of more than a gigabyte.
  float nprimTrial = 10000000.0f;
  // It is read whole (the engine checks its range again when it sizes its buffers).
  if (const char* v = std::getenv("BGE_PRIMARY_MAX_BATCH"); v && *v) {
    char* end = nullptr;
    errno = 0;
    const long long batch = std::strtoll(v, &end, 10);
    if (errno != 0 || *end != '\0' || !std::isdigit(static_cast<unsigned char>(*v)) || batch < 1 ||
        batch > std::numeric_limits<int>::max()) {
      errorLine(std::string("Error: BGE_PRIMARY_MAX_BATCH=") + v +
                " is not usable: it must be a whole number of primaries (see the README's GPU engine settings)");
      stopWithError();
    }
    nprimTrial = std::min(nprimTrial, static_cast<float>(batch));
  }
  testingSetup(nprimTrial);
  bge_setRunProperties();
  bge_updateRegions();
  numGPUDevAvail = 1;
  deliveryManager.updateCurrPhase(0);
  deliveryManager.updateBatchJPBlist(0);
  generatePrimaryList_v4(0);
  bge_preparePrimaryList(*primaryListGPU);
  const int setupStatus = bge_gpuSetup();
  if (setupStatus == kGpuSetupNotSaved) {
    const std::string home = getEnvVariable("HOME");
    errorLine("\tError: the GPU set-up chose a device but could not write its settings to " + home +
              "/.brixrc; set the export lines printed above in the environment of the runs that follow");
    stopWithError();
  }
  if (setupStatus == kGpuSetupUnavailableNotSaved) {
    const std::string home = getEnvVariable("HOME");
    errorLine("\tError: no device passed its trial and the GPU set-up could not record BRIX_GPU_AVAILABLE=0 in " +
              home + "/.brixrc; set export BRIX_GPU_AVAILABLE=0 in the environment of the runs that follow");
    stopWithError();
  }
  if (setupStatus < 0) {
    errorLine("\tError: the GPU set-up failed to set up a device; nothing was saved");
    stopWithError();
  }
  reportGpuSetupEnd(gpu.gpuSetup, true);
  halt();
}

// Step 29: the help text.
[[noreturn]] void printHelp() {
  particleManager.init();  // lists the particles at input verbosity 3 or more
  printOptionHelp();
  readinput();
  helpInput();
  std::cout.flush();
  halt();
}

// Step 30: the main input file is required.
void requireInputFile() {
  if (inputFileIsPresent(mainInputFile) || nprimBenchmark >= 0) return;
  if (mainInputFile == "brix.inp") {
    errorLine("\tError: could not open the inputfile.");
    errorLine("\tAn input file named brix.inp must be present in the launch directory.");
    std::cerr << "\n";
  } else {
    errorLine("\tError: could not open the inputfile: " + mainInputFile);
  }
  stopWithError();
}

// Step 32: plugins. The names the plugins read in their init hooks are kept, so that the input check
// accepts them.
void loadPluginsStep(ArgList& args) {
  if (getBoolOption(args, "-noplugin")) {
    lUsePlugins = false;
    return;
  }
  lUsePlugins = true;
  pushKnownSymbolsStack();
  pluginManager.loadPlugins();
  pluginManager.initPlugins();
  pluginManager.pluginParameterNames = getKnownSymbols();
  if (Verbose[kVerbosityPlugin] == 0 && !pluginManager.plugins.empty())
    std::cout << greencolor << "OK" << normalcolor << "\n";
  pluginManager.listLoadedPlugins();
  popKnownSymbolsStack();
}

// The device list of the command line: as many workloads as devices (none given: 1 each), and either a
// list or -singleGPU.
void refuseGpuListConflicts(const std::vector<int>& gpuList, const std::vector<int>& workload, bool singleGPU) {
  if (gpuList.size() != workload.size() && !(workload.empty() && !gpuList.empty())) {
    std::cerr << "\n";
    errorLine("\tError: -gpuWorkload gives " + std::to_string(workload.size()) + " share" +
              (workload.size() == 1 ? "" : "s") + " and -gpuList lists " + std::to_string(gpuList.size()) +
              " device" + (gpuList.size() == 1 ? "" : "s") + ": give one share for each device of -gpuList");
    stopWithError();
  }
  if (singleGPU && !gpuList.empty()) {
    std::cerr << "\n";
    errorLine("\tError: option conflict.");
    errorLine("\tChoose one between -singleGPU and -gpuList");
    stopWithError();
  }
}

// The engine switches of the command line against each other and against BRIX_GPU_AVAILABLE.
void refuseGpuSwitchConflicts(bool noGpu, bool gpuOnly, bool gpuAvailable) {
  if (noGpu && gpuOnly) {
    std::cerr << "\n";
    errorLine("\tError: option conflict.");
    errorLine("\tChoose one between -nogpu and -gpuonly");
    stopWithError();
  }
  if (gpuOnly && !gpuAvailable) {
    std::cerr << "\n";
    errorLine("\tError: option -gpuonly not allowed: BRIX_GPU_AVAILABLE=" + getEnvVariable("BRIX_GPU_AVAILABLE") +
              " says that no GPU is set up for brix on this system.");
    errorLine("\tSet BRIX_GPU_AVAILABLE=1 to track on the GPU engine, rerun with -gpusetup if you changed your "
              "hardware or driver configuration, or drop -gpuonly to track on the CPU engine.");
    stopWithError();
  }
}

// Step 33: the GPU engine start-up and the plugin-only check.
void gpuEngineStep(ArgList& args, const GpuSwitches& gpu) {
  getStringOption(args, "-bgeoptions", bgeOptions);
  if (!bgeOptions.empty())
    std::cerr << orangecolor << "Warning: -bgeoptions " << bgeOptions
              << " is read but not acted on: the GPU engine takes its settings from the BGE_ variables of the "
                 "environment (README, \"GPU engine settings\")"
              << normalcolor << "\n";
  std::vector<int> gpuList, workload;
  getIntListOption(args, "-gpuList", gpuList);
  getIntListOption(args, "-gpuWorkload", workload);
  // The device indices and shares are whole numbers read whole; what cannot be a device or a share stops.
  for (int idx : gpuList)
    if (idx < 0) optionValueError("-gpuList", idx, "a device index counts from 0, as the GPU set-up lists the devices");
  for (std::size_t i = 0; i < gpuList.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (gpuList[i] == gpuList[j]) optionValueError("-gpuList", gpuList[i], "the device is listed twice");
  for (int w : workload)
    if (w < 1) optionValueError("-gpuWorkload", w, "a device's share of the work is a whole number from 1");
  if (!gpuList.empty() && workload.empty()) workload.assign(gpuList.size(), 1);
  lsingleGPU = getBoolOption(args, "-singleGPU");
  refuseGpuListConflicts(gpuList, workload, lsingleGPU);
  if (!lGPUAvailable || gpu.noGpu) {
    numGPUDevAvail = 0;
  } else {
    requireGpuEngineLibrary(true);
    bge_timeHandshake();
    const int n = lsingleGPU ? -1 : static_cast<int>(gpuList.size());
    numGPUDevAvail = bge_initGPUEnv(n, gpuList.empty() ? nullptr : gpuList.data(),
                                    workload.empty() ? nullptr : workload.data(), Verbose[kVerbosityEnvironment]);
    if (gpu.gpuOnly && numGPUDevAvail == 0) {
      errorLine("\tError: no GPU available and gpuonly execution requested.");
      stopWithError();
    }
  }
  if (getBoolOption(args, "-pluginonly") && pluginManager.plugins.empty()) {
    errorLine("\tError: no plugin found and pluginonly execution requested.");
    std::cout << redcolor
              << "\tTo start plugin develpment, use the option '-install-plugin' to get a working template in the "
                 "current directory"
              << normalcolor << "\n";
    std::cout.flush();
    stopWithError();
  }
  if (!pluginManager.plugins.empty()) {
    if (gpu.gpuOnly) {
      std::string names;
      for (const auto& p : pluginManager.plugins) names += (names.empty() ? "" : ", ") + p->path;
      refuseGpuOnly(std::string(pluginManager.plugins.size() > 1 ? "the plugins " : "the plugin ") + names,
                    std::string(pluginManager.plugins.size() > 1 ? "run" : "runs") +
                        " on the CPU engine only (-noplugin leaves plugins out)");
    }
    numGPUDevAvail = 0;  // plugins run on the processor only
    const bool report = Verbose[kVerbosityPlugin] > 2;
    if (pluginManager.isThreadSafe()) {
      if (report)
        std::cout << magentacolor
                  << "Plugins found and loaded: all plugins are thread-safe plugin: multithreaded execution allowed"
                  << normalcolor << "\n";
    } else {
      pthreads_max_num = pluginManager.workerThreads(pthreads_max_num);
      if (report)
        std::cout << "\n" << redcolor
                  << "Plugins found and loaded: not all plugins are thread-safe: running in serial mode "
                     "(multithreaded execution disabled)"
                  << normalcolor << "\n";
    }
    if (report) std::cout << "\n";
  }
}

// Step 35: whatever is left on the command line ends the run, with suggestions for mistyped names.
void rejectLeftOverOptions(const ArgList& args) {
  if (args.empty()) {
    popKnownSymbolsStack();
    return;
  }
  std::string text = "Unparsed or multiple command-line options: \n\t\t";
  for (const auto& a : args) text += a + " ";
  std::cerr << redcolor << text << normalcolor << "\n";
  std::cerr.flush();
  std::vector<std::string> names;
  for (const auto& a : args)
    if (!isNumeric(a)) names.push_back(a);
  detectUnknownSymbols(names, join(getKnownSymbols(), " "),
                       "-bgeDebug1 -bgeDebug2 -bgeDebug3 -bgeDebug4 -bgeoptions -optimizeOnly -stressMode");
  std::cout.flush();
  stopWithError();
}

}  // namespace

bool parseRandomSeed(const std::string& text, unsigned long long& seed) {
  // The whole argument is the seed, a whole number as the key randSeedRoot reads it ("1e5" is 100000):
  // "2.5" or "1e30" would otherwise run with some other seed.
  std::uint64_t v = 0;
  if (!readWholeNumber(trim(text), v)) return false;
  seed = v;
  return true;
}

void writePencilBeamIndex(const std::string& path) {
  AtomicFile file(path);
  std::ofstream& out = file.stream();
  out << "# jpb   pbID   fieldID\n";
  for (std::size_t j = 0; j < penbeams_all.size(); ++j) {
    const std::string& f = penbeams_all[j].fieldID;
    out << j << " " << penbeams_all[j].ID << " " << (f.size() > 6 ? f.substr(6) : f) << "\n";
  }
  // The index names the beams of every per-beam output: a run that could not write it says so and stops.
  if (!file.ok() || !file.commit()) {
    errorLine("Error: cannot write the pencil-beam index " + path +
              (file.error().empty() ? std::string() : ": " + file.error()));
    stopWithError();
  }
}

namespace {

// Why the folder at path could not be made: a file standing where a folder of the path should be, a
// parent the user may not write in, or the system's reason (err, the errno of the failed attempt).
std::string whyNoFolder(const std::string& path, int err) {
  namespace fs = std::filesystem;
  fs::path sofar;
  for (const fs::path& part : fs::path(path)) {
    sofar /= part;
    std::error_code ec;
    const fs::file_status st = fs::status(sofar, ec);
    if (!fs::exists(st)) {
      const fs::path parent = sofar.has_parent_path() ? sofar.parent_path() : fs::path(".");
      if (::access(parent.c_str(), W_OK | X_OK) != 0)
        return "no permission to create " + sofar.string() + " in " + parent.string();
      break;
    }
    if (!fs::is_directory(st)) return sofar.string() + " is a file, not a folder";
  }
  if (fs::is_directory(path) && ::access(path.c_str(), W_OK | X_OK) != 0) return "no permission to write in " + path;
  return err != 0 ? std::string(std::strerror(err)) : std::string("reason unknown");
}

}  // namespace

void makeLogFolder(const std::string& outputDirectory) {
  const std::string log = joinPath(outputDirectory, "log");
  errno = 0;
  if (mkdir(log) != 0 || !dir_exists(log)) {
    const int err = errno;
    std::cerr << redcolor << "Error: cannot create the log folder " << log << ": " << whyNoFolder(log, err)
              << normalcolor << "\n";
    stopWithError();
  }
}

void writePreparedInput(const std::string& mainInput, const std::string& outputDirectory) {
  makeLogFolder(outputDirectory);
  std::string text;
  slurpFileAndDistribString(mainInput, text);
  std::vector<SourceLine> sources;
  buildMainInputBuffer(text, mainInput, sources);
  const std::string path = joinPath(outputDirectory, "log", "run.inp");
  if (const std::string why = writeFileWhole(path, text); !why.empty()) {
    std::cerr << redcolor << "Error: cannot write the prepared input " << path << ": " << why << normalcolor << "\n";
    stopWithError();
  }
  // Messages about the input name the user's files and lines, not those of run.inp.
  setPreparedInputSources(path, std::move(sources));
}

namespace {

void closePluginsAtStop() {
  pluginManager.closePlugins();
}

// The seed of -rseed: a whole number of 64 bits, or the run stops naming what was given.
unsigned long long seedOrStop(const std::string& text) {
  unsigned long long seed = 0;
  if (text.empty() || parseRandomSeed(text, seed)) return seed;
  errorLine("Error: wrong format for -rseed option: \"" + text +
            "\" is not a seed; the seed is a whole number from 0 to 18446744073709551615, e.g. -rseed 12345");
  std::cerr.flush();
  std::exit(kExitError);
}

// The command line read through once before the run creates anything (the output folder, its log): every
// option the start-up knows is taken off a copy of the arguments, by the getters and in the order the
// start-up reads them, so that a misspelled or repeated option, or a malformed value, stops the run with
// the start-up's own message while the disk is untouched. The two options the start-up reads only on some
// paths ("-db", "-noperformance") are read here on the same ones. A run that the thread-performance scan or
// the GPU set-up ends before the start-up has read all its options has them checked here as well.
void refuseBadOptionsBeforeCreating(ArgList args) {
  getLastOptionInList(args, strtokens("-C -NC -colorOutput -noColorOutput", " \t"));
  if (!getBoolOption(args, "-debug")) getBoolOption(args, "-db");  // "-db" is read only without "-debug"
  getBoolOption(args, "-h");
  getBoolOption(args, "--help");
  std::string text;
  getStringOption(args, "-f", text);
  for (const char* flag : {"-v", "-vn", "-vv", "-manage", "-particles", "-materials"}) getBoolOption(args, flag);
  getStringOption(args, "-i", text);
  getStringOption(args, "-o", text);
  double number = -1;
  getDoubleOption(args, "-benchmark", &number);
  refuseOptionCountOutOfRange("-benchmark", number);
  int count = 0;
  getIntOption(args, "-benchType", &count);
  getLastOptionInList(args, strtokens("-V0 -V1 -V2 -V3 -V4 -V5", " \t"));
  getIntOption(args, "-numThreads", &count);
  getBoolOption(args, "-serial");
  number = -1;
  getDoubleOption(args, "-nprim", &number);
  refuseOptionCountOutOfRange("-nprim", number);
  text.clear();
  getStringOption(args, "-rseed", text);
  seedOrStop(text);
  for (const char* flag : {"-bgeDebug1", "-bgeDebug2", "-bgeDebug3", "-bgeDebug4", "-n"}) getBoolOption(args, flag);
  // "-noperformance" is read only where the scan would run.
  if (getEnvVariable("BRIX_FORCE_RESOURCE_SCAN") == "1" || getBoolOption(args, "-performance"))
    getBoolOption(args, "-noperformance");
  for (const char* flag : {"-nogpu", "-gpuonly", "-gpusetup", "-noplugin"}) getBoolOption(args, flag);
  getStringOption(args, "-bgeoptions", text);
  std::vector<int> gpuList, workload;
  getIntListOption(args, "-gpuList", gpuList);
  getIntListOption(args, "-gpuWorkload", workload);
  for (const char* flag : {"-singleGPU", "-pluginonly", "-optimizeOnly", "-stressMode", "-plotray"})
    getBoolOption(args, flag);
  if (!args.empty()) rejectLeftOverOptions(args);
}

// The engine switches checked as the start-up will check them, on the path where it does: not when the
// thread-performance scan or the GPU set-up runs in place of the run.
void refuseGpuOptionsBeforeCreating(ArgList args) {
  const bool scan = getEnvVariable("BRIX_FORCE_RESOURCE_SCAN") == "1" ||
                    (checkOption(args, "-performance") && !checkOption(args, "-noperformance"));
  const std::string available = getEnvVariable("BRIX_GPU_AVAILABLE");
  if (scan || checkOption(args, "-gpusetup") || (available != "0" && available != "1")) return;
  refuseGpuSwitchConflicts(checkOption(args, "-nogpu"), checkOption(args, "-gpuonly"), available == "1");
  std::vector<int> gpuList, workload;
  getIntListOption(args, "-gpuList", gpuList);
  getIntListOption(args, "-gpuWorkload", workload);
  refuseGpuListConflicts(gpuList, workload, checkOption(args, "-singleGPU"));
}

// BRIX_GPU_AVAILABLE says where a run tracks: 1 on the GPU, 0 on the processor; unset (or empty), the
// run sets the GPU up first. Any other value is a mistake the user must mend, not a reason for a set-up.
void refuseUnknownGpuAvailability() {
  const std::string value = getEnvVariable("BRIX_GPU_AVAILABLE");
  if (value.empty() || value == "0" || value == "1") return;
  errorLine("Error: BRIX_GPU_AVAILABLE is set to '" + value +
            "': it takes 1 (track on the GPU) or 0 (track on the processor); unset it to run the GPU set-up");
  stopWithError();
}

// The last guard of the program: an exception that nothing caught (an allocation that failed on the main
// thread under a memory limit) ends the run with status 1 and a message, not with a core dump. Written
// with stdio alone: the memory may be gone.
[[noreturn]] void endOnUncaughtException() {
  std::fflush(stdout);
  const std::exception_ptr e = std::current_exception();
  const char* what = "the run stopped on an unexpected failure";
  bool memory = false;
  try {
    if (e) std::rethrow_exception(e);
  } catch (const WorkerFailureReported&) {
    endProcess(kExitError, false);  // reported where it happened
  } catch (const std::bad_alloc&) {
    memory = true;
  } catch (const std::exception& x) {
    what = x.what();
  } catch (...) {
  }
  std::fputs(redcolor, stderr);
  if (memory) {
    std::string limits;
    try {
      limits = memoryLimitsText();
    } catch (...) {
    }
    std::fprintf(stderr, "Error: the run could not allocate memory (std::bad_alloc) and ends here (%s). Give the "
                 "process more memory (raise ulimit -v) or make the run smaller.", limits.c_str());
  } else {
    std::fprintf(stderr, "Error: %s", what);
  }
  std::fputs(normalcolor, stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
  endProcess(kExitError, false);
}

}  // namespace

void registerStopCleanups() {
  registerStopCleanup(closePluginsAtStop, false);
  // Other workers may still hold the mutex pools: a stop from a worker thread leaves them alone.
  registerStopCleanup(cleanupSemaphores, true);
  // A run that wrote a map holding NaN or inf ends with status 1 after its other results.
  setSuccessCheck(everyWrittenMapFinite);
}

int runProgram(int argc, char** argv) {
  // 0. What every stop must close above core; malloc's arenas fitted to an address-space limit.
  registerStopCleanups();
  fitMallocArenasToAddressSpaceLimit();
  std::set_terminate(endOnUncaughtException);

  // 1. Stopwatch and argument list.
  timer.begin();
  time_beg = walltime();
  CPUtime_beg = cputime();
  ArgList args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const ArgList givenArgs = args;

  // 2. Tee mode; then the known-symbol scope of the command line.
  for (const auto& a : args)
    if (a == "-winTee") winTee(argc > 2 ? argv[2] : nullptr);
  pushKnownSymbolsStack();

  // 3. Colours: the environment, then the last colour option given.
  applyColorEnvironment();
  const std::string color = getLastOptionInList(args, strtokens("-C -NC -colorOutput -noColorOutput", " \t"));
  if (color == "-C" || color == "-colorOutput") enableOutputColoring();
  if (color == "-NC" || color == "-noColorOutput") disableOutputColoring();

  // 4. Debug wait.
  if (getBoolOption(args, "-debug") || getBoolOption(args, "-db")) debugWait();

  // 5. Help mode: both spellings are consumed.
  const bool helpShort = getBoolOption(args, "-h");
  const bool helpLong = getBoolOption(args, "--help");
  lHelpUsage = helpShort || helpLong;

  // 6. Main input file name.
  mainInputFile = std::string("brix.inp");
  getStringOption(args, "-f", mainInputFile);

  // 7. Version options.
  if (getBoolOption(args, "-v")) {
    version();
    halt();
  }
  if (getBoolOption(args, "-vn")) {
    std::cout << getVersionNumber() << "\n";
    std::cout.flush();
    halt();
  }
  if (getBoolOption(args, "-vv")) {
    version_long();
    halt();
  }

  // 8. Installation manager.
  if (getBoolOption(args, "-manage")) runInstallationManager();

  // 9. Listings.
  if (getBoolOption(args, "-particles")) listParticles();
  if (getBoolOption(args, "-materials")) listMaterials();

  // 10-12. Directories; a relative main input is taken relative to the input directory, an absolute one
  // as it is.
  inputDir = std::string(".");
  getStringOption(args, "-i", inputDir);
  educatePath(inputDir);
  outputDir = std::string("out");
  getStringOption(args, "-o", outputDir);
  educatePath(outputDir);
  lUseCache = false;
  if (isRelativePath(mainInputFile))
    mainInputFile = joinPath(inputDir, mainInputFile);
  else
    educatePath(mainInputFile);

  // 13. Console log: with a main input file, the log folder is made and both streams go through tee
  // into "run.out" there.
  const bool inputPresent = inputFileIsPresent(mainInputFile);
  if (!lHelpUsage && inputPresent) {
    refuseBadOptionsBeforeCreating(givenArgs);
    if (!checkOption(givenArgs, "-gpusetup")) refuseUnknownGpuAvailability();
    refuseGpuOptionsBeforeCreating(givenArgs);
    makeLogFolder(outputDir);
    const std::string runOut = joinPath(outputDir, "log", "run.out");
    const int tee = startConsoleTee(runOut);
    if (tee == kTeeRedirectFailed) {
      std::fputs("couldn't redirect error stream\n", stderr);
      return 1;
    }
    if (tee == kTeeNotStarted)
      std::cerr << redcolor << "Warning: the console copy " << runOut
                << " cannot be written (the tee utility could not be started)" << normalcolor << "\n";
  }

  // 14. No input file and nothing else to do.
  if (!inputPresent && !lHelpUsage && args.empty()) {
    std::cout << greencolor;
    version();
    std::cout << normalcolor << magentacolor << "input file is missing: " << mainInputFile << normalcolor << "\n";
    std::cout.flush();
    haltWithError();
  }

  // 15-16. Built-in benchmark input.
  double benchmark = -1;
  getDoubleOption(args, "-benchmark", &benchmark);
  refuseOptionCountOutOfRange("-benchmark", benchmark);
  nprimBenchmark = benchmark > 0 ? static_cast<int>(benchmark) : -1;
  userBenchmarkPrimaries = nprimBenchmark;
  int benchType = 0;
  getIntOption(args, "-benchType", &benchType);
  benchmarkType = benchType < 1 ? 0 : benchType;
  if (nprimBenchmark > 0) mainInputFile = "benchmark";
  if (checkOption(args, "-gpusetup") || checkOption(args, "-performance")) {
    nprimBenchmark = 10000;
    mainInputFile = "benchmark";
  }

  // 17. The prepared input: "run.inp" in the log folder, written from the main input with its includes
  // expanded, then parsed into gBRIX. Without a main input file the input is empty (never a stale
  // "run.inp" of an earlier run); the missing file is reported once the options are checked.
  if (lHelpUsage || nprimBenchmark > 0) {
    prepareInputFile(mainInputFile);
  } else if (inputPresent) {
    writePreparedInput(mainInputFile, outputDir);
    prepareInputFile(mainInputFile);
  } else {
    prepareInputFile("");
  }

  // 18. Verbosity.
  const std::string level = getLastOptionInList(args, strtokens("-V0 -V1 -V2 -V3 -V4 -V5", " \t"));
  checkVerbosityLevels(mainInputFile, level.empty() ? -1 : level[2] - '0');
  masterOnlyStdOut();

  // 19-20. Banner and the run's paths.
  if (cmanager.isMaster()) {
    banner(Verbose[kVerbosityEnvironment]);
    contrib(Verbose[kVerbosityEnvironment]);
  }
  std::cout << "Input  directory:  " << inputDir << "\n";
  std::cout << "Output directory:  " << outputDir << "\n";
  std::cout << "Main input file :  " << mainInputFile << "\n\n";

  // 21. Threads.
  pthreads_max_num = -1;
  getIntOption(args, "-numThreads", &pthreads_max_num);
  if (pthreads_max_num < 1) pthreads_max_num = -1;
  if (getBoolOption(args, "-serial")) pthreads_max_num = 1;
  const bool threadsFromOption = pthreads_max_num > 0;

  // 22. Primaries.
  // Read in double precision: a float would turn 16777217 into 16777216.
  double primaries = -1;
  getDoubleOption(args, "-nprim", &primaries);
  refuseOptionCountOutOfRange("-nprim", primaries);
  lNprimIsSet = primaries > 0;
  nprim = primaries > 0 ? static_cast<int>(primaries) : 10000;

  // 23. Random seed.
  std::string seedText;
  getStringOption(args, "-rseed", seedText);
  lRandSeedRootIsSet = false;
  if (!seedText.empty()) {
    randSeedRoot = seedOrStop(seedText);
    lRandSeedRootIsSet = true;
  }

  // 24. Environment and the set-up directives of the input.
  cmanager.info();
  refuseThreadCountBeyondMemory(threadsFromOption);
  initEnv(argc, argv);
  parseSetupDirectives();
  if (Verbose[kVerbosityEnvironment] > 0)
    std::cout << "\nBrix search path = " << join(searchPath, ":") << "\n\n";

  // 25. GPU debug level and dry run.
  for (int k = 1; k <= 4; ++k)
    if (getBoolOption(args, "-bgeDebug" + std::to_string(k))) bgeDebugLevel = k;
  dryRun = getBoolOption(args, "-n");

  // 26. Thread-performance scan (of the CPU engine's threads: not with -gpuonly).
  const bool scanForced = getEnvVariable("BRIX_FORCE_RESOURCE_SCAN") == "1";
  if (scanForced || getBoolOption(args, "-performance")) {
    if (!getBoolOption(args, "-noperformance")) {
      if (checkOption(args, "-gpuonly"))
        refuseGpuOnly(scanForced ? "BRIX_FORCE_RESOURCE_SCAN=1" : "-performance",
                      "runs the thread-performance scan of the CPU engine in place of the run");
      runPerformanceScan();
    }
  }

  // 27. GPU availability and set-up.
  const std::string gpuAvailable = getEnvVariable("BRIX_GPU_AVAILABLE");
  lGPUAvailable = gpuAvailable == "1";
  GpuSwitches gpu;
  gpu.noGpu = getBoolOption(args, "-nogpu");
  gpu.gpuOnly = getBoolOption(args, "-gpuonly");
  lGpuOnly = gpu.gpuOnly;
  gpu.gpuSetup = getBoolOption(args, "-gpusetup");
  if (!gpu.gpuSetup) refuseUnknownGpuAvailability();
  if ((gpuAvailable != "0" && gpuAvailable != "1") || gpu.gpuSetup) runGpuSetup(gpu);

  // 28. GPU option conflicts.
  refuseGpuSwitchConflicts(gpu.noGpu, gpu.gpuOnly, lGPUAvailable);

  // 29. Help.
  if (lHelpUsage) printHelp();

  // 30-31. The input file is required from here on.
  requireInputFile();
  hline("-", std::cout);

  // 32-33. Plugins and the GPU engine.
  loadPluginsStep(args);
  gpuEngineStep(args, gpu);

  // 34. Optimise-only mode, stress mode, ray plotting.
  const bool optimizeOnly = getBoolOption(args, "-optimizeOnly");
  lStressMode = getBoolOption(args, "-stressMode");
  lplotray = getBoolOption(args, "-plotray");

  // 35. Left-over options.
  rejectLeftOverOptions(args);

  // 36. The set-up of the run.
  if (optimizeOnly) lOptimizeOnly = true;  // known to the set-up: it prepares the influence columns
  const double t0 = timer.elapsed();
  init();
  runTimings.initialization = timer.elapsed() - t0;
  if (lOptimizeOnly) startOptimizeOnly();
  if (lTest_dint) testMode_dint();
  const double t2 = timer.elapsed();

  // 37. Pencil beams from the fields' spot grids when the input gave none; the plan file. A list that
  // "ntrackOnly = 0" emptied stays empty: laying the grids out again would only write a plan of other beams.
  const bool cutToNone = ntrackOnly == 0 && !lSkimmerMode;
  if (penbeams.empty() && !rasterInput.lDefined && !cutToNone) {
    pbskimming();
    if (penbeams.empty()) {
      std::cout << "Nothing to trace: good bye!\n";
      halt();
    }
    savePencilBeams(joinPath(outputDir, "rtplan.in").c_str());
    if (ntrackOnly >= 0 && ntrackOnly < static_cast<int>(penbeams.size()) && !lSkimmerMode) {
      std::cout << "Debug run: tracking only " << ntrackOnly << " out of " << penbeams.size() << " pencil beams\n";
      penbeams.resize(static_cast<std::size_t>(ntrackOnly));
    }
  }
  runTimings.pbSkimming = timer.elapsed() - t2;

  // 38-39. The full beam list and its index file.
  penbeams_all = penbeams;
  writePencilBeamIndex(joinPath(outputDir, "log", "pbindex.txt"));

  // 40. Scoring buffers and the files written before the run.
  initAccumulatorAndInfluenceMatrixBuffers();
  if (lScoringij) Scoringij_openFiles();
  if (cmanager.isMaster()) {
    if (lwriteCTbin) writeCT_bin();
    if (lwriteROItxt) writeROI_ASCII();
  }

  // 41. Dry run.
  if (dryRun) {
    std::cout << magentacolor << "Dry run: no particles were generated or tracked." << normalcolor << "\n";
    halt();
  }

  // 42. Plugin scorers: a nonzero result of any plugin ends the run.
  pluginManager.initScorers();
  // 43. The repetition estimators.
  cmanager.syncBarrier(worldComm);
  initRepetitionEstimators();

  // 44. The delivery plan.
  const int Vd = Verbose[kVerbosityDelivery];
  if (Vd > 0) {
    hline("-", std::cout);
    std::cout << "\n";
  }
  if (Vd >= 0) std::cout << magentacolor << "Delivery sequence: " << normalcolor;
  if (Vd > 0) std::cout << "\n\n";
  double w0 = walltime();
  deliveryManager.lReport = Vd >= 5;
  deliveryManager.parseRegionHierarchyCommands();
  deliveryManager.masters2children();
  deliveryManager.parseSequence();
  deliveryManager.phasesReport();
  deliveryManager.splitDeliveryInBatches(MaxPrimaryPerBatch);
  deliveryManager.phasesReport();
  runTimings.deliveryChecking = walltime() - w0;
  // A quiet run says "OK" for a sequence short enough to run without a progress bar; a longer one has
  // shown its bar, which ends the line (at 80 lines neither: the line is ended here).
  const std::size_t directiveLines = deliveryManager.directives.size();
  if (Vd == 0 && directiveLines <= kMaxLinesForOK) std::cout << greencolor << "OK" << normalcolor << "\n";
  if (Vd == 0 && directiveLines == kMaxLinesForOK + 1) std::cout << "\n";

  // 45. The geometry set-ups.
  const int Vg = Verbose[kVerbosityGeometry];
  if (Vg > 0) std::cout << "\n";
  if (Vg >= 0) std::cout << magentacolor << "Geometry checking: " << normalcolor;
  if (Vg > 0) std::cout << "\n\n";
  w0 = walltime();
  if (checkGeometrySetups_in_parallel()) haltWithError();
  runTimings.geometryChecking = walltime() - w0;
  const std::size_t regionCount = regManager.regions.size();
  const std::size_t setups = regionCount > 0 ? regManager.glayouts.size() / regionCount : 0;
  if (Vg == 0 && setups <= kMaxLinesForOK) std::cout << greencolor << "OK" << normalcolor << "\n";
  if (Vg == 0 && setups == kMaxLinesForOK + 1) std::cout << "\n";

  // 46-48.
  if (Vd > 2) std::cout << "Num of primaries to deliver: " << deliveryManager.getTotalNumOfPrimaries() << "\n";
  warnWhenNothingIsTracked();
  // 47. The GPU engine gets the final run properties.
  if (numGPUDevAvail > 0) bge_setRunProperties();
  // The engine is chosen: the switches it does not act on say so.
  warnKeysThisRunIgnores(numGPUDevAvail > 0, lVarianceReduction);
  if (lErrorFinderMode) {
    std::cout << "Entering error finder mode sequence:\n";
    generatePrimaryList_v4(0);
    errorFinder();
  }

  // 49. The run loop and the end of the run.
  runLoop();
}

}  // namespace brix
