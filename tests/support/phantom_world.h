// A water phantom in a vacuum room, driven through the tracking interface, for the physics checks and the
// validation runs: the Room (vacuum, 200 cm cube) holds the box "Phantom" (front face at z = 0, centred on
// the z axis) with a voxel grid and an energy-deposit scorer. Layers of the phantom can be given another
// material (slabs). Beams start 1 cm in front of the phantom, along +z.
//
// Physics: the run's real tables (built-in materials, stopping powers, scattering, straggling, nuclear
// data); every process on unless switched off through the brix::lTracking_* flags after construction.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/path_utils.h"
#include "core/physics_settings.h"
#include "core/semaphores.h"
#include "geometry/region_manager.h"
#include "physics/energy_straggling.h"
#include "physics/mcs.h"
#include "physics/nuclear_elastic.h"
#include "physics/nuclear_inelastic_data.h"
#include "plugins/plugin_manager.h"
#include "records/ray.h"
#include "records/step.h"
#include "setup/mass_attenuation.h"
#include "tracking/tracking_fixtures.h"
#include "tracking/tracking_threads.h"
#include "tracking/transport.h"

namespace brixtest {

//! Primaries whose track ended in a nonelastic nuclear event (counted by the step hook below).
inline std::atomic<long> gPrimaryNonelastic{0};

//! Primaries that had at least one nuclear event, elastic or nonelastic (counted by the same hook).
inline std::atomic<long> gPrimaryNuclear{0};

//! UID of the last primary on this thread that had a nuclear event. A primary's steps run on one thread,
//! one after the other, so its first event is counted once and its later deposits are known as touched.
//! Primary UIDs repeat from one world or batch to the next: the record also holds the serial number of the
//! batch (bumped by PhantomWorld::clear and at construction).
inline std::atomic<int64_t> gBatchSerial{0};
struct NuclearPrimaryRecord {
  int64_t batch = -1, UID = -1;
  bool matches(const brix::Step* s) const {
    return UID == s->UID && batch == gBatchSerial.load(std::memory_order_relaxed);
  }
};
inline thread_local NuclearPrimaryRecord gLastNuclearPrimary;

inline void countPrimaryNonelastic(brix::Step* s) {
  if (s->generation != 1 || !(s->flags & brix::fStepDiscr)) return;
  if (s->flags & brix::fIsGhost) ++gPrimaryNonelastic;
  if (!gLastNuclearPrimary.matches(s)) {
    gLastNuclearPrimary = {gBatchSerial.load(std::memory_order_relaxed), s->UID};
    ++gPrimaryNuclear;
  }
}

//! Energy deposited by primaries per phantom voxel [MeV] (filled by the deposit hook below; null: off), and
//! the part of it deposited by primaries that have had no nuclear event so far (multiple scattering alone
//! has moved them).
inline std::vector<double>* gPrimaryEdep = nullptr;
inline std::vector<double>* gUntouchedPrimaryEdep = nullptr;

inline void scorePrimaryEdep(brix::Step* s, float e) {
  if (gPrimaryEdep == nullptr || s->generation != 1 || s->A.ireg != 1) return;
  const uint64_t v = brix::voxelIndex(brix::regManager.regions[1], s->A.currvxl);
  std::atomic_ref<double>((*gPrimaryEdep)[v]).fetch_add(double(e), std::memory_order_relaxed);
  if (gUntouchedPrimaryEdep != nullptr && !gLastNuclearPrimary.matches(s))
    std::atomic_ref<double>((*gUntouchedPrimaryEdep)[v]).fetch_add(double(e), std::memory_order_relaxed);
}

//! Material index of a built-in material by name (-1 when absent).
inline int builtinMaterial(const char* id) { return brix::matManager.matID_to_idx(id); }

class PhantomWorld {
 public:
  //! A phantom of extent (Lx, Ly, Lz) [cm] with nx * ny * nz voxels, all water.
  PhantomWorld(double Lx, double Ly, double Lz, int nx, int ny, int nz) : nx_(nx), ny_(ny), nz_(nz) {
    using namespace brix;
    buildPhysicsTables();
    brixdir = BRIX_TEST_BRIXDIR;  // the event libraries of the installation
    // The physics switches at the input's defaults.
    lTracking_dEdx = lTracking_mcs = lTracking_fluc = lTracking_nuc_el = lTracking_nuc_inel = true;
    lTracking_nuc_elpp = lTracking_nuc_elpO = true;
    mcsMode = 6;
    mcsSigmaCRescaleFactor = 1;
    lMCSLateralDisplacement = lPenelopeLDA = false;
    static bool physicsReady = false;
    if (!physicsReady) {
      physicsReady = true;
      initMCS();
      initEnergyStraggling();
      initInelasticNuclearInteractions();
      precomputeMAC();
    }
    lTracking_dEdx = lTracking_mcs = lTracking_fluc = lTracking_nuc_el = lTracking_nuc_inel = true;
    macBoostOn = true;
    initSemaphores();
    resetToRoom(200);
    addWaterPhantom(vec3dRT(float(Lx), float(Ly), float(Lz)), i3d{nx, ny, nz});
    RegionManager& m = regManager;
    RegionScorerManager& s = m.regions[1].scorerManager;
    s.addScorer(eDepScorer, 1);
    s.resize(voxels(), 1);
    arena_.assign(s.getNumScoringLocations(), 0.0);
    s.layoutBasePointers(arena_.data());
    m.addGeometrySetup();
    m.consolidateGeometrySetups();
    pluginManager.master = MasterPlugin();
    pluginManager.master.UserHook_step_aft.push_back(countPrimaryNonelastic);
    pluginManager.master.UserHook_Edep_Scorer.push_back(scorePrimaryEdep);
    primaryEdep_.assign(voxels(), 0.0);
    untouchedPrimaryEdep_.assign(voxels(), 0.0);
    gPrimaryEdep = &primaryEdep_;
    gUntouchedPrimaryEdep = &untouchedPrimaryEdep_;
    ++gBatchSerial;
    gPrimaryNonelastic = 0;
    gPrimaryNuclear = 0;
    ledgerEscaped = 0;
    ledgerNotTransported = 0;
  }
  ~PhantomWorld() {
    gPrimaryEdep = nullptr;
    gUntouchedPrimaryEdep = nullptr;
    brix::pluginManager.master = brix::MasterPlugin();
    brix::regManager.regions.clear();
    brix::regManager.glayouts.clear();
    brix::lTracking_dEdx = true;
    brix::lTracking_mcs = brix::lTracking_fluc = brix::lTracking_nuc_el = brix::lTracking_nuc_inel = false;
    brix::macBoostOn = false;
  }
  PhantomWorld(const PhantomWorld&) = delete;
  PhantomWorld& operator=(const PhantomWorld&) = delete;

