// The GPU engine's parameter record RunProperties_s (624 bytes) and the interface of libBrixGPU.
//
// The record lives in the engine (one instance, brix::runProperties of the library); the host gets its
// address from the export getRunPropertiesStructPtr and writes the fields in place. Host and engine both
// include this header, so the layout is pinned on both sides by the static_asserts below. Pointer fields
// hold host addresses of host-owned storage that stays alive for the whole run.
//
// Before the host writes anything into the record it asks the library for its interface version
// (bge_interfaceVersion) and the sizes of the records they share (bge_recordSize), and runs the particle
// record check (bge_structuresConsistencyCheck); a library that does not match is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/vec3d.h"
#include "geometry/region.h"
#include "materials/mat_part_properties.h"
#include "materials/particle_table.h"
#include "records/ray.h"

namespace brix {

//! Version of the host-engine interface: the exports, their signatures and the shared records. Raise it
//! with every change to any of them; host and engine must agree exactly.
inline constexpr int kGPUEngineInterfaceVersion = 2;

//! Sizes of the records that cross into the engine; bge_recordSize answers with these (0 for other names).
inline constexpr std::size_t kRunPropertiesBytes = 624;
inline constexpr std::size_t kRayGPUBytes = 136;
inline constexpr std::size_t kRegionRecordBytes = 20640;
inline constexpr std::size_t kGeometryLayoutBytes = 472;
inline constexpr std::size_t kPDataBytes = 32;
inline constexpr std::size_t kMatPartPropertiesBytes = 48;
inline constexpr std::size_t kNuclearTableBytes = 16;

//! Number of fragmentation event libraries the record can point at (p and C12 projectiles, by target).
inline constexpr int kEventLibraryCount = 13;

//! Proton nuclear parameter tables the record points at, one per target nuclide in the order C12, N14, O16,
//! P31, Ca40 (element UIDs 7706, 7707, 7708, 7715, 7720), and the values of each row.
inline constexpr int kNuclearTableCount = 5;
inline constexpr int kNuclearTableColumns = 11;

//! One proton nuclear parameter table as the host read it from its installation's data repository: nrows
//! rows of ncols floats (0 proton kinetic energy [MeV], increasing; 2 nonelastic cross section [mb]; 3 mean
//! number of emitted protons; 5 deuteron energy factor; 10 mean number of emitted deuterons), without the rows
//! the host's own lookup adds. rows is null and nrows 0 for a table the host has not read.
struct NuclearTable_s {
  const float* rows;  //!< nrows x ncols values, row-major; host-owned for the whole run
  int32_t nrows;      //!< rows
  int32_t ncols;      //!< values per row: kNuclearTableColumns
};
static_assert(sizeof(NuclearTable_s) == kNuclearTableBytes && offsetof(NuclearTable_s, nrows) == 8 &&
              offsetof(NuclearTable_s, ncols) == 12);

//! CT description reserved in the record; constructed with it, written and read by nobody.
struct CTStruct {
  uint64_t reserved = 0;  //!< not used
  i3d nn{};               //!< not used
  i3d n0{};               //!< not used
  vec3dRT hs{};           //!< not used
  vec3dRT x0{};           //!< not used
};
static_assert(sizeof(CTStruct) == 56);

struct RunProperties_s {
  float WaterIonizPotential;           //!< mean ionisation potential of water [eV]
  uint8_t lTracking_mcs;               //!< multiple Coulomb scattering on
  uint8_t lTracking_dEdx;              //!< continuous energy loss on
  uint8_t lTracking_fluc;              //!< energy-loss straggling on
  uint8_t lTracking_nuc_elpp;          //!< nuclear elastic interactions on
  uint8_t lTracking_nuc_elpO;          //!< elastic on oxygen
  uint8_t lTracking_nuc_inel;          //!< nuclear inelastic interactions on
  uint8_t pad10[2];
  int32_t mcsMode;                     //!< scattering model number
  float mcsSigmaCRescaleFactor;        //!< scattering width factor
  uint8_t lWaterPhantom;               //!< water-phantom run
  uint8_t lVarianceReduction;          //!< variance-reduction iterations on
  uint8_t pad22[2];
  int32_t lDumpOnPhantomExit;          //!< 0 or 1
  uint8_t recalculationMode;           //!< 1 when no per-beam scoring is done (queues share scorer buffers)
  uint8_t pad29[3];
  int32_t bgeDebugLevel;               //!< engine debug level, 0 to 4
  int32_t Nmat;                        //!< number of materials
  int32_t Npart;                       //!< number of particle types
  int32_t Nreg;                        //!< number of regions
  int32_t Nglayout;                    //!< geometry layouts per region
  uint8_t pad52[4];
  uint64_t totalPrimaries;             //!< primaries of the whole delivery
  uint64_t primariesDispatched;        //!< primaries handed to the queues so far
  std::vector<pdata_s>* PData;         //!< the host's particle table
  int32_t stoppow_npmax;               //!< energy points per stopping-power table
  int32_t stoppow_nlut;                //!< number of stopping-power tables
  void* spTableParams;                 //!< per-table parameters of the stopping-power manager (not read)
  float* SPtables;                     //!< stoppow_npmax mass stopping powers [MeV cm2/g] per (material, particle)
  float* SPtables_Restricted;          //!< the same for the restricted stopping power
  float stopPowDtMax;                  //!< largest relative energy loss per step
  float DeltarayProductionThreshold;   //!< delta-electron production threshold [MeV]
  float* matTable;                     //!< flat material table, rows of ncolPerMat 4-byte cells
  int32_t ncolPerMat;                  //!< cells per material row
  uint8_t pad132[4];
  MatPartProperties_struct* matPartMatrix;  //!< Nmat x Npart rows, material-major
  int32_t iregPhantom;                 //!< index of the region "Phantom", -1 when none
  uint8_t pad148[4];
  std::vector<Region_s>* regions;      //!< byte copies of the leading part of every region
  std::vector<float>* rhoAllRegions;   //!< densities of all voxel regions [g/cm3]
  std::vector<int16_t>* ImatAllRegions;         //!< material indexes of all voxel regions
  std::vector<double>* scorerArray;             //!< the scorer arena of all regions
  std::vector<uint32_t>* ScoringMaskAllRegions;  //!< scoring-mask indexes of all regions
  std::vector<GeometryLayout_s>* glayouts;      //!< Nreg x Nglayout layouts
  int32_t nPlaneCrossing;              //!< number of plane-crossing scorers
  uint8_t pad204[4];
  void* planeCrossing;                 //!< the host's plane-crossing scorers (not read)
  void* scorers_planeCrossing;         //!< their accumulators (not read)
  float* MCSTAB;                       //!< scattering table, 48 x 51 x 6
  float* RESIDUALPROTONLET_TAB;        //!< 100 values per material
  float* RESIDUALPROTONRANGE_TAB;      //!< 100 values per material
  float* RESIDUALPROTONEVSRANGE_TAB;   //!< 100 values per material
  uint32_t macBoostOn;                 //!< mass-attenuation tables present
  uint8_t pad260[4];
  float* MACTAB;                       //!< mass-attenuation lookup values
  int32_t mactab_npmax;                //!< values per mass-attenuation table
  int32_t mactab_nlut;                 //!< number of mass-attenuation tables
  std::vector<RayGPU_s>* primaryList;  //!< the primaries of the current batch
  int32_t npb;                         //!< pencil beams in the current batch
  int32_t jpbFilled;                   //!< -1
  std::vector<int32_t>* batchJpbs;     //!< pencil-beam indexes of the batch
  std::vector<uint64_t>* jnprim;       //!< primaries of each pencil beam of the batch
  std::vector<uint64_t> pbStart;       //!< engine-owned: first primary of each batch pencil beam
  float* VAVLUT;                       //!< Vavilov lookup table
  int32_t NKVAV;                       //!< its kappa points
  int32_t NBVAV;                       //!< its beta-squared points
  int32_t NQVAV;                       //!< its quantile points
  uint8_t pad356[4];
  CTStruct ct;                         //!< reserved
  const NuclearTable_s* nuclearTables;  //!< the kNuclearTableCount proton nuclear tables the host read
  uint8_t lwriteddd_x;                 //!< depth-dose curve along x
  uint8_t lwriteddd_y;                 //!< along y
  uint8_t lwriteddd_z;                 //!< along z
  uint8_t lwriteddd_x_bin;             //!< binary depth-dose file along x
  uint8_t lwriteddd_y_bin;             //!< along y
  uint8_t lwriteddd_z_bin;             //!< along z
  uint8_t lScoringij;                  //!< influence-matrix scoring on
  uint8_t lScore_LETd;                 //!< dose-averaged LET scored
  uint8_t lScore_alphaD;               //!< alpha-dose scored
  uint8_t lScore_sqrtBetaD;            //!< sqrt(beta)-dose scored
  uint8_t pad434[6];
  std::vector<int32_t>* partSwitchboard;            //!< per particle type the RBE table or -1
  std::vector<float>* Tumin;                        //!< per RBE table the lowest energy per nucleon
  std::vector<float>* fLog2Idx;                     //!< per RBE table the index factor per ln(E)
  std::vector<std::vector<float>>* alphaTu;         //!< per RBE table the alpha values
  std::vector<std::vector<float>>* sqrtBetaTu;      //!< per RBE table the sqrt(beta) values
  int32_t activation_scorerStride;     //!< parameter cells per activation scorer
  int32_t activation_Npar;             //!< activation parameter cells per material
  int32_t activation_NE;               //!< energy points per activation cross-section table
  int32_t activation_Nlut;             //!< number of activation tables; 0 when activation is off
  float* activationtable;              //!< activation_Npar cells per material
  float* activationCSLUT;              //!< activation_NE values per table
  uint8_t lIonizationDetail;           //!< ionization-detail scoring on when 1
  uint8_t pad513[3];
  float ID_Emin;                       //!< lowest energy of the ionization-detail table
  float ID_Emax;                       //!< highest energy
  float ID_fLog2Idx;                   //!< rows per natural log of energy
  float* IDLUT;                        //!< ionization-detail table, ID_Ncol cells per row
  int32_t ID_Nrow;                     //!< rows of both ionization-detail tables
  int32_t ID_Ncol;                     //!< cells per row
  int32_t ID_mode;                     //!< 1 or 2
  uint8_t lDeltarayOnTheFly;           //!< delta electrons generated during tracking
  uint8_t pad549[3];
  float* IDLUT_delta;                  //!< delta-electron table, ID_Ncol_delta cells per row
  float ID_Emin_delta;                 //!< lowest energy of the delta-electron table
  float ID_Emax_delta;                 //!< highest energy
  float ID_fLog2Idx_delta;             //!< rows per natural log of energy
  int32_t ID_Ncol_delta;               //!< cells per row
  unsigned char* const* eventLibraryPointers;  //!< 13 pointers to loaded event libraries (null: absent)
  const char* outputDir;               //!< output directory, NUL-terminated
  void* influenceMatrix;               //!< the host's influence-matrix map
  void* scorerAccumulator;             //!< the host's scorer-accumulator map
  // Written by the engine at the end of every batch, read by the host after bge_trackParticles.
  uint64_t batchTracksCutAtStepCap;    //!< tracks of the batch cut at the step cap (not errors)
  double batchEnergyAtStepCap;         //!< weighted energy [MeV] they deposited where they were cut
};

static_assert(sizeof(RunProperties_s) == kRunPropertiesBytes && alignof(RunProperties_s) == 8);
static_assert(offsetof(RunProperties_s, lTracking_mcs) == 4 && offsetof(RunProperties_s, lTracking_nuc_inel) == 9 &&
              offsetof(RunProperties_s, mcsMode) == 12 && offsetof(RunProperties_s, lWaterPhantom) == 20 &&
              offsetof(RunProperties_s, lDumpOnPhantomExit) == 24 &&
              offsetof(RunProperties_s, recalculationMode) == 28 && offsetof(RunProperties_s, bgeDebugLevel) == 32 &&
              offsetof(RunProperties_s, Nglayout) == 48 && offsetof(RunProperties_s, totalPrimaries) == 56 &&
              offsetof(RunProperties_s, PData) == 72 && offsetof(RunProperties_s, stoppow_npmax) == 80 &&
              offsetof(RunProperties_s, spTableParams) == 88 && offsetof(RunProperties_s, SPtables) == 96 &&
              offsetof(RunProperties_s, stopPowDtMax) == 112 && offsetof(RunProperties_s, matTable) == 120 &&
              offsetof(RunProperties_s, ncolPerMat) == 128 && offsetof(RunProperties_s, matPartMatrix) == 136 &&
              offsetof(RunProperties_s, iregPhantom) == 144 && offsetof(RunProperties_s, regions) == 152 &&
              offsetof(RunProperties_s, glayouts) == 192 && offsetof(RunProperties_s, nPlaneCrossing) == 200 &&
              offsetof(RunProperties_s, MCSTAB) == 224 && offsetof(RunProperties_s, macBoostOn) == 256 &&
              offsetof(RunProperties_s, MACTAB) == 264 && offsetof(RunProperties_s, primaryList) == 280 &&
              offsetof(RunProperties_s, npb) == 288 && offsetof(RunProperties_s, batchJpbs) == 296 &&
              offsetof(RunProperties_s, pbStart) == 312 && offsetof(RunProperties_s, VAVLUT) == 336 &&
              offsetof(RunProperties_s, NQVAV) == 352 && offsetof(RunProperties_s, ct) == 360 &&
              offsetof(RunProperties_s, nuclearTables) == 416 &&
              offsetof(RunProperties_s, lwriteddd_x) == 424 && offsetof(RunProperties_s, lScore_sqrtBetaD) == 433 &&
              offsetof(RunProperties_s, partSwitchboard) == 440 && offsetof(RunProperties_s, sqrtBetaTu) == 472 &&
              offsetof(RunProperties_s, activation_scorerStride) == 480 &&
              offsetof(RunProperties_s, activationtable) == 496 && offsetof(RunProperties_s, lIonizationDetail) == 512 &&
              offsetof(RunProperties_s, ID_Emin) == 516 && offsetof(RunProperties_s, IDLUT) == 528 &&
              offsetof(RunProperties_s, ID_mode) == 544 && offsetof(RunProperties_s, lDeltarayOnTheFly) == 548 &&
              offsetof(RunProperties_s, IDLUT_delta) == 552 && offsetof(RunProperties_s, ID_Ncol_delta) == 572 &&
              offsetof(RunProperties_s, eventLibraryPointers) == 576 && offsetof(RunProperties_s, outputDir) == 584 &&
              offsetof(RunProperties_s, scorerAccumulator) == 600 &&
              offsetof(RunProperties_s, batchTracksCutAtStepCap) == 608 &&
              offsetof(RunProperties_s, batchEnergyAtStepCap) == 616);
static_assert(sizeof(std::vector<uint64_t>) == 24, "pbStart occupies 24 bytes of the record");

//! The particle record of the record check (bge_structuresConsistencyCheck): every byte 0xAA, then known
//! values in the named fields. Host and engine fill it alike and compare field by field.
inline void fillTestRay(RayGPU_s& r) {
  std::memset(static_cast<void*>(&r), 0xAA, sizeof r);
  r.x = vec3dRT{1.2f, 3.4f, 5.6f};
  r.v = vec3dRT{6.5f, 4.3f, 2.1f};
  r.idxin = 7;
  r.idxout = -7;
  r.T = 3.14159;
  r.randState = 7777777;
  r.jpb = 5793;
  r.wei = 10.0f;
  r.nlambda = 456.789f;
  r.currvxl = ui3ds{44, 55, 66};
  r.iray = 37;
  r.ireg = 5;
  r.generation = 123;
}

// The shared records the engine copies byte for byte; pinned here for both builds as well.
static_assert(sizeof(RayGPU_s) == kRayGPUBytes);
static_assert(sizeof(Region_s) == kRegionRecordBytes);
static_assert(sizeof(GeometryLayout_s) == kGeometryLayoutBytes);
static_assert(sizeof(pdata_s) == kPDataBytes);
static_assert(sizeof(MatPartProperties_struct) == kMatPartPropertiesBytes);

//! gpuSetup's result when a device was chosen and the settings file could not be written.
inline constexpr int kGpuSetupNotSaved = -2;
//! gpuSetup's result when no device passed its trial and the settings file could not take
//! BRIX_GPU_AVAILABLE=0.
inline constexpr int kGpuSetupUnavailableNotSaved = -3;

}  // namespace brix

