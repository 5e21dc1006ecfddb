// The program-wide globals: start states, the element-symbol table and the particle UID counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "core/beam_settings.h"
#include "core/debug_settings.h"
#include "core/diagnostic_streams.h"
#include "core/element_symbols.h"
#include "core/embedding_state.h"
#include "core/gpu_settings.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/phantom_grid.h"
#include "core/physics_settings.h"
#include "core/primary_counters.h"
#include "core/random_seeds.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/run_timer.h"
#include "core/scoring_layout.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"

namespace {

// These checks cover the values the globals hold before any run: the -1 primary limits, the track
// UID ceiling and the -1 plotting geometry index, then a sample of zero starts.
TEST(Globals, LoadTimeValuesAndZeroStarts) {
  EXPECT_EQ(brix::iprim_min_user, -1);
  EXPECT_EQ(brix::iprim_max_user, -1);
  EXPECT_EQ(brix::maxtrackUID, 1000000000000000ULL);
  EXPECT_EQ(brix::currGeomIdxForPlottingTracks, -1);
  // A sample of the zero starts, one per group.
  EXPECT_TRUE(brix::outputDir.empty());
  EXPECT_FALSE(brix::lUseCache);
  EXPECT_TRUE(brix::fieldLines.empty());
  EXPECT_EQ(brix::nz[0] + brix::nz[1] + brix::nz[2], 0);
  EXPECT_EQ(brix::x, nullptr);
  EXPECT_EQ(brix::Dose.data, nullptr);
  EXPECT_EQ(brix::Dose.N, 0);
  EXPECT_EQ(brix::rho.nx, 0);
  EXPECT_EQ(brix::rootRNG, nullptr);
  EXPECT_EQ(brix::Nmat, 0);
  EXPECT_FALSE(brix::lTracking_mcs);
  // The scattering model and width factor start at the input's defaults, not at zero.
  EXPECT_EQ(brix::mcsMode, 6);
  EXPECT_EQ(brix::mcsSigmaCRescaleFactor, 1.0f);
  EXPECT_TRUE(brix::residualRangetables.empty());
  EXPECT_EQ(brix::pbE, 0.0);
  EXPECT_EQ(brix::nprim, 0);
  EXPECT_EQ(brix::randSeedRoot, 0u);
  EXPECT_FALSE(brix::lOptimize);
  EXPECT_FALSE(brix::lOutput_mhd);
  EXPECT_EQ(brix::NGrainsPXS, 0);
  EXPECT_FALSE(brix::frays.is_open());
  EXPECT_FALSE(brix::dryRun);
  EXPECT_EQ(brix::numGPUDevAvail, 0);
  EXPECT_EQ(brix::pthreads_max_num, 0);
  for (int v : brix::Verbose) EXPECT_EQ(v, 0);
  EXPECT_FALSE(brix::timer.running);
  // These two are named without the brix prefix, so they live in the global namespace.
  EXPECT_EQ(libraryStatus, 0);
  EXPECT_FALSE(isSetupClosed);
}

TEST(Globals, ElementSymbols) {
  const auto& names = brix::ShortElementNames::Z_names;
  // The table holds symbols for Z = 1 to 100 indexed by Z - 1, so Z = 1 reads names[0], H, and Z =
  // 100 reads names[99], Fm.
  ASSERT_EQ(names.size(), 100u);
  struct Case {
    int Z;
    const char* symbol;
  } cases[] = {{1, "H"},   {2, "He"}, {6, "C"},  {7, "N"},   {8, "O"},   {20, "Ca"}, {26, "Fe"},
               {43, "Tc"}, {53, "I"}, {74, "W"}, {79, "Au"}, {82, "Pb"}, {92, "U"},  {100, "Fm"}};
  for (const Case& c : cases) EXPECT_EQ(names[c.Z - 1], c.symbol) << "Z = " << c.Z;
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 100u);  // no symbol twice
}

TEST(Globals, ParticleUidsGoOnPastTheOnesParticlesBrought) {
  // lastRayUID is a process-wide counter, so it is saved here and put back at the end for the
  // tests that follow.
  const std::uint64_t saved = brix::lastRayUID.load();
  struct UidCase {
    std::uint64_t counter, brought, next;  // counter before, highest UID brought, the next new UID
  };
  const UidCase cases[] = {
      {brix::kNoRayUIDYet, 0, 1},   // a run that made none: past the one brought
      {brix::kNoRayUIDYet, 41, 42},
      {10, 41, 42},                 // behind: moves on
      {50, 41, 51},                 // ahead already: stays
      {41, 41, 42},
  };
  for (const UidCase& c : cases) {
    brix::lastRayUID = c.counter;
    // takeRayUIDsUpTo raises a counter that is behind to the highest UID brought and leaves one
    // that is ahead: from 10 with 41 brought it moves to 41 and the next UID is 42, while from 50
    // it stays and gives 51.
    brix::takeRayUIDsUpTo(c.brought);
    EXPECT_EQ(brix::newRayUID(), c.next) << c.counter << " " << c.brought;
  }
  // A fresh counter gives 0 first, one block of primaries after it continues from there.
  brix::lastRayUID = brix::kNoRayUIDYet;
  // newRayUIDs(n) returns the first UID of a block of n and leaves the counter on the last one: a
  // fresh counter hands out 0 to 4, then 5 alone, then 6 to 8, ending at 8.
  EXPECT_EQ(brix::newRayUIDs(5), 0u);
  EXPECT_EQ(brix::newRayUID(), 5u);
  EXPECT_EQ(brix::newRayUIDs(3), 6u);
  EXPECT_EQ(brix::lastRayUID.load(), 8u);
  brix::lastRayUID = saved;
}

TEST(Globals, ParticleUidsNeverRepeatAcrossThreads) {
  const std::uint64_t first = brix::lastRayUID.load();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 10000;
  std::vector<std::vector<std::uint64_t>> got(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&got, t] {
      // Each thread writes only its own vector, so newRayUID is the one thing the threads share.
      for (int i = 0; i < kPerThread; ++i) got[t].push_back(brix::newRayUID());
    });
  }
  for (auto& w : workers) w.join();
  std::vector<std::uint64_t> all;
  for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // After sorting, the UIDs must run from one past the starting counter to 40000 past it with no
  // value twice, which adjacent_find checks on the sorted list.
  EXPECT_EQ(all.front(), first + 1);
  EXPECT_EQ(all.back(), first + kThreads * kPerThread);
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(brix::lastRayUID.load(), all.back());
}

TEST(Globals, StopwatchAccumulates) {
  brix::Stopwatch w;
  EXPECT_EQ(w.elapsed(), 0.0);
  w.begin();
  EXPECT_TRUE(w.running);
  EXPECT_GE(w.elapsed(), 0.0);
  w.stop();
  const double once = w.elapsed();
  EXPECT_GE(once, 0.0);
  EXPECT_EQ(w.elapsed(), once);  // stopped: no longer grows
  w.begin();
  w.stop();
  // A second begin and stop adds to the frozen total rather than starting over.
  EXPECT_GE(w.elapsed(), once);
}

}  // namespace
