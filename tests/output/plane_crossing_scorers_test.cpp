#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "beam/delivery_manager.h"
#include "core/colors.h"
#include "core/gpu_settings.h"
#include "core/run_paths.h"
#include "core/scoring_layout.h"
#include "core/semaphores.h"
#include "core/verbosity.h"
#include "geometry/region.h"
#include "input/parsed_block.h"
#include "output/plane_crossing_scorers.h"
#include "records/step.h"
#include "support/temp_dir.h"
#include "tracking/tracking_fixtures.h"

namespace brix {
namespace {

class PlaneCrossing : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    brixtest::buildPhysicsTables();
    initSemaphores();
    outputDir = dir.str();
  }
  void TearDown() override {
    gBRIX.init("brix.inp", "", 1, 0);
    initPlaneCrossingScorers();
  }
  static void input(const std::string& text) {
    gBRIX.init("brix.inp", text, 1, 0);
    initPlaneCrossingScorers();
  }
  // A step between two global points (unlocated points are global).
  static Step step(vec3dRT a, vec3dRT b, double TA, double TB) {
    Step s;
    s.A = tag_phaseSpace{a, {0, 0, 1}, TA, kNoRegion, 0, {0, 0, 0}};
    s.B = tag_phaseSpace{b, {0, 0, 1}, TB, kNoRegion, 0, {0, 0, 0}};
    s.randState = 0x1234567ull;
    s.iray = kPROTON;
    s.generation = 1;
    s.UID = 77;
    s.jpb = 3;
    return s;
  }
  brixtest::TempDir dir;
};

TEST_F(PlaneCrossing, BlocksDefaultsAndOneLineIDs) {
  numGPUDevAvail = 2;
  input("pxs: 7; O = [0,0,1]\npxs: ID = 3; O = [0,0,5]; n = [0,0,2]; prec = 9\n");
  ASSERT_EQ(planeCrossing.size(), 2u);
  EXPECT_EQ(planeCrossing[0].ID, 7);
  EXPECT_EQ(planeCrossing[0].n.z, 1.f);
  EXPECT_EQ(planeCrossing[0].txtOutputPrecision, 6);
  EXPECT_EQ(planeCrossing[1].O.z, 5.f);
  EXPECT_EQ(planeCrossing[1].n.z, 1.f);  // normalised
  EXPECT_EQ(planeCrossing[1].txtOutputPrecision, 9);
  EXPECT_EQ(numGPUDevAvail, 0);  // plane-crossing scorers force CPU transport
}

TEST_F(PlaneCrossing, BlockErrorsEndTheRun) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"pxs: ID = -1", "ID not found or not correct"},
      {"pxs: ID = 1; O = [0,0]", "with ID = 1: check reference point O"},
      {"pxs: ID = 1; n = x", "check normal vector n"},
      {"pxs: ID = 1; prec = 20", "check requested precision"},
      {"pxs: ID = 1; colour = red", "Unknown parameters were found"},
      {"pxs: ID = 4\npxs: ID = 4", "with ID = 4: the ID is already used"},
  };
  for (const Case& c : cases) {
    gBRIX.init("brix.inp", c.text, 1, 0);
    EXPECT_EXIT(initPlaneCrossingScorers(), ::testing::ExitedWithCode(1), c.message) << c.text;
  }
}

TEST_F(PlaneCrossing, CrossingsAreRecordedOnceAndWrittenInTheDocumentedForm) {
  input("pxs: ID = 5; O = [0,0,10]\n");
  Step through = step({1, 2, 9}, {1, 2, 11}, 100, 64);  // crosses at its middle
  Step onPlane = step({0, 0, 9.5f}, {0, 0, 10}, 50, 40);  // ends on the plane: recorded at B with TB
  Step fromPlane = step({0, 0, 10}, {0, 0, 10.5f}, 40, 30);  // starts on it: not recorded
  Step back = step({3, 0, 11}, {3, 0, 9}, 20, 10);  // the other way
  firePlaneCrossingScorers(through);
  firePlaneCrossingScorers(onPlane);
  firePlaneCrossingScorers(fromPlane);
  firePlaneCrossingScorers(back);
  unfoldPlaneCrossingScorers();
  ASSERT_EQ(scoredPlaneCrossing.size(), 1u);
  ASSERT_EQ(scoredPlaneCrossing[0].size(), 3u);
  double Ts[3];
  int k = 0;
  for (const auto& e : scoredPlaneCrossing[0]) Ts[k++] = e.T;
  std::sort(Ts, Ts + 3);
  EXPECT_NEAR(Ts[0], std::sqrt((400.0 + 100.0) / 2), 1e-9);  // T^2 linear along the step
  EXPECT_NEAR(Ts[1], 40.0, 1e-12);
  EXPECT_NEAR(Ts[2], std::sqrt((10000.0 + 4096.0) / 2), 1e-9);
  writePlaneCrossingScorers("score");
  const std::string text = brixtest::readFile(dir.file("score/PlaneCrossing_5.txt"));
  EXPECT_EQ(text.substr(0, text.find('\n')), "# UID  PDGcode  gen x y z (cm)    cosx cosy cosz     energy (MeV)");
  EXPECT_NE(text.find("77 2212 1 [0,0,10] [0,0,1] 40\n"), std::string::npos) << text;
  EXPECT_NE(text.find("77 2212 1 [3,0,10] [0,0,-1] "), std::string::npos) << text;
  // A second batch adds to the lists; a reset drops them.
  firePlaneCrossingScorers(through);
  unfoldPlaneCrossingScorers();
  EXPECT_EQ(scoredPlaneCrossing[0].size(), 4u);
  resetPlaneCrossingScorers();
  EXPECT_TRUE(scoredPlaneCrossing.empty());
}

