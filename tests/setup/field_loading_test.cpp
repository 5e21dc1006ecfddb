#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "../beam/beam_test_support.h"
#include "core/debug_settings.h"
#include "core/material_settings.h"
#include "core/random_seeds.h"
#include "core/primary_counters.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "geometry/field.h"
#include "setup/random_setup.h"

namespace brix {
namespace {

// Fields, masters and beams of an input text as the set-up loads them.
struct Loaded {
  beamtest::FieldsFixture fx;
  explicit Loaded(const std::string& text) : fx(text) {
    inputFileBuffer = text;
    ntrackOnly = -1;
    lSkimmerMode = false;
    lReshufflePB = false;
    lLoadPBRseed = false;
    randSeedPB = 99;
    outputDir = "/nonexistent-brix-test-dir";  // the log copies are not written; the run goes on
    loadPBMasters();
    loadPencilBeams();
  }
};

TEST(FieldLoading, DefaultFieldAndItsCentralBeam) {
  Loaded run("");
  ASSERT_EQ(regManager.fields.size(), 1u);
  const Field& f = regManager.fields[0];
  EXPECT_EQ(f.ID, "Field_0");
  EXPECT_FALSE(userDefinedField0);
  EXPECT_EQ(definedFID, std::vector<int>{0});
  EXPECT_EQ(f.bbox.L.x, 20.0f);
  EXPECT_EQ(f.bbox.L.z, 50.0f);
  EXPECT_FLOAT_EQ(f.bbox.pivot.z, 0.2f);
  ASSERT_EQ(pbmasters.size(), 1u);
  EXPECT_EQ(pbmasters[0].columns, "P.x P.y P.z T v.x v.y v.z N nprim FWHM ");
  ASSERT_EQ(penbeams.size(), 1u);
  EXPECT_EQ(penbeams[0].ID, "1");
  EXPECT_EQ(penbeams[0].fieldID, "Field_0");
  EXPECT_EQ(penbeams[0].pbtag, 1);
  EXPECT_NE(penbeams[0].randState, 0u);
}

TEST(FieldLoading, UserFieldsAndOneCentralBeamEach) {
  Loaded run("field: 3 ; L=[10,10,10]\nfield: 5 ; L=[10,10,10]\n");
  EXPECT_EQ(definedFID, (std::vector<int>{3, 5}));
  EXPECT_TRUE(pbmasters.empty());
  ASSERT_EQ(penbeams.size(), 2u);
  EXPECT_EQ(penbeams[0].pbtag, 3000001);
  EXPECT_EQ(penbeams[1].pbtag, 5000001);
  Loaded own("field: 0 ; L=[10,10,10]\n");
  EXPECT_TRUE(userDefinedField0);
  EXPECT_TRUE(pbmasters.empty());  // no built-in master for a field the input defines
}

TEST(FieldLoading, BlocksThenLinesInInputOrder) {
  Loaded run(
      "field: 1 ; L=[10,10,10]\nfield: 2 ; L=[10,10,10]\npbmaster: 1; columns = [T]\n"
      "pb: 1 2; T=100\npb: 5 1 150\npb: 1 1; T = 90\n");
  ASSERT_EQ(penbeams.size(), 3u);
  // Same ID on two fields is no duplicate; the "pb:" column line comes after the blocks.
  EXPECT_EQ(penbeams[0].fieldID, "Field_2");
  EXPECT_EQ(penbeams[0].T, 100.0);
  EXPECT_EQ(penbeams[1].T, 90.0);
  EXPECT_EQ(penbeams[2].T, 150.0);
}

// The totals line of a plan file written by savePencilBeams is read with the plan; anything else of that
// look stays an unknown input line, which the run refuses.
TEST(FieldLoading, PlanTotalsLineReadsBackOthersStayUnknown) {
  const char* const field = "field: 1 ; L=[10,10,10]\npbmaster: 1 ; columns = [T]\npb: 1 1 100\n";
  const struct {
    const char* line;
    int unknown;
  } cases[] = {
      {"numPB 1 totNumParticles 2.5e+07", 0},
      {"numPB 1", 1},
      {"numPB one totNumParticles 1", 1},
      {"numPB 1 totNumParticles 1 more", 1},
      {"numpb 1 totNumParticles 1", 1},
  };
  for (const auto& c : cases) {
    Loaded run(std::string(field) + c.line + "\n");
    EXPECT_EQ(gBRIX.checkUnknownLines(), c.unknown) << c.line;
    EXPECT_EQ(penbeams.size(), 1u) << c.line;
  }
}

TEST(FieldLoadingDeathTest, DuplicatedBeamsAreRefused) {
  EXPECT_EXIT(Loaded("field: 1 ; L=[10,10,10]\npb: 7 1; T=100\npb: 7 1; T=120\n"), ::testing::ExitedWithCode(1),
              "Error: duplicated pb:(.|\n)*pb ID = 7(.|\n)*field ID = Field_1");
}

TEST(FieldLoading, IdsDifferingInCaseAreDistinct) {
  Loaded run("field: Gantry ; L=[10,10,10]\npb: a Gantry; T=100\npb: A gantry; T=120\n");
  EXPECT_EQ(penbeams.size(), 2u);
}

TEST(FieldLoadingDeathTest, SpotsOutsideTheirFieldAreRefused) {
  // A pin beam on the field's face fails the centre test (status -1 is 255).
  EXPECT_EXIT(Loaded("field: 1 ; L=[10,10,10]; pivot = [0.5,0.5,0.5]\npb: 4 1; T=100; P = [5,0,0]\n"),
              ::testing::ExitedWithCode(255), "PB 4 is outside the boundary of Field_1");
  // A disc of radius 2 centred 1 cm inside the -x face: only the far half of the rim is outside, which a
  // walk over the half circle from 0 to pi would never reach.
  EXPECT_EXIT(Loaded("field: 1 ; L=[10,10,10]; pivot = [0.5,0.5,0.5]\n"
                     "pb: 4 1; T=100; P = [-4,0,0]; Xsec = disc; FWHM = 4\n"),
              ::testing::ExitedWithCode(255), "PB 4 is too close to the boundary of Field_1");
  // And the same disc well inside passes.
  Loaded ok("field: 1 ; L=[10,10,10]; pivot = [0.5,0.5,0.5]\npb: 4 1; T=100; P = [-2,0,0]; Xsec = disc; FWHM = 4\n");
  EXPECT_EQ(penbeams.size(), 1u);
}

TEST(FieldLoading, TrackOnlyAndReshuffle) {
  const std::string text = "field: 1 ; L=[10,10,10]\npb: 1 1; T=100\npb: 2 1; T=100\npb: 3 1; T=100\npb: 4 1; T=100\n";
  {
    beamtest::FieldsFixture fx(text);
    inputFileBuffer = text;
    lReshufflePB = false;
    lLoadPBRseed = false;
    outputDir = "/nonexistent-brix-test-dir";
    ntrackOnly = 2;
    loadPBMasters();
    loadPencilBeams();
    EXPECT_EQ(penbeams.size(), 2u);
  }
  auto order = [&] {
    beamtest::FieldsFixture fx(text);
    inputFileBuffer = text;
    ntrackOnly = -1;
    lReshufflePB = true;
    lLoadPBRseed = false;
    outputDir = "/nonexistent-brix-test-dir";
    loadPBMasters();
    loadPencilBeams();
    lReshufflePB = false;
    std::string ids;
    for (const PencilBeam& b : penbeams) ids += b.ID;
    return ids;
  };
  const std::string first = order();
  EXPECT_EQ(first, order());
  std::string sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, "1234");
}

TEST(FieldLoading, RunKindFlags) {
  Loaded protons("field: 1 ; L=[10,10,10]\npb: 1 1; T=100; particle = proton\n");
  EXPECT_TRUE(isProtonTherapy);
  EXPECT_FALSE(isGeorayOnly);
  Loaded rays("field: 1 ; L=[10,10,10]\npb: 1 1; T=100\n");  // the default beam is the geometric ray
  EXPECT_TRUE(isGeorayOnly);
  EXPECT_FALSE(isProtonTherapy);
}

TEST(FieldLoading, ReferencedFieldIgnoresCase) {
  beamtest::FieldsFixture fx("field: Gantry ; L=[10,10,10]\nfield: 2 ; L=[10,10,10]\n");
  EXPECT_EQ(getReferencedField("gAnTrY"), 0);
  EXPECT_EQ(getReferencedField("field_2"), 1);
  EXPECT_EQ(getReferencedField("Field_3"), -1);
}

TEST(FieldRecord, SaveAndInfo) {
  beamtest::FieldsFixture fx("field: 1 ; L=[10,10,10]; filters = [rf1,rf2]\n");
  const Field& f = regManager.fields[0];
  EXPECT_EQ(f.filterNames, (std::vector<std::string>{"rf1", "rf2"}));
  std::string line;
  f.save(line);
  EXPECT_EQ(line.rfind("field: Field_1 ", 0), 0u) << line;
  std::istringstream in(line.substr(15));
  int numbers = 0;
  for (float x; in >> x;) ++numbers;
  EXPECT_EQ(numbers, 9);
  std::ostringstream os;
  os.precision(6);
  f.info(os);
  EXPECT_NE(os.str().find("Field_1"), std::string::npos);
  EXPECT_NE(os.str().find("filters=[rf1,rf2]"), std::string::npos);
  EXPECT_EQ(os.precision(), 6);  // restored
}

}  // namespace
}  // namespace brix
