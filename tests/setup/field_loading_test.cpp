#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../beam/beam_test_support.h"
#include "core/beam_settings.h"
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

// The built-in master of the default field comes only when the input gives that field none: a "pbmaster: 0"
// of the input is the field's one master, and its beams are built from it.
TEST(FieldLoading, BuiltInMasterOnlyWhenTheInputGivesNone) {
  const struct {
    const char* input;
    double T;       // energy of the field's central beam [MeV]
    float fwhm;     // its spot size [cm]
  } cases[] = {
      {"pbmaster: 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.7\n", 150, 0.7f},
      {"pbmaster: Field_0 ; particle = proton ; T = 120 ; Xsec = gauss ; FWHM = 0.5\n", 120, 0.5f},
  };
  for (const auto& c : cases) {
    Loaded run(c.input);
    SCOPED_TRACE(c.input);
    ASSERT_EQ(regManager.fields.size(), 1u);
    ASSERT_EQ(pbmasters.size(), 1u);
    EXPECT_EQ(pbmasters[0].fieldID, "Field_0");
    EXPECT_TRUE(pbmasters[0].columns.empty());  // the input's own, not the built-in one
    ASSERT_EQ(penbeams.size(), 1u);
    EXPECT_EQ(penbeams[0].T, c.T);
    EXPECT_FLOAT_EQ(penbeams[0].FWHMx, c.fwhm);
  }
}

// A field naming beam-line filters stops the set-up: nothing in a run applies them, and tracking without
// the range shifter the user named would put every range too deep.
TEST(FieldLoadingDeathTest, FieldFiltersStopTheSetUpNamingThem) {
  EXPECT_EXIT(beamtest::FieldsFixture("field: 1 ; L=[10,10,10]\nfield: 2 ; L=[10,10,10]; filters = [RS3cmR1, clip]\n"),
              ::testing::ExitedWithCode(1),
              "Error: field Field_2 \\(line 2 of .*\\) names the beam-line filters \\[RS3cmR1, clip\\] \\(key "
              "filters\\)(.|\n)*too deep(.|\n)*Remove the key filters");
  EXPECT_EXIT(beamtest::FieldsFixture("field: 1 ; L=[10,10,10]; filters = rifi\n"), ::testing::ExitedWithCode(1),
              "names the beam-line filters \\[rifi\\]");
}

// Spot grids: with lScanGrid the masters' grids are laid out in place of the fields' central beams, the plan
// file rtplan.in is written (beams numbered 1..N over the run) and the beams are seeded like any other.
class SpotGridLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/brix_spotgrid_XXXXXX";
    outDir = mkdtemp(tmpl);
    saved = {lScanGrid, scanGridLx, scanGridLy, scanGridDx, scanGridDy};
  }
  void TearDown() override {
    lScanGrid = saved.on;
    scanGridLx = saved.lx;
    scanGridLy = saved.ly;
    scanGridDx = saved.dx;
    scanGridDy = saved.dy;
    std::filesystem::remove_all(outDir);
  }
  void load(const std::string& text) {
    beamtest::FieldsFixture fx(text);
    inputFileBuffer = text;
    ntrackOnly = -1;
    lSkimmerMode = false;
    lReshufflePB = false;
    lLoadPBRseed = false;
    randSeedPB = 99;
    nprim = 50;
    outputDir = outDir;
    loadPBMasters();
    loadPencilBeams();
  }
  struct Grid {
    bool on;
    double lx, ly, dx, dy;
  } saved{};
  std::string outDir;
};

