/*
 * Gives each (material, particle) couple a stopping-power table by writing table indexes into the
 * spIdx of the matching matPartMatrix row, and derives table copies for positrons, for materials
 * based on another and for HU materials. consolidateTables then processes every table on worker
 * threads, adds the restricted proton stopping power and lays all tables out in padded flat arrays
 * with per-table parameters. The later steps (row fields, per-couple device arrays, water ratios)
 * read nlut, tableParams and the flat arrays, so they must run after consolidation. Tables added
 * after it are missing from those arrays. Material data comes from the shared matManager registry
 * and particle data from PData.
 */
#include "materials/stop_pow_manager.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "core/progress_bar.h"
#include "core/thread_locks.h"
#include "core/txt_table_layout_manager.h"
#include "core/verbosity.h"
#include "core/worker_threads.h"
#include "materials/delta_electrons.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"

namespace brix {

// Rows are laid out material-major: row (imat, jpart) sits at imat * npart + jpart. The vector is
// sized outside this file, so inMatrix checks its length as well as nmat and npart.
std::vector<MatPartProperties_struct> matPartMatrix;

namespace {

constexpr int kPhysicsSection = 0;           // index of the physics section in brix::Verbose
constexpr std::size_t kProgressThreshold = 10000;  // more tables than this show a progress bar

}  // namespace

// ---- shape and access ----------------------------------------------------------------------------------

void StopPowManager::alloc(int nmat_, int npart_) {
  nmat = nmat_;
  npart = npart_;
  // Only rows that already exist are reset; alloc never resizes the matrix.
  for (MatPartProperties_struct& r : matPartMatrix) r.spIdx = -1;
  reset();
}

void StopPowManager::reset() {
  tables.clear();
  flatDEds.clear();
  // shrink_to_fit releases the memory, not just the contents; the per-couple arrays can be
  // hundreds of MB.
  flatDEds.shrink_to_fit();
  flatDEdsRestricted.clear();
  flatDEdsRestricted.shrink_to_fit();
  tableParams.clear();
  tableParams.shrink_to_fit();
  SPTables.clear();
  SPTables.shrink_to_fit();
  SPTables_Restricted.clear();
  SPTables_Restricted.shrink_to_fit();
  tracked.clear();
  npmax = 0;
  nlut = 0;
  imatWater = -1;
  waterRatioConstant.clear();
  waterRatioLookedUp.clear();
  // With the water vectors empty, toWaterFactor returns 1 and relativeStoppingPower falls back to
  // the registry.
  relativeStoppingPowers.clear();
}

MatPartProperties_struct* StopPowManager::getTableParams(int imat, int jpart) const {
  if (!inMatrix(imat, jpart)) return nullptr;
  MatPartProperties_struct& r = row(imat, jpart);
  // Index 0 (the empty table) still returns the row; only -1 gives null.
  return r.spIdx < 0 ? nullptr : &r;
}

int StopPowManager::addTable(std::unique_ptr<SPTable> t) {
  tables.push_back(std::move(t));
  // The returned index is the table's position, so the first table added gets index 0, which the
  // header reserves for the empty table.
  return static_cast<int>(tables.size()) - 1;
}

// ---- derived couples -------------------------------------------------------------------------------------

void StopPowManager::cloneElectronTablesForPositron() {
  // Without a positron column there is nothing to fill.
  if (npart <= kPOSITRON) return;
  // The positron couple takes the electron's index itself, not a copy, so both couples share one
  // table object. Index 0 is not shared.
  for (int imat = 0; imat < nmat; ++imat)
    if (getTableIdx(imat, kPOSITRON) < 0 && getTableIdx(imat, kELECTRON) > 0)
      setTableIdx(imat, kPOSITRON, getTableIdx(imat, kELECTRON));
}

void StopPowManager::generateDerivedTables() {
  for (int imat = 0; imat < nmat && imat < matManager.nmat(); ++imat) {
    const Material& mat = matManager.materials[static_cast<std::size_t>(imat)];
    // A material without basedOn keeps the tables it has; a missing base halts the run.
    if (mat.basedOn.empty()) continue;
    const int base = matManager.findMat(mat.basedOn);
    if (base < 0 || base >= nmat) {
      std::cerr << redcolor << "Error: material '" << mat.ID << "' is based on '" << mat.basedOn
                << "', which is not in the material list; its stopping-power tables cannot be derived"
                << normalcolor << std::endl;
      haltWithError();
    }
    for (int j = 0; j < npart; ++j) {
      const int k = getTableIdx(base, j);
      // Base couples with no table (-1) or the empty table (0) leave the derived couple's index
      // unchanged.
      if (k <= 0) continue;
      auto copy = std::make_unique<SPTable>(*tables[static_cast<std::size_t>(k)]);
      // The copy carries the derived material's index, so computeRestrictedStopPow reads that
      // material's ZoverA and reports show its ID.
      copy->imat = imat;
      copy->diagn();
      // Overwrites any table the derived material already had for this particle.
      setTableIdx(imat, j, addTable(std::move(copy)));
    }
  }
}

void StopPowManager::buildHUMatTables() {
  const int ref = matManager.findMat(HUReferenceMaterial);
  if (ref < 0 || ref >= nmat) {
    std::cerr << redcolor << "Fatal error: HU materials were requested, but the HU reference material '"
              << HUReferenceMaterial << "' (HURefMat) is not active; its stopping-power tables are needed "
              << "for every HU material" << normalcolor << std::endl;
    haltWithError();
  }
  for (int imat = 0; imat < nmat && imat < matManager.nmat(); ++imat) {
    if (!matManager.isHUMaterial(imat)) continue;
    for (int j = 0; j < npart; ++j) {
      const int k = getTableIdx(ref, j);
      // Each HU material gets its own copy per particle. Indexes -1 and 0 are passed through as
      // they stand, so an HU material lacks a table or shares the empty table exactly where the
      // reference does.
      if (k > 0) {
        auto copy = std::make_unique<SPTable>(*tables[static_cast<std::size_t>(k)]);
        copy->imat = imat;
        setTableIdx(imat, j, addTable(std::move(copy)));
      } else {
        setTableIdx(imat, j, k);
      }
    }
  }
}

// ---- consolidation -------------------------------------------------------------------------------------

void* consolidateSPTable(void* arg) {
  const ConsolidateTask* task = static_cast<const ConsolidateTask*>(arg);
  StopPowManager& m = task->manager ? *task->manager : spManager;
  // A count below 1 is taken as 1, so the stride is never 0.
  const std::size_t W = static_cast<std::size_t>(std::max(1, task->count));
  // Strided split: with W = 4, worker 1 takes tables 1, 5, 9, ..., so each table is touched by
  // exactly one worker.
  for (std::size_t k = static_cast<std::size_t>(task->worker); k < m.tables.size(); k += W) {
    SPTable& t = *m.tables[k];
    t.consolidate();
    // Tcutoff and Dxmax are computed after consolidate, from the manager's pathlengthCutoff and
    // DTmax.
    t.computeTcutoff(m.pathlengthCutoff);
    t.computeDxmax(m.DTmax);
    // The bar is updated with the table index, not a count of finished tables.
    if (task->showProgress) progressBar.update(static_cast<int>(k), std::cout);
  }
  return nullptr;
}

void StopPowManager::consolidateTables() {
  const std::size_t n = tables.size();
  if (Verbose[kPhysicsSection] >= 5) std::cout << "Building stopping power tables: " << n << std::endl;
  // The bar appears only with more than 10000 tables and physics verbosity at most 0.
  const bool progress = n > kProgressThreshold && Verbose[kPhysicsSection] <= 0;
  if (progress) {
    std::cout << greencolor << "number of stopping power tables = " << n << normalcolor << std::endl;
    progressBar.resize(static_cast<int>(n));
    progressBar.start(std::cout);
  }

  // At least one worker even when pthreads_max_num is 0 or negative.
  const int W = std::max(1, pthreads_max_num);
  std::vector<ConsolidateTask> tasks(static_cast<std::size_t>(W));
  for (int w = 0; w < W; ++w) {
    ConsolidateTask& t = tasks[static_cast<std::size_t>(w)];
    t.worker = w;
    t.count = W;
    t.manager = this;
    t.showProgress = progress;
  }
  runWorkerThreads("stopping-power table", W,
                   [&tasks](int w) { consolidateSPTable(&tasks[static_cast<std::size_t>(w)]); });
  if (progress) progressBar.stop(std::cout);

  // Runs before the flat arrays are filled, so flatDEdsRestricted receives the restricted values.
  // With a threshold of 0 or less, dEdsRestricted stays as consolidation left it.
  if (DeltarayProductionThreshold > 0) computeRestrictedStopPow();

  nlut = static_cast<int32_t>(n);
  npmax = 0;
  for (const auto& t : tables) npmax = std::max(npmax, t->npoints);
  tableParams.assign(n, SPTableParam{0, 0, 0, 0});
  // Row k starts at k * npmax. With npmax = 200, a 150-point table 3 fills entries 600..749, and
  // 750..799 hold kFlatTablePadding.
  const std::size_t w = static_cast<std::size_t>(npmax);
  flatDEds.assign(n * w, kFlatTablePadding);
  flatDEdsRestricted.assign(n * w, kFlatTablePadding);
  for (std::size_t k = 0; k < n; ++k) {
    const SPTable& t = *tables[k];
    tableParams[k] = SPTableParam{t.Emin, t.Emax, t.fLog2Idx, t.Tcutoff};
    std::copy(t.dEds.begin(), t.dEds.begin() + t.npoints, flatDEds.begin() + static_cast<std::ptrdiff_t>(k * w));
    std::copy(t.dEdsRestricted.begin(), t.dEdsRestricted.begin() + t.npoints,
              flatDEdsRestricted.begin() + static_cast<std::ptrdiff_t>(k * w));
  }
  if (Verbose[kPhysicsSection] >= 5) printLookupTableReport();
}

// Stopping power carried by delta electrons above the threshold Tcut, from the spin-1/2 free-electron
// cross section dsigma/dT = 2 pi r_e^2 m_e c^2 z^2 / (beta^2 T^2) (1 - beta^2 T/Tmax + T^2/(2 E^2)) per
// electron, integrated as T dsigma from Tcut to Tmax (ICRU 49; the high-energy part of the Bethe formula):
//   dS = N_A 2 pi r_e^2 m_e c^2 (Z/A) / beta^2 [ln(Tmax/Tcut) - beta^2 (Tmax-Tcut)/Tmax + (Tmax^2-Tcut^2)/(4E^2)].
// With Z/A in mol/g, dS is a mass stopping power [MeV cm2/g] like dEds, so the restricted mass stopping
// power is dEds - dS and the restricted linear stopping power is that times the density: both ratios the
// consumers form (restricted over total) are then the same for every density.
void StopPowManager::computeRestrictedStopPow() {
  // Needs PData entries up to the electron's index for the two masses.
  if (PData.size() <= kELECTRON) return;
  const double M = PData[kPROTON].m;
  const double me = PData[kELECTRON].m;
  const double C = 6.02214179e23 * 4.989344062568974e-25 * me;  // N_A 2 pi r_e^2 m_e c^2 [MeV cm2/mol]
  const double Tcut = DeltarayProductionThreshold;
  for (const auto& tp : tables) {
    SPTable& t = *tp;
    // Only proton tables with a registry material are restricted; all other tables keep their
    // dEdsRestricted.
    if (t.jpart != kPROTON || t.imat < 0 || t.imat >= matManager.nmat()) continue;
    const double ZoverA = matManager.materials[static_cast<std::size_t>(t.imat)].ZoverA;
    for (int i = 0; i < t.npoints; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      const double T = t.Ekin[k];
      // Relativistic speed from the kinetic energy: beta = sqrt(T(T+2M))/(T+M).
      const double beta = std::sqrt(T * (T + 2 * M)) / (T + M);
      const double beta2 = beta * beta;
      const double gamma = T / M + 1;
      const double r = me / M;
      // Largest energy transfer to a free electron. For T = 100 MeV (M ≈ 938.3, me ≈ 0.511 MeV):
      // gamma ≈ 1.107, beta² ≈ 0.183, Tmax ≈ 0.229 MeV.
      const double Tmax = 2 * me * beta2 * gamma * gamma / (1 + 2 * gamma * r + r * r);
      // A threshold at or above Tmax leaves no delta electrons to remove, so restricted equals
      // total. With a 1 MeV threshold, that holds for the 100 MeV proton above.
      if (Tcut >= Tmax) {
        t.dEdsRestricted[k] = t.dEds[k];
      } else {
        const double E = T + M;
        const double dS = C * ZoverA / beta2 *
                          (std::log(Tmax / Tcut) - beta2 * (Tmax - Tcut) / Tmax + (Tmax * Tmax - Tcut * Tcut) / (4 * E * E));
        t.dEdsRestricted[k] = static_cast<float>(t.dEds[k] - dS);
      }
      // The linear value is the mass value times the table's density.
      t.dEdxRestricted[k] = t.dEdsRestricted[k] * t.rho;
    }
    t.diagn();
  }
}

void StopPowManager::updateTablesToMaterialsProperties() {
  // Emptied so that buildDeviceTables, which returns early when SPTables is filled, rebuilds from
  // the current tables.
  SPTables.clear();
  SPTables.shrink_to_fit();
  SPTables_Restricted.clear();
  SPTables_Restricted.shrink_to_fit();
  for (int imat = 0; imat < nmat; ++imat) {
    for (int j = 0; j < npart; ++j) {
      if (!inMatrix(imat, j)) continue;
      MatPartProperties_struct& r = row(imat, j);
      const int k = r.spIdx;
      // Skips couples without a table or with the empty table, and indexes beyond the tables
      // consolidated into tableParams.
      if (k <= 0 || k >= nlut) continue;
      const SPTableParam& p = tableParams[static_cast<std::size_t>(k)];
      r.Tcutoff = p.Tcutoff;
      r.spTmin = p.Emin;
      r.spTmax = p.Emax;
      r.spLog2Idx = p.fLog2Idx;
      // RMSP is copied only for materials inside the registry.
      if (imat < matManager.nmat()) r.RMSP = matManager.materials[static_cast<std::size_t>(imat)].RMSP;
    }
  }
}

void StopPowManager::buildDeviceTables() {
  // Once built, the arrays stay until updateTablesToMaterialsProperties or reset drops them.
  if (!SPTables.empty()) return;
  const std::size_t w = static_cast<std::size_t>(npmax);
  // Couples with no table or the empty table keep all zeros.
  SPTables.assign(w * static_cast<std::size_t>(nmat) * static_cast<std::size_t>(npart), 0.f);
  SPTables_Restricted.assign(SPTables.size(), 0.f);
  for (int imat = 0; imat < nmat; ++imat) {
    for (int j = 0; j < npart; ++j) {
      if (!inMatrix(imat, j)) continue;
      const int k = row(imat, j).spIdx;
      if (k <= 0 || k >= nlut) continue;
      const std::size_t src = static_cast<std::size_t>(k) * w;
      // Particle-major layout: with nmat = 10 and npmax = 200, couple (imat 3, particle 2) starts
      // at (2*10+3)*200 = 4600. The source row is k * npmax of the flat arrays.
      const std::size_t dst = (static_cast<std::size_t>(j) * static_cast<std::size_t>(nmat) + imat) * w;
      std::copy(flatDEds.begin() + static_cast<std::ptrdiff_t>(src),
                flatDEds.begin() + static_cast<std::ptrdiff_t>(src + w),
                SPTables.begin() + static_cast<std::ptrdiff_t>(dst));
      std::copy(flatDEdsRestricted.begin() + static_cast<std::ptrdiff_t>(src),
                flatDEdsRestricted.begin() + static_cast<std::ptrdiff_t>(src + w),
                SPTables_Restricted.begin() + static_cast<std::ptrdiff_t>(dst));
    }
  }
}

// ---- water equivalence -----------------------------------------------------------------------------------

namespace {

// Mass stopping power of a couple's table at T [MeV cm2/g]; 0 when the couple has no table of its own.
float massStoppingPower(const StopPowManager& m, int imat, int jpart, float T) {
  const MatPartProperties_struct* row = m.getTableParams(imat, jpart);
  // The empty table (index 0) counts as no table here, giving 0.
  if (row == nullptr || row->spIdx <= 0) return 0.f;
  const SPTable* t = m.getTable(imat, jpart);
  return t ? t->lookup(T) : 0.f;
}

}  // namespace

void StopPowManager::buildWaterEquivalence() {
  const int nm = matManager.nmat();
  imatWater = matManager.matUID_to_idx(3);
  // Sized by the registry's material count, which may differ from nmat.
  waterRatioConstant.assign(static_cast<std::size_t>(std::max(nm, 0)), 1.f);
  waterRatioLookedUp.assign(waterRatioConstant.size(), 0);
  relativeStoppingPowers.assign(waterRatioConstant.size(), 0.f);
  // Water's proton stopping power at the reference energy. It is 0 when water is absent or has no
  // table, and then every material keeps its constant ratio.
  const float Sw = massStoppingPower(*this, imatWater, kPROTON, kRSPReferenceProtonEnergy);
  for (int imat = 0; imat < nm; ++imat) {
    const std::size_t k = static_cast<std::size_t>(imat);
    const Material& mat = matManager.materials[k];
    // A non-positive RMSP gives a ratio of 0.
    waterRatioConstant[k] = mat.RMSP > 0 ? 1.f / mat.RMSP : 0.f;
    relativeStoppingPowers[k] = mat.RMSP * mat.rho;
    // HU materials and water keep 1/RMSP and RSP = RMSP x rho.
    if (matManager.isHUMaterial(imat) || imat == imatWater) continue;
    const float Sm = massStoppingPower(*this, imat, kPROTON, kRSPReferenceProtonEnergy);
    // The negated comparisons also reject NaN.
    if (!(Sm > 0) || !(Sw > 0)) continue;
    waterRatioLookedUp[k] = 1;
    // Example: rho 1.2, Sm 6.0, Sw 7.29 gives RSP = 1.2 x 0.823 ≈ 0.988.
    relativeStoppingPowers[k] = mat.rho * (Sm / Sw);
  }
}

float StopPowManager::waterStoppingRatio(int imat, int ipart, float T) const {
  const SPTable* m = getTable(imat, ipart);
  const SPTable* w = getTable(imatWater, ipart);
  // Both tables must span a non-empty energy range.
  if (m != nullptr && w != nullptr && m->Emax > m->Emin && w->Emax > w->Emin) {
    float Sm, Sw;
    // Equal grids with T strictly inside let one bin index serve both tables; otherwise each table
    // does its own lookup.
    if (m->Emin == w->Emin && m->fLog2Idx == w->fLog2Idx && m->npoints == w->npoints && T > m->Emin &&
        T < m->Emax) {
      // One grid (the built-in tables share theirs): one bin for both.
      const int i = m->bin(T);
      Sm = m->interpolateInBin(m->dEds, T, i);
      Sw = w->interpolateInBin(w->dEds, T, i);
    } else {
      Sm = m->lookup(T);
      Sw = w->lookup(T);
    }
    if (Sm > 0 && Sw > 0) return Sw / Sm;
  }
  // Same-speed scaling: a particle whose mu is twice the proton's, at T = 200 MeV, is looked up as
  // a 100 MeV proton.
  float Tp = T;
  if (ipart >= 0 && static_cast<std::size_t>(ipart) < PData.size() && PData.size() > kPROTON &&
      PData[static_cast<std::size_t>(ipart)].mu > 0)
    Tp = T * (PData[kPROTON].mu / PData[static_cast<std::size_t>(ipart)].mu);
  const float Sm = massStoppingPower(*this, imat, kPROTON, Tp);
  const float Sw = massStoppingPower(*this, imatWater, kPROTON, Tp);
  if (Sm > 0 && Sw > 0) return Sw / Sm;
  // Last resort. imat must index waterRatioConstant; toWaterFactor checks this before calling.
  return waterRatioConstant[static_cast<std::size_t>(imat)];
}

float StopPowManager::relativeStoppingPower(int imat) const {
  // Before buildWaterEquivalence, or for an index outside it, the registry's own RSP is returned.
  if (imat >= 0 && static_cast<std::size_t>(imat) < relativeStoppingPowers.size())
    return relativeStoppingPowers[static_cast<std::size_t>(imat)];
  return matManager.getMat_RSP(imat);
}

// ---- checks and reports ----------------------------------------------------------------------------------

void StopPowManager::verifyAllMaterialsHaveStoppow() {
  // Runs with geometric rays only need no stopping power.
  if (isGeorayOnly) return;
  const bool talk = Verbose[kPhysicsSection] >= 3;
  const int nm = std::min(nmat, matManager.nmat());
  if (talk) {
    std::cout << "\nChecking stopping power tables for used materials:" << std::endl;
    std::cout << "\trequired particles: " << getParticleName(kPROTON) << " " << getParticleName(kDEUTERON) << " "
              << std::endl;
    std::cout << "\tused materials: ";
    bool anyHU = false;
    for (int imat = 0; imat < nm; ++imat) {
      const Material& m = matManager.materials[static_cast<std::size_t>(imat)];
      if (!m.isUsed) continue;
      // HU materials are not listed one by one; a single "HUmaterials" stands for all of them.
      if (m.HU == kNoHU)
        std::cout << m.ID << " ";
      else
        anyHU = true;
    }
    if (anyHU) std::cout << "HUmaterials";
    std::cout << std::endl;
  }
  bool missing = false;
  for (int imat = 0; imat < nm; ++imat) {
    const Material& m = matManager.materials[static_cast<std::size_t>(imat)];
    if (!m.isUsed) continue;
    for (int j : {static_cast<int>(kPROTON), static_cast<int>(kDEUTERON)}) {
      // Index 0 passes (>= 0), so the empty table satisfies the check.
      const bool has = inMatrix(imat, j) && getTableIdx(imat, j) >= 0;
      if (has) continue;
      if (!missing) std::cout << std::endl;
      missing = true;
      std::cout << redcolor << "Missing stopping power table for " << getParticleName(static_cast<uint8_t>(j))
                << " in " << m.ID << std::endl
                << normalcolor;
    }
  }
  // Every missing couple is printed before the run halts.
  if (missing) {
    std::cout.flush();
    haltWithError();
  }
  if (talk) std::cout << "\t--> all necessary stopping power tables have been found." << std::endl;
}

void StopPowManager::markTrackedParticles() {
  const int nm = std::min(nmat, matManager.nmat());
  // Particles start as tracked. The first material in use without a table clears the flag, and the
  // inner loop then stops.
  tracked.assign(static_cast<std::size_t>(std::max(npart, 0)), 1);
  for (int j = 0; j < npart; ++j)
    for (int imat = 0; imat < nm && tracked[static_cast<std::size_t>(j)] != 0; ++imat)
      if (matManager.materials[static_cast<std::size_t>(imat)].isUsed && getTable(imat, j) == nullptr)
        tracked[static_cast<std::size_t>(j)] = 0;
  // The energy ceiling of each particle: the smallest last grid energy of its real tables (index > 0) over
  // the materials in use; the largest per-nucleon span of all of them stands for particles without one.
  energyCeiling.assign(static_cast<std::size_t>(std::max(npart, 0)), 0.0f);
  float perNucleon = 0;
  for (int j = 0; j < npart; ++j) {
    float lowest = 0;
    for (int imat = 0; imat < nm; ++imat) {
      // Tables with index 0 or below are ignored, so only real tables set a ceiling.
      if (!matManager.materials[static_cast<std::size_t>(imat)].isUsed || getTableIdx(imat, j) <= 0) continue;
      const SPTable* t = getTable(imat, j);
      if (t == nullptr || !(t->Emax > 0)) continue;
      lowest = lowest > 0 ? std::min(lowest, t->Emax) : t->Emax;
    }
    energyCeiling[static_cast<std::size_t>(j)] = lowest;
    // Example: proton (A 1) ceiling 300 and alpha (A 4) ceiling 1000 give per-nucleon spans 300
    // and 250, so perNucleon = 300.
    if (lowest > 0 && static_cast<std::size_t>(j) < PData.size())
      perNucleon = std::max(perNucleon, lowest / float(std::max(PData[static_cast<std::size_t>(j)].A, 1)));
  }
  // Continuing the example, a particle with A = 1 and no real table gets 300. If no particle has a
  // real table, perNucleon stays 0, the ceiling stays 0, and highestTableEnergy reports infinity.
  for (int j = 0; j < npart; ++j)
    if (energyCeiling[static_cast<std::size_t>(j)] == 0 && static_cast<std::size_t>(j) < PData.size())
      energyCeiling[static_cast<std::size_t>(j)] =
          perNucleon * float(std::max(PData[static_cast<std::size_t>(j)].A, 1));
}

void StopPowManager::printLookupTableReport() const {
  std::cout << orangecolor << "\nLookup tables parameters:" << normalcolor << std::endl;
  // One row per table plus row 0 for the units.
  TxtTableLayoutManager t(nlut + 1, 7);
  if (normalcolor[0] == '\0') t.useColors = 0;
  t.setColumnHeaders({"Mat", "Part", "Tmin", "Tmax", "Tcutoff", "minResRange", "dEdx(100 MeV)"});
  const char* units[7] = {"", "", "keV", "GeV", "keV", "um", "MeV/cm"};
  t.set(0, -1, std::string());
  for (int c = 0; c < 7; ++c) t.set(0, c, std::string(units[c]));
  for (int k = 0; k < nlut; ++k) {
    const SPTable& s = *tables[static_cast<std::size_t>(k)];
    t.set(k + 1, -1, k);
    t.set(k + 1, 0, s.imat >= 0 ? getMaterialID(s.imat) : std::string());
    t.set(k + 1, 1, getParticleName(static_cast<uint8_t>(s.jpart)));
    // MeV are shown as keV (x1000) and GeV (/1000), minResRange in um (cm x 1e4), and dEdx at 100
    // MeV as mass stopping power times density.
    t.set(k + 1, 2, s.Emin * 1000);
    t.set(k + 1, 3, s.Emax / 1000);
    t.set(k + 1, 4, s.Tcutoff * 1000);
    t.set(k + 1, 5, s.minResRange * 10000);
    t.set(k + 1, 6, s.lookup(100) * s.rho);
  }
  // Each column is as wide as its longest cell plus 2.
  for (int q = 0; q < t.nCols; ++q) {
    std::size_t wmax = 0;
    for (int p = 0; p < t.nRows; ++p)
      wmax = std::max(wmax, t.cellText[static_cast<std::size_t>(p)][static_cast<std::size_t>(q)].size());
    t.columnWidth[static_cast<std::size_t>(q)] = static_cast<int>(wmax) + 2;
  }
  t.print(std::cout, 0);
}

void StopPowManager::printTable() {
  const int nm = std::min(nmat, matManager.nmat());
  auto header = [&](TxtTableLayoutManager& t) {
    if (normalcolor[0] == '\0') t.useColors = 0;
    for (int j = 0; j < npart; ++j) {
      const uint8_t jj = static_cast<uint8_t>(j);
      // The first alias, when one exists, heads the particle's column.
      const std::string h = particleManager.numAliases(jj) > 0 ? particleManager.alias(jj, 0) : getParticleName(jj);
      t.set(-1, j, h);
      t.setColor(-1, j, "green");
    }
  };
  auto finish = [&](TxtTableLayoutManager& t) {
    for (int q = 0; q < t.nCols; ++q) {
      std::size_t wmax = 0;
      for (int p = 0; p < t.nRows; ++p)
        wmax = std::max(wmax, t.cellText[static_cast<std::size_t>(p)][static_cast<std::size_t>(q)].size());
      t.columnWidth[static_cast<std::size_t>(q)] = static_cast<int>(wmax) + 2;
    }
    // The shift by one skips the row-label column, which set() addresses as -1.
    if (npart > kGEORAY) t.removeColumn(1 + kGEORAY);
    t.print(std::cout, 0);
  };
  auto na = [](TxtTableLayoutManager& t, int r, int c) {
    t.set(r, c, std::string("NA"));
    t.setColor(r, c, "red");
  };

  // 1. table indexes; the HU materials share one row placed at the first of them
  {
    // All HU materials share the tables of one reference, so only the first of them gets a row.
    std::vector<int> rows;
    bool huSeen = false;
    for (int imat = 0; imat < nm; ++imat) {
      const bool hu = matManager.isHUMaterial(imat);
      if (hu && huSeen) continue;
      huSeen = huSeen || hu;
      rows.push_back(imat);
    }
    std::cout << magentacolor << "\t(imat,jpart) -> SPTable" << normalcolor << std::endl;
    TxtTableLayoutManager t(static_cast<int>(rows.size()), npart);
    header(t);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const int imat = rows[r];
      const std::string& id = matManager.materials[static_cast<std::size_t>(imat)].ID;
      const int ir = static_cast<int>(r);
      t.set(ir, -1, matManager.isHUMaterial(imat) ? std::string("HU-based") : id);
      t.setColor(ir, -1, "green");
      for (int j = 0; j < npart; ++j) {
        // Couples outside the matrix and couples without a table both show NA.
        const int k = inMatrix(imat, j) ? getTableIdx(imat, j) : -1;
        if (k < 0)
          na(t, ir, j);
        else
          t.set(ir, j, k);
      }
    }
    finish(t);
  }

