#include "setup/random_setup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../beam/beam_test_support.h"
#include "../support/temp_dir.h"
#include "core/debug_settings.h"
#include "core/random.h"
#include "core/random_seeds.h"
#include "core/run_paths.h"
#include "setup/run_setup.h"

namespace brix {
namespace {

uint64_t stateAfter(uint64_t s, int steps) {
  for (int i = 0; i < steps; ++i) s = xorshift64(s);
  return s;
}

TEST(RandomSeeds, RootSeedOneGivesTheFixedChain) {
  brixtest::TempDir dir;
  std::filesystem::create_directories(dir.file("log"));
  outputDir = dir.str();
  randSeedRoot = 1;
  randSeedPB = 0;
  initRand();
  EXPECT_EQ(randSeedPlugin, ~stateAfter(1, 4));
  EXPECT_EQ(randSeedAddRays, ~stateAfter(1, 5));
  EXPECT_EQ(randSeedPB, ~stateAfter(1, 7));
  EXPECT_EQ(pluginRNG->state, randSeedPlugin);
  EXPECT_EQ(rootRNG->seed, 1u);
  EXPECT_EQ(brixtest::readFile(dir.file("log/randSeedRoot.txt")), "randSeedRoot=1\n");
  // The same root seed gives the same seeds; a given pencil-beam seed is kept and the chain does not
  // advance for it.
  const uint64_t pb = randSeedPB;
  randSeedPB = 0;
  initRand();
  EXPECT_EQ(randSeedPB, pb);
  randSeedPB = 5;
  initRand();
  EXPECT_EQ(randSeedPB, 5u);
  EXPECT_EQ(rootRNG->state, stateAfter(1, 7));  // s6, then one step for the C library's seed
}

TEST(RandomSeeds, ClockSeedOnlyWithoutARootSeed) {
  // Bit i of the wall time's IEEE-754 image moves to bit 63 - i.
  EXPECT_EQ(clockRootSeed(2.0), 0x2ull);  // 2.0 is 0x4000000000000000
  brixtest::TempDir dir;
  outputDir = dir.str();
  randSeedRoot = 0;
  randSeedPB = 0;
  initRand();
  EXPECT_NE(randSeedRoot, 0u);
  const uint64_t drawn = randSeedRoot;
  initRand();
  EXPECT_EQ(randSeedRoot, drawn);  // not drawn again
}

// Beams with tags 1000001, 1000002 on field 1, states from a fixed pencil-beam seed.
struct SeededBeams {
  beamtest::FieldsFixture fx{"field: 1 ; L=[10,10,10]\n"};
  brixtest::TempDir dir;
  SeededBeams() {
    std::filesystem::create_directories(dir.file("log"));
    outputDir = dir.str();
    penbeams = {beamtest::beamFrom("1 1; T=100"), beamtest::beamFrom("2 1; T=100")};
    randSeedPB = 42;
    lLoadPBRseed = false;
  }
};

TEST(RandomSeeds, BeamStatesAndTheirLogCopyReplayTheRun) {
  SeededBeams s;
  initRandSeedPB();
  EXPECT_EQ(penbeams[0].randState, ~stateAfter(42, 1));
  EXPECT_EQ(penbeams[1].randState, ~stateAfter(42, 2));
  EXPECT_EQ(randSeedPB, stateAfter(42, 2));
  const std::string log = brixtest::readFile(s.dir.file("log/pbseed.txt"));
  EXPECT_EQ(log, "1000001 " + std::to_string(penbeams[0].randState) + "\n1000002 " +
                     std::to_string(penbeams[1].randState) + "\n");
  // Replay: the log copy as pbseed.txt in the working directory, another pencil-beam seed.
  const std::vector<PencilBeam> first = penbeams;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(s.dir.str());
  brixtest::writeFile("pbseed.txt", log);
  randSeedPB = 7;
  lLoadPBRseed = true;
  initRandSeedPB();
  lLoadPBRseed = false;
  std::filesystem::current_path(cwd);
  EXPECT_EQ(penbeams[0].randState, first[0].randState);
  EXPECT_EQ(penbeams[1].randState, first[1].randState);
}

TEST(RandomSeedsDeathTest, SeedFileProblemsStop) {
  SeededBeams s;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(s.dir.str());
  lLoadPBRseed = true;
  EXPECT_EXIT(initRandSeedPB(), ::testing::ExitedWithCode(255), "could not find or open pbseed.txt as requested");
  brixtest::writeFile("pbseed.txt", "5000001 77\n");
  EXPECT_EXIT(initRandSeedPB(), ::testing::ExitedWithCode(255),
              "trying to set randseed for PB 5000001 which does not exists!");
  brixtest::writeFile("pbseed.txt", "");
  initRandSeedPB();  // an empty file imports nothing
  lLoadPBRseed = false;
  std::filesystem::current_path(cwd);
  EXPECT_EQ(penbeams[0].randState, ~stateAfter(42, 1));
}

TEST(RandomSeeds, TwoBeamsWithOneTag) {
  SeededBeams s;
  penbeams[1] = beamtest::beamFrom("1 1; T=120");
  initRandSeedPB();
  EXPECT_NE(penbeams[0].randState, penbeams[1].randState);
  EXPECT_EQ(brixtest::readFile(s.dir.file("log/pbseed.txt")),
            "1000001 " + std::to_string(penbeams[1].randState) + "\n");
}

TEST(RandomSeeds, RefreshGivesEveryBeamAFreshReproducibleStream) {
  SeededBeams s;
  penbeams_all = penbeams;
  randSeedPB = 42;
  refreshRandSeedPB();
  EXPECT_EQ(penbeams_all[0].randState, ~stateAfter(42, 1));
  EXPECT_EQ(penbeams_all[1].randState, ~stateAfter(42, 2));
  EXPECT_EQ(randSeedPB, stateAfter(42, 2));
  // The next refresh goes on from there: new states, none repeated.
  const uint64_t before = penbeams_all[1].randState;
  refreshRandSeedPB();
  EXPECT_EQ(penbeams_all[0].randState, ~stateAfter(42, 3));
  EXPECT_NE(penbeams_all[1].randState, before);
  penbeams_all.clear();
}

}  // namespace
}  // namespace brix
