/*
 * Tests the global particle table that `particleManager` fills: its built-in rows, its lookups by
 * name, PDG code and index, its listing, and choosing the beam particle by name. Each test starts
 * from a table that was reset and then filled by one `init`, and the table is reset again
 * afterwards. Lookups that find nothing give index 255, code 0, the name "unknown" or an empty
 * alias.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/material_settings.h"
#include "core/verbosity.h"
#include "materials/particle_table.h"

namespace brix {
namespace {

// The table is global, so `TearDown` empties it and leaves no rows behind for other test files.
class ParticleTable : public ::testing::Test {
 protected:
  void SetUp() override {
    disableOutputColoring();
    Verbose[7] = 0;  // no listing from init
    // Resetting first matters because `init` appends rows rather than replacing them, as the
    // second-init test shows.
    particleManager.reset();
    particleManager.init();
  }
  void TearDown() override { particleManager.reset(); }
};

TEST_F(ParticleTable, BuiltInRowsInInterfaceOrder) {
  // `ASSERT` stops the test here, because the `PData[...]` reads below would go out of range on a
  // shorter table.
  ASSERT_EQ(PData.size(), 29u);
  EXPECT_EQ(Npart, 29);
  EXPECT_EQ(particleManager.idx2name(kPROTON), "PROTON");
  EXPECT_EQ(particleManager.idx2name(kDEUTERON), "DEUTERON");
  EXPECT_EQ(particleManager.idx2name(kHELIUM4), "HELIUM4");
  EXPECT_EQ(particleManager.idx2name(kCARBON12), "CARBON12");
  EXPECT_EQ(particleManager.idx2name(kZORK), "ZORK");
  const pdata_s& c12 = PData[kCARBON12];
  EXPECT_EQ(c12.ID, 1000060120);
  // An exact comparison works because the test builds the float from the same product, 12 ×
  // 931.494028.
  EXPECT_EQ(c12.m, static_cast<float>(12.0 * 931.494028));
  EXPECT_FLOAT_EQ(c12.mcsFac0, 1.41f);
  EXPECT_EQ(c12.N, 6);
  EXPECT_FLOAT_EQ(PData[kOXYGEN16].mcsFac0, 1.42f);
  EXPECT_FLOAT_EQ(PData[kHELIUM3].mcsFac0, 1.36f);
  EXPECT_FLOAT_EQ(PData[kPROTON].mcsFac0, 1.f);
  EXPECT_FLOAT_EQ(PData[kDEUTERON].mcsFac0, 1.f);
  // Proton mass: 1.00727 u -> 938.27 MeV (the PDG value is 938.272 MeV).
  EXPECT_NEAR(PData[kPROTON].m, 938.272, 0.01);
  EXPECT_EQ(PData[kELECTRON].q, -1);
  EXPECT_EQ(PData[kNEUTRON].N, 1);
}

TEST_F(ParticleTable, NameLookups) {
  struct Case {
    const char* name;
    int idx;
  };
  // Full names match without regard to case ("proton", "Proton", "HELIUM3"), but aliases must
  // match case exactly ("He3" matches, "he3" and "P" do not). The empty string is not found.
  const Case cases[] = {{"proton", 2}, {"Proton", 2}, {"P", 255}, {"alpha", 9}, {"ALPHA", 255},
                        {"he3", 255},  {"helium3", 10}, {"He3", 10}, {"HELIUM3", 10}, {"", 255}};
  for (const Case& c : cases) EXPECT_EQ(particleManager.name2idx(c.name), c.idx) << c.name;
  EXPECT_EQ(particleManager.name2ID("C12"), 1000060120);
  EXPECT_EQ(particleManager.name2ID("x"), 0);
}

TEST_F(ParticleTable, CodeAndIndexLookups) {
  EXPECT_EQ(particleManager.ID2idx(-11), 5);
  EXPECT_EQ(particleManager.ID2idx(88), 255);
  EXPECT_EQ(particleManager.ID2name(2112), "NEUTRON");
  EXPECT_EQ(particleManager.ID2name(1), "unknown");
  EXPECT_EQ(particleManager.idx2name(28), "ZORK");
  // Index 28 is the last row, so 29 falls off the end.
  EXPECT_EQ(particleManager.idx2name(29), "unknown");
  EXPECT_EQ(getParticleName(255), "unknown");
  EXPECT_EQ(particleManager.idx2ID(kPROTON), 2212);
  EXPECT_EQ(particleManager.numAliases(2), 3);
  EXPECT_EQ(particleManager.alias(2, 0), "p");
  EXPECT_EQ(particleManager.alias(2, 2), "H1");
  // An alias index past the last alias, or a negative one, gives an empty string rather than
  // failing.
  EXPECT_EQ(particleManager.alias(2, 3), "");
  EXPECT_EQ(particleManager.alias(2, -1), "");
  EXPECT_EQ(particleManager.numAliases(200), 0);
}

TEST_F(ParticleTable, ResetEmptiesAndSecondInitAppends) {
  // `SetUp` already ran `init`, so this call appends a second copy: 29 + 29 = 58 rows.
  particleManager.init();
  EXPECT_EQ(PData.size(), 58u);
  EXPECT_EQ(particleManager.name2idx("proton"), 2);  // the first copy wins
  particleManager.reset();
  EXPECT_TRUE(PData.empty());
  EXPECT_EQ(particleManager.name2idx("proton"), 255);
  EXPECT_EQ(particleManager.name2ID("proton"), 0);
  EXPECT_EQ(particleManager.idx2name(2), "unknown");
  EXPECT_EQ(particleManager.ID2idx(2212), 255);
}

TEST_F(ParticleTable, ListingShowsEveryRowButTheFirst) {
  testing::internal::CaptureStdout();
  particleManager.listAvailableParticles(std::cerr);  // goes to standard output whatever the stream
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("NOPARTICLE"), std::string::npos);
  for (const char* n : {"GEORAY", "PROTON", "ZORK", "OXYGEN16"}) EXPECT_NE(out.find(n), std::string::npos) << n;
  // The proton's mass is listed in u, and its aliases are joined with ", ".
  EXPECT_NE(out.find("1.00727"), std::string::npos);
  EXPECT_NE(out.find("p, proton, H1"), std::string::npos);
  EXPECT_NE(out.find("particle numeric identifier (PDG code)"), std::string::npos);
}

TEST_F(ParticleTable, BeamParticleByName) {
  // This repeats the fixture's setup, but captures standard output around `init` so nothing it
  // prints shows up in the test output.
  disableOutputColoring();
  particleManager.reset();
  ::testing::internal::CaptureStdout();
  particleManager.init();
  ::testing::internal::GetCapturedStdout();
  setBeamParticle("proton");
  EXPECT_EQ(beamParticleIdx, particleManager.name2idx("proton"));
  EXPECT_EQ(particleManager.names[static_cast<std::size_t>(beamParticleIdx)], "PROTON");
  setBeamParticle("Carbon12");  // names compare without case
  EXPECT_EQ(particleManager.names[static_cast<std::size_t>(beamParticleIdx)], "CARBON12");
  const int before = beamParticleIdx;
  // The failing call runs in a child process that prints the error banner and exits with code 1.
  // The index checked afterwards is still the one "Carbon12" set.
  EXPECT_EXIT(setBeamParticle("photon7"), ::testing::ExitedWithCode(1),
              "\\+{72}\n\n\\+{72}\nError: particle \"photon7\" not found\ncheck list above for allowed particles");
  EXPECT_EQ(beamParticleIdx, before);
}

}  // namespace
}  // namespace brix
