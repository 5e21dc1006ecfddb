// The stopping-power manager (one instance, brix::spManager): owns every stopping-power table, assigns
// one to each (material, particle) couple through brix::matPartMatrix, derives the tables of positrons,
// of materials based on another material and of CT-number (HU) materials, consolidates all tables on
// worker threads, computes the restricted stopping power for delta-ray production, builds the flat
// arrays the GPU engine reads as textures, and checks that every material in use can be tracked.
//
// Table indexes in a row's spIdx: -1 no table; 0 the empty table (couples that lose no energy this way:
// GEORAY, NEUTRON, PHOTON, ZORK, and everything in vacuum and blackhole); k > 0 tables[k].
//
// The set-up drives it once (initStoppingPower); afterwards it is read-only and read without locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "materials/mat_part_properties.h"
#include "materials/stopping_power_table.h"

namespace brix {

//! Per-table parameters for the GPU engine (device type SPTableParam).
struct SPTableParam {
  float Emin;      //!< first grid energy [MeV]
  float Emax;      //!< last loaded grid energy [MeV]
  float fLog2Idx;  //!< bins per unit of ln E
  float Tcutoff;   //!< tracking cut-off [MeV]
};
static_assert(sizeof(SPTableParam) == 16 && offsetof(SPTableParam, Tcutoff) == 12,
              "SPTableParam is shared with the GPU engine");

//! Value of the flat arrays past the end of a table's row.
inline constexpr float kFlatTablePadding = -666.f;

//! Proton kinetic energy at which a material's relative stopping power is stated (its RSP map) [MeV]: the
//! energy at which the built-in CT calibration gives the RMSP of its HU materials.
inline constexpr float kRSPReferenceProtonEnergy = 100.f;

//! Relative slack of an energy against a table's end: a beam's energy and the table's last energy are each
//! rounded to single precision on their way (Eu x mass, the table resampled), so a table that ends at the
//! beam's energy per atomic mass unit reaches it within this.
inline constexpr double kTableEndRounding = 1e-6;

class StopPowManager {
 public:
  int32_t npart = 0;                            //!< particle species (columns of the matrix)
  int32_t nmat = 0;                             //!< materials (rows of the matrix)
  std::vector<std::unique_ptr<SPTable>> tables;  //!< all tables; the position is the table index
  float pathlengthCutoff = 0.005f;              //!< residual path length of the tracking cut-off [cm]
  float DTmax = 0.07f;                          //!< largest fractional energy loss per step
  std::vector<float> flatDEds;                  //!< nlut x npmax: row k = dEds of table k, padded [MeV cm2/g]
  std::vector<float> flatDEdsRestricted;        //!< nlut x npmax: row k = dEdsRestricted of table k [MeV cm2/g]
  int32_t npmax = 0;                            //!< largest npoints over all tables
  int32_t nlut = 0;                             //!< number of tables
  std::vector<SPTableParam> tableParams;        //!< nlut entries
  // The per-couple rows for the GPU engine: npart x nmat x npmax floats each (hundreds of MB with the
  // HU materials of a CT), so they are built only when the GPU engine is set up (buildDeviceTables).
  // They hold mass stopping powers, as the CPU step reads them: the device integrates them over the voxel's
  // density x path length, so a material whose density is not 1 g/cm3 loses the same energy on both engines.
  std::vector<float> SPTables;             //!< npart x nmat x npmax: per couple the row of its table [MeV cm2/g]
  std::vector<float> SPTables_Restricted;  //!< the same for the restricted stopping power [MeV cm2/g]
  std::vector<uint8_t> tracked;            //!< per particle: 1 when every material in use has a table for it
  //! Per particle: the highest kinetic energy its tables span in every material in use [MeV] (the smallest
  //! last grid energy of its tables); a particle that loses no energy (only empty tables) takes the
  //! largest per-nucleon span of the run's tables times its mass number (at least 1). 0 until filled.
  std::vector<float> energyCeiling;

