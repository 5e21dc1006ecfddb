#include "tracking/gpu_engine_glue.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "beam/delivery_manager.h"
#include "beam/pencil_beams.h"
#include "core/colors.h"
#include "core/debug_settings.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/physics_settings.h"
#include "core/primary_counters.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/run_timer.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "materials/material_manager.h"
#include "materials/stop_pow_manager.h"
#include "output/scorer_accumulator.h"
#include "physics/activation_manager.h"
#include "physics/energy_straggling.h"
#include "input/string_tools.h"
#include "physics/ionization_detail_manager.h"
#include "physics/mcs.h"
#include "physics/nuclear_inelastic_data.h"
#include "radiobiology/rbe_manager.h"
#include "tracking/transport.h"

namespace brix {

void* libBrixGPU_handle = nullptr;
int (*pbge_gpuSetup)() = nullptr;
RunProperties_s* runProPtr = nullptr;
std::vector<Region_s> bgeRegions;
NuclearTable_s bgeNuclearTables[kNuclearTableCount] = {};

namespace {

// The exported function name, looked up at every call; a missing one stops the run.
template <typename F>
F* engineSymbol(const char* name, bool withName = true) {
  void* p = libBrixGPU_handle ? dlsym(libBrixGPU_handle, name) : nullptr;
  if (!p) {
    std::cout << "\t" << redcolor << (withName ? std::string("BGE: cannot get function ") + name
                                               : std::string("BGE: cannot get function"))
              << normalcolor << "\n";
    std::cout.flush();
    haltWithError();
  }
  return reinterpret_cast<F*>(p);
}

RunProperties_s* recordPointer() {
  RunProperties_s* p = engineSymbol<getRunPropertiesStructPtr_t>("getRunPropertiesStructPtr", false)();
  if (!p) {
    std::cout << "\t" << redcolor << "BGE: cannot get run properties pointer" << normalcolor << "\n";
    std::cout.flush();
    haltWithError();
  }
  return p;
}

[[noreturn]] void refuseLibrary(const std::string& path, const std::string& why) {
  std::cerr << redcolor << "Error: the GPU engine " << path << " does not match this brix: " << why << "\n"
            << "Rebuild brix and libBrixGPU together, or run with -nogpu." << normalcolor << "\n";
  std::cerr.flush();
  if (libBrixGPU_handle) dlclose(libBrixGPU_handle);
  libBrixGPU_handle = nullptr;
  haltWithError();
}

// The checks of a freshly opened library, before anything is written into it.
void checkEngine(const std::string& path) {
  auto* version = reinterpret_cast<bge_interfaceVersion_t*>(dlsym(libBrixGPU_handle, "bge_interfaceVersion"));
  if (!version) refuseLibrary(path, "it has no interface version (bge_interfaceVersion)");
  const int v = version();
  if (v != kGPUEngineInterfaceVersion)
    refuseLibrary(path, "its interface version is " + std::to_string(v) + ", this brix needs " +
                            std::to_string(kGPUEngineInterfaceVersion));
  auto* recordSize = reinterpret_cast<bge_recordSize_t*>(dlsym(libBrixGPU_handle, "bge_recordSize"));
  if (!recordSize) refuseLibrary(path, "it does not report its record sizes (bge_recordSize)");
  const struct {
    const char* name;
    std::size_t size;
  } records[] = {{"RunProperties_s", sizeof(RunProperties_s)}, {"RayGPU_s", sizeof(RayGPU_s)},
                 {"Region_s", sizeof(Region_s)},               {"GeometryLayout_s", sizeof(GeometryLayout_s)},
                 {"pdata_s", sizeof(pdata_s)},                 {"MatPartProperties_struct", sizeof(MatPartProperties_struct)},
                 {"NuclearTable_s", sizeof(NuclearTable_s)}};
  for (const auto& r : records) {
    const std::size_t theirs = recordSize(r.name);
    if (theirs != r.size)
      refuseLibrary(path, std::string("its record ") + r.name + " has " + std::to_string(theirs) +
                              " bytes, this brix's has " + std::to_string(r.size));
  }
  auto* check = reinterpret_cast<bge_structuresConsistencyCheck_t*>(
      dlsym(libBrixGPU_handle, "bge_structuresConsistencyCheck"));
  if (!check) refuseLibrary(path, "it has no particle-record check (bge_structuresConsistencyCheck)");
  RayGPU test;
  fillTestRay(test);
  if (check("RayGPU_s", sizeof(RayGPU_s), &test) != 0)
    refuseLibrary(path, "its particle record RayGPU_s differs from this brix's");
}

// The name of an ELF machine number, for messages (the machines this program is built for, and their kin).
std::string elfMachineName(unsigned machine) {
  switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_386: return "x86 (32-bit)";
    case EM_AARCH64: return "AArch64";
    case EM_ARM: return "ARM (32-bit)";
    case EM_PPC64: return "PowerPC 64";
    case EM_S390: return "IBM Z";
#ifdef EM_RISCV
    case EM_RISCV: return "RISC-V";
#endif
    default: return "ELF machine " + std::to_string(machine);
  }
}

// The ELF identity of this program: the class, byte order and machine a library it loads must have.
bool ownElfIdentity(unsigned char& elfClass, unsigned char& byteOrder, unsigned& machine) {
  std::ifstream self("/proc/self/exe", std::ios::binary);
  Elf64_Ehdr eh{};
  if (!self.read(reinterpret_cast<char*>(&eh), sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
    return false;
  elfClass = eh.e_ident[EI_CLASS];
  byteOrder = eh.e_ident[EI_DATA];
  machine = eh.e_machine;
  return true;
}

// What is in the library's place, looked at without opening it (a named pipe would block the open until a
// writer came, and the loader reads a directory's size as 2^63): empty when the path names a readable
// regular file, else why it cannot be a library. absent is set when nothing is there at all.
std::string libraryPlaceProblem(const std::string& path, bool& absent) {
  absent = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    struct stat link {};
    if (e == ELOOP) return "its symbolic links form a loop";
    if (e == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return "it is a symbolic link to a file that does not exist";
    if (e == ENOENT) {
      absent = true;
      return "it was not found";
    }
    return std::string("it cannot be reached: ") + std::strerror(e);
  }
  if (S_ISDIR(st.st_mode)) return "it is a directory, not a shared library";
  if (S_ISFIFO(st.st_mode)) return "it is a named pipe (FIFO), not a regular file";
  if (S_ISSOCK(st.st_mode)) return "it is a socket, not a regular file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device file, not a regular file";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (::access(path.c_str(), R_OK) != 0) return std::string("it cannot be read: ") + std::strerror(errno);
  return "";
}

// A shared library built for another machine (another architecture, word size or byte order): the loader
// would only say that it cannot open it. Empty when the file is an ELF file of this program's kind (or no
// ELF file at all: the next check names that).
std::string elfFileForeign(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr eh{};
  if (!in.read(reinterpret_cast<char*>(&eh), EI_NIDENT) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
    return "";
  unsigned char ownClass = 0, ownOrder = 0;
  unsigned ownMachine = 0;
  if (!ownElfIdentity(ownClass, ownOrder, ownMachine)) return "";
  const std::string mine = "this brix runs on " + elfMachineName(ownMachine) + " (" +
                           (ownClass == ELFCLASS64 ? "64" : "32") + "-bit, " +
                           (ownOrder == ELFDATA2LSB ? "little" : "big") + "-endian)";
  if (eh.e_ident[EI_CLASS] != ownClass)
    return std::string("it is built for another machine: it is a ") +
           (eh.e_ident[EI_CLASS] == ELFCLASS32 ? "32-bit" : "non-64-bit") + " library, and " + mine;
  if (eh.e_ident[EI_DATA] != ownOrder)
    return "it is built for another machine (of the other byte order), and " + mine;
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh)) return "";
  if (eh.e_machine != ownMachine)
    return "it is built for another machine (" + elfMachineName(eh.e_machine) + "), and " + mine;
  return "";
}

// What the loader will map, checked against the file before it is opened: a shared object cut short (a
// copy or an installation that stopped half way) would be mapped past its end and end the process with
// SIGBUS at the first touch. Empty when the file holds everything its ELF headers name; else why not.
std::string elfFileShortfall(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return "it cannot be read";
  const std::streamoff end = in.tellg();
  if (end < 0) return "its size cannot be read";
  const uint64_t size = uint64_t(end);
  const std::string bytes = " bytes";
  const std::string has = ", the file has " + std::to_string(size) + bytes;
  Elf64_Ehdr eh{};
  in.seekg(0);
  if (size < sizeof eh || !in.read(reinterpret_cast<char*>(&eh), sizeof eh))
    return "it is not a shared library (" + std::to_string(size) + " bytes, shorter than an ELF header)";
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return "it is not a shared library (no ELF header)";
  // Spans as 64-bit sums of 16-bit counts and sizes and a 64-bit offset: no sum overflows unless the offset
  // alone is near 2^64, which the size check refuses first.
  auto beyond = [&](uint64_t offset, uint64_t length) { return offset > size || length > size - offset; };
  if (eh.e_shnum > 0 && beyond(eh.e_shoff, uint64_t(eh.e_shnum) * eh.e_shentsize))
    return "its section header table ends at byte " + std::to_string(eh.e_shoff + uint64_t(eh.e_shnum) * eh.e_shentsize) +
           has;
  if (eh.e_phnum > 0 && beyond(eh.e_phoff, uint64_t(eh.e_phnum) * eh.e_phentsize))
    return "its program header table ends at byte " + std::to_string(eh.e_phoff + uint64_t(eh.e_phnum) * eh.e_phentsize) +
           has;
  if (eh.e_phentsize != sizeof(Elf64_Phdr)) return "its program headers are not of this machine's size";
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    in.seekg(std::streamoff(eh.e_phoff + uint64_t(i) * sizeof ph));
    if (!in.read(reinterpret_cast<char*>(&ph), sizeof ph)) return "its program headers cannot be read";
    if (ph.p_type == PT_LOAD && beyond(ph.p_offset, ph.p_filesz))
      return "its loadable segment " + std::to_string(i) + " ends at byte " + std::to_string(ph.p_offset + ph.p_filesz) +
             has;
  }
  return "";
}

// The primaries the run tracks over its whole delivery: the engine's progress line estimates the time
// left from it.
uint64_t primariesTrackedByTheRun() {
  return trackedPrimaryCount(deliveryManager.getTotalNumOfPrimaries(), iprim_min_user, iprim_max_user);
}

}  // namespace

