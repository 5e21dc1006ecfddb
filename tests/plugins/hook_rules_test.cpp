// How the hooks of several plugins combine, case by case, with real fixture plugins loaded into the
// program's host: the step limiter is the smallest plugin limit, the first deflection that applies wins,
// the init results are ORed, a second close does nothing, one plugin that is not thread-safe makes the
// run use one worker thread, and the source hooks come from the earliest plugin only.
//
// Fixture answers (tests/plugins/CMakeLists.txt):   a      b      c
//   UserHook_init / UserHook_Source_verbose         1      2      4
//   UserHook_stepLimiter [cm]                       0.5    0.2    1e33
//   UserHook_mcs_theta [rad]                        -1     0.01   -1
//   isPluginThreadSafe                              yes    no     yes
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "beam/user_source.h"
#include "physics/mcs.h"
#include "plugin_world.h"
#include "tracking/tracking_threads.h"

namespace brix {
namespace {

constexpr float kNoCap = -1;  // the built-in limits alone decide the step

struct Case {
  const char* plugins;
  float stepCap;       // [cm], or kNoCap
  bool deflects;       // a plugin gives the polar angle 0.01 rad
  int initResult;      // OR of the init hooks
  bool threadSafe;
  int sourceVerbose;   // the first plugin's source verbosity; -1: no source hook
  const char* lifecycle;  // what init then two closes print
};

const Case kCases[] = {
    {"", kNoCap, false, 0, true, -1, ""},
    {"hooks_a", 0.5f, false, 1, true, 1, "init a\nclose a\n"},
    {"hooks_a,hooks_b", 0.2f, true, 3, false, 1, "init a\ninit b\nclose a\nclose b\n"},
    {"hooks_b,hooks_a", 0.2f, true, 3, false, 2, "init b\ninit a\nclose b\nclose a\n"},
    {"hooks_a,hooks_c", 0.5f, false, 5, true, 1, "init a\ninit c\nclose a\nclose c\n"},
    {"hooks_c", kNoCap, false, 4, true, 4, "init c\nclose c\n"},
};

float gLongestPhantomStep = 0;
void recordStep(Step* s) {
  if (s->A.ireg == 1) gLongestPhantomStep = std::max(gLongestPhantomStep, s->pathLength);
}

class HookRules : public brixtest::PluginWorld, public ::testing::WithParamInterface<Case> {};

TEST_P(HookRules, CombineAsDocumented) {
  const Case& c = GetParam();
  loadPlugins(c.plugins);
  PluginManager& pm = pluginManager;

  // Init results ORed; each plugin closed once, however often the host is closed.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(pm.initPlugins(), c.initResult);
  pm.closePlugins();
  pm.closePlugins();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.lifecycle);

  EXPECT_EQ(pm.isThreadSafe(), c.threadSafe);
  EXPECT_EQ(pm.workerThreads(8), c.threadSafe ? 8 : 1);

  ASSERT_EQ(userSourceHooks.verbose.size(), c.sourceVerbose < 0 ? 0u : 1u);
  if (c.sourceVerbose >= 0) {
    EXPECT_EQ(userSourceHooks.verbose[0](), c.sourceVerbose);
  }

  // The step limit: a 150 MeV proton crossing the phantom sideways inside one voxel layer, where the
  // built-in limits give steps of about 2 cm (7 % energy loss).
  gLongestPhantomStep = 0;
  pm.master.UserHook_step_aft.push_back(recordStep);
  std::vector<Ray> list{particle({-6, 0, 15.05f}, {1, 0, 0}, 150.0, 77)};
  trackParticles(list);
  if (c.stepCap == kNoCap)
    EXPECT_GT(gLongestPhantomStep, 1.0f);
  else
    EXPECT_NEAR(gLongestPhantomStep, c.stepCap, 1e-5f);

  // The deflection: the first plugin angle >= 0 turns the direction by exactly that angle.
  if (c.deflects) {
    Step s;
    s.B.v = vec3dRT(0, 0, 1);
    s.randState = 99;
    mcscattering(s);
    EXPECT_NEAR(std::acos(s.B.v.z), 0.01f, 2e-5f);
  }
}

INSTANTIATE_TEST_SUITE_P(Plugins, HookRules, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace brix