TEST_F(SpotGridLoading, GridsReplaceTheCentralBeamsAndTheirPlanIsWritten) {
  const struct {
    const char* what;
    bool grid;
    double lx, ly, dx, dy;
    std::size_t spots, spots2;   // of the first field, of the second
    float x0, y0, x1, y1;        // first and second spot of the first field
  } cases[] = {
      {"3 x 3 at 1 cm", true, 2, 2, 1, 1, 9, 9, -1, -1, -1, 0},
      // The window is cut to the 6 cm side less 3.5 sigma of the spot: 0.45 cm for the 0.3 cm FWHM of
      // field 1 (x from -2 to 2; the faces at +-3 keep no spot), 1.8 cm for the 1.2 cm of field 2 (x from
      // -1 to 1; y, 10 cm wide, keeps the window's -2 to 2).
      {"window cut to the field's 6 cm side less the spot margin", true, 100, 4, 1, 1, 5 * 5, 3 * 5, -2, -2, -2, -1},
      {"spacing half the 1.2 cm FWHM", true, 1.3, 0.1, -0.5, -0.5, 3, 3, -0.6f, 0, 0, 0},
      {"grid off: the central beam", false, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0},
  };
  const std::string text =
      "field: 1 ; L=[6,10,10]\nfield: 2 ; L=[6,10,10]\n"
      "pbmaster: 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.3\n"
      "pbmaster: 2 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 1.2\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(outDir + "/rtplan.in");
    lScanGrid = c.grid;
    scanGridLx = c.lx;
    scanGridLy = c.ly;
    scanGridDx = c.dx;
    scanGridDy = c.dy;
    load(text);
    std::size_t first = 0;
    for (const PencilBeam& b : penbeams) first += b.fieldID == "Field_1" ? 1 : 0;
    if (c.dx > 0) {
      EXPECT_EQ(first, c.spots);
      EXPECT_EQ(penbeams.size(), c.spots + c.spots2);
    }
    ASSERT_GE(penbeams.size(), 2u);
    if (c.dx > 0 && c.spots > 1) {
      EXPECT_FLOAT_EQ(penbeams[0].P.x, c.x0);
      EXPECT_FLOAT_EQ(penbeams[0].P.y, c.y0);
      EXPECT_FLOAT_EQ(penbeams[1].P.x, c.x1);
      EXPECT_FLOAT_EQ(penbeams[1].P.y, c.y1);
    }
    if (c.dx < 0) {  // field 2's spacing is 0.6 cm: x in -0.6, 0, 0.6
      ASSERT_EQ(penbeams.size() - first, c.spots2);
      EXPECT_FLOAT_EQ(penbeams[first].P.x, c.x0);
    }
    for (std::size_t j = 0; j < penbeams.size(); ++j) {
      EXPECT_NE(penbeams[j].randState, 0u);
      if (c.grid) {
        EXPECT_EQ(penbeams[j].nprim, 50);
        EXPECT_EQ(penbeams[j].PBID, int(j + 1));
      }
    }
    EXPECT_EQ(std::filesystem::exists(outDir + "/rtplan.in"), c.grid);
    if (!c.grid) continue;
    std::ifstream plan(outDir + "/rtplan.in");
    int lines = 0;
    for (std::string l; std::getline(plan, l);) lines += l.rfind("pb: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(lines, int(penbeams.size()));
  }
}

TEST_F(SpotGridLoading, GridWithoutSpotsOrMasterStops) {
  lScanGrid = true;
  scanGridLx = scanGridLy = 2;
  scanGridDx = scanGridDy = 1;
  EXPECT_EXIT(load("field: 1 ; L=[10,10,10]\n"), ::testing::ExitedWithCode(1),
              "pbmaster not found for field ID = Field_1(.|\n)*A pbmaster must be defined for each field");
  // The window is centred on the field's origin, always a spot of a window of any width: a window of
  // negative width is empty, and so is a box no wider than the spot's margins (3.5 sigma of a 2.4 cm FWHM,
  // 3.6 cm on each side, leave nothing of a 6 cm box).
  scanGridLx = -2;
  EXPECT_EXIT(load("field: 1 ; L=[10,10,10]\npbmaster: 1 ; particle = proton ; T = 100\n"),
              ::testing::ExitedWithCode(1), "the scan grid \\(lScanGrid = true\\) holds no spot");
  scanGridLx = 2;
  EXPECT_EXIT(load("field: 1 ; L=[6,10,10]\npbmaster: 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 2.4\n"),
              ::testing::ExitedWithCode(1), "holds no spot(.|\n)*less a margin of 3.5 standard deviations");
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
  beamtest::FieldsFixture fx("field: 1 ; L=[10,10,10]\n");
  // The record keeps the filter names it is given (the set-up of a run refuses them, below).
  regManager.fields[0].load("filters = [rf1,rf2]");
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