  std::size_t voxels() const { return std::size_t(nx_) * std::size_t(ny_) * std::size_t(nz_); }

  //! Layers k0 <= k < k1 of the phantom become material imat (the phantom turns heterogeneous).
  void setLayers(int k0, int k1, int imat) {
    using namespace brix;
    Region& r = regManager.regions[1];
    if (r.isHomogeneous) {
      float* rho = newRegionArray<float>(voxels());
      int16_t* im = newRegionArray<int16_t>(voxels());
      std::fill(rho, rho + voxels(), r.rho[0]);
      std::fill(im, im + voxels(), r.Imat[0]);
      r.rho = rho;
      r.Imat = im;
      r.isHomogeneous = 0;
    }
    const std::size_t layer = std::size_t(nx_) * std::size_t(ny_);
    for (std::size_t i = std::size_t(k0) * layer; i < std::size_t(k1) * layer; ++i) {
      r.Imat[i] = int16_t(imat);
      r.rho[i] = matManager.getMat_rho(imat);
    }
  }

  //! A primary of kinetic energy T [MeV] (all nucleons) starting at (x, y, -1) along +z.
  static brix::Ray primary(double x, double y, double T, uint64_t seed, int ipart = brix::kPROTON) {
    return primaryRay(brix::vec3dRT(float(x), float(y), -1.f), brix::vec3dRT(0, 0, 1), T, seed, ipart);
  }

  //! Tracks the primaries (UIDs first + 1, first + 2, ...) and their showers.
  void track(std::vector<brix::Ray>& list, int64_t first = 0) {
    for (std::size_t i = 0; i < list.size(); ++i) list[i].UID = list[i].ancestorUID = first + int64_t(i) + 1;
    brix::trackParticles(list);
  }

  //! Energy deposited per voxel [MeV] (x fastest), and its total.
  std::vector<double> edep() const {
    const std::size_t stride = std::size_t(brix::regManager.regions[1].scorerManager.nCompTot);
    std::vector<double> v(voxels());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = arena_[i * stride];
    return v;
  }
  double totalEdep() const {
    double s = 0;
    for (double v : edep()) s += v;
    return s;
  }
  //! The part of edep() deposited by the primaries themselves [MeV].
  const std::vector<double>& primaryEdep() const { return primaryEdep_; }
  //! The part of primaryEdep() of primaries before any nuclear event [MeV].
  const std::vector<double>& untouchedPrimaryEdep() const { return untouchedPrimaryEdep_; }
  void clear() {
    std::fill(arena_.begin(), arena_.end(), 0.0);
    std::fill(primaryEdep_.begin(), primaryEdep_.end(), 0.0);
    std::fill(untouchedPrimaryEdep_.begin(), untouchedPrimaryEdep_.end(), 0.0);
    ++gBatchSerial;
  }

  int nx() const { return nx_; }
  int ny() const { return ny_; }
  int nz() const { return nz_; }

 private:
  int nx_, ny_, nz_;
  std::vector<double> arena_;
  std::vector<double> primaryEdep_;
  std::vector<double> untouchedPrimaryEdep_;
};

//! A seed per primary that no other primary shares (golden-ratio stride, never 0).
inline uint64_t primarySeed(uint64_t i, uint64_t stream = 0) {
  return 0x9E3779B97F4A7C15ull * (i + 1) + 0xD1B54A32D192ED03ull * (stream + 1) + 12345;
}

}  // namespace brixtest
