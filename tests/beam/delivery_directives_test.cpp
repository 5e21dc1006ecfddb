/*
 * Tests the delivery manager's directive parsers on a small plan of five boxes built by freshPlan.
 * Transform directives name one or more target regions, then an action (rotate, shift_by, move_to,
 * set_FoR, rescale) and its numbers, optionally followed by the region whose frame the numbers
 * use; expectPose checks a region's origin and its left, up and front axes. Other tests cover
 * parent regions that carry their children, groups, activation flags, save and restore slots,
 * save_scorers folders, and the run_script and post-delivery script directives. Each bad directive
 * is expected to stop the run with exit code 1 and the given message.
 */
#include <gtest/gtest.h>

#include "support/regex_literal.h"

#include <filesystem>

#include "beam/delivery_manager.h"
#include "beam/delivery_test_support.h"
#include "core/run_paths.h"
#include "core/script_manager.h"
#include "support/temp_dir.h"

namespace {

using brix::deliveryManager;
using brix::regManager;
using brix::vec3dRT;
using deliverytest::expectPose;
using deliverytest::region;

// Expected axes for the poses; mX and mY are the negative x and y directions.
const vec3dRT X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1), mX(-1, 0, 0), mY(0, -1, 0);

// Box at (1,0,0) with axes along x, y, z; Nozzle and Snout at (5,0,0) and (5,0,2); Other far away.
class DeliveryDirectives : public ::testing::Test {
 protected:
  void SetUp() override {
    deliverytest::freshPlan(
        "region: Box ; O=[1,0,0]; L=[2,4,6]; voxels=[2,4,3]\n"
        "region: Gantry ; O=[0,0,0]; L=[20,20,20]\nregion: Nozzle ; O=[5,0,0]; L=[1,1,1]\n"
        "region: Snout ; O=[5,0,2]; L=[1,1,1]\nregion: Other ; O=[0,0,30]; L=[1,1,1]\n");
  }
  void transform(const std::string& args) { deliveryManager.parse_transform(args); }
};

TEST_F(DeliveryDirectives, RotationsAboutGlobalAndOwnAxes) {
  // Box's origin (1,0,0) turns to (0,1,0); its left axis x becomes y and its up axis y becomes -x.
  transform("Box rotate z 90");  // about the global z axis through the global origin
  expectPose("Box", vec3dRT(0, 1, 0), Y, mX, Z);
  // The origin stays put while the axes turn about Box's front axis, here global z: Y goes to -x
  // and -x goes to -y.
  transform("Box rotate f 90 self");  // about its own front axis through its own origin
  expectPose("Box", vec3dRT(0, 1, 0), mX, mY, Z);
  // Box's origin lies at (0,1,-30) from Other's origin; 180 degrees about x gives (0,-1,30), that
  // is global (0,-1,60), and its up and front axes flip.
  transform("Box rotate x 180 Other");  // about Other's left axis through Other's origin (0,0,30)
  expectPose("Box", vec3dRT(0, -1, 60), mX, Y, vec3dRT(0, 0, -1));
}

TEST_F(DeliveryDirectives, ShiftsAndMoves) {
  transform("Box rotate z 90");
  transform("Box shift_by 1 0 0 self");  // along its own left axis, now global y
  expectPose("Box", vec3dRT(0, 2, 0), Y, mX, Z);
  // Without a frame region the shift is along the global axes.
  transform("Box shift_by 1 0 0");
  expectPose("Box", vec3dRT(1, 2, 0), Y, mX, Z);
  transform("Box move_to 0 0 0 self");  // its own origin: stays
  expectPose("Box", vec3dRT(1, 2, 0), Y, mX, Z);
  transform("Box move_to 0 0 1 Other");  // Other's (0,0,1) is the global (0,0,31)
  expectPose("Box", vec3dRT(0, 0, 31), Y, mX, Z);
  // Every region listed before the action is moved, not only the first.
  transform("Box Other move_to 1 2 3");  // each target's origin goes to (1,2,3)
  expectPose("Box", vec3dRT(1, 2, 3), Y, mX, Z);
  expectPose("Other", vec3dRT(1, 2, 3), X, Y, Z);
  transform("Box shift_by 1 1 1 extra words");  // more tokens than the frame form: global, extras ignored
  expectPose("Box", vec3dRT(2, 3, 4), Y, mX, Z);
}

