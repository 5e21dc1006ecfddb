#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <list>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "core/physics_settings.h"
#include "core/plugin_hooks.h"
#include "physics/energy_straggling.h"
#include "physics/mcs.h"
#include "physics/nuclear_elastic.h"
#include "materials/stop_pow_manager.h"
#include "physics/nuclear_inelastic_data.h"
#include "setup/mass_attenuation.h"
#include "support/published_physics.h"
#include "tracking/tracking_threads.h"
#include "tracking/tracking_world.h"
#include "tracking/transport.h"

namespace brix {
namespace {

// Every process on: scattering, straggling, nuclear elastic and inelastic interactions, with the
// mass-attenuation tables.
class FullPhysics : public brixtest::TrackingWorld {
 protected:
  void SetUp() override {
    TrackingWorld::SetUp();
    pluginManager.master = MasterPlugin();  // the recording hooks are for one thread
    static bool physicsReady = false;
    lTracking_mcs = lTracking_fluc = lTracking_nuc_el = lTracking_nuc_inel = true;
    if (!physicsReady) {
      physicsReady = true;
      ASSERT_EQ(initMCS(), 0);
      ASSERT_EQ(initEnergyStraggling(), 0);
      ASSERT_EQ(initInelasticNuclearInteractions(), 0);
      precomputeMAC();
    }
    macBoostOn = true;
  }
  void TearDown() override {
    lTracking_mcs = lTracking_fluc = lTracking_nuc_el = lTracking_nuc_inel = false;
    macBoostOn = false;
    TrackingWorld::TearDown();
  }
  static std::vector<Ray> beam(int n, double T) {
    std::vector<Ray> list;
    for (int i = 0; i < n; ++i) {
      list.push_back(particle({0, 0, -1}, {0, 0, 1}, T, 0x9E3779B97F4A7C15ull * uint64_t(i + 1) + 12345));
      list.back().UID = list.back().ancestorUID = i + 1;
    }
    return list;
  }
};

// Energy balance over 1e4 histories of 100 MeV protons: what the phantom scores, what leaves the world and
// what the nuclear events do not hand to any particle (binding, excitation, residual nuclei, neutral
// particles the event does not emit) add up to what came in, history by history summed. The only
// rounding is the single-precision deposit of each step (~1e-7 relative).
TEST_F(FullPhysics, EnergyIsBalancedOverTenThousandHistories) {
  pthreads_max_num = std::getenv("TRK_THREADS") ? std::atoi(std::getenv("TRK_THREADS")) : 4;
  ledgerEscaped = 0;
  ledgerNotTransported = 0;
  std::vector<Ray> list = beam(10000, 100.0);
  trackParticles(list);
  const double in = 10000 * 100.0;
  const double out = phantomEdep() + ledgerEscaped.load() + ledgerNotTransported.load();
  EXPECT_NEAR(out, in, 1e-5 * in);
  EXPECT_GT(ledgerNotTransported.load(), 0.0);  // nuclear events happened
  EXPECT_GE(ledgerMinEventBalance.load(), -1e-3);  // no event created energy
  EXPECT_GT(phantomEdep(), 0.85 * in);
}

// The same balance history by history: 1e4 histories of 100 MeV, each tracked alone on this thread as a
// tracking thread does (the primary, then its shower from the list), each balanced to 1e-5 of its energy.
// A sum over histories could hide one history that makes energy behind another that loses it.
TEST_F(FullPhysics, EnergyIsBalancedInEveryHistory) {
  std::vector<Ray> list = beam(10000, 100.0);
  double worst = 0;
  int worstHistory = -1;
  std::list<Ray> shower;
  for (std::size_t j = 0; j < list.size(); ++j) {
    const double before = phantomEdep() + ledgerEscaped.load() + ledgerNotTransported.load();
    resetRayStepperLogic(list[j]);
    traceRay(list[j], shower);
    while (!shower.empty()) {
      Ray r = shower.front();
      shower.pop_front();
      resetRayStepperLogic(r);
      traceRay(r, shower);
    }
    const double balance = phantomEdep() + ledgerEscaped.load() + ledgerNotTransported.load() - before - 100.0;
    if (std::fabs(balance) > std::fabs(worst)) worst = balance, worstHistory = int(j);
  }
  EXPECT_LT(std::fabs(worst), 1e-5 * 100.0) << "history " << worstHistory;
}

// The same batch on 1 and 8 threads scores the same dose in every voxel (different summation order
// only); the same thread count and seeds give the same bits.
TEST_F(FullPhysics, ThreadCountDoesNotChangeTheDose) {
  std::vector<std::vector<double>> runs;
  for (int n : {1, 8, 8}) {
    pthreads_max_num = n;
    std::fill(arena.begin(), arena.end(), 0.0);
    std::vector<Ray> list = beam(300, 120.0);
    trackParticles(list);
    runs.push_back(arena);
  }
  double total = 0;
  for (std::size_t i = 0; i < arena.size(); ++i) {
    total += runs[0][i];
    EXPECT_NEAR(runs[1][i], runs[0][i], 1e-9 * std::fabs(runs[0][i])) << i;
    EXPECT_EQ(runs[2][i], runs[1][i]) << i;
  }
  EXPECT_GT(total, 300 * 100.0);
}

// The same physics scored in a 3-D grid of 2 mm voxels with two scorers (the deposit, and LETd's two
// components side by side): the threads' logged additions land in many elements of many cache lines.
class FullPhysicsInVoxels : public FullPhysics {
 protected:
  brix::vec3dRT phantomExtent() const override { return {4.2, 4.2, 12}; }
  brix::i3d phantomVoxels() const override { return {21, 21, 60}; }
  void addScorers(brix::RegionScorerManager& s) override { s.addScorer(LETdScorer, 2); }
};

// How a thread's log is cut and handed over does not change the sums: with segments of one addition (a
// segment per primary, so the ring of segments wraps many times and the threads wait for each other),
// of 1,000 additions (~3 primaries: a thread's last segment ends inside a run of additions to one
// element) and of the default size (one segment a thread), on 8, 3 and 5 threads and over a sub-range of
// the list, two runs give the same bits and agree with one thread to the rounding of double sums.
// The entries outside the sub-range are not tracked.
TEST_F(FullPhysicsInVoxels, HandingOverTheLoggedScoresKeepsTheSums) {
  struct Case {
    int threads;
    std::size_t segmentEntries;  // 0: the default
  };
  const Case cases[] = {{8, 1}, {3, 1}, {8, 1000}, {5, 0}};
  const int jmin = 7, jmax = 230;
  auto run = [&](int threads, std::size_t segment) {
    pthreads_max_num = threads;
    setScoreSegmentEntries(segment);
    std::fill(arena.begin(), arena.end(), 0.0);
    std::vector<Ray> list = beam(240, 120.0);
    trackParticles(list, jmin, jmax);
    for (int j : {0, jmin - 1, jmax + 1, 239}) EXPECT_EQ(list[std::size_t(j)].T, 120.0) << j;
    return arena;
  };
  const std::vector<double> one = run(1, 0);
  double total = 0;
  for (double v : one) total += v;
  EXPECT_GT(total, (jmax - jmin + 1) * 100.0);  // the deposit alone is above 100 MeV a primary
  for (const Case& c : cases) {
    const std::vector<double> first = run(c.threads, c.segmentEntries);
    const std::vector<double> second = run(c.threads, c.segmentEntries);
    std::size_t differ = 0, apart = 0;
    for (std::size_t i = 0; i < one.size(); ++i) {
      differ += second[i] != first[i];
      apart += !(std::fabs(first[i] - one[i]) <= 1e-9 * std::fabs(one[i]));
    }
    EXPECT_EQ(differ, 0u) << c.threads << " threads, segments of " << c.segmentEntries;
    EXPECT_EQ(apart, 0u) << c.threads << " threads, segments of " << c.segmentEntries;
  }
  setScoreSegmentEntries(0);
  pthreads_max_num = 1;
}

// Lateral coordinates (x, y) of the primaries' stopping points (filled by the step-final hook below).
std::vector<double> gPrimaryStops;
std::mutex gStopsMutex;
void recordPrimaryStop(Step* s) {
  if (s->generation != 1 || !(s->flags & fStepAtRest)) return;
  const vec3dRT p = getGlobalPosition_B(*s);
  const double x = p.x, y = p.y;
  std::lock_guard<std::mutex> lock(gStopsMutex);
  gPrimaryStops.push_back(x);
  gPrimaryStops.push_back(y);
}

// Spread of a sample: interquartile range / 1.349 (the sigma of a Gaussian; the few far stops that the
// range straggling or a long detour puts aside do not drive it).
double quartileSigma(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return (v[v.size() * 3 / 4] - v[v.size() / 4]) / 1.349;
}

// A step limit that cannot allocate once the batch is well under way: the thread it fails on never hands
// over its scores, for which the other threads wait.
std::atomic<int> failingLimiterCalls{0};
float limiterThatRunsOutOfMemory(Step*) {
  if (++failingLimiterCalls == 20000) throw std::bad_alloc();
  return 1e3f;
}

// A tracking thread that fails (here a plugin's step hook cannot allocate) stops the others, which wait for
// each other's scores at every primary: the run ends with status 1 naming the thread, the thread count and
// the memory limits, instead of waiting for ever on the thread that has gone.
TEST_F(FullPhysicsInVoxels, AFailedTrackingThreadStopsTheOthers) {
  EXPECT_EXIT(
      {
        pthreads_max_num = 4;
        setScoreSegmentEntries(1);
        pluginHooks.UserHook_stepLimiter.push_back(limiterThatRunsOutOfMemory);
        std::vector<Ray> list = beam(400, 120.0);
        trackParticles(list);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1),
      "Error: tracking thread [0-3] of 4 failed: it could not allocate memory \\(std::bad_alloc\\)\\. Every "
      "tracking thread was stopped.*address-space limit");
}

// The fixture sets no scattering model: the program's own defaults (the input's "mcsMode" 6 and
// "mcsSigmaCRescaleFactor" 1) must scatter the beam. 100 MeV protons stop at 7.7 cm of water with a lateral
// spread of 0.173 cm per axis after Fermi-Eyges with Highland's scattering power (CSDA path, no initial
// spread). Nuclear elastic events are switched off here: their diffraction angles (~0.25 rad on oxygen)
// put about one primary in ten into a wide halo that Fermi-Eyges does not describe (with them the quartile
// width is ~12 % larger). Tolerance 8 %: Highland's accuracy near the end of range (a few per cent) and ~2 %
// statistics of the quartiles of ~3,600 stopping coordinates. Without scattering every stop would lie on the
// axis.
TEST_F(FullPhysics, DefaultScatteringSpreadsTheStoppingPointsAsFermiEygesSays) {
  EXPECT_EQ(mcsMode, 6);
  EXPECT_EQ(mcsSigmaCRescaleFactor, 1.0f);
  lTracking_nuc_el = false;
  macBoostOn = false;  // the attenuation table holds the elastic channel
  pthreads_max_num = 3;
  gPrimaryStops.clear();
  pluginManager.master.UserHook_step_final.push_back(recordPrimaryStop);
  std::vector<Ray> list = beam(2000, 100.0);
  trackParticles(list);
  ASSERT_GT(gPrimaryStops.size(), 2 * 1700u);  // ~9 % end in nonelastic events
  const SPTable* table = spManager.getTable(brixtest::kWater, kPROTON);
  const brixtest::StoppingPower S = [table](double T) { return double(table->lookup(float(T))); };
  const double expected = brixtest::fermiEygesHighlandSigma(S, 100.0, brixtest::csdaRange(S, 100.0), 0.0);
  EXPECT_NEAR(expected, 0.173, 0.005);
  EXPECT_NEAR(quartileSigma(gPrimaryStops), expected, 0.08 * expected);
}

// The progress meter: thread 0 marks k % of the range once it has tracked a primary at or past it.
class ProgressInVacuum : public brixtest::TrackingWorld {
 protected:
  bool withPhantom() const override { return false; }
};

TEST_F(ProgressInVacuum, ThreadZeroMarksEachPercentOnce) {
  struct Case {
    int primaries, threads;
    std::size_t marks;
    std::vector<std::string> lines;  // the percent lines, in order
  };
  std::vector<std::string> tens;
  for (int k = 10; k <= 100; k += 10) tens.push_back((k <= 99 ? "  " : " ") + std::to_string(k) + "% tracked ");
  const Case cases[] = {
      {200, 1, 100, tens},              // one mark every second primary
      // Thread 0 tracks the even indexes: the last it sees is 198, short of the 100th mark (the batch
      // tracking closes the meter with " 100% tracked" after the 99th).
      {200, 2, 99, std::vector<std::string>(tens.begin(), tens.end() - 1)},
      {20, 2, 10, {"  10% tracked "}},  // fewer than 100: one mark per primary of thread 0
  };
  for (const Case& c : cases) {
    pthreads_max_num = c.threads;
    std::vector<Ray> list;
    for (int i = 0; i < c.primaries; ++i) list.push_back(particle({0, 0, 0}, {0, 0, 1}, 100, uint64_t(i + 1)));
    ::testing::internal::CaptureStdout();
    trackParticles(list, -1, -1, true);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::size_t(std::count(out.begin(), out.end(), '#')), c.marks) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
      if (l.find_first_not_of('#') != std::string::npos) lines.push_back(l.substr(l.find_first_not_of('#')));
    EXPECT_EQ(lines, c.lines) << out;
    // Without the meter nothing is printed.
    for (Ray& r : list) r.T = 100;
    ::testing::internal::CaptureStdout();
    trackParticles(list);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }
  pthreads_max_num = 1;
}

}  // namespace
}  // namespace brix