TEST_F(PlaneCrossing, ATinyCrossingStepTakesTheParticlesDirection) {
  // A nudge of two float ulps across the plane: its float chord would be quantised; the particle's direction is
  // recorded instead. A long step keeps its chord.
  input("pxs: ID = 2; O = [0,0,10]\n");
  const vec3dRT v(0.6f, 0.f, 0.8f);
  Step nudge = step({0.5f, 0.25f, 10.f - 1e-6f}, {0.5f, 0.25f, 10.f + 1e-6f}, 80, 80);
  nudge.A.v = nudge.B.v = v;
  Step chord = step({0, 0, 9}, {0, 3, 13}, 80, 70);  // the chord (0, 0.6, 0.8) differs from B's direction
  chord.A.v = chord.B.v = v;
  firePlaneCrossingScorers(nudge);
  firePlaneCrossingScorers(chord);
  unfoldPlaneCrossingScorers();
  ASSERT_EQ(scoredPlaneCrossing[0].size(), 2u);
  for (const auto& e : scoredPlaneCrossing[0]) {
    const bool isNudge = e.T == 80.0;
    EXPECT_NEAR(e.v.x, isNudge ? 0.6f : 0.f, 1e-6f);
    EXPECT_NEAR(e.v.y, isNudge ? 0.f : 0.6f, 1e-6f);
    EXPECT_NEAR(e.v.z, 0.8f, 1e-6f);
  }
}

// The end of a delivery phase writes the crossings collected since the last reset into the phase's
// folder inside "score" when the phase saves them, then drops them when it resets them.
TEST_F(PlaneCrossing, TheEndOfADeliveryPhaseWritesAndResetsThem) {
  input("pxs: ID = 5; O = [0,0,10]\n");
  DeliveryManager dm;
  dm.phases.resize(3);
  dm.phases[0].lSavePXS = true;  // saves, keeps collecting
  dm.phases[0].subfolder = "first";
  dm.phases[1].lSavePXS = true;  // saves what the two phases collected, then resets
  dm.phases[1].lResetPXS = true;
  dm.phases[1].subfolder = "second";
  dm.phases[2].subfolder = "third";  // neither
  const auto lines = [&](const char* sub) {
    const std::string text = brixtest::readFile(dir.file(std::string("score/") + sub + "/PlaneCrossing_5.txt"));
    return std::count(text.begin(), text.end(), '\n');
  };
  for (int phase = 0; phase < 3; ++phase) {
    Step through = step({1, 2, 9}, {1, 2, 11}, 100, 64);
    firePlaneCrossingScorers(through);
    unfoldPlaneCrossingScorers();
    dm.currPhase = phase;
    dm.processEndOfPhase();
  }
  EXPECT_EQ(lines("first"), 2);   // header and one crossing
  EXPECT_EQ(lines("second"), 3);  // header and the crossings of both phases
  EXPECT_FALSE(std::filesystem::exists(dir.file("score/third")));
  ASSERT_EQ(scoredPlaneCrossing.size(), 1u);  // the third phase's crossing, collected after the reset
  EXPECT_EQ(scoredPlaneCrossing[0].size(), 1u);
}

TEST_F(PlaneCrossing, AnUnwritableFileEndsTheRunNamingIt) {
  input("pxs: ID = 5\n");
  Step through = step({0, 0, -1}, {0, 0, 1}, 100, 90);
  firePlaneCrossingScorers(through);
  unfoldPlaneCrossingScorers();
  brixtest::writeFile(dir.file("blocked"), "a file where the folder should be");
  EXPECT_EXIT(writePlaneCrossingScorers("blocked"), ::testing::ExitedWithCode(1), "blocked");
}

TEST_F(PlaneCrossing, AGrainOverflowEndsTheRunAfterTheBatch) {
  input("pxs: ID = 1\n");
  Step through = step({0, 0, -1}, {0, 0, 1}, 100, 90);
  planeCrossingScoredElements[0] = NperGrainPXS;  // grain 0 full
  for (int i = 0; i < 3000; ++i) firePlaneCrossingScorers(through);  // some land in grain 0
  EXPECT_EXIT(unfoldPlaneCrossingScorers(), ::testing::ExitedWithCode(255), "overflow occured in plane crossing");
}

}  // namespace
}  // namespace brix
