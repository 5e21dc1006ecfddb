// Nuclear events: proton-proton and proton-nucleus elastic kinematics, the proton emission model and
// library events (energy bins, fragment rules, energy conservation), carbon-ion events with the
// nearest-target library rule.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/output_switches.h"
#include "core/primary_counters.h"
#include "core/random.h"
#include "nuclear_fixtures.h"
#include "physics/nuclear_elastic.h"
#include "physics/nuclear_inelastic.h"
#include "physics/nuclear_inelastic_data.h"
#include "records/step.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

using brixtest::eventLibraryImage;
using brixtest::LibEvent;
using brixtest::LibFrag;
using brixtest::NuclearTest;

class NuclearEventTest : public NuclearTest {
 protected:
  void SetUp() override {
    NuclearTest::SetUp();
    lTracking_dEdx = true;
    lScore_LETd = false;
    for (auto& p : eventLibraryPointers) p = nullptr;  // the blocks of other tests are left alone
  }
  void TearDown() override {
    for (auto& p : eventLibraryPointers) p = nullptr;
    NuclearTest::TearDown();
  }
  Step step(int iray, double T, const char* material = "water", uint64_t seed = 0x9E3779B97F4A7C15ull) {
    Step s;
    s.randState = seed;
    s.iray = static_cast<uint8_t>(iray);
    s.imatA = static_cast<int16_t>(mat(material));
    s.A.T = T;
    s.A.v = {0.6f, 0.0f, 0.8f};
    s.B = s.A;
    s.generation = 1;
    return s;
  }
  static double producedEnergy(const Step& s) {
    double e = s.E_loc;
    for (const Ray& r : s.secondaries) e += r.T;
    return e;
  }
  // The shipped libraries of the installation, loaded once per process.
  static void loadShippedLibraries(char** copy) {
    static char* slots[kNumEventLibraries] = {};
    static bool done = false;
    if (!done) {
      brixdir = BRIX_TEST_BRIXDIR;
      testing::internal::CaptureStdout();
      for (int s = 0; s < kNumEventLibraries; ++s) loadLib(kEventLibraryNames[s], &slots[s]);
      testing::internal::GetCapturedStdout();
      done = true;
    }
    for (int s = 0; s < kNumEventLibraries; ++s) copy[s] = slots[s];
  }
};

TEST_F(NuclearEventTest, ProtonProtonElasticKinematics) {
  for (uint64_t seed : {1ull, 2ull, 3ull, 0xDEADBEEFull}) {
    Step s = step(kPROTON, 120.0, "water", seed);
    float cut = 0;
    doDiscreteInteraction_NuclearElastic(s, cut, 7701);
    ASSERT_EQ(s.secondaries.size(), 1u);
    const Ray& r = s.secondaries[0];
    const double u = s.B.T / s.A.T;
    EXPECT_GE(u, 0.5);
    EXPECT_LE(u, 1.0);
    EXPECT_NEAR(s.B.T + r.T, 120.0, 1e-9);  // the two energies add up to A.T
    EXPECT_NEAR(dot(s.B.v, r.v), 0.0f, 1e-5f);  // perpendicular (equal masses, non-relativistic rule)
    EXPECT_NEAR(dot(s.B.v, s.A.v), std::sqrt(u), 1e-5);
    EXPECT_NEAR(dot(r.v, s.A.v), std::sqrt(1 - u), 1e-5);
    EXPECT_EQ(r.iray, kPROTON);
    EXPECT_EQ(r.generation, 2);
    EXPECT_EQ(uint64_t(r.UID), lastRayUID.load());  // a new UID, the last one given out
    EXPECT_EQ(s.E_loc, 0.0f);
    EXPECT_EQ(s.flags & fFinalStep, 0);  // the proton goes on
  }
}

TEST_F(NuclearEventTest, ProtonNucleusElasticRecoilAndThreshold) {
  // Oxygen at 100 MeV: mean recoil energy 0.65 e^-0.13 - 0.71 e^-1.77 = 0.450 MeV, deposited locally.
  double sum = 0;
  constexpr int n = 20000;
  Step s = step(kPROTON, 100.0);
  for (int i = 0; i < n; ++i) {
    s.E_loc = 0;
    float cut = 0;
    doDiscreteInteraction_NuclearElastic(s, cut, 7708);
    EXPECT_NEAR(s.B.T, 100.0 - s.E_loc, 1e-4);
    EXPECT_NEAR(dot(s.B.v, s.B.v), 1.0f, 1e-5f);
    sum += s.E_loc;
  }
  EXPECT_NEAR(sum / n, 0.65 * std::exp(-0.13) - 0.71 * std::exp(-1.77), 0.02 * 0.450);  // 0.7 % statistics
  // Below about 4.81 MeV on carbon (5.38 MeV on oxygen) the mean recoil is negative: only nlambda changes.
  for (auto [uid, T] : {std::pair{7706, 4.7}, std::pair{7708, 5.3}}) {
    Step t = step(kPROTON, T);
    t.nlambda = -1;
    const vec3dRT v = t.B.v;
    float cut = 0;
    doDiscreteInteraction_NuclearElastic(t, cut, uid);
    EXPECT_GT(t.nlambda, 0.0f);
    EXPECT_EQ(t.B.T, T);
    EXPECT_EQ(t.B.v.x, v.x);
    EXPECT_EQ(t.E_loc, 0.0f);
  }
}

