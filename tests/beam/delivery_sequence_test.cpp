/*
 * Checks how the delivery manager parses a delivery sequence into phases of (geometry set-up,
 * pencil beam) elements, saved region layouts, batches and script calls. SetUp builds a plan with
 * region A and two fields and clears the per-step geometry writing, which TearDown restores. It
 * then fills the global beam list with three beams for field slot 0 and four for slot 1. parse
 * files the lines, then calls init and parseSequence in that order. The helpers flatten the phases
 * into tuples and count the saved set-ups for the assertions.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "beam/delivery_manager.h"
#include "beam/delivery_test_support.h"
#include "beam/pencil_beam.h"
#include "beam/pencil_beams.h"
#include "core/output_switches.h"
#include "core/run_paths.h"
#include "core/script_manager.h"
#include "core/thread_locks.h"
#include "support/regex_literal.h"
#include "support/temp_dir.h"

namespace {

using brix::deliveryManager;
using brix::regManager;
using Lines = std::vector<std::string>;
// Per element in phase order: (phase, igeom, pencil beam).
using Elements = std::vector<std::tuple<int, int, int>>;

// Fields 1 and 2 with beams 1..3 (field 1) and 1..4 (field 2), 10 primaries each; region A.
class DeliverySequence : public ::testing::Test {
 protected:
  void SetUp() override {
    // The output of the plan import is captured and thrown away.
    testing::internal::CaptureStdout();
    deliverytest::freshPlan("region: A ; L=[1,1,1]\nfield: 1 ; O=[0,0,-30]\nfield: 2 ; O=[0,0,-60]\n");
    testing::internal::GetCapturedStdout();
    savedWrite = brix::lWriteGeometryEachStep;
    brix::lWriteGeometryEachStep = false;
    brix::penbeams_all.clear();
    // Slot 0 gets beams 1 to 3 with 10 primaries each and slot 1 gets beams 1 to 4 with 20, so the
    // list has indices 0 to 2 for field 1 and 3 to 6 for field 2.
    for (int f = 0; f < 2; ++f)
      for (int b = 1; b <= 3 + f; ++b) {
        brix::PencilBeam pb;
        pb.ifield = f;
        pb.PBID = b;
        pb.nprim = 10 * (f + 1);
        brix::penbeams_all.push_back(pb);
      }
  }
  void TearDown() override {
    brix::lWriteGeometryEachStep = savedWrite;
    brix::penbeams_all.clear();
  }
  void parse(const Lines& lines) {
    for (const auto& l : lines) deliveryManager.add(l);
    deliveryManager.init();
    deliveryManager.parseSequence();
  }
  Elements elements() {
    Elements out;
    for (std::size_t p = 0; p < deliveryManager.phases.size(); ++p)
      for (const auto& e : deliveryManager.phases[p].elements) out.emplace_back(int(p), e.igeom, e.isource);
    return out;
  }
  // glayouts holds one copy of every region per saved set-up, so set-up s of region a sits at s *
  // R + a; for example, 2 set-ups give 2R entries.
  int setups() { return static_cast<int>(regManager.glayouts.size() / regManager.regions.size()); }
  bool savedWrite = true;
};

TEST_F(DeliverySequence, StepsAndPhases) {
  const struct {
    Lines lines;
    Elements expected;
    int phases, setups;
  } cases[] = {
      // The default sequence: every beam once.
      {{}, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}, {0, 0, 6}}, 1, 1},
      // Two deliver: lines make one step, beams in plan order, each once.
      {{"deliver: Field_2", "deliver: Field_1, pb 1 2"}, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}, {0, 0, 6}}, 1, 1},
      // A set-up directive after a delivery opens the next step and set-up.
      {{"activate: A", "deliver: pb 1:2 1", "deactivate: A", "deliver: pb 1 : 2 1"}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}}, 1, 2},
      // save_scorers closes the phase; the next delivery opens a new one.
      {{"deliver: Field_1", "save_scorers: first pxs", "deliver: Field_2", "save_scorers: second"},
       {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {1, 1, 3}, {1, 1, 4}, {1, 1, 5}, {1, 1, 6}}, 2, 2},
      // A step of set-up directives alone records nothing; unknown keywords are skipped.
      {{"add_searchpath: x", "predelivery_script: y.sh", "activate: all", "transform: A shift_by 0 0 1"}, {}, 1, 0},
  };
  for (const auto& c : cases) {
    // Calling SetUp again gives each case a fresh manager and beam list; the fixture has only run
    // it once, before the loop.
    SetUp();
    parse(c.lines);
    EXPECT_EQ(elements(), c.expected) << ::testing::PrintToString(c.lines);
    EXPECT_EQ(deliveryManager.phases.size(), static_cast<std::size_t>(c.phases)) << ::testing::PrintToString(c.lines);
    EXPECT_EQ(setups(), c.setups) << ::testing::PrintToString(c.lines);
  }
}

TEST_F(DeliverySequence, EachSetupRecordsTheGeometryOfItsStep) {
  // "save_scorers: one pxs reset" names the phase's subfolder "one" and sets its reset flag; the
  // later deactivate opens the second set-up.
  parse({"activate: A", "deliver: all", "save_scorers: one pxs reset", "deactivate: A", "deliver: all"});
  ASSERT_EQ(setups(), 2);
  const std::size_t R = regManager.regions.size();
  const int a = deliverytest::region("A").ireg;
  EXPECT_EQ(regManager.glayouts[0 * R + a].isActive, 1);
  EXPECT_EQ(regManager.glayouts[1 * R + a].isActive, 0);
  EXPECT_EQ(deliveryManager.phases[0].subfolder, "one");
  EXPECT_TRUE(deliveryManager.phases[0].lResetPXS);
  // Every beam twice: a beam delivered in two steps counts twice.
  brix::pthreads_max_num = 1;
  // With one thread and a 1000-primary limit, the 220 primaries still come out as two batches,
  // matching the two phases that save_scorers: separates.
  deliveryManager.splitDeliveryInBatches(1000);
  EXPECT_EQ(deliveryManager.getTotalNumOfPrimaries(), 2u * (3 * 10 + 4 * 20));
  EXPECT_EQ(deliveryManager.getNumBatches(), 2);
}

TEST_F(DeliverySequence, ScriptsSeeTheirStep) {
  brixtest::TempDir tmp;
  const auto cwd = std::filesystem::current_path();
  // The script appends to steps.txt in the working directory, so the test moves into the temporary
  // directory and restores the old one at the end.
  std::filesystem::current_path(tmp.str());
  brix::searchPath.clear();
  brixtest::writeFile(tmp.file("s.sh"), "echo \"$1\" >> steps.txt\n");
  testing::internal::CaptureStdout();
  parse({"run_script: s.sh", "deliver: all", "activate: all", "run_script: s.sh", "deliver: all", "postrun_script: s.sh"});
  testing::internal::GetCapturedStdout();
  // Each run_script line runs the script with its step index as the first argument, so the script
  // writes 0 and 1. The postrun script has not run during parsing, and the one script file is
  // registered once.
  EXPECT_EQ(brixtest::readFile(tmp.file("steps.txt")), "0\n1\n");
  EXPECT_EQ(brix::scriptManager.scripts.size(), 1u);
  brix::scriptManager.scripts.clear();
  std::filesystem::current_path(cwd);
}

TEST_F(DeliverySequence, BadDeliveries) {
  const struct {
    Lines lines;
    const char* message;
  } cases[] = {
      {{"save_scorers: x", "deliver: all"}, "Error in delivery sequence: \n\tsave_scorers: directive must come after a deliver: directive\nsave_scorers: x"},
      {{"deliver all"}, "Error in delivery sequence: syntax not correct at line\ndeliver all"},
      {{"deliver: ALL"}, "Error in delivery sequence: syntax error at line: ALL"},
      {{"deactivate: Field_1", "deliver: Field_1"}, "Error in delivery sequence: requested field is not active\nField_1"},
      {{"deliver: pb 1 2 3"}, "syntax error in single pb directive \nIt must be: pb ipb ifield\nInstead I found: pb 1 2 3"},
      {{"deliver: pb 1:2"}, "syntax error in pb range directive \nIt must be: pb ipbmin : ipbmax  ifield"},
      {{"deliver: pb 1 7"}, "Error in delivery sequence: requested Field_7 is not defined\npb 1 7"},
      {{"deactivate: Field_2", "deliver: pb 1 2"}, "requested field Field_2 is not active\npb 1 2"},
      {{"deliver: pb 5:9 1"}, "no PBs were found statisfying the request \npb 5:9 1"},
  };
  // The keyword all is case-sensitive, a pb range needs a field number after it, and "pb 5:9 1"
  // fails because field 1 has only beams 1 to 3.
  for (const auto& c : cases)
    EXPECT_EXIT(parse(c.lines), ::testing::ExitedWithCode(1), brixtest::literal(c.message)) << c.message;
}

}  // namespace
