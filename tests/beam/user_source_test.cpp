/*
 * Checks that addPBParticlesToPrimaryList turns phase-space particles into rays in the global
 * primaryList. Each ray is placed in the field region, given a unit direction, weight and kinetic
 * energy, and seeded from the master stream randSeedPB. A particle code the program does not know
 * is given the energy -666 and recorded in unknownPIDs. particleSanityCheck answers true for a
 * particle that fails the check.
 */
#include "beam/user_source.h"

#include <gtest/gtest.h>

#include <cmath>

#include "beam/primary_lists.h"
#include "beam_test_support.h"
#include "core/gpu_settings.h"
#include "core/random.h"
#include "core/random_seeds.h"
#include "core/semaphores.h"

namespace brix {
namespace {

// Zero-initialised particle moving along z with energy 100. The UID lies above the signed 32-bit
// range, so a widening that kept the sign would show up.
PhaseSpaceParticle particle(float vz, int pid, int generation = 1) {
  PhaseSpaceParticle p{};
  p.vz = vz;
  p.E = 100;
  p.PID = pid;
  p.generation = generation;
  p.UID = 4000000000u;
  return p;
}

TEST(UserSource, ParticlesAreCopiedLocatedAndSeededFromTheMasterStream) {
  beamtest::FieldsFixture fx;
  initSemaphores();
  numGPUDevAvail = 0;
  penbeams_all = {beamtest::beamFrom("1 0; T = 100; nprim = 4; N = 2")};
  randSeedPB = 1234;
  unknownPIDs.clear();
  primaryList.clear();
  PhaseSpaceParticle list[3] = {particle(2, 2212), particle(1, 2212, 2), particle(1, 424242)};
  addPBParticlesToPrimaryList(0, 0, 3, list);
  ASSERT_EQ(primaryList.size(), 3u);
  const Ray& a = primaryList[0];
  EXPECT_EQ(a.ireg, getRegionIdx("Field_0"));
  EXPECT_NEAR(std::sqrt(a.v.x * a.v.x + a.v.y * a.v.y + a.v.z * a.v.z), 1.0, 1e-6);  // (0,0,2) normalised
  EXPECT_EQ(a.T, 100.0);
  EXPECT_FLOAT_EQ(a.wei, 0.5f);
  EXPECT_EQ(a.UID, 4000000000ll);  // widened without sign
  EXPECT_EQ(primaryList[1].generation, 2);
  // The k-th particle takes the k-th state of the master stream.
  uint64_t s = 1234;
  // For each particle the master state takes one xorshift64 step, and the particle's state is
  // xorshift64 of that step's complement. After three particles randSeedPB holds the third master
  // state.
  for (int k = 0; k < 3; ++k) {
    s = xorshift64(s);
    EXPECT_EQ(primaryList[k].randState, xorshift64(~s));
  }
  EXPECT_EQ(randSeedPB, s);
  // An unknown particle code is kept out of transport and remembered for the batch's report.
  EXPECT_EQ(primaryList[2].T, -666.0);
  EXPECT_EQ(unknownPIDs.count(424242), 1u);
}

TEST(UserSource, SanityCheck) {
  PhaseSpaceParticle good = particle(1, 2212);
  // The check returns true for a faulty particle, so the good one gives false.
  EXPECT_FALSE(particleSanityCheck(good));
  PhaseSpaceParticle bad = good;
  bad.E = 0;
  EXPECT_TRUE(particleSanityCheck(bad));
  bad = good;
  bad.vy = std::nanf("");
  EXPECT_TRUE(particleSanityCheck(bad));
  bad = good;
  bad.generation = 0;
  EXPECT_TRUE(particleSanityCheck(bad));
}

}  // namespace
}  // namespace brix