// Done-when: every event conserves energy (nothing is created): products and local deposits add up to at
// most the projectile's kinetic energy, for the emission model and for library events.
TEST_F(NuclearEventTest, InelasticEventsNeverCreateEnergy) {
  loadShippedTables();
  lTracking_dEdx = false;  // every product becomes a secondary, so each is counted once
  float cut = 0;
  for (int uid : {7706, 7708, 7720, 7711}) {
    for (double T : {20.0, 70.0, 150.0, 230.0}) {
      for (uint64_t seed = 1; seed < 300; ++seed) {
        Step s = step(kPROTON, T, "water", seed * 0x9E3779B97F4A7C15ull);
        doDiscreteInteraction_NuclearInelastic(s, cut, uid);
        ASSERT_LE(producedEnergy(s), T * (1 + 1e-6)) << uid << " " << T;
        ASSERT_EQ(s.flags & (fFinalStep | fIsGhost), fFinalStep | fIsGhost);
      }
    }
  }
  // Library events, protons and carbon ions (the shipped libraries of the installation).
  loadShippedLibraries(eventLibraryPointers);
  ASSERT_NE(eventLibraryPointers[2], nullptr);
  ASSERT_NE(eventLibraryPointers[9], nullptr);
  for (auto [iray, uid, T] : {std::tuple{int(kPROTON), 7708, 150.0}, std::tuple{int(kPROTON), 7706, 61.0},
                              std::tuple{int(kCARBON12), 7708, 12 * 250.0}, std::tuple{int(kCARBON12), 7701, 12 * 100.0}}) {
    for (uint64_t seed = 1; seed < 500; ++seed) {
      Step s = step(iray, T, "water", seed * 0x2545F4914F6CDD1Dull);
      doDiscreteInteraction_NuclearInelastic(s, cut, uid);
      ASSERT_LE(producedEnergy(s), T * (1 + 1e-6)) << iray << " on " << uid << " at " << T;
    }
  }
}

TEST_F(NuclearEventTest, EmissionModelCornerCases) {
  loadShippedTables();
  float cut = 0;
  // Proton on hydrogen: all parameters zero; nothing is made, the track ends.
  Step h = step(kPROTON, 150.0);
  doDiscreteInteraction_NuclearInelastic(h, cut, 7701);
  EXPECT_TRUE(h.secondaries.empty());
  EXPECT_EQ(h.E_loc, 0.0f);
  EXPECT_EQ(h.flags & (fFinalStep | fIsGhost), fFinalStep | fIsGhost);
  // Poisson: a mean of 0 draws nothing.
  Step p = step(kPROTON, 150.0);
  const uint64_t st = p.randState;
  EXPECT_EQ(Poisson(p, 0.0f), 0);
  EXPECT_EQ(p.randState, st);
  double sum = 0;
  for (int i = 0; i < 20000; ++i) sum += Poisson(p, 2.5f);
  EXPECT_NEAR(sum / 20000, 2.5, 0.05);  // 0.5 % statistics
  // A neutron or deuteron projectile: no inelastic event.
  Step d = step(kDEUTERON, 150.0);
  doDiscreteInteraction_NuclearInelastic(d, cut, 7708);
  EXPECT_EQ(d.flags, 0);
  // With LETd scoring, emitted protons never deposit locally (here: no stopping-power tables, so every
  // product would otherwise deposit).
  lScore_LETd = true;
  for (uint64_t seed = 1; seed < 50; ++seed) {
    Step s = step(kPROTON, 200.0, "water", seed);
    doDiscreteInteraction_NuclearInelastic(s, cut, 7708);
    for (const Ray& r : s.secondaries) EXPECT_EQ(r.iray, kPROTON);
  }
}