TEST_F(DeliveryDirectives, MasterCarriesItsChildren) {
  // The first name becomes the master and the rest its children; the directive takes effect only
  // once parseRegionHierarchyCommands has run.
  deliveryManager.add("set_parent: Gantry Nozzle Snout");
  deliveryManager.parseRegionHierarchyCommands();
  transform("Gantry rotate z 90");
  expectPose("Gantry", vec3dRT(0, 0, 0), Y, mX, Z);
  // The children turn about the same global axis: Nozzle (5,0,0) goes to (0,5,0) and Snout (5,0,2)
  // to (0,5,2).
  expectPose("Nozzle", vec3dRT(0, 5, 0), Y, mX, Z);
  expectPose("Snout", vec3dRT(0, 5, 2), Y, mX, Z);
  // The master's own front axis is still global z, so the whole group rises by 1 and Snout reaches
  // z = 3.
  transform("Gantry shift_by 0 0 1 self");
  expectPose("Snout", vec3dRT(0, 5, 3), Y, mX, Z);
  expectPose("Other", vec3dRT(0, 0, 30), X, Y, Z);  // not attached
  transform("Nozzle shift_by 1 0 0");  // a child alone moves alone
  // Nozzle stood at (0,5,1) after the group shift; the global x shift takes it to (1,5,1) and the
  // master stays at (0,0,1).
  expectPose("Nozzle", vec3dRT(1, 5, 1), Y, mX, Z);
  expectPose("Gantry", vec3dRT(0, 0, 1), Y, mX, Z);
  // Naming a master together with one of its children in one directive stops the run.
  EXPECT_EXIT(transform("Gantry Nozzle rotate z 10"), ::testing::ExitedWithCode(1),
              brixtest::literal("Target region Gantry is a master region"));
}

TEST_F(DeliveryDirectives, FrameOfReferenceAndLeftHandedFrames) {
  deliveryManager.add("set_parent: Box Nozzle");
  deliveryManager.parseRegionHierarchyCommands();
  // The twelve numbers are the new origin followed by the left, up and front axes.
  transform("Box set_FoR 1 2 3  0 1 0  -1 0 0  0 0 1");
  expectPose("Box", vec3dRT(1, 2, 3), Y, mX, Z);
  // Nozzle sat at Box-local (4,0,0); it keeps that pose: 1,2,3 + 4*(0,1,0).
  expectPose("Nozzle", vec3dRT(1, 6, 3), Y, mX, Z);
  // The identity frame puts Other at the global origin with the global axes.
  transform("Other set_FoR 0 0 0 1 0 0 0 1 0 0 0 1");
  expectPose("Other", vec3dRT(0, 0, 0), X, Y, Z);
  const struct {
    const char* args;
    const char* message;
  } bad[] = {
      {"Box set_FoR 0 0 0 1 0 0 0 0 1 0 1 0", "supplied frame of reference is not correct"},  // left-handed
      {"Box set_FoR 0 0 0 1 0 0 0 1 0.5 0 0 1", "supplied frame of reference is not correct"},  // not orthogonal
      {"Box set_FoR 0 0 0 0 0 0 0 1 0 0 0 1", "supplied frame of reference is not correct"},  // zero axis
      {"Box set_FoR 0 0 0 1 0 0 0 1 0 0 0", "wrong number of parameters"},
      {"Box set_FoR 0 0 0 1 0 0 0 1 0 0 0 x", "error in parsing one of the 12 numerical parameters"},
  };
  // The bad frames are left-handed, non-orthogonal, with a zero axis, with eleven numbers, and
  // with a word in place of a number.
  for (const auto& c : bad)
    EXPECT_EXIT(transform(c.args), ::testing::ExitedWithCode(1), brixtest::literal(c.message)) << c.args;
}

TEST_F(DeliveryDirectives, RescaleKeepsTheVoxelCount) {
  // Each size is multiplied by its factor, so L = (2,4,6) becomes (4,4,3), while the voxel counts
  // checked on x and z stay 2 and 3.
  transform("Box rescale 2 1 0.5");
  const brix::Region& box = region("Box");
  deliverytest::expectVec(box.bbox.L, 4, 4, 3, "L");
  deliverytest::expectVec(box.hs, 2, 1, 1, "hs");
  EXPECT_EQ(box.nn.x, 2);
  EXPECT_EQ(box.nn.z, 3);
  // A zero factor is refused with the same rule as a negative one.
  EXPECT_EXIT(transform("Box rescale 0 1 1"), ::testing::ExitedWithCode(1),
              brixtest::literal("the scaling factors must be positive"));
}