// The exports of libBrixGPU, as the host looks them up by name (C linkage).
extern "C" {
using bge_interfaceVersion_t = int();
using bge_recordSize_t = std::size_t(const char* name);
using getRunPropertiesStructPtr_t = brix::RunProperties_s*();
using bge_timeHandshake_t = int(double hostTime);
using bge_initGPUEnv_t = int(int ngpu, int* gpuList, int* workload, int verbLevel);
using bge_getGPUNames_t = void(std::vector<std::string>* names);
using bge_setupDevices_t = int();
using bge_trackParticles_t = int();
using bge_resetScorer_t = int(int ireg, int iscorer);
using bge_updateScorerAccumulators_t = int();
using bge_obtainScorers_t = void();
using bge_cleanup_t = void();
using bge_structuresConsistencyCheck_t = int(const char* name, std::size_t size, brix::RayGPU_s* record);
//! The interactive set-up: 0 when the choice was saved (or HOME is unset and the choice was printed to set by
//! hand), 1 when no device passed its trial, brix::kGpuSetupNotSaved when a device was chosen and the settings file
//! could not be written (the choice was printed), brix::kGpuSetupUnavailableNotSaved when no device passed its
//! trial and the settings file could not be written, below 0 otherwise when no device could be set up.
using gpuSetup_t = int();
}