  // Water equivalence per material (buildWaterEquivalence). A deposit in a material becomes the deposit
  // water would take from the same particle by the ratio of water's mass stopping power to the material's.
  // An HU material's tables are the reference material's scaled by its RMSP, so its ratio is 1/RMSP at
  // every energy; a material with tables of its own (the built-in materials but water, material blocks)
  // has a ratio that depends on the particle and its energy, looked up at every step.
  int32_t imatWater = -1;                      //!< water's material index (UID 3), -1 when none
  std::vector<float> waterRatioConstant;       //!< per material: 1/RMSP (0 where RMSP is not positive)
  std::vector<uint8_t> waterRatioLookedUp;     //!< per material: 1 when its ratio comes from the tables
  std::vector<float> relativeStoppingPowers;   //!< per material: RSP at kRSPReferenceProtonEnergy

  StopPowManager() = default;
  StopPowManager(const StopPowManager&) = delete;
  StopPowManager& operator=(const StopPowManager&) = delete;

  //! Stores the shape, sets spIdx = -1 in every existing row of matPartMatrix, then reset.
  void alloc(int nmat, int npart);
  //! Drops every table, the flat arrays and the water equivalence.
  void reset();

  void setTableIdx(int imat, int jpart, int idx) { row(imat, jpart).spIdx = idx; }
  int getTableIdx(int imat, int jpart) const { return row(imat, jpart).spIdx; }
  //! The couple's table (the empty table for index 0); null when the couple has no table or the indexes
  //! are outside the matrix.
  //! Inline: every continuous step asks.
  SPTable* getTable(int imat, int jpart) const {
    if (!inMatrix(imat, jpart)) return nullptr;
    const int idx = row(imat, jpart).spIdx;
    if (idx < 0 || idx >= static_cast<int>(tables.size())) return nullptr;
    return tables[static_cast<std::size_t>(idx)].get();
  }
  //! The couple's row; null under the same conditions.
  MatPartProperties_struct* getTableParams(int imat, int jpart) const;
  //! Appends a table and returns its index.
  int addTable(std::unique_ptr<SPTable> t);

  //! Positrons without a table take the electron's table (same index) when it has one (index > 0).
  void cloneElectronTablesForPositron();
  //! Materials based on another material get copies of the base material's tables.
  void generateDerivedTables();
  //! HU materials (with an assigned HU, whatever their ID) get copies of the HU reference material's tables; a missing
  //! reference material ends the run (status 1).
  void buildHUMatTables();
  //! Consolidates every table on brix::pthreads_max_num worker threads (table k on worker k mod W),
  //! computes the restricted stopping power and builds the flat arrays.
  void consolidateTables();
  //! Restricted stopping power of the proton tables (delta electrons above the production threshold
  //! removed); called by consolidateTables when the threshold is positive.
  void computeRestrictedStopPow();
  //! Fills the stopping-power fields of every row with a table and drops SPTables and
  //! SPTables_Restricted (rebuilt by buildDeviceTables when the GPU engine needs them).
  void updateTablesToMaterialsProperties();
  //! Fills SPTables and SPTables_Restricted from the flat arrays; does nothing when they are filled.
  void buildDeviceTables();
  //! Every material in use needs PROTON and DEUTERON tables; a missing one ends the run (status 1).
  void verifyAllMaterialsHaveStoppow();
  //! Fills tracked once the tables are complete: a particle the transport can carry through every material
  //! in use (the empty table counts: neutral particles and geometric rays lose nothing).
  void markTrackedParticles();
  //! The particle has a table in every material in use (false before markTrackedParticles, and for an
  //! index outside the particle table).
  bool tracksParticle(int jpart) const {
    return jpart >= 0 && static_cast<std::size_t>(jpart) < tracked.size() && tracked[static_cast<std::size_t>(jpart)] != 0;
  }

