// A small world for the transport tests: the Room (vacuum, 100 cm cube) holding the water box "Phantom"
// (10 x 10 x 30 cm, front face at z = 0, 1 x 1 x 300 voxels of 1 mm along z) with an energy-deposit
// scorer, the real physics tables, and hooks that record what the transport reports.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "core/physics_settings.h"
#include "core/semaphores.h"
#include "geometry/region_manager.h"
#include "plugins/plugin_manager.h"
#include "records/ray.h"
#include "records/step.h"
#include "tracking/tracking_fixtures.h"

namespace brixtest {

struct FinalPoint {
  brix::vec3dRT x;
  double T;
  int ireg;
  int16_t flags;
};

inline std::vector<FinalPoint> gFinals;                //!< every track end (step-final hook)
inline std::vector<std::pair<int, int>> gCrossings;    //!< (from, to) of region crossings
inline double gDeposited = 0;                          //!< weight x E_loc of every step (Edep hook)

// The hooks run on every tracking thread: the records they share are guarded.
inline std::mutex gRecordMutex;

inline void recordFinal(brix::Step* s) {
  const FinalPoint f{brix::getGlobalPosition_B(*s), s->B.T, s->B.ireg, s->flags};
  std::lock_guard<std::mutex> lock(gRecordMutex);
  gFinals.push_back(f);
}
inline void recordCrossing(brix::Step* s) {
  std::lock_guard<std::mutex> lock(gRecordMutex);
  gCrossings.emplace_back(s->A.ireg, s->B.ireg);
}
inline void recordDeposit(brix::Step*, float e) {
  std::lock_guard<std::mutex> lock(gRecordMutex);
  gDeposited += e;
}

class TrackingWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace brix;
    buildPhysicsTables();
    lTracking_mcs = lTracking_fluc = lTracking_nuc_el = lTracking_nuc_inel = false;
    lTracking_dEdx = true;
    macBoostOn = false;
    pthreads_max_num = 1;
    initSemaphores();
    resetToRoom(100);
    RegionManager& m = regManager;
    if (withPhantom()) {
      const i3d n = phantomVoxels();
      addWaterPhantom(phantomExtent(), n);
      RegionScorerManager& s = m.regions[1].scorerManager;
      s.addScorer(eDepScorer, 1);
      addScorers(s);
      s.resize(n.x * n.y * n.z, phantomBuffers());
      arena.assign(s.getNumScoringLocations(), 0.0);
      s.layoutBasePointers(arena.data());
    }
    m.addGeometrySetup();
    m.consolidateGeometrySetups();
    PluginManager& p = pluginManager;
    p.master = MasterPlugin();
    p.master.UserHook_step_final.push_back(recordFinal);
    p.master.UserHook_region_boundary_crossing.push_back(recordCrossing);
    p.master.UserHook_Edep_Scorer.push_back(recordDeposit);
    gFinals.clear();
    gCrossings.clear();
    gDeposited = 0;
  }
  void TearDown() override {
    brix::pluginManager.master = brix::MasterPlugin();
    brix::regManager.regions.clear();
    brix::regManager.glayouts.clear();
    brix::lTracking_dEdx = true;
  }
  virtual bool withPhantom() const { return true; }
  virtual brix::vec3dRT phantomExtent() const { return {10, 10, 30}; }  //!< [cm], front face centred at z = 0
  virtual brix::i3d phantomVoxels() const { return {1, 1, 300}; }
  virtual int phantomBuffers() const { return 1; }  //!< scorer buffers of the phantom
  virtual void addScorers(brix::RegionScorerManager&) {}

  //! A particle at global x going along v, not yet located.
  static brix::Ray particle(brix::vec3dRT x, brix::vec3dRT v, double T, uint64_t seed, int ipart = brix::kPROTON) {
    brix::Ray r = primaryRay(x, v, T, seed, ipart);
    r.UID = static_cast<int64_t>(seed);
    r.ancestorUID = r.UID;
    return r;
  }
  //! Energy deposit scored in the phantom [MeV].
  double phantomEdep() const {
    double s = 0;
    for (std::size_t i = 0; i < arena.size(); i += stride()) s += arena[i];
    return s;
  }
  std::size_t stride() const { return std::size_t(brix::regManager.regions[1].scorerManager.nCompTot); }
  std::vector<double> arena;
};

}  // namespace brixtest