  // 2 to 4: per material without HU: cut-off, linear and mass stopping power at 100 MeV
  std::vector<int> rows;
  for (int imat = 0; imat < nm; ++imat)
    if (!matManager.isHUMaterial(imat)) rows.push_back(imat);
  for (int which = 0; which < 3; ++which) {
    std::cout << magentacolor;
    if (which == 0)
      std::cout << "\t(imat,jpart) -> Tcutoff (keV) for minimum Residual Pathlength: " << pathlengthCutoff * 1e4f
                << " um";
    else if (which == 1)
      std::cout << "\t(imat,jpart) -> dEdx (MeV/cm) for T = 100 MeV";
    else
      std::cout << "\t(imat,jpart) -> dEds (MeV*cm^2/g) for T = 100 MeV";
    std::cout << normalcolor << std::endl;
    TxtTableLayoutManager t(static_cast<int>(rows.size()), npart);
    header(t);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const int imat = rows[r];
      const Material& m = matManager.materials[static_cast<std::size_t>(imat)];
      const int ir = static_cast<int>(r);
      t.set(ir, -1, m.ID);
      t.setColor(ir, -1, "green");
      for (int j = 0; j < npart; ++j) {
        const SPTable* s = getTable(imat, j);
        if (!s) {
          na(t, ir, j);
          continue;
        }
        if (which == 0) {
          const MatPartProperties_struct& p = row(imat, j);
          t.set(ir, j, p.Tcutoff * 1000);
          // Marks a cut-off equal to the table's first energy, except in the first row.
          if (r > 0 && p.Tcutoff == p.spTmin) t.setColor(ir, j, "cyan");
        } else if (which == 1) {
          t.set(ir, j, s->lookup(100) * m.rho);
        } else {
          // A material of zero density shows 0.
          t.set(ir, j, m.rho == 0 ? 0.f : s->lookup(100));
        }
      }
    }
    finish(t);
  }
}

std::vector<float> StopPowManager::Split_T_delta_to_n_elec(uint64_t& rngState, float T, float Edelta, float Tmin,
                                                           float Tmax) {
  // The proton mass is always passed, whatever particle made the step.
  return splitDeltaElectronEnergies(rngState, T, Edelta, Tmin, Tmax, PData[kPROTON].m);
}

}  // namespace brix
