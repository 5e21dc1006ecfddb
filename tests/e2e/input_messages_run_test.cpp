// Messages that say why: what a run does with a key given twice, what is wrong with a material, with two
// regions that touch, with a seed, with a set block's head. Each is a whole run as a user makes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/program_runner.h"

namespace {

const std::string kMessagesPhantom =
    "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; material = water ; "
    "score = [dose]\n";
const std::string kMessagesBeam = "pb: 1 0 ; particle = proton ; T = 100\n";

// The phantom and a box behind it that shares its far face.
const std::string kTouchingBoxes =
    "nprim = 10\nregion: Phantom ; L = [4,4,4] ; pivot = [0.5,0.5,0] ; voxels = [4,4,4] ; material = water ; "
    "score = [dose]\nregion: B ; L = [4,4,4] ; pivot = [0.5,0.5,0] ; O = [0,0,4] ; material = water\n" +
    kMessagesBeam;

class InputMessagesRun : public brixtest::ProgramRunTest {};

// A global key given twice keeps its first value and says so once, naming the key, both lines and the value
// the run uses; a key given once says nothing.
TEST_F(InputMessagesRun, AGlobalKeyGivenTwiceIsSaidOnce) {
  write("in.inp",
        "nprim = 50\nlTracking_nuc = f\n" + kMessagesPhantom + kMessagesBeam + "nprim = 5\nlTracking_nuc = t\n");
  const brixtest::RunResult r = run({"-f", "in.inp", "-noplugin", "-o", "out"});
  const std::string all = r.out + r.err;
  ASSERT_EQ(r.status, 0) << all;
  for (const char* said :
       {"Warning: nprim is given 2 times in the input:\n\tline 1 of ./in.inp: nprim = 50\n\tline 5 of ./in.inp: "
        "nprim = 5\n\tthe run uses the first, nprim = 50 (line 1 of ./in.inp)",
        "Warning: lTracking_nuc is given 2 times in the input:\n\tline 2 of ./in.inp: lTracking_nuc = f\n\tline 6 "
        "of ./in.inp: lTracking_nuc = t\n\tthe run uses the first, lTracking_nuc = f"}) {
    EXPECT_NE(all.find(said), std::string::npos) << said << "\n" << all;
  }
  std::size_t count = 0;
  for (std::size_t at = all.find("nprim is given"); at != std::string::npos; at = all.find("nprim is given", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << all;

  write("in.inp", "nprim = 50\n" + kMessagesPhantom + kMessagesBeam);
  const brixtest::RunResult once = run({"-f", "in.inp", "-noplugin", "-o", "out"});
  EXPECT_EQ(once.status, 0);
  EXPECT_EQ((once.out + once.err).find("is given"), std::string::npos) << once.out << once.err;
}

// A refused input says what is wrong with it and what to do; each stops with status 1 before tracking.
TEST_F(InputMessagesRun, RefusalsSayWhy) {
  const std::string bone = "material: Bone2 ; rho = 1.5 ; composition = [H, C, O, Ca] ; ";
  const std::string bonePhantom =
      "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; material = Bone2 ; "
      "score = [dose]\n";
  struct Case {
    std::string what, deck;
    std::vector<std::string> args;
    std::vector<std::string> said;
  } cases[] = {
      {"a copy of water given a composition",
       "nprim = 10\n" + bone + "basedOn = water ; weights = [5, 20, 45, 30]\n" + bonePhantom + kMessagesBeam,
       {},
       {"Error in the definition of material: Bone2\nbasedOn copies the base material, its composition and its "
        "stopping-power tables, so fractions or weights cannot be given with it",
        "keep basedOn and leave the composition out"}},
      {"weights written in parts of one",
       "nprim = 10\n" + bone + "weights = [0.05, 0.2, 0.45, 0.3]\n" + bonePhantom + kMessagesBeam,
       {},
       {"Composition error for material Bone2", "mass fractions sum up to 0.01",
        "(as written they sum to 1: fractions and weights are given in percent and sum to 100)"}},
      {"a material made of its composition alone",
       "nprim = 10\n" + bone + "weights = [5, 20, 45, 30]\n" + bonePhantom + kMessagesBeam,
       {},
       {"there is no stopping-power table for PROTON in Bone2 (defined at line 2 of ./in.inp): a material "
        "defined by its composition takes its stopping powers from the material it is basedOn"}},
      {"two boxes that share a face",
       kTouchingBoxes,
       {},
       {"\"Phantom\" and \"B\" touch: they share boundary points (a face, an edge or a corner) but do not overlap",
        "add the directive allowOverlapping: Phantom, B to the input"}},
      {"a seed that is no whole number", "nprim = 10\n" + kMessagesPhantom + kMessagesBeam, {"-rseed", "2.5"},
       {"Error: wrong format for -rseed option: \"2.5\" is not a seed; the seed is a whole number"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("in.inp", c.deck);
    std::vector<std::string> args = {"-f", "in.inp", "-V0", "-noplugin", "-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const brixtest::RunResult r = run(args);
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    for (const std::string& w : c.said) EXPECT_NE(all.find(w), std::string::npos) << "missing \"" << w << "\"\n" << all;
    EXPECT_EQ(all.find("Tracking particles"), std::string::npos) << all;
  }
}

// The directive that the message about touching regions names lets them touch.
TEST_F(InputMessagesRun, TouchingRegionsRunWhenAllowed) {
  write("in.inp", kTouchingBoxes + "allowOverlapping: Phantom, B\n");
  const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("rror"), std::string::npos) << r.out << r.err;
}

// A one-line set block may begin with its ID: the ID names the block in the run's word about it and is no
// setting of its own.
TEST_F(InputMessagesRun, ASetBlockNamesItsID) {
  write("in.inp", "nprim = 10\n" + kMessagesPhantom + kMessagesBeam + "set: fastRun ; lTracking_nuc = f\n");
  const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out"});
  const std::string all = r.out + r.err;
  ASSERT_EQ(r.status, 0) << all;
  EXPECT_NE(all.find("the setting lTracking_nuc of the set block fastRun (line 4 of ./in.inp)"), std::string::npos)
      << all;
  EXPECT_EQ(all.find("the setting  of"), std::string::npos) << all;
  EXPECT_EQ(all.find("fastRun of the set block"), std::string::npos) << all;
}

}  // namespace