// A small synthetic library exercises the energy bins (one recognisable event per bin), the range limits
// and the fragment rules.
TEST_F(NuclearEventTest, SyntheticLibraryBinsRangeAndFragmentRules) {
  const std::vector<LibEvent> events = {
      {25.0f, 0.0f, {{1, 1, 10.0f, 0, 0, 1}}},                                  // bin 0: a proton
      {75.0f, 0.0f, {{0, 0, 5.0f, 0, 0, 1}, {0, 1, 0.1f, 1, 0, 0}}},            // bin 1: photon, slow neutron
      {125.0f, 0.0f, {{2, 4, 30.0f, 0, 1, 0}, {7, 14, 1.0f, 0, 0, 1}}},         // bin 2: alpha, nitrogen
      {175.0f, 0.0f, {{1, 2, 40.0f, 0, 0, 1}, {1, 1, 200.0f, 0, 0, 1}}}};       // bin 3: would create energy
  std::string image = eventLibraryImage(20.0f, 200.0f, 4, 1, 12 + 24 * 2, events);
  char* lib = image.data();
  lTracking_dEdx = false;
  auto run = [&](double T) {
    Step s = step(kPROTON, T);
    sampleEventFromLibrary(s, lib);
    return s;
  };
  // Below Ekmin: nothing happens, nothing is drawn; the projectile goes on.
  Step below = run(19.9);
  EXPECT_EQ(below.randState, 0x9E3779B97F4A7C15ull);
  EXPECT_EQ(below.flags, 0);
  Step b0 = run(30.0);
  ASSERT_EQ(b0.secondaries.size(), 1u);
  EXPECT_EQ(b0.secondaries[0].iray, kPROTON);
  EXPECT_FLOAT_EQ(b0.secondaries[0].v.z, 0.8f);  // Cz along the projectile
  // Photon balance (0, 0) skipped; a 0.1-MeV neutron is always a secondary.
  lTracking_dEdx = true;
  Step b1 = run(60.0);
  ASSERT_EQ(b1.secondaries.size(), 1u);
  EXPECT_EQ(b1.secondaries[0].iray, kNEUTRON);
  EXPECT_EQ(b1.E_loc, 0.0f);
  // Energy on: the alpha (no stopping-power table here) deposits; nitrogen-14 has no species and deposits.
  Step b2 = run(110.0);
  EXPECT_TRUE(b2.secondaries.empty());
  EXPECT_FLOAT_EQ(b2.E_loc, 31.0f);
  lTracking_dEdx = false;
  Step b2off = run(110.0);
  ASSERT_EQ(b2off.secondaries.size(), 1u);
  EXPECT_EQ(b2off.secondaries[0].iray, kHELIUM4);
  // T exactly Ekmax: the last bin; its 240 MeV of products are scaled to the projectile's 200 MeV.
  Step b3 = run(200.0);
  ASSERT_EQ(b3.secondaries.size(), 2u);
  EXPECT_EQ(b3.secondaries[0].iray, kDEUTERON);
  EXPECT_NEAR(producedEnergy(b3), 200.0, 1e-3);
  EXPECT_NEAR(b3.secondaries[1].T / b3.secondaries[0].T, 5.0, 1e-5);
  EXPECT_EQ(b3.flags & (fFinalStep | fIsGhost), fFinalStep | fIsGhost);
  EXPECT_EQ(fragmentSpecies(7, 14), kNoParticle);
  EXPECT_EQ(fragmentSpecies(8, 16), kOXYGEN16);
  EXPECT_EQ(fragmentSpecies(6, 12), kCARBON12);
}

// A carbon ion on a target without a library of its own uses the loaded library of the nearest target
// mass instead of ending the run; with no carbon library at all the run ends (status 255).
TEST_F(NuclearEventTest, CarbonEventsUseTheNearestTargetLibrary) {
  std::string o16 = eventLibraryImage(60.0f, 6000.0f, 2, 1, 36, {{2400, 0, {{1, 1, 100.0f, 0, 0, 1}}}},
                                      brixtest::LibNuclei{6, 12, 8, 16});
  std::string ca40 = eventLibraryImage(60.0f, 6000.0f, 2, 1, 36, {{2400, 0, {{2, 4, 100.0f, 0, 0, 1}}}},
                                       brixtest::LibNuclei{6, 12, 20, 40});
  eventLibraryPointers[9] = o16.data();    // C12 on O16
  eventLibraryPointers[12] = ca40.data();  // C12 on Ca40
  EXPECT_EQ(carbonLibrarySlot(7708), 9);
  EXPECT_EQ(carbonLibrarySlot(7711), 9);   // Na (23): nearest O16 of the loaded ones
  EXPECT_EQ(carbonLibrarySlot(7726), 12);  // Fe (56): Ca40
  EXPECT_EQ(carbonLibrarySlot(7719), 12);  // K (39)
  EXPECT_EQ(carbonLibrarySlot(7701), 9);   // H without its library: the lightest loaded
  lTracking_dEdx = false;
  float cut = 0;
  Step s = step(kCARBON12, 2400.0, "water");
  doDiscreteInteraction_NuclearInelastic(s, cut, 7726);
  ASSERT_EQ(s.secondaries.size(), 1u);
  EXPECT_EQ(s.secondaries[0].iray, kHELIUM4);
  eventLibraryPointers[9] = eventLibraryPointers[12] = nullptr;
  EXPECT_EXIT(doDiscreteInteraction_NuclearInelastic(s, cut, 7708), testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace brix
