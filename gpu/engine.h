// The GPU engine libBrixGPU: its process-wide state and internal functions.
//
// The library is loaded at run time by brix (see src/tracking/gpu_engine_glue.h); its public interface is
// the C-linkage exports of src/records/gpu_run_properties.h. Everything here is internal: the library is
// built with hidden visibility, so these names never meet the host's functions of the same names.
//
// Every OpenCL call is followed by CL_CHECK, which on failure prints the code, its name and the source
// line, releases every OpenCL object of the engine and ends the process with status 1.
#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 200
#endif
#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/gpu_run_properties.h"

#define BGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace brix {

// ---------------------------------------------------------------------------------------------------
// Clock and time marks.

//! Wall-clock timer: start() may be called again (moves the start, keeps the accumulated time).
struct Stopwatch {
  bool running = false;
  double startTime = 0;    //!< [s]
  double accumulated = 0;  //!< [s]
  void start();
  double elapsed() const;  //!< [s]
};
double wallClock();  //!< time of day [s]

struct BGEevent {
  double t = 0;      //!< BGEtimer reading [s]
  std::string name;  //!< mark name
};

// ---------------------------------------------------------------------------------------------------
// Device records.

struct GPUinfo {
  std::string name;
  int image2DMax[3] = {0, 0, 0};  //!< largest 2D image width and height (third unused)
  int image3DMax[3] = {0, 0, 0};  //!< largest 3D image width, height, depth
  uint64_t globalMemSize = 0;     //!< [bytes]
  uint64_t preferredWorkGroupSizeMultiple = 0;
};

struct myQueue {
  int idev = 0;
  bool isFree = true;
  bool hasCompleted = false;
  cl_device_id device = nullptr;
  cl_command_queue queue = nullptr;
  cl_event marker = nullptr;
};

struct MemObjectCL {
  int idev = 0;
  int iqueue = -1;  //!< -1: belongs to the device as a whole
  cl_mem obj = nullptr;
};

//! The device environment record of the device program: 248 bytes, device addresses 8 bytes.
struct BrixEnv_s {
  int32_t mcsMode;
  int32_t Nmat;
  int32_t ncolPerMat;
  int32_t Npart;
  int32_t Nreg;
  int32_t Nglayout;
  int32_t stoppow_npmax;
  int32_t stoppow_nlut;
  float DeltarayProductionThreshold;
  int32_t imatWater;               //!< material index of water (UID 3), -1 when the run has none
  uint64_t regions;                //!< device address, filled by setupEnvPointers
  uint64_t rhoAllRegions;          //!< device address
  uint64_t ImatAllRegions;         //!< device address
  uint64_t ScoringMaskAllRegions;  //!< device address
  uint64_t glayouts;               //!< device address
  uint64_t PData;                  //!< device address
  uint64_t matPartMatrix;          //!< device address
  int32_t activation_scorerStride;
  float ID_Emin;
  float ID_Emax;
  float ID_fLog2Idx;
  int32_t ID_Ncol;
  int32_t ID_mode;
  float ID_Emin_delta;
  float ID_Emax_delta;
  float ID_fLog2Idx_delta;
  int32_t ID_Ncol_delta;
  uint64_t eventLibraryOffsets[kEventLibraryCount];
  uint64_t eventLibrary;  //!< device address
};
static_assert(sizeof(BrixEnv_s) == 248);
static_assert(offsetof(BrixEnv_s, imatWater) == 36 && offsetof(BrixEnv_s, regions) == 40 &&
              offsetof(BrixEnv_s, matPartMatrix) == 88 &&
              offsetof(BrixEnv_s, activation_scorerStride) == 96 && offsetof(BrixEnv_s, ID_Ncol) == 112 &&
              offsetof(BrixEnv_s, ID_Ncol_delta) == 132 && offsetof(BrixEnv_s, eventLibraryOffsets) == 136 &&
              offsetof(BrixEnv_s, eventLibrary) == 240);

// ---------------------------------------------------------------------------------------------------
// Engine-wide state (one instance per process).

extern RunProperties_s runProperties;
extern int verbLevel;
extern int debugLev;
extern int selectedPlatform;
extern std::vector<int> selectedGPU;
extern std::vector<float> gpuTrackingLoad;
extern std::vector<float> configuredTrackingLoad;  //!< shares read from BGE_CL_GPUTRACKINGLOAD
extern int nqueuedev;
extern int NPrimBatchMax;
extern int secMultFactor;
extern int NRayBufferMax;
extern std::vector<cl_device_id> device_id;
extern unsigned int clDeviceCount;
extern int numActiveGPU;
extern double time0CPU;
extern Stopwatch BGEtimer;
extern std::vector<uint64_t> tstart_dev;
extern std::vector<double> time0_dev;
extern std::vector<GPUinfo> deviceInfo;
extern bool clCleanupUnderway;
extern std::vector<BGEevent> BGE_events;
extern std::vector<cl_event> ev_timing;

