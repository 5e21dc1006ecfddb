// The step callbacks on a small water run: a test plugin reads every step in global and local frames,
// pushes secondaries that get consecutive UIDs, and otherwise changes nothing.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "geometry/region_manager.h"
#include "materials/particle_table.h"
#include "plugin_world.h"
#include "plugins/callbacks.h"
#include "step_probe.h"
#include "tracking/tracking_threads.h"

namespace brix {
namespace {

using brixtest::gDeposited;
using brixtest::gFinals;

// The phantom's placement point moved to (1, 2, 0): its local axes are the global ones shifted by it.
const vec3dRT kPhantomShift(1, 2, 0);
constexpr float kTol = 1e-4f;  // [cm] float positions of a few cm

class StepCallbacks : public brixtest::PluginWorld {
 protected:
  void SetUp() override {
    PluginWorld::SetUp();
    Region& ph = regManager.regions[1];
    ph.bbox.frame.O = kPhantomShift;
    ph.updateTransformations();
    regManager.glayouts.clear();
    regManager.addGeometrySetup();
    regManager.consolidateGeometrySetups();
  }
  // One 100 MeV proton along z into the phantom; returns its final points.
  void runOneProton() {
    gFinals.clear();
    gDeposited = 0;
    std::fill(arena.begin(), arena.end(), 0.0);
    std::vector<Ray> list{particle({0, 0, -1}, {0, 0, 1}, 100.0, 12345)};
    trackParticles(list);
  }
  template <typename F>
  F probe(const char* name) {
    return reinterpret_cast<F>(dlsym(pluginManager.plugins.at(0)->handle, name));
  }
};

void expectNear(const float* a, const vec3dRT& b, const char* what) {
  EXPECT_NEAR(a[0], b.x, kTol) << what;
  EXPECT_NEAR(a[1], b.y, kTol) << what;
  EXPECT_NEAR(a[2], b.z, kTol) << what;
}

TEST_F(StepCallbacks, APluginReadsEveryStepInBothFramesAndChangesNothing) {
  runOneProton();
  const auto baseline = gFinals;
  const double baselineDose = phantomEdep();
  ASSERT_EQ(baseline.size(), 1u);

  loadPlugins("step_probe");
  probe<void (*)(int)>("probe_setMode")(0);
  runOneProton();
  ASSERT_EQ(gFinals.size(), 1u);
  EXPECT_EQ(gFinals[0].x.z, baseline[0].x.z);  // same history, bit for bit
  EXPECT_EQ(gFinals[0].T, baseline[0].T);
  EXPECT_EQ(phantomEdep(), baselineDose);

  const ProbeStep* steps = nullptr;
  const int n = probe<int (*)(const ProbeStep**)>("probe_steps")(&steps);
  ASSERT_GT(n, 10);
  const float m = PData[kPROTON].m;
  bool sawEntry = false;
  for (int i = 0; i < n; ++i) {
    const ProbeStep& s = steps[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(s.uid, 12345);
    EXPECT_EQ(s.generation, 1);
    const bool inPhantom = std::strcmp(s.regionA, "Phantom") == 0;
    const vec3dRT shift = inPhantom ? kPhantomShift : vec3dRT(0, 0, 0);
    // A in its region's frame; B in the frame of A's region, whichever region B lies in.
    expectNear(s.localA, vec3dRT(s.globalA[0] - shift.x, s.globalA[1] - shift.y, s.globalA[2] - shift.z), "A");
    expectNear(s.localB, vec3dRT(s.globalB[0] - shift.x, s.globalB[1] - shift.y, s.globalB[2] - shift.z), "B");
    expectNear(s.dirA_loc, vec3dRT(s.dirA[0], s.dirA[1], s.dirA[2]), "direction A");
    if (std::strcmp(s.regionA, "Room") == 0 && std::strcmp(s.regionB, "Phantom") == 0) {
      sawEntry = true;  // the entry step: B on the front face, reported in the Room's frame
      expectNear(s.globalB, vec3dRT(0, 0, 0), "entry point");
      expectNear(s.localB, vec3dRT(0, 0, 0), "entry point in the Room's frame");
    }
    if (i + 1 < n) expectNear(steps[i + 1].globalA, vec3dRT(s.globalB[0], s.globalB[1], s.globalB[2]), "next A");
    // p = sqrt(T (T + 2m)) in the documented precision.
    EXPECT_EQ(s.pA, static_cast<double>(static_cast<float>(std::sqrt(s.TA * (s.TA + double(2.0f * m))))));
    EXPECT_GE(s.length, 0.0f);
  }
  EXPECT_TRUE(sawEntry);
  // The final step reports its start point and region for B; its kinetic energy is B's own.
  const ProbeStep& last = steps[n - 1];
  expectNear(last.globalB, vec3dRT(last.globalA[0], last.globalA[1], last.globalA[2]), "final B");
  EXPECT_STREQ(last.regionB, last.regionA);
  EXPECT_EQ(last.TB, 0.0);
  EXPECT_EQ(last.pB, last.pA);
}

TEST_F(StepCallbacks, PushedSecondariesGetConsecutiveUIDsAndUnknownCodesAreRefused) {
  loadPlugins("step_probe");
  probe<void (*)(int)>("probe_setMode")(1);
  ::testing::internal::CaptureStderr();
  runOneProton();
  const std::string err = ::testing::internal::GetCapturedStderr();

  const ProbePush* push = probe<const ProbePush* (*)()>("probe_push")();
  EXPECT_EQ(push->results[0], 0);
  EXPECT_EQ(push->results[1], 0);
  EXPECT_EQ(push->results[2], -3);
  EXPECT_THAT(err, ::testing::HasSubstr("pushParticle: unknown particle code 12345"));

  const ProbeTrack* tracks = nullptr;
  const int n = probe<int (*)(const ProbeTrack**)>("probe_tracks")(&tracks);
  std::vector<ProbeTrack> secondaries;
  for (int i = 0; i < n; ++i)
    if (tracks[i].generation == 2) secondaries.push_back(tracks[i]);
  ASSERT_EQ(secondaries.size(), 2u);  // the unknown code made nothing
  EXPECT_EQ(secondaries[1].uid, secondaries[0].uid + 1);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(secondaries[k].parentUID, push->pusherUID);
    EXPECT_EQ(secondaries[k].ancestorUID, 12345);
    EXPECT_EQ(secondaries[k].type, 2212);
    EXPECT_EQ(secondaries[k].bufferByte, 0xAB);  // the plugin buffer travels with the secondary
  }
  EXPECT_EQ(push->pusherGeneration, 1);
  // Nothing else was added to the run: the primary, the two secondaries.
  EXPECT_EQ(n, 3);
}

// Between the geometric step and the navigation, B of a step that enters a region still stands in the
// voxel and axes of the region it leaves (B.ireg already names the one it enters). A push at B from a hook
// of that moment (here the loss hook, in a water room, on the step that reaches the phantom's front face)
// starts the particle at the face, where getPosition_B puts B: the global origin, the phantom being shifted
// sideways by (1, 2, 0). Read in the entered region's voxel, B stood at (46, 47, 50) (the room's in-voxel
// position taken as the phantom's), and the pushed particle started 6 cm and more away from the face.
TEST_F(StepCallbacks, APushAtBOfAStepEnteringARegionStartsOnItsFace) {
  Region& room = regManager.regions[0];
  const Region& phantom = regManager.regions[1];
  room.Imat[0] = phantom.Imat[0];  // the room turns water: its steps run the loss hooks
  room.rho[0] = phantom.rho[0];
  loadPlugins("step_probe");
  probe<void (*)(int)>("probe_setMode")(2);
  runOneProton();

  const ProbePush* push = probe<const ProbePush* (*)()>("probe_push")();
  ASSERT_EQ(push->results[0], 0);
  expectNear(push->atB, vec3dRT(0, 0, 0), "B of the entering step");
  const ProbeTrack* tracks = nullptr;
  const int n = probe<int (*)(const ProbeTrack**)>("probe_tracks")(&tracks);
  int pushed = 0;
  for (int i = 0; i < n; ++i) {
    if (tracks[i].parentUID != push->pusherUID || tracks[i].generation != 2 || tracks[i].T != 5.0) continue;
    ++pushed;
    expectNear(tracks[i].start, vec3dRT(0, 0, 0), "start of the pushed proton");
  }
  EXPECT_EQ(pushed, 1);
}

// Codes 58 to 60 and 74 to 76 change the step they are given, and only the named field.
TEST_F(StepCallbacks, SettersChangeOnlyTheirField) {
  Step s;
  s.iray = kPROTON;
  s.A.ireg = s.B.ireg = 1;
  s.B.T = 50;
  const Step before = s;
  callback_Step_setMomentum_B(&s, 0.0);
  EXPECT_EQ(s.B.T, 0.0);
  const double p = 300.0;
  callback_Step_setMomentum_B(&s, p);
  const float m = PData[kPROTON].m, pf = float(p);
  EXPECT_EQ(s.B.T, double(std::sqrt(pf * pf + m * m) - m));
  callback_Step_setDirection_B(&s, vec3dRT(0, 0, 2));  // stored as the unit vector the transport reads
  EXPECT_EQ(s.B.v.x, 0.0f);
  EXPECT_EQ(s.B.v.z, 1.0f);
  callback_Step_extinguishRay(&s);
  EXPECT_EQ(s.flags, fFinalStep);
  callback_Step_setLocallyDepositedEnergy(&s, 1.5f);
  callback_Step_setLostEnergy(&s, 2.5f);
  EXPECT_EQ(s.E_loc, 1.5f);
  EXPECT_EQ(s.E_lost, 2.5f);
  EXPECT_EQ(std::memcmp(&s.A, &before.A, sizeof s.A), 0);
  EXPECT_EQ(s.nlambda, before.nlambda);
  EXPECT_EQ(s.randState, before.randState);
  EXPECT_EQ(callback_Step_getPluginBuffSize(), 24);
}

// A value the transport cannot take (an energy, momentum or deposit that is negative or not finite, a
// direction that is not finite or has no length, an nlambda that is not a number) leaves the step as it
// was; each setter warns once, naming itself, on the error stream. (They crashed the step that followed,
// or put inf and NaN into the dose.)
TEST_F(StepCallbacks, SettersRefuseValuesTheTransportCannotTake) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(),
                  kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* setter;
    void (*set)(Step*, float);
    float value;
  };
  const Case cases[] = {
      {"setKineticEnergy_B", [](Step* s, float v) { callback_Step_setKineticEnergy_B(s, v); }, kNaN},
      {"setKineticEnergy_B", [](Step* s, float v) { callback_Step_setKineticEnergy_B(s, v); }, kInf},
      {"setKineticEnergy_B", [](Step* s, float v) { callback_Step_setKineticEnergy_B(s, v); }, -1},
      {"setMomentum_B", [](Step* s, float v) { callback_Step_setMomentum_B(s, v); }, kNaN},
      {"setMomentum_B", [](Step* s, float v) { callback_Step_setMomentum_B(s, v); }, kInf},
      {"setMomentum_B", [](Step* s, float v) { callback_Step_setMomentum_B(s, v); }, -300},
      {"setLocallyDepositedEnergy", [](Step* s, float v) { callback_Step_setLocallyDepositedEnergy(s, v); },
       kNaN},
      {"setLocallyDepositedEnergy", [](Step* s, float v) { callback_Step_setLocallyDepositedEnergy(s, v); },
       -kInf},
      {"setLocallyDepositedEnergy", [](Step* s, float v) { callback_Step_setLocallyDepositedEnergy(s, v); },
       -2},
      {"setNlambda", [](Step* s, float v) { callback_Step_setNlambda(s, v); }, kNaN},
      {"setDirection_B", [](Step* s, float v) { callback_Step_setDirection_B(s, vec3dRT(v, 0, 1)); }, kNaN},
      {"setDirection_B", [](Step* s, float v) { callback_Step_setDirection_B(s, vec3dRT(0, v, 0)); }, kInf},
      {"setDirection_B", [](Step* s, float v) { callback_Step_setDirection_B(s, vec3dRT(v, v, v)); }, 0},
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    Step s;
    s.iray = kPROTON;
    s.A.ireg = s.B.ireg = 1;
    s.B.T = 50;
    s.B.v = vec3dRT(0, 0, 1);
    s.E_loc = 3;
    s.nlambda = 2;
    const Step before = s;
    c.set(&s, c.value);
    EXPECT_EQ(std::memcmp(&s.B, &before.B, sizeof s.B), 0) << c.setter << " " << c.value;
    EXPECT_EQ(s.E_loc, before.E_loc) << c.setter << " " << c.value;
    EXPECT_EQ(s.nlambda, before.nlambda) << c.setter << " " << c.value;
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  for (const char* setter :
       {"setKineticEnergy_B", "setMomentum_B", "setLocallyDepositedEnergy", "setNlambda", "setDirection_B"}) {
    const std::string head = std::string("Warning: plugin callback ") + setter + ": ";
    const std::size_t at = err.find(head);
    EXPECT_NE(at, std::string::npos) << setter << "\n" << err;
    EXPECT_EQ(err.find(head, at + 1), std::string::npos) << setter << " warned twice\n" << err;
  }
  EXPECT_THAT(
      err, ::testing::HasSubstr("setKineticEnergy_B: the energy nan MeV is not finite; B keeps its energy"));
  EXPECT_THAT(err,
              ::testing::HasSubstr("setDirection_B: the direction (nan, 0, 1) has a component that is not "
                                   "finite; B keeps its direction"));
}

}  // namespace
}  // namespace brix