uint64_t trackedPrimaryCount(uint64_t delivered, int iprimMin, int iprimMax) {
  if (delivered == 0) return 0;
  const uint64_t first = iprimMin >= 0 ? uint64_t(iprimMin) : 0;
  const uint64_t last = iprimMax >= 0 ? std::min(uint64_t(iprimMax), delivered - 1) : delivered - 1;
  return first <= last ? last - first + 1 : 0;
}

void bge_loadLibFrom(const std::string& path) {
  bool absent = false;
  std::string unusable = libraryPlaceProblem(path, absent);
  if (unusable.empty()) unusable = elfFileForeign(path);
  if (!unusable.empty()) {
    std::cout.flush();
    std::cerr << redcolor << "Error: the GPU engine " << path << " cannot be loaded: " << unusable
              << ".\nInstall the engine built with this brix (build brix again), or run on the CPU engine "
              << "with -nogpu." << normalcolor << "\n";
    std::cerr.flush();
    haltWithError();
  }
  const std::string shortfall = elfFileShortfall(path);
  if (!shortfall.empty()) {
    std::cout.flush();
    std::cerr << redcolor << "Error: the GPU engine " << path << " is damaged: " << shortfall
              << ".\nReinstall it (build brix again), or run on the CPU engine with -nogpu." << normalcolor << "\n";
    std::cerr.flush();
    haltWithError();
  }
  libBrixGPU_handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!libBrixGPU_handle) {
    const char* why = dlerror();
    std::cout.flush();
    std::cerr << redcolor << "Error: the GPU engine " << path
              << " cannot be loaded: " << (why ? why : "the loader refused it")
              << "\nInstall the engine built with this brix (build brix again), or run on the CPU engine "
              << "with -nogpu." << normalcolor << "\n";
    std::cerr.flush();
    haltWithError();
  }
  checkEngine(path);
  if (Verbose[kVerbosityEnvironment] >= 3) std::cout << "\t" << greencolor << "[FOUND]" << normalcolor << "\n";
  pbge_gpuSetup = reinterpret_cast<int (*)()>(dlsym(libBrixGPU_handle, "gpuSetup"));
  if (pbge_gpuSetup && Verbose[kVerbosityEnvironment] >= 5)
    std::cout << "\t" << greencolor << "loaded BGE function: gpuSetup" << normalcolor << "\n";
  bgeResetScorerFn = reinterpret_cast<int (*)(int, int)>(dlsym(libBrixGPU_handle, "bge_resetScorer"));
  bgeUpdateScorerAccumulatorsFn =
      reinterpret_cast<int (*)()>(dlsym(libBrixGPU_handle, "bge_updateScorerAccumulators"));
}