TEST_F(DeliveryDirectives, TransformErrors) {
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"", "syntax error \nempty line!"},
      {"Nowhere rotate z 9", "target region not found: Nowhere"},
      {"Box Other", "action not present: I've found just a list of regions"},
      {"Box move_to 1 2", "wrong number of parameters: \ncorrect syntax is:\nregID move_to O.x O.y O.z"},
      {"Box shift_by 1 y 2", "error in parsing numerical parameters. \nnew origin coordinates are not correct:"},
      {"Box rotate q 9", "syntax error: rotation axis must be one of x,y,z or l,u,f"},
      {"Box rotate z abc", "rotation angle is not correct:abc"},
      {"Box rotate z 9 Nowhere", "region determining the frame of reference not found: Nowhere"},
      {"Box look_at 1 2 3", "action look_at not implemented yet"},
      {"Box spin 1 2 3", "error: misspelled target region or action: spin"},
  };
  // Each malformed directive stops the run with exit code 1 and its own message.
  for (const auto& c : cases)
    EXPECT_EXIT(transform(c.args), ::testing::ExitedWithCode(1), brixtest::literal(c.message)) << c.args;
}

TEST_F(DeliveryDirectives, ActivationSlotsAndRestore) {
  // The group name G then stands for Box and Other in the activation and transform directives
  // below.
  deliveryManager.add("group: G Box Other");
  deliveryManager.parseRegionHierarchyCommands();
  // After deactivating all, the first region in the manager is still expected to be active.
  deliveryManager.parse_deactivate(" all");
  EXPECT_EQ(regManager.regions[0].isActive, 1);
  EXPECT_EQ(region("Box").isActive, 0);
  // Names are separated by commas, and a group name activates all its members.
  deliveryManager.parse_activate(" G, Gantry");
  EXPECT_EQ(region("Other").isActive, 1);
  EXPECT_EQ(region("Gantry").isActive, 1);
  EXPECT_EQ(region("Snout").isActive, 0);

  // Slot 99 takes the present poses, so the shift below can be undone.
  deliveryManager.parse_save_regions(" 99");
  transform("G shift_by 0 0 5");
  deliveryManager.parse_deactivate(" Box");
  deliveryManager.parse_restore(" 99 G");  // poses back, active flags kept
  expectPose("Box", vec3dRT(1, 0, 0), X, Y, Z);
  expectPose("Other", vec3dRT(0, 0, 30), X, Y, Z);
  EXPECT_EQ(region("Box").isActive, 0);
  transform("Box rotate z 90");
  deliveryManager.parse_restore(" 0");  // slot 0 holds the set-up state; every region and field
  expectPose("Box", vec3dRT(1, 0, 0), X, Y, Z);

  const struct {
    void (brix::DeliveryManager::*handler)(const std::string&);
    const char* args;
    const char* message;
  } bad[] = {
      {&brix::DeliveryManager::parse_activate, " Nowhere", "could not find or activate region: Nowhere"},
      {&brix::DeliveryManager::parse_deactivate, " Nowhere", "could not find or deactivate region: Nowhere"},
      {&brix::DeliveryManager::parse_restore, " 100", "first parameter must be a slot number from 0 to 99\n"},
      {&brix::DeliveryManager::parse_restore, " -1", "first parameter must be a slot number from 0 to 99\n"},
      {&brix::DeliveryManager::parse_restore, " abc", "first parameter must be a slot number from 0 to 99\n"},
      {&brix::DeliveryManager::parse_restore, " 5", "could not find or restore region: all"},  // never saved
      {&brix::DeliveryManager::parse_restore, " 99 Nowhere", "could not find or restore region: Nowhere"},
      {&brix::DeliveryManager::parse_save_regions, " 100", "Slot number is not in the range [0,99]"},
      {&brix::DeliveryManager::parse_save_regions, " 1 2", "correct syntax is:  save_regions: slotnum"},
  };
  // Slots run from 0 to 99; slot 5 was never saved, so restoring it names all as the region it
  // could not find.
  for (const auto& c : bad)
    EXPECT_EXIT((deliveryManager.*c.handler)(c.args), ::testing::ExitedWithCode(1), brixtest::literal(c.message))
        << c.args;
}

