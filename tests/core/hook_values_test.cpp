// The checks of the values plugin hooks hand the engine: the once-per-hook warning, which tracking threads
// reach all at once; the unit direction the engine stores for any finite direction of non-zero length; and
// the stop of a value that leaves no way on.
#include "core/hook_values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/colors.h"
#include "core/thread_locks.h"

namespace brix {
namespace {

float hookUnderTest(int) {
  return 0;
}  // stands for a plugin's hook

HookRefusal refuseUnderTest{"UserHook_underTest"};

// Eight threads refusing at every one of their calls print one warning, whole, on the error stream.
TEST(HookRefusal, WarnsOnceFromManyThreadsOnALineOfItsOwn) {
  disableOutputColoring();
  resetHookRefusals();
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int k = 0; k < 10000; ++k)
        refuseUnderTest(hookUnderTest, [&] { return "returned " + hookValueText(-1.0 * t) + " cm"; });
    });
  for (std::thread& t : threads) t.join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(
      err, ::testing::MatchesRegex("Warning: plugin hook UserHook_underTest \\(.+\\): returned -?[0-7] cm; "
                                   "later refusals of UserHook_underTest are not reported\n"));
  EXPECT_TRUE(refuseUnderTest.hasRefused());

  // Progress marks left the console's line open: the warning starts a line of its own.
  resetHookRefusals();
  consoleLineOpen = true;
  ::testing::internal::CaptureStderr();
  refuseUnderTest(hookUnderTest, [] { return std::string("x"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("\nWarning: plugin hook UserHook_underTest (", 0),
            0u);
  EXPECT_FALSE(consoleLineOpen);
}

TEST(HookValues, AnyFiniteDirectionOfNonZeroLengthBecomesAUnitVector) {
  constexpr float kInf = std::numeric_limits<float>::infinity(),
                  kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    vec3dRT in;
    bool ok;
    vec3dRT out;
  };
  const Case cases[] = {
      {{0, 0, 2}, true, {0, 0, 1}},
      {{3, 0, -4}, true, {0.6f, 0, -0.8f}},
      {{3e38f, 3e38f, 0}, true, {0.70710678f, 0.70710678f, 0}},  // its squared length overflows a float
      {{1e-40f, 0, 0}, true, {1, 0, 0}},                         // a subnormal: its square underflows
      {{0, 0, 0}, false, {0, 0, 0}},
      {{-0.0f, 0, 0}, false, {-0.0f, 0, 0}},
      {{kNaN, 0, 1}, false, {kNaN, 0, 1}},
      {{0, kInf, 1}, false, {0, kInf, 1}},
      {{0, 0, -kInf}, false, {0, 0, -kInf}},
  };
  for (const Case& c : cases) {
    vec3dRT v = c.in;
    EXPECT_EQ(toUnitDirection(v), c.ok) << hookValueText(c.in);
    for (int k = 0; k < 3; ++k) {
      if (!c.ok)
        EXPECT_EQ(hookValueText(v[k]), hookValueText(c.in[k])) << hookValueText(c.in);  // unchanged
      else
        EXPECT_NEAR(v[k], c.out[k], 1e-6f) << hookValueText(c.in);
    }
  }
  EXPECT_EQ(hookValueText(vec3dRT(kNaN, -kInf, 0.0005f)), "(nan, -inf, 0.0005)");
  EXPECT_FALSE(isTransportableEnergy(std::nan("")));
  EXPECT_FALSE(isTransportableEnergy(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(isTransportableEnergy(-1e-300));
  EXPECT_TRUE(isTransportableEnergy(0));
  EXPECT_TRUE(isTransportableEnergy(1e300));
}

TEST(HookValuesDeathTest, AValueWithNoWayOnStopsTheRunNamingTheHook) {
  disableOutputColoring();
  EXPECT_EXIT(stopOnHookValue("UserHook_underTest", hookUnderTest, "returned the energy nan MeV"),
              ::testing::ExitedWithCode(1),
              "Error: plugin hook UserHook_underTest \\(.+\\): returned the energy nan MeV\n");
}

}  // namespace
}  // namespace brix