extern cl_context context;
extern cl_program program;
extern cl_kernel gputrace3, debugKernel, sum_reduce_axis, eraseBuffer, kernel_updateBuffInfo,
    kernel_inflateScorerBuffer, kernel_resetScorerBuffer, setupEnvPointers, updateGlayoutPointers;
extern int PWS;

// Per device.
extern std::vector<cl_mem> PData_d, MatPartMatrix_d, SPTables_d, SPTables_Restricted_d, Materials_d,
    layeredNuclearTables_d, MCSTables_d, VAVLUT_d, C_X_Tables_d, SamplFrag_d, SamplETheta_d, Regions_d,
    GeomLayouts_d, Reg_rho_d, Reg_Imat_d, Reg_ScoringMask_d, brixEnv_d, ResidualProtonLET_d,
    ResidualProtonRange_d, ResidualProtonEvsRange_d, MAC_d, ActivationParams_d, ActivationCSLUT_d, IDLUT_d,
    IDLUT_delta_d, RBEAlphaBetaParams_d, RBEAlphaBetaLUT_d, CarbonFragmentationLibrary_d;
// Per queue.
extern std::vector<cl_command_queue> availcqueue;
extern std::vector<myQueue> queues;
extern std::vector<cl_mem> PrimaryBuffer_d;

extern std::vector<MemObjectCL> globalAllocatedMemObjects, trackPBAllocatedMemObjects,
    scoringAllocatedMemObjects, regionScorersAllocatedMemObjects;
extern uint64_t eventLibraryOffsets[kEventLibraryCount];

// ---------------------------------------------------------------------------------------------------
// Configuration and selection.

//! Which OpenCL device types the engine selects: BGE_CL_DEVICE_TYPE "gpu" (default), "cpu" or "all".
//! Another value prints a message and ends the process with status 1.
cl_device_type selectedDeviceType();
//! The device type selectedDeviceType reads, as BGE_CL_DEVICE_TYPE spells it ("gpu" when unset).
std::string selectedDeviceTypeName();
// The settings of the environment (README, "GPU engine settings"). Each is read whole and checked against
// its own range; a bad value stops the run (status 1) naming the variable and the value.
constexpr long long kMaxPlatformIndex = 1023;      //!< BGE_CL_PLATFORM syntax bound; checked against the platforms present
constexpr long long kMaxDeviceIndex = 1023;        //!< BGE_CL_GPULIST items; checked against the devices present
constexpr long long kMaxQueuesPerDevice = 1024;    //!< BGE_CL_NQUEUEDEV
//! BGE_PRIMARY_MAX_BATCH with the built-in device program: a queue's particle buffers (batch x
//! BGE_SECONDARY_MULT_FACTOR records) must hold every secondary one particle makes in one launch. One
//! nuclear event of the installation's libraries makes up to 52 fragments (carbon-12 on calcium-40; 17 for
//! a proton), and a proton's elastic events add a recoil each: 64 leaves room for those. A device program of
//! one's own (BGE_CL_PROGRAM_FILE) makes its own secondaries and may take any batch from 1.
constexpr long long kMinPrimaryBatch = 64;
//! The smallest BGE_PRIMARY_MAX_BATCH for the program this run builds (see kMinPrimaryBatch).
long long minPrimaryBatch();
constexpr long long kMaxPrimaryBatch = 2147483647;  //!< a batch is counted in an int
constexpr long long kMaxSecondaryFactor = 2147483647;  //!< BGE_SECONDARY_MULT_FACTOR
constexpr double kMaxWorkloadShare = 1e9;          //!< BGE_CL_GPUTRACKINGLOAD shares (relative: any positive size)
//! A whole number in decimal, nothing before or after it (a sign allowed); false otherwise.
bool readWholeNumber(const std::string& text, long long& value);
//! The whole-number variable name in [lo, hi]; fallback when unset or empty; another value stops the run.
long long wholeSetting(const char* name, long long lo, long long hi, long long fallback);
//! Stops the run (status 1): "Error: NAME=VALUE is not usable: why".
[[noreturn]] void refuseSetting(const std::string& name, const std::string& value, const std::string& why);
void checkGPUConfiguration();
int getNumAvailGPU();
int selectGPUDevices(std::vector<int>& list, int* workload);
//! Every per-device holder emptied and sized to n (null), every per-queue holder to n x nqueuedev.
void sizeHolders(int n);
//! Every per-queue holder emptied and sized to n x nqueuedev (null); the per-device ones are kept.
void sizeQueueHolders(int n);
void getTstart();
void clCheckError(cl_int err, int line);
const char* clErrorString(cl_int err);
#define CL_CHECK(err) ::brix::clCheckError((err), __LINE__)

