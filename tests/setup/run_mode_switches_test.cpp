// The run-mode switches of the set-up: the write switches are applied after the modes.
#include <gtest/gtest.h>

#include "core/output_switches.h"
#include "core/roi_settings.h"
#include "setup/run_setup.h"

namespace brix {
namespace {

TEST(RunModeSwitches, ModesThenWriteSwitches) {
  struct Case {
    bool recalc, tps, pbMode, writeX;
    bool scoringij, inMemory, toDisk;
  } cases[] = {
      {false, false, false, false, false, true, true},  // nothing asked: untouched
      {true, false, false, false, false, false, false},
      {false, true, false, false, true, true, true},
      {false, false, true, false, true, false, false},
      {false, false, true, true, true, true, true},  // storage back on after pencil-beam mode
  };
  for (const Case& c : cases) {
    lRecalculationMode = c.recalc;
    lTPSMode = c.tps;
    lPencilBeamMode = c.pbMode;
    lwriteddd_x = c.writeX;
    lScoringij = false;
    lStoreDijInMemory = lSaveDijToDisk = true;
    lOptimize = true;
    applyRunModeSwitches();
    EXPECT_EQ(lScoringij, c.scoringij);
    EXPECT_EQ(lStoreDijInMemory, c.inMemory);
    EXPECT_EQ(lSaveDijToDisk, c.toDisk);
    EXPECT_EQ(lOptimize, !c.recalc);
  }
  lRecalculationMode = lTPSMode = lPencilBeamMode = lwriteddd_x = lScoringij = lOptimize = false;
}

}  // namespace
}  // namespace brix