TEST_F(DeliveryDirectives, SaveScorersClosesThePhase) {
  // The parser writes to the last phase, so one phase must exist first.
  deliveryManager.addDeliveryPhase();
  const struct {
    const char* args;
    const char* folder;
    bool save, reset;
  } cases[] = {{" phaseA pxs reset", "phaseA", true, true},
               {" phaseA Phantom", "phaseA", false, false},
               {" pxs", "pxs", true, false},
               {" a/b, pxs", "a/b", true, false}};
  for (const auto& c : cases) {
    // The last phase is reset before each case so that folder and flags from an earlier case
    // cannot carry over.
    deliveryManager.phases.back() = brix::DeliveryPhase();
    deliveryManager.parse_save_scorers(c.args);
    EXPECT_EQ(deliveryManager.phases.back().subfolder, c.folder) << c.args;
    EXPECT_EQ(deliveryManager.phases.back().lSavePXS, c.save) << c.args;
    EXPECT_EQ(deliveryManager.phases.back().lResetPXS, c.reset) << c.args;
  }
  EXPECT_EXIT(deliveryManager.parse_save_scorers(""), ::testing::ExitedWithCode(1),
              brixtest::literal("where WHAT can be a region list or a global scorer, e.g. pxs"));
  // The folder lands under the output directory: no way out of it.
  for (const char* bad : {" ../up pxs", " /tmp/abs pxs", " a/../../b", " ..", " a\\..\\b"})
    EXPECT_EXIT(deliveryManager.parse_save_scorers(bad), ::testing::ExitedWithCode(1),
                brixtest::literal("would leave the output directory"))
        << bad;
  // Two dots inside a name are accepted; only the empty name is refused here.
  EXPECT_TRUE(brix::isSafeSubfolder("phase..1"));
  EXPECT_FALSE(brix::isSafeSubfolder(""));
}

class DeliveryScripts : public ::testing::Test {
 protected:
  // The search path is cleared and the working directory moved to the temporary folder, so scripts
  // are found by bare name and their output files land there.
  void SetUp() override {
    deliverytest::freshPlan("");
    brix::searchPath.clear();
    brix::scriptManager.scripts.clear();
    oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(tmp.str());
  }
  // The working directory is process-wide, so it is restored before the next test runs.
  void TearDown() override {
    std::filesystem::current_path(oldCwd);
    brix::scriptManager.scripts.clear();
  }
  brixtest::TempDir tmp;
  std::filesystem::path oldCwd;
};

TEST_F(DeliveryScripts, RunScriptGetsTheStepIndexAsOneArgument) {
  // The script records its arguments one per line: a shell would have split or expanded them.
  brixtest::writeFile(tmp.file("step.sh"), "for a in \"$@\"; do echo \"[$a]\" >> args.txt; done\n");
  // The step index set here is what the script receives as its single argument.
  deliveryManager.istep = 3;
  testing::internal::CaptureStdout();
  deliveryManager.parse_run_script(" step.sh");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(brixtest::readFile(tmp.file("args.txt")), "[3]\n");

  // A script that exits with a nonzero status stops the run.
  brixtest::writeFile(tmp.file("fail.sh"), "exit 3\n");
  EXPECT_EXIT(
      {
        testing::internal::CaptureStdout();
        deliveryManager.parse_run_script(" fail.sh");
      },
      ::testing::ExitedWithCode(1), brixtest::literal("Error in running script : fail.sh"));
  // A quote that is never closed is refused before anything runs.
  EXPECT_EXIT(deliveryManager.parse_run_script(" 'step.sh"), ::testing::ExitedWithCode(1),
              brixtest::literal("Unbalanced quotes :  'step.sh"));
  // A name holding shell syntax is a file name like any other: nothing runs it through a shell.
  EXPECT_EXIT(
      {
        testing::internal::CaptureStdout();
        deliveryManager.parse_run_script(" step.sh;touch\tpwned");
      },
      ::testing::ExitedWithCode(1), brixtest::literal("Error in running script : step.sh;touch"));
  // The tab ends the name at step.sh;touch, no such file exists, and the run stops without the
  // file pwned appearing.
  EXPECT_FALSE(std::filesystem::exists(tmp.file("pwned")));
}

TEST_F(DeliveryScripts, PostDeliveryScriptsAreRegisteredForAfterTheRun) {
  brixtest::writeFile(tmp.file("post.py"), "print(1)\n");
  brixtest::writeFile(tmp.file("post.txt"), "x\n");
  // A .py script is registered for after the run, with python as its interpreter.
  deliveryManager.parse_postdelivery_script(" post.py");
  ASSERT_EQ(brix::scriptManager.scripts.size(), 1u);
  EXPECT_EQ(brix::scriptManager.scripts[0].phase, brix::kScriptPostRun);
  EXPECT_EQ(brix::scriptManager.scripts[0].interpreter, "python");
  EXPECT_EXIT(deliveryManager.parse_postdelivery_script(" missing.py"), ::testing::ExitedWithCode(1),
              brixtest::literal("Cannot find script: missing.py"));
  // A file whose extension gives no interpreter is refused, even though it exists.
  EXPECT_EXIT(deliveryManager.parse_postdelivery_script(" post.txt"), ::testing::ExitedWithCode(1),
              brixtest::literal("Cannot determine interpreter for script: post.txt"));
}

}  // namespace