int bge_loadLib() {
  if (Verbose[kVerbosityEnvironment] >= 3) std::cout << "\n" << std::string(32, '=') << "\nLooking for BRIX GPU Engine:\n";
  if (brixdir.empty()) {
    std::cout << "\t" << redcolor << "[NOT FOUND]" << normalcolor << "\n";
    return 1;
  }
  const std::string path = joinPath(brixdir, "libBrixGPU.so");
  if (Verbose[kVerbosityEnvironment] >= 5) std::cout << "\t" << path << "\n";
  // Only what is absent is left to the caller; anything else in the library's place is named by the loader.
  bool absent = false;
  libraryPlaceProblem(path, absent);
  if (!absent) bge_loadLibFrom(path);
  return 0;
}

void bge_timeHandshake() { engineSymbol<bge_timeHandshake_t>("bge_timeHandshake")(timer.elapsed()); }

int bge_initGPUEnv(int n, int* gpuList, int* workload, int verbosity) {
  return engineSymbol<bge_initGPUEnv_t>("bge_initGPUEnv")(n, gpuList, workload, verbosity);
}

void bge_getGPUNames(std::vector<std::string>& names) {
  names.clear();  // the engine appends
  engineSymbol<bge_getGPUNames_t>("bge_getGPUNames")(&names);
}