  //! The highest kinetic energy [MeV] the tables span for particle jpart in every material in use: what a
  //! plugin or a host hands the transport for it lies at or below it (the tables stop there). Infinity
  //! before markTrackedParticles, when the run loaded no table, and for an index outside the particle table.
  float highestTableEnergy(int jpart) const {
    if (jpart < 0 || static_cast<std::size_t>(jpart) >= energyCeiling.size()) return kNoEnergyCeiling;
    const float c = energyCeiling[static_cast<std::size_t>(jpart)];
    return c > 0 ? c : kNoEnergyCeiling;
  }
  static constexpr float kNoEnergyCeiling = std::numeric_limits<float>::infinity();

  //! Relates every material of the registry to water (after consolidation; without tables, as with energy
  //! loss off, every material takes 1/RMSP and RSP = RMSP x rho). A material is looked up when it is no
  //! HU material and not water and it and water both have proton tables.
  void buildWaterEquivalence();
  //! The material's ratio comes from the tables (a material with tables of its own), not from its RMSP.
  bool hasOwnWaterRatio(int imat) const {
    return imat >= 0 && static_cast<std::size_t>(imat) < waterRatioLookedUp.size() &&
           waterRatioLookedUp[static_cast<std::size_t>(imat)] != 0;
  }
  //! The factor that turns a deposit of particle ipart of kinetic energy T [MeV] in material imat into the
  //! deposit water takes (dose to water): 1/RMSP, or for a material with tables of its own water's mass
  //! stopping power over the material's (waterStoppingRatio). 1 before buildWaterEquivalence. Inline:
  //! every step of a dose-to-water scorer asks.
  float toWaterFactor(int imat, int ipart, float T) const {
    const std::size_t m = static_cast<std::size_t>(imat);
    if (imat < 0 || m >= waterRatioLookedUp.size()) return 1.f;
    if (!waterRatioLookedUp[m]) return waterRatioConstant[m];
    return waterStoppingRatio(imat, ipart, T);
  }
  //! Water's mass stopping power over material imat's for particle ipart at T [MeV], from the two tables of
  //! the particle; a particle without a table in one of them takes the protons' ratio at the same speed
  //! (T scaled by the masses: the ratio of two media depends on the speed, the charge cancels); 1/RMSP when
  //! that fails too.
  float waterStoppingRatio(int imat, int ipart, float T) const;
  //! Stopping power of material imat relative to water's (RSP): for a material with tables of its own
  //! rho x its proton mass stopping power over water's at kRSPReferenceProtonEnergy, else RMSP x rho.
  float relativeStoppingPower(int imat) const;
  //! Console report of the matrix.
  void printTable();

  //! Delta-electron energies [MeV] sharing Edelta among electrons above Tmin, for a proton of kinetic
  //! energy T [MeV]; rngState is the random state of the step being scored (its first member), advanced
  //! exactly as the step's uniform deviates advance it. Tmax > Tmin required.
  std::vector<float> Split_T_delta_to_n_elec(uint64_t& rngState, float T, float Edelta, float Tmin, float Tmax);

 private:
  MatPartProperties_struct& row(int imat, int jpart) const {
    return matPartMatrix[static_cast<std::size_t>(imat) * static_cast<std::size_t>(npart) +
                         static_cast<std::size_t>(jpart)];
  }
  bool inMatrix(int imat, int jpart) const {
    if (imat < 0 || jpart < 0 || imat >= nmat || jpart >= npart) return false;
    return static_cast<std::size_t>(imat) * static_cast<std::size_t>(npart) + static_cast<std::size_t>(jpart) <
           matPartMatrix.size();
  }
  void printLookupTableReport() const;
};

//! Worker body of the consolidation: arg points to a ConsolidateTask; works on brix::spManager when the
//! task names no manager. Returns null.
void* consolidateSPTable(void* arg);

//! The task of one consolidation worker: the two int32 (worker number, worker count) first.
struct ConsolidateTask {
  int32_t worker = 0;               //!< this worker's number w: it takes the tables k with k mod count = w
  int32_t count = 1;                //!< number of workers
  StopPowManager* manager = nullptr;  //!< the manager; null means brix::spManager
  bool showProgress = false;        //!< mark the shared progress bar after each table
};

extern StopPowManager spManager;  //!< the program's stopping-power tables

}  // namespace brix