void msleep(int ms);
[[noreturn]] void halt();
bool fileExists(const char* path);
std::string joinPath(std::string a, std::string b, std::string c = "", std::string d = "", std::string e = "",
                     std::string f = "");
void addBGE_Event(const std::string& name);

// ---------------------------------------------------------------------------------------------------
// Device set-up, tables, environment, memory.

void collectDeviceInfo(int idev);
void setupDevice(int idev);
void updateBrixenv(int idev);
void updateGeomLayouts(int idev);
//! Prints the memory report; on use of 100 % or more of a device ends the process with status 1.
void allocatedMemReport();
//! NPrimBatchMax x secMultFactor computed in 64 bits, at most INT_MAX (the size checks refuse more).
int rayBufferRecordsFor(int batch, int factor);
//! The device takes its buffers from the host's memory (a CPU device; an integrated GPU).
bool sharesHostMemory(cl_device_id dev);
//! Before the device program is built: refuses a BGE_PRIMARY_MAX_BATCH x BGE_SECONDARY_MULT_FACTOR that no
//! buffer can hold (status 1, naming both and the memory needed), and cuts NPrimBatchMax (with a warning)
//! (and, when BGE_CL_NQUEUEDEV is unset, nqueuedev) so that the particle and scorer buffers of every queue
//! fit the device's memory and, on a device that shares the host's memory, the host memory the process can
//! still take; stops with status 1 naming the variables and how the memory is shared out when not even a
//! small batch fits. Before the queues are created.
void fitParticleBuffersToMemory();
//! Stops with status 1 naming what and the memory when a selected device shares the host's memory and
//! bytes do not fit the host memory the process can still take; checked before buffers are created.
void requireHostRoom(const std::string& what, std::uint64_t bytes, const std::string& advice);
//! The device program's build options from the record and the engine settings.
std::string compileOptions();
//! The device program text: the built-in one, or the file named by BGE_CL_PROGRAM_FILE (with a warning).
std::string deviceProgramText();

void outputRunProperties();
cl_mem initTexture2D(const float* data, const size_t dims[2], int idev);
cl_mem initTexture3D(const float* data, const size_t dims[3], int idev);
//! A new array (new[]) of 1001 rows of ncols values at 0, 0.25, ..., 250 MeV: linear in energy between the
//! table's rows, 0 below its first energy, its last row beyond its last energy.
float* resampleNuclearTable(const float* table, int nrows, int ncols);
//! The host's proton nuclear parameter tables (the record's nuclearTables), resampled and stacked in the
//! device program's target layers; zeros when nonelastic interactions are off. A table the host did not hand
//! over while they are on ends the process with status 1.
void initNuclearTables();
void initC_X_CrossSections();
void initFragmentationEventLibrary();
void initMCSTables();
void initVavilovLUT();
void initSPTables();
void initMaterials();
void initResidualProtonLETandRange();
void initRBEAlphaBetaScorers();
void initMACTables();
void initActivation();
void initIonizationDetail();
void initRegions();
void updateRegions();

// Device scorer buffers (scorer_merge.cpp): one per device in recalculation mode, one per queue in
// influence-matrix mode, indexed like availcqueue; the merge flag is cleared by every batch.
extern std::vector<cl_mem> Reg_scorers_d;
extern bool scorersAreMerged;
//! Prepares the device scorer buffers for a batch.
void updateScorers();
//! Whether active device d is a CPU device (its buffers are host memory: a mapping costs no copy).
bool isCpuDevice(int d);
//! Sums every device buffer once (and the earlier batches' totals) into the host arena, once per batch.
void mergeDeviceScorers();
// Influence-matrix columns (influence_columns.cpp): per queue the compaction list and its count.
extern std::vector<cl_mem> buff_Scoreij_d, ni_d;
//! The column of the finished beam at position beamPos of the batch, from queue q's buffer: every
//! influence-matrix scorer compacted out of the buffer into the run's influence matrix (arrays allocated
//! with new[], owned by the map entry) and added to its dense accumulator. An element beyond the
//! accumulator ends the process with status 1.
void collectInfluenceColumn(std::size_t q, int beamPos);
//! Byte length of one event library from its 36-byte header: 36 + nbin x neventbin x eventSize.
uint64_t eventLibraryBytes(const unsigned char* library);

// ---------------------------------------------------------------------------------------------------
// Batch dispatch (batch_dispatch.cpp).

//! Fill state of a particle buffer as the device program keeps it: records appended (counting on past the
//! capacity) and records that did not fit.
struct RayBufferInfo {
  int32_t n = 0;
  int32_t nskipped = 0;
};
static_assert(sizeof(RayBufferInfo) == 8);