void bge_setRunProperties() {
  RunProperties_s* rp = recordPointer();
  runProPtr = rp;
  rp->WaterIonizPotential = WaterIonizPotential;
  rp->lTracking_mcs = lTracking_mcs;
  // A run of geometric rays only (or of no beam at all: "ntrackOnly = 0") tracks nothing that loses energy or
  // interacts: the host builds neither residual-range nor MAC tables for it, and the device program, built
  // without energy loss and MAC boost, reads none (the rays step from face to face as before).
  const bool physicsTracked = !isGeorayOnly;
  rp->lTracking_dEdx = lTracking_dEdx && physicsTracked;
  rp->lTracking_fluc = lTracking_fluc;
  // The device chooses elastic events with this switch and takes their rate from MACTAB, which the host
  // built with lTracking_nuc_el: rate and choice follow the one switch, as on the CPU engine (the input
  // refuses an elastic channel switched apart from it).
  rp->lTracking_nuc_elpp = lTracking_nuc_el;
  rp->lTracking_nuc_elpO = lTracking_nuc_elpO;
  rp->lTracking_nuc_inel = lTracking_nuc_inel;
  rp->mcsMode = mcsMode;
  rp->mcsSigmaCRescaleFactor = mcsSigmaCRescaleFactor;
  rp->lWaterPhantom = lWaterPhantom;
  rp->lVarianceReduction = 0;  // variance-reduction iterations are not part of the engine yet
  rp->lDumpOnPhantomExit = lDumpOnPhantomExit ? 1 : 0;
  rp->recalculationMode = lScoringij ? 0 : 1;
  rp->bgeDebugLevel = bgeDebugLevel;
  rp->Nmat = matManager.matTableStride > 0
                 ? int32_t(matManager.matTable.size() * sizeof(float) / std::size_t(matManager.matTableStride))
                 : 0;
  rp->Npart = int32_t(PData.size());
  rp->totalPrimaries = primariesTrackedByTheRun();
  rp->primariesDispatched = 0;
  rp->PData = &PData;
  rp->stoppow_npmax = spManager.npmax;
  rp->stoppow_nlut = spManager.nlut;
  rp->spTableParams = spManager.tableParams.data();
  spManager.buildDeviceTables();
  rp->SPtables = spManager.SPTables.empty() ? nullptr : spManager.SPTables.data();
  rp->SPtables_Restricted = spManager.SPTables_Restricted.empty() ? nullptr : spManager.SPTables_Restricted.data();
  rp->stopPowDtMax = stoppowDTmax;
  rp->DeltarayProductionThreshold = DeltarayProductionThreshold;
  rp->matTable = matManager.matTable.empty() ? nullptr : matManager.matTable.data();
  rp->ncolPerMat = matManager.matTableStride / 4;
  rp->matPartMatrix = matPartMatrix.empty() ? nullptr : matPartMatrix.data();
  // Scattering: the 2GR tables (allocated whenever scattering is on, filled in mode 5); null leaves the
  // engine its zero placeholder.
  rp->MCSTAB = reinterpret_cast<float*>(MCSTAB);
  // Straggling: the refined Vavilov table with its shape (empty when straggling is off).
  refineVavilovLUTForDevice();
  if (VAVLUT.empty()) {
    rp->VAVLUT = nullptr;
    rp->NKVAV = rp->NBVAV = rp->NQVAV = 0;
  } else {
    int nkv = 0, nbv = 0, nqv = 0;
    getVavilovLUTShape(nkv, nbv, nqv);
    rp->VAVLUT = VAVLUT.data();
    rp->NKVAV = nkv;
    rp->NBVAV = nbv;
    rp->NQVAV = nqv;
  }
  rp->RESIDUALPROTONLET_TAB = RESIDUALPROTONLET_TAB.empty() ? nullptr : RESIDUALPROTONLET_TAB.data();
  rp->RESIDUALPROTONRANGE_TAB = RESIDUALPROTONRANGE_TAB.empty() ? nullptr : RESIDUALPROTONRANGE_TAB.data();
  rp->RESIDUALPROTONEVSRANGE_TAB = RESIDUALPROTONEVSRANGE_TAB.empty() ? nullptr : RESIDUALPROTONEVSRANGE_TAB.data();
  rp->macBoostOn = macBoostOn && physicsTracked ? 1 : 0;
  rp->MACTAB = MACTAB.empty() ? nullptr : MACTAB.data();
  rp->mactab_npmax = mactab_npmax;
  rp->mactab_nlut = mactab_nlut;
  rp->lwriteddd_x = lwriteddd_x;
  rp->lwriteddd_y = lwriteddd_y;
  rp->lwriteddd_z = lwriteddd_z;
  rp->lwriteddd_x_bin = lwriteddd_x_bin;
  rp->lwriteddd_y_bin = lwriteddd_y_bin;
  rp->lwriteddd_z_bin = lwriteddd_z_bin;
  rp->lScoringij = lScoringij;
  rp->lScore_LETd = lScore_LETd;
  rp->lScore_alphaD = lScore_alphaD;
  rp->lScore_sqrtBetaD = lScore_sqrtBetaD;
  // Table-model RBE tables (null without a table model).
  rp->partSwitchboard = rbeManager.getRBETB_partSwitchboard();
  rp->Tumin = rbeManager.getRBETB_Tumin();
  rp->fLog2Idx = rbeManager.getRBETB_fLog2Idx();
  rp->alphaTu = rbeManager.getRBETB_alphaTu();
  rp->sqrtBetaTu = rbeManager.getRBETB_sqrtBetaTu();
  // Activation: the per-material switchboard and the cross-section rows; no rows means activation off.
  ActivationManager& am = ActivationManager::GetActivationManager();
  const bool activation = am.nCrossSections > 0 && !am.csLUT.empty() && !am.materialScorerCSSwitchboard.empty();
  rp->activation_scorerStride = activation ? am.scorerStride : 0;
  rp->activation_Npar = activation ? am.materialStride : 0;
  rp->activation_NE = activation ? am.lutNumPoints : 0;
  rp->activation_Nlut = activation ? am.nCrossSections : 0;
  rp->activationtable = activation ? am.materialScorerCSSwitchboard.data() : nullptr;
  rp->activationCSLUT = activation ? am.csLUT.data() : nullptr;
  // Ionization detail: both tables and their grids when the package imported its block.
  const IonizationDetailManager& idm = ionizationDetailManager;
  const bool idOn = idm.lActive && !idm.IDLUT.empty() && !idm.IDLUT_delta.empty();
  rp->lIonizationDetail = idOn ? 1 : 0;
  rp->ID_Emin = idOn ? idm.EminLUT : 0.f;
  rp->ID_Emax = idOn ? idm.EmaxLUT : 0.f;
  rp->ID_fLog2Idx = idOn ? idm.fLog2IdxLUT : 0.f;
  rp->IDLUT = idOn ? const_cast<float*>(idm.IDLUT.data()) : nullptr;
  rp->ID_Nrow = idOn ? idm.nrows : 0;
  rp->ID_Ncol = idOn ? idm.Ncol : 0;
  rp->ID_mode = idm.mode;
  rp->lDeltarayOnTheFly = idOn && idm.lDeltarayOnTheFly ? 1 : 0;
  rp->IDLUT_delta = idOn ? const_cast<float*>(idm.IDLUT_delta.data()) : nullptr;
  rp->ID_Emin_delta = idOn ? idm.EminLUT_delta : 0.f;
  rp->ID_Emax_delta = idOn ? idm.EmaxLUT_delta : 0.f;
  rp->ID_fLog2Idx_delta = idOn ? idm.fLog2IdxLUT_delta : 0.f;
  rp->ID_Ncol_delta = idOn ? idm.Ncol_delta : 0;
  // The proton nuclear parameter tables as read from the installation's data repository (none while the
  // nuclear inelastic package is off): the device reads the cross sections and yields the host reads.
  static_assert(kNuclearTableCount == kNucTableCount && kNuclearTableColumns == kNucColumns);
  for (int k = 0; k < kNuclearTableCount; ++k) {
    int rows = 0;
    bgeNuclearTables[k].rows = nucTableRowsAsRead(k, rows);
    bgeNuclearTables[k].nrows = rows;
    bgeNuclearTables[k].ncols = kNucColumns;
  }
  rp->nuclearTables = bgeNuclearTables;
  // The 13 slots of the loaded fragmentation event libraries (a null slot: library not loaded).
  rp->eventLibraryPointers = reinterpret_cast<unsigned char* const*>(getEventLibraryPointers());
  rp->outputDir = outputDir.c_str();
  rp->influenceMatrix = &influenceMatrix;
  rp->scorerAccumulator = &scorerAccumulator;
  rp->nPlaneCrossing = 0;
  rp->planeCrossing = nullptr;
  rp->scorers_planeCrossing = nullptr;
  bge_updateRegions();
}

