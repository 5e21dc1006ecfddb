#include "tracking/transport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <list>
#include <string>

#include "core/physics_settings.h"
#include "core/plugin_hooks.h"
#include "materials/stop_pow_manager.h"
#include "tracking/tracking_threads.h"
#include "tracking/tracking_world.h"

namespace brix {
namespace {

using brixtest::gCrossings;
using brixtest::gDeposited;
using brixtest::gFinals;
using brixtest::kWater;

class Transport : public brixtest::TrackingWorld {};

// Scattering, straggling and nuclear interactions off: a 150 MeV proton entering water along the axis
// stops at the CSDA range of the water table and deposits all its energy. The range from the table is
// what the step integrates (fourth-order in energy over 7 % loss steps, then the residual path below the
// cut-off): 0.2 % is the requirement, the integration error is far below it.
TEST_F(Transport, ProtonInWaterStopsAtTheCSDARangeAndDepositsItsEnergy) {
  std::vector<Ray> list{particle({0, 0, -1}, {0, 0, 1}, 150.0, 12345)};
  trackParticles(list);
  ASSERT_EQ(gFinals.size(), 1u);
  const SPTable* p = spManager.getTable(kWater, kPROTON);
  const double csda = p->interpolate(p->csdaRange, 150.f);  // [g/cm2], water: 1 g/cm3
  EXPECT_NEAR(gFinals[0].x.z, csda, 0.002 * csda);
  EXPECT_NEAR(gFinals[0].x.x, 0, 1e-6);
  EXPECT_EQ(gFinals[0].T, 0.0);
  EXPECT_TRUE(gFinals[0].flags & fStepAtRest);
  EXPECT_NEAR(phantomEdep(), 150.0, 150.0 * 1e-5);
  EXPECT_NEAR(gDeposited, 150.0, 150.0 * 1e-5);
  EXPECT_EQ(list[0].T, kRayFinishedT);
  ASSERT_EQ(gCrossings.size(), 1u);  // Room -> Phantom
  EXPECT_EQ(gCrossings[0], std::make_pair(0, 1));
}

TEST_F(Transport, EnergyLossOffCrossesTheChildAndLeavesTheWorld) {
  lTracking_dEdx = false;
  std::vector<Ray> list{particle({0, 0, -1}, {0, 0, 1}, 150.0, 7),
                        // oblique: enters the front face, leaves through the side face x = 5
                        particle({0, 0, -1}, {0.6f, 0, 0.8f}, 150.0, 8)};
  trackParticles(list);
  ASSERT_EQ(gFinals.size(), 2u);
  for (const auto& f : gFinals) {
    EXPECT_EQ(f.T, 150.0);
    EXPECT_EQ(f.ireg, 0);  // ended in the Room, on its boundary
  }
  EXPECT_NEAR(gFinals[0].x.z, 50.f, 1e-3);
  EXPECT_NEAR(gFinals[1].x.z, 50.f, 1e-3);  // leaves the world through z = 50 at x = 38.25
  EXPECT_NEAR(gFinals[1].x.x, 38.25f, 1e-3);
  ASSERT_EQ(gCrossings.size(), 4u);
  EXPECT_EQ(gCrossings[0], std::make_pair(0, 1));
  EXPECT_EQ(gCrossings[1], std::make_pair(1, 0));
  EXPECT_EQ(gCrossings[2], std::make_pair(0, 1));
  EXPECT_EQ(gCrossings[3], std::make_pair(1, 0));
  EXPECT_EQ(phantomEdep(), 0.0);
}

TEST_F(Transport, ATrackCutAtTheStepCapDepositsItsEnergyAndIsCounted) {
  // Steps of at most 1 um in the phantom: the 10000-step cap comes after about 1 cm of water, with some
  // 93 MeV left. The track is cut there, its remaining energy deposited where it stands (all of the
  // 100 MeV ends in the phantom) and the cut is counted; a cut track gets no final hook.
  regManager.regions[1].maxStepSize = 1e-4f;
  const uint64_t before = numTracksCutAtStepCap.load();
  std::vector<Ray> list{particle({0, 0, -1}, {0, 0, 1}, 100.0, 9)};
  trackParticles(list);
  EXPECT_EQ(list[0].T, kRayFinishedT);
  EXPECT_TRUE(gFinals.empty());
  EXPECT_EQ(numTracksCutAtStepCap.load(), before + 1);
  EXPECT_NEAR(phantomEdep(), 100.0, 100.0 * 1e-5);
  // The cut lies within the first 1 cm: the voxel holding the rest holds more than 90 MeV.
  double most = 0;
  std::size_t where = 0;
  for (std::size_t i = 0; i < arena.size(); i += stride())
    if (arena[i] > most) most = arena[i], where = i / stride();
  EXPECT_GT(most, 90.0);
  EXPECT_LT(where, 10u);
  regManager.regions[1].maxStepSize = 100;
}

float oneMicronStepLimit(Step*) {
  return 1e-4f;
}  // a plugin's step limit [cm]

// The step-cap cuts are counted per cause, with the energy they deposited: a track whose steps a plugin's
// step limit set, and one the engine's own limit (the region's largest step) cut. The end of the run says
// how many tracks were cut, what they left, and names the hook for the ones its limit cut.
TEST_F(Transport, TracksCutAtTheStepCapAreCountedPerCause) {
  resetStepCapCounts();
  pluginHooks.UserHook_stepLimiter.push_back(oneMicronStepLimit);
  std::vector<Ray> byPlugin{particle({0, 0, -1}, {0, 0, 1}, 100.0, 21)};
  trackParticles(byPlugin);
  pluginHooks.UserHook_stepLimiter.clear();
  regManager.regions[1].maxStepSize = 1e-4f;
  std::vector<Ray> byEngine{particle({0, 0, -1}, {0, 0, 1}, 60.0, 22)};
  trackParticles(byEngine);
  regManager.regions[1].maxStepSize = 100;

  EXPECT_EQ(numTracksCutAtStepCap.load(), 2u);
  EXPECT_EQ(tracksCutAtStepCap[kCutByPluginStepLimit].load(), 1u);
  EXPECT_EQ(tracksCutAtStepCap[kCutByEngineLimits].load(), 1u);
  // About 1 cm of water (7 MeV for 100 MeV protons, 10 MeV for 60 MeV) before the cut: the rest is
  // deposited there.
  EXPECT_NEAR(energyDepositedAtStepCap[kCutByPluginStepLimit].load(), 93, 2);
  EXPECT_NEAR(energyDepositedAtStepCap[kCutByEngineLimits].load(), 50, 2);
  EXPECT_NEAR(primaryEnergyTracked.load(), 160, 1e-9);
  ::testing::internal::CaptureStderr();
  reportTracksCutAtStepCap();
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("Warning: 2 tracks were cut at 10000 steps"), std::string::npos) << report;
  EXPECT_NE(report.find("\n  1 cut by the step limit of plugin hook UserHook_stepLimiter ("),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\n  1 cut by the engine's own step limits"), std::string::npos) << report;
  resetStepCapCounts();
}

TEST_F(Transport, AParticleInTheAbsorberIsLeftUntouched) {
  regManager.regions[1].Imat[0] = brixtest::kBlackHole;
  std::vector<Ray> list{particle({0, 0, 1}, {0, 0, 1}, 100.0, 3)};
  resetRayStepperLogic(list[0]);
  ASSERT_EQ(list[0].ireg, 1);
  std::list<Ray> secondaries;
  traceRay(list[0], secondaries);
  EXPECT_EQ(list[0].T, 100.0);
  EXPECT_TRUE(gFinals.empty());
  // Entering the absorber from outside: the particle deposits its energy there and its track ends.
  std::vector<Ray> outside{particle({0, 0, -1}, {0, 0, 1}, 100.0, 4)};
  trackParticles(outside);
  ASSERT_EQ(gFinals.size(), 1u);
  EXPECT_NEAR(gFinals[0].x.z, 0, 1e-4);
  EXPECT_EQ(phantomEdep(), 100.0);
  regManager.regions[1].Imat[0] = kWater;
}

// A straggling sample larger than the particle's energy (here forced by a straggling hook asking for
// 1.5 times what the mean loss would be, on a particle with less energy than that): the particle
// deposits what it has and stops; no negative energy appears.
int overshootingStraggling(Step* s, float* dT) {
  *dT = 1.5f * float(s->A.T);
  return 1;
}

TEST_F(Transport, StragglingBeyondTheParticlesEnergyStopsItWithItsOwnEnergy) {
  lTracking_fluc = true;
  pluginManager.master.UserHook_fluc.push_back(overshootingStraggling);
  std::vector<Ray> list{particle({0, 0, -1}, {0, 0, 1}, 100.0, 21)};
  trackParticles(list);
  lTracking_fluc = false;
  ASSERT_EQ(gFinals.size(), 1u);
  EXPECT_EQ(gFinals[0].T, 0.0);
  EXPECT_TRUE(gFinals[0].flags & fStepAtRest);
  EXPECT_LT(gFinals[0].x.z, 0.11f);  // in the first voxel's step
  EXPECT_NEAR(phantomEdep(), 100.0, 100.0 * 1e-6);
  EXPECT_NEAR(gDeposited, 100.0, 100.0 * 1e-6);
}

// A discrete event in the absorbing material deposits the particle's energy there and ends the track, as
// the continuous step does.
TEST_F(Transport, ADiscreteEventInTheAbsorberDepositsTheEnergy) {
  regManager.regions[1].Imat[0] = brixtest::kBlackHole;
  Step s;
  s.A = tag_phaseSpace{{5, 5, 0.05f}, {0, 0, 1}, 80.0, 1, 0, {0, 0, 7}};
  s.B = s.A;
  s.iray = kPROTON;
  s.wei = 1;
  s.nlambda = 0;
  takeStep(s);
  EXPECT_EQ(s.E_loc, 80.f);
  EXPECT_EQ(s.B.T, 0.0);
  EXPECT_EQ(s.flags & (fFinalStep | fStepAtRest), fFinalStep | fStepAtRest);
  EXPECT_TRUE(s.secondaries.empty());
  regManager.regions[1].Imat[0] = kWater;
}

// The phantom reaches out of the world (z from 40 to 70 cm, the Room ends at 50 cm): leaving it through
// its far face leads into no region (255). The track ends there, at its last point inside the phantom,
// and its energy is counted as carried out of the world; a particle handed over outside the world is
// finished without transport.
class PhantomOutsideTheWorld : public brixtest::TrackingWorld {
 protected:
  void SetUp() override {
    TrackingWorld::SetUp();
    Region& ph = regManager.regions[1];
    ph.bbox.frame.O = vec3dRT(0, 0, 40);
    ph.updateTransformations();
    regManager.glayouts.clear();
    regManager.addGeometrySetup();
    regManager.consolidateGeometrySetups();
    lTracking_dEdx = false;
  }
};

TEST_F(PhantomOutsideTheWorld, RegionOutsideEndsTheTrack) {
  const double escapedBefore = ledgerEscaped.load();
  std::vector<Ray> list{particle({0, 0, 30}, {0, 0, 1}, 120.0, 31), particle({0, 0, 80}, {0, 0, 1}, 50.0, 32)};
  trackParticles(list);
  ASSERT_EQ(gFinals.size(), 1u);  // the second particle is not transported: no track, no hooks
  EXPECT_EQ(gFinals[0].ireg, 1);
  EXPECT_NEAR(gFinals[0].x.z, 70.f, 1e-3);
  EXPECT_EQ(gFinals[0].T, 120.0);
  ASSERT_EQ(gCrossings.size(), 1u);  // into the phantom; no crossing into 255
  EXPECT_EQ(gCrossings[0], std::make_pair(0, 1));
  EXPECT_NEAR(ledgerEscaped.load() - escapedBefore, 120.0, 1e-9);
  EXPECT_EQ(list[0].T, kRayFinishedT);
  EXPECT_EQ(list[1].T, kRayFinishedT);
}

class Vacuum : public brixtest::TrackingWorld {
  bool withPhantom() const override { return false; }
};

TEST_F(Vacuum, AProtonGoesStraightToTheBoundaryWithoutLosingEnergy) {
  std::vector<Ray> list{particle({0, 0, 0}, {0.6f, 0, 0.8f}, 150.0, 5)};
  trackParticles(list);
  ASSERT_EQ(gFinals.size(), 1u);
  EXPECT_NEAR(gFinals[0].x.z, 50.f, 1e-3);
  EXPECT_NEAR(gFinals[0].x.x, 37.5f, 1e-3);
  EXPECT_EQ(gFinals[0].T, 150.0);
  EXPECT_TRUE(gCrossings.empty());
}

TEST_F(Transport, StepPointsAreMadeConsistent) {
  // A point strictly inside a voxel stays; a point on a face moves into the voxel it points to.
  tag_phaseSpace p{{5, 5, 0.05f}, {0, 0, 1}, 10.0, 1, 0, {0, 0, 3}};
  resetStepperLogic(0, p);
  EXPECT_EQ(p.currvxl.z, 3);
  EXPECT_FLOAT_EQ(p.x.z, 0.05f);
  tag_phaseSpace q{{5, 5, 0.1f}, {0, 0, 1}, 10.0, 1, 0, {0, 0, 3}};
  resetStepperLogic(0, q);
  EXPECT_EQ(q.currvxl.z, 4);
  EXPECT_NEAR(q.x.z, 0.f, 1e-6);
  tag_phaseSpace back{{5, 5, 0.1f}, {0, 0, -1}, 10.0, 1, 0, {0, 0, 3}};
  resetStepperLogic(0, back);
  EXPECT_EQ(back.currvxl.z, 3);
  // Unlocated points are located from the world down; outside everything they stay unlocated.
  tag_phaseSpace g{{1, 2, 3}, {0, 0, 1}, 10.0, kNoRegion, 0, {0, 0, 0}};
  resetStepperLogic(0, g);
  EXPECT_EQ(g.ireg, 1);
  EXPECT_EQ(g.currvxl.z, 30);
  tag_phaseSpace far{{0, 0, 80}, {0, 0, 1}, 10.0, kNoRegion, 0, {0, 0, 0}};
  resetStepperLogic(0, far);
  EXPECT_EQ(far.ireg, kNoRegion);
  // A point on a face is pushed inside by the smallest factor that clears the face tolerance.
  tag_phaseSpace f{{10, 5, 0.05f}, {1, 0, 0}, 10.0, 1, 18, {0, 0, 3}};
  forceSmallStepInsideCurrentVoxel(0, f);
  EXPECT_LT(f.x.x, 10.f);
  EXPECT_GE(f.x.x, 9.9999f);
  EXPECT_EQ(proximityCheck(0, f), 0);
}

}  // namespace
}  // namespace brix