//! What the tracking kernel counts on a queue over a batch (its last argument; the device program's
//! TrackCounts): the records it took (tracked or discarded), the tracks it cut at the step cap (tracked, not
//! in error) and the weighted energy [MeV] those deposited where they were cut.
struct TrackCounts {
  uint32_t traced = 0;
  uint32_t cutAtStepCap = 0;
  double energyAtStepCap = 0;
};
static_assert(sizeof(TrackCounts) == 16 && offsetof(TrackCounts, cutAtStepCap) == 4 &&
              offsetof(TrackCounts, energyAtStepCap) == 8);

//! One launch of the tracking kernel as the dispatch made it (kept for the batch, read by the debug output
//! and the engine's tests).
struct DispatchRecord {
  int queue = 0;
  int beam = -1;               //!< influence-matrix mode: position of the beam in the batch
  uint32_t secondaries = 0;    //!< secondaries left on the device by the queue's previous launch
  uint32_t recovered = 0;      //!< secondaries re-made on the host after a full secondary buffer
  uint32_t primaries = 0;      //!< new primaries from the batch list
  uint64_t firstPrimary = 0;   //!< their first index in the batch list
};
extern std::vector<DispatchRecord> batchDispatches;  //!< the launches of the last batch, in order
extern uint64_t batchTraced;                         //!< particles the last batch took (tracked or discarded)
extern uint64_t batchTracked;                        //!< of them, tracked without a device error
extern uint64_t batchRecovered;                      //!< secondaries recovered after a full buffer

//! The ETA part of the progress line for eta seconds: "  ETA = %d h : %d m " above one hour,
//! "  ETA = %d m : %d s " above one minute, else "  ETA = %.1f s ".
std::string formatEta(double eta);
//! Every region the device can step (boxes); otherwise a message naming the first other region and false.
bool regionsSteppableOnDevice(std::string& why);
//! One launch of the tracking kernel on every device with nothing to track, as the batches launch it: a
//! CPU device compiles the kernel for the launch's work-group size at its first launch (kept in its cache
//! for later runs), which now happens during the set-up instead of in the first batch.
void warmUpTrackingKernel();

// Depth-dose integrals of the phantom per pencil beam (influence-matrix mode), by the beam's index in the
// delivery; a row is empty for a beam not tracked yet.
extern std::vector<std::vector<float>> ddd_x_bin, ddd_y_bin, ddd_z_bin;
//! Writes ddd/ddd_x.bin (and y, z) under the output directory for each axis whose binary switch is on.
void save_ddd_bin();

// ---------------------------------------------------------------------------------------------------
// Timing logs and release.

cl_event* getTimingEvent();
void logTimingEvent(cl_event e);
void clCleanup();
void purgeMemObjectCL(std::vector<MemObjectCL>& list, cl_mem object);

// ---------------------------------------------------------------------------------------------------
// Particle record check and interactive set-up helpers.

int checkTestRay(RayGPU_s a, RayGPU_s b);
int slurpFile(const std::string& path, std::string& text);
//! "export NAME=VALUE" in $HOME/.brixrc, rewritten as the host does (core/settings_file.h). 0 on success;
//! 1 without HOME; otherwise the failure, named on standard error.
int setEnvVariable(const std::string& name, const std::string& value);

//! One trial of the interactive set-up.
struct gpuInfo {
  int iplatform = 0;
  int igpu = 0;
  std::string name, vendor, version;
  int canCompile = 0;
  float raysPerSec = 0;
  uint64_t memory = 0;
};
//! Prints the result table of the trials (as the interactive set-up does).
void printTrialTable(const std::vector<gpuInfo>& rows);

//! The built-in device program (embedded at build time).
extern const char zeph_cli[];
extern const size_t zeph_cli_len;

}  // namespace brix

// The exports (C linkage, default visibility), declared from their types in gpu_run_properties.h.
BGE_EXPORT bge_interfaceVersion_t bge_interfaceVersion;
BGE_EXPORT bge_recordSize_t bge_recordSize;
BGE_EXPORT getRunPropertiesStructPtr_t getRunPropertiesStructPtr;
BGE_EXPORT bge_timeHandshake_t bge_timeHandshake;
BGE_EXPORT bge_initGPUEnv_t bge_initGPUEnv;
BGE_EXPORT bge_getGPUNames_t bge_getGPUNames;
BGE_EXPORT bge_setupDevices_t bge_setupDevices;
BGE_EXPORT bge_trackParticles_t bge_trackParticles;
BGE_EXPORT bge_resetScorer_t bge_resetScorer;
BGE_EXPORT bge_updateScorerAccumulators_t bge_updateScorerAccumulators;
BGE_EXPORT bge_obtainScorers_t bge_obtainScorers;
BGE_EXPORT bge_cleanup_t bge_cleanup;
BGE_EXPORT bge_structuresConsistencyCheck_t bge_structuresConsistencyCheck;
BGE_EXPORT gpuSetup_t gpuSetup;