void bge_updateRegions() {
  RunProperties_s* rp = recordPointer();
  runProPtr = rp;
  const std::size_t nreg = regManager.regions.size();
  rp->Nreg = int32_t(nreg);
  bgeRegions.resize(nreg);
  int phantom = -1;
  for (std::size_t i = 0; i < nreg; ++i) {
    const Region& r = regManager.regions[i];
    std::memcpy(static_cast<void*>(&bgeRegions[i]), static_cast<const Region_s*>(&r), sizeof(Region_s));
    if (phantom < 0 && icompare(r.ID, "Phantom")) phantom = int(i);  // as the region lookup: case ignored
  }
  rp->regions = &bgeRegions;
  rp->glayouts = &regManager.glayouts;
  rp->Nglayout = nreg ? int32_t(regManager.glayouts.size() / nreg) : 0;
  rp->iregPhantom = phantom;
  rp->rhoAllRegions = &regManager.rhoAllRegions;
  rp->ImatAllRegions = &regManager.ImatAllRegions;
  rp->scorerArray = &regManager.scorersAllRegions;
  rp->ScoringMaskAllRegions = &regManager.ScoringMaskAllRegions;
}

int bge_setupDevices() { return engineSymbol<bge_setupDevices_t>("bge_setupDevices")(); }

void bge_preparePrimaryList(std::vector<RayGPU>& batchList) {
  RunProperties_s* rp = runProPtr;
  if (!rp) rp = runProPtr = recordPointer();
  rp->primaryList = &batchList;
  // The primaries of each pencil beam of the batch, in the order of batchJpbs, as the plan gives them. A
  // beam of no plan entry (none the delivery makes) counts 0.
  jnprim.resize(batchJpbs.size());
  for (std::size_t j = 0; j < batchJpbs.size(); ++j) {
    const int jpb = batchJpbs[j];
    const bool planned = jpb >= 0 && std::size_t(jpb) < penbeams_all.size();
    jnprim[j] = planned ? uint64_t(std::max(penbeams_all[std::size_t(jpb)].nprim, int32_t{0})) : 0;
  }
  rp->npb = int32_t(batchJpbs.size());
  rp->batchJpbs = &batchJpbs;
  rp->jnprim = &jnprim;
  rp->jpbFilled = -1;
}

int bge_trackParticles() {
  auto* track = engineSymbol<bge_trackParticles_t>("bge_trackParticles");
  // The energy the batch's primaries bring in (a discarded record, T < 0, brings none): the step-cap report
  // gives the cut tracks' energy as a share of it, as for the CPU engine.
  double brought = 0;
  if (runProPtr && runProPtr->primaryList)
    for (const RayGPU& r : *runProPtr->primaryList)
      if (r.T >= 0) brought += double(r.wei) * r.T;
  const int status = track();
  primaryEnergyTracked.store(primaryEnergyTracked.load() + brought);
  // The engine's tracks cut at its step cap: tracked, not in error, and reported at the end of the run with
  // the CPU engine's. No plugin runs on the GPU engine: its own step limits cut them.
  RunProperties_s* rp = recordPointer();
  addTracksCutAtStepCap(kCutByEngineLimits, rp->batchTracksCutAtStepCap, rp->batchEnergyAtStepCap);
  return status;
}

int bge_updateScorerAccumulators() {
  return engineSymbol<bge_updateScorerAccumulators_t>("bge_updateScorerAccumulators")();
}

void bge_cleanup() { engineSymbol<bge_cleanup_t>("bge_cleanup")(); }

int bge_gpuSetup() { return pbge_gpuSetup ? pbge_gpuSetup() : -1; }

int bge_structuresConsistencyCheck() {
  RayGPU test;
  fillTestRay(test);
  return engineSymbol<bge_structuresConsistencyCheck_t>("bge_structuresConsistencyCheck")("RayGPU_s", sizeof test,
                                                                                          &test);
}

}  // namespace brix
