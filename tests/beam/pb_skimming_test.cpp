#include "beam/pb_skimming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "beam/beam_test_support.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/primary_counters.h"
#include "core/run_paths.h"
#include "support/regex_literal.h"
#include "support/temp_dir.h"

namespace {

using brix::penbeams;

// A field of 10 x 6 cm (left x up) and its master; the scan grid on with 1 cm spacing.
class Skimming : public ::testing::Test {
 protected:
  void SetUp() override {
    brix::disableOutputColoring();
    saved = {brix::lScanGrid, brix::scanGridLx, brix::scanGridLy, brix::scanGridDx, brix::scanGridDy, brix::nprim};
    brix::lScanGrid = true;
    brix::scanGridLx = 100;
    brix::scanGridLy = 4;
    brix::scanGridDx = brix::scanGridDy = 1;
    brix::nprim = 250;
  }
  void TearDown() override {
    std::tie(brix::lScanGrid, brix::scanGridLx, brix::scanGridLy, brix::scanGridDx, brix::scanGridDy, brix::nprim) =
        saved;
    penbeams.clear();
    brix::pbmasters.clear();
  }
  // Fields of the text and one master per field number given, with that FWHM and energy.
  void plan(const std::string& fields, std::vector<std::tuple<std::string, float, double>> masters) {
    fx = std::make_unique<beamtest::FieldsFixture>(fields);
    for (const auto& [field, fwhm, T] : masters) {
      brix::PencilBeam m;
      m.lMaster = true;
      m.fieldID = field;
      m.FWHMx = m.FWHMy = fwhm;
      m.T = T;
      brix::pbmasters.push_back(m);
    }
  }
  std::unique_ptr<beamtest::FieldsFixture> fx;
  std::tuple<bool, double, double, double, double, int> saved;
};

TEST_F(Skimming, WorkedGridOfTheField) {
  // The 10 x 6 cm box, a 100 x 4 cm window, 1 cm spacing and a Gaussian spot of 0.3 cm FWHM: the window is
  // cut to the box less 3.5 sigma (0.45 cm), so the columns at x = +-5, on the box's faces where half of
  // their primaries would start outside the field, are not laid: 9 columns x 5 rows.
  plan("field: 1 ; L=[10,6,20]\n", {{"Field_1", 0.3f, 150}});
  brix::pbmasters[0].Xsec = brix::XsecGauss;
  brix::pbmasters[0].pbtag = 1000000;
  brix::Verbose[brix::kVerbositySource] = 1;
  testing::internal::CaptureStdout();
  brix::pbskimming();
  const std::string said = testing::internal::GetCapturedStdout();
  brix::Verbose[brix::kVerbositySource] = 0;
  ASSERT_EQ(penbeams.size(), 45u);
  EXPECT_EQ(brix::pbscan_xmin, -4);
  EXPECT_EQ(brix::pbscan_xmax, 4);
  EXPECT_EQ(brix::pbscan_ymin, -2);
  EXPECT_EQ(brix::pbscan_ymax, 2);
  const brix::PencilBeam& first = penbeams[0];
  EXPECT_EQ(first.P.x, -4);
  EXPECT_EQ(first.P.y, -2);
  EXPECT_EQ(first.P.z, 0);
  EXPECT_EQ(penbeams[1].P.x, -4);
  EXPECT_EQ(penbeams[1].P.y, -1);
  EXPECT_EQ(penbeams[44].P.x, 4);
  EXPECT_EQ(penbeams[44].ID, "45");
  EXPECT_EQ(penbeams[44].pbline, 45);
  // Each spot carries the tag its plan line reads back with: field number x 1000000 + spot number.
  EXPECT_EQ(first.pbtag, 1000001);
  EXPECT_EQ(penbeams[44].pbtag, 1000045);
  EXPECT_EQ(first.nprim, 250);
  EXPECT_EQ(first.ifield, 0);
  EXPECT_EQ(first.T, 150);
  EXPECT_EQ(first.v.z, 1);
  // The run says which window it used and what the bare cut to the box would have laid.
  EXPECT_NE(said.find("Spot grid of field Field_1: x -4 .. 4 cm, y -2 .. 2 cm, 9 x 5 = 45 spots (window 100 x 4 cm "
                      "cut to the field's box of 10 x 6 cm less 0.445894 cm, 3.5 standard deviations"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("the bare cut to the box would have laid 55 spots, 10 of them on the box's faces\n"),
            std::string::npos)
      << said;
}

TEST_F(Skimming, SpotsStayStrictlyInsideTheBoxWhereverItsPivotPutsIt) {
  // A pin spot has no margin, but a spot on a face would start its primaries on it: the faces keep no
  // spot. The pivot places the field's origin 2 cm from the box's -x face (x from -2 to 8 cm).
  const struct {
    const char* field;
    double xmin, xmax;
    std::size_t spots;
  } cases[] = {
      {"field: 1 ; L=[10,6,20]\n", -4, 4, 9 * 5},
      {"field: 1 ; L=[10,6,20] ; pivot = [0.2,0.5,0.2]\n", -1, 7, 9 * 5},
  };
  for (const auto& c : cases) {
    penbeams.clear();
    plan(c.field, {{"Field_1", 1.0f, 100}});
    brix::pbskimming();
    EXPECT_EQ(brix::pbscan_xmin, c.xmin) << c.field;
    EXPECT_EQ(brix::pbscan_xmax, c.xmax) << c.field;
    EXPECT_EQ(penbeams.size(), c.spots) << c.field;
  }
}

TEST(SpotStartSigma, WidestComponentWhereThePrimariesStart) {
  beamtest::FieldsFixture fx;
  auto with = [](std::function<void(brix::PencilBeam&)> set) {
    brix::PencilBeam b;
    set(b);
    return brix::spotStartSigma(b);
  };
  const struct {
    const char* what;
    std::function<void(brix::PencilBeam&)> set;
    double sigma;  // [cm]
  } cases[] = {
      {"pin", [](brix::PencilBeam&) {}, 0},
      {"Gaussian: FWHM / 2.35482, the wider axis", [](brix::PencilBeam& b) { b.Xsec = brix::XsecGauss, b.FWHMx = 1, b.FWHMy = 2.35482f; }, 1},
      {"box: side / sqrt(12)", [](brix::PencilBeam& b) { b.Xsec = brix::XsecBox, b.FWHMx = b.FWHMy = 1; }, 0.288675},
      {"disc: diameter / 4", [](brix::PencilBeam& b) { b.Xsec = brix::XsecDisc, b.FWHMx = b.FWHMy = 2; }, 0.5},
      {"double Gaussian: the wide component",
       [](brix::PencilBeam& b) { b.Xsec = brix::XsecDoubleGauss, b.sigma1X = b.sigma1Y = 0.2f, b.sigma2X = b.sigma2Y = 1.5f, b.weight1 = 0.9f; }, 1.5},
      {"double Gaussian without a second share",
       [](brix::PencilBeam& b) { b.Xsec = brix::XsecDoubleGauss, b.sigma1X = b.sigma1Y = 0.2f, b.sigma2X = b.sigma2Y = 1.5f, b.weight1 = 1; }, 0.2},
      // A virtual source 100 cm upstream, the sampled plane 50 cm downstream: the start plane is 2/3 as far
      // from the source, and so is the spread.
      {"diverging Gaussian",
       [](brix::PencilBeam& b) { b.Xsec = brix::XsecGauss, b.FWHMx = b.FWHMy = 2.35482f, b.refPlaneDistance = 50, b.VSDx = b.VSDy = -100; }, 2.0 / 3},
      // Twiss beta 16 cm, alpha 0, emittance 0.0625 cm rad carried 20 cm back: beta 16 + 400/16 = 41 cm.
      {"emittance", [](brix::PencilBeam& b) { b.Xsec = brix::XsecEmittance; }, std::sqrt(0.0625 * 41)},
      // sigma^2 = a + b s + c s^2 at s = -D_ISO = -50 cm: 0.01 + 1e-4 x 2500 = 0.26 cm^2.
      {"sigma squared",
       [](brix::PencilBeam& b) { b.Xsec = brix::XsecSigmaSquared, b.sigmaSqrModel = {50, 0.01f, 0, 1e-4f}; }, std::sqrt(0.26)},
  };
  for (const auto& c : cases) EXPECT_NEAR(with(c.set), c.sigma, 1e-5 * (1 + c.sigma)) << c.what;
}

TEST(SpotStartSigma, SpotsOfASigmaSquaredMasterSampleItsModel) {
  // The master keeps its coefficients as read; its spots sample from the working form (a constant
  // width of sqrt(0.04) = 0.2 cm here), never from the default emittance a spot would otherwise inherit.
  beamtest::FieldsFixture fx("field: 1 ; L=[10,10,20]\n");
  brix::PencilBeam master;
  master.initMaster("1 ; particle = proton ; T = 100 ; sigmaSqrModel = [50, 0.04, 0, 0]");
  ASSERT_EQ(master.Xsec, brix::XsecSigmaSquared);
  const brix::PencilBeam spot = brix::spotBeam(master, 0, 1, 2);
  EXPECT_EQ(spot.sigsqKindX, brix::SigsqConstant);
  EXPECT_EQ(spot.sigsqKindY, brix::SigsqConstant);
  EXPECT_FLOAT_EQ(spot.sigmaSqr_aX, 0.04f);
  EXPECT_FLOAT_EQ(spot.sigmaSqr_aY, 0.04f);
  EXPECT_NEAR(brix::spotStartSigma(master), 0.2, 1e-6);
}

TEST_F(Skimming, SpacingsAndWindows) {
  const struct {
    double Lx, dx;
    float fwhm;
    float xmin, xmax;
    int columns;
  } cases[] = {
      {2, 0.3, 1, -0.9f, 0.9f, 7},    // a 0.3 cm grid in a +-1 cm window
      {100, -0.5, 1.2f, -4.8f, 4.8f, 17},  // half the 1.2 cm FWHM: 0.6 cm
      // Adding 0.4 up in single precision would overshoot 4 and lose the last column; every column is
      // laid from its index.
      {8, 0.4, 1, -4, 4, 21},
      {8, 0.55, 1, -3.85f, 3.85f, 15},
  };
  for (const auto& c : cases) {
    penbeams.clear();
    plan("field: 1 ; L=[10,6,20]\n", {{"Field_1", c.fwhm, 100}});
    brix::scanGridLx = c.Lx;
    brix::scanGridDx = c.dx;
    brix::scanGridLy = 0;  // one row
    brix::pbskimming();
    EXPECT_FLOAT_EQ(brix::pbscan_xmin, c.xmin) << c.dx;
    EXPECT_FLOAT_EQ(brix::pbscan_xmax, c.xmax) << c.dx;
    ASSERT_EQ(penbeams.size(), static_cast<std::size_t>(c.columns)) << c.dx;
    EXPECT_FLOAT_EQ(penbeams.back().P.x, c.xmax) << c.dx;
  }
  plan("field: 1 ; L=[10,6,20]\n", {{"Field_1", 0, 100}});
  brix::scanGridDx = -0.5;
  EXPECT_EXIT(brix::pbskimming(), ::testing::ExitedWithCode(1),
              brixtest::literal("Error:  scanning grid spacing is not a positive number for  Field_1\nCheck that FWHM "
                                "for the pbmaster is >0"));
}

TEST_F(Skimming, CentralBeamsAndMasters) {
  // Two masters for field 2: the later one is used.
  plan("field: 1 ; L=[10,6,20]\nfield: 2 ; L=[10,6,20]\n",
       {{"Field_1", 1, 100}, {"Field_2", 1, 120}, {"Field_2", 1, 130}});
  brix::lScanGrid = false;
  brix::pbskimming();
  ASSERT_EQ(penbeams.size(), 2u);
  EXPECT_EQ(penbeams[0].ID, "1");
  EXPECT_EQ(penbeams[1].ID, "1");  // numbers restart in every field
  EXPECT_EQ(penbeams[1].T, 130);
  EXPECT_EQ(penbeams[1].P.x, 0);
  penbeams.clear();
  brix::centroidPB();
  ASSERT_EQ(penbeams.size(), 2u);
  EXPECT_EQ(penbeams[1].ID, "2");  // numbers run on across fields
  EXPECT_EQ(penbeams[1].ifield, 1);

  plan("field: 1 ; L=[10,6,20]\n", {});
  EXPECT_EXIT(brix::pbskimming(), ::testing::ExitedWithCode(1),
              brixtest::literal("Error: pbmaster not found for field ID = Field_1\nA pbmaster must be defined for each "
                                "field"));
}

TEST_F(Skimming, PlanFileLines) {
  brixtest::TempDir tmp;
  plan("field: 1 ; L=[10,6,20]\nfield: 2 ; L=[10,6,20]\n", {{"Field_1", 0.8f, 148.25}, {"Field_2", 0.8f, 70}});
  brix::fieldLines = {"field: 1 ; L=[10,6,20]", "field: 2 ; L=[10,6,20]"};
  brix::pbmasterLines = {"pbmaster: 1 ; columns = [P.x, P.y, P.z, T, v.x, v.y, v.z, N, nprim, FWHM]"};
  for (brix::PencilBeam& m : brix::pbmasters) {  // as the master line reads: Gaussian spots, the plan's columns
    m.Xsec = brix::XsecGauss;
    m.Tmean = static_cast<float>(m.T);
    m.columns = "P.x P.y P.z T v.x v.y v.z N nprim FWHM ";
  }
  brix::scanGridLx = 2;
  brix::scanGridLy = 0;
  brix::pbskimming();  // three spots in field 1, three in field 2
  penbeams[4].N = 2.5e7f;
  penbeams[1].P.x = std::nextafter(0.3f, 1.0f);  // six digits would read back as 0.3f
  brix::savePencilBeams(tmp.file("rtplan.in").c_str());
  EXPECT_EQ(brixtest::readFile(tmp.file("rtplan.in")),
            "field: 1 ; L=[10,6,20]\n"
            "field: 2 ; L=[10,6,20]\n"
            "pbmaster: 1 ; columns = [P.x, P.y, P.z, T, v.x, v.y, v.z, N, nprim, FWHM]\n"
            "numPB 6 totNumParticles 2.5e+07\n"
            "pb: 1 Field_1 -1 0 0 148.25 0 0 1 1 250 0.8\n"
            "pb: 2 Field_1 0.30000004 0 0 148.25 0 0 1 1 250 0.8\n"
            "pb: 3 Field_1 1 0 0 148.25 0 0 1 1 250 0.8\n"
            "pb: 1 Field_2 -1 0 0 70 0 0 1 1 250 0.8\n"
            "pb: 2 Field_2 0 0 0 70 0 0 1 2.5e+07 250 0.8\n"
            "pb: 3 Field_2 1 0 0 70 0 0 1 1 250 0.8\n");
  for (std::size_t j = 0; j < penbeams.size(); ++j) EXPECT_EQ(penbeams[j].PBID, int(j + 1));
  // A plan file that cannot be created stops the run and names it.
  const std::string bad = tmp.file("no/such/folder/rtplan.in");
  EXPECT_EXIT(brix::savePencilBeams(bad.c_str()), ::testing::ExitedWithCode(1),
              brixtest::literal("Error: cannot create the plan file " + bad));
}

TEST_F(Skimming, PlanFileReadsBackIntoTheSameBeams) {
  brixtest::TempDir tmp;
  const std::string input =
      "field: 1 ; L=[20,20,20]; O=[0,0,-30]\n"
      "pbmaster: 1 ; particle = proton; T = 148.2345; Xsec = gauss; FWHM = 0.8; N = 3e6; "
      "columns = [P.x, P.y, P.z, T, v.x, v.y, v.z, N, nprim, FWHM]\n";
  fx = std::make_unique<beamtest::FieldsFixture>(input);
  brix::inputFileBuffer = input;
  brix::loadPBMasters();
  brix::scanGridLx = 6;
  brix::scanGridDx = 0.7;  // spots at multiples of 0.7 cm: values with more than six digits
  brix::scanGridDy = 0.7;
  brix::pbskimming();
  const std::vector<brix::PencilBeam> skimmed = penbeams;
  brix::savePencilBeams(tmp.file("rtplan.in").c_str());

  const std::string planText = brixtest::readFile(tmp.file("rtplan.in"));
  penbeams.clear();
  brix::pbmasters.clear();
  fx = std::make_unique<beamtest::FieldsFixture>(planText);
  brix::inputFileBuffer = planText;
  brix::ntrackOnly = -1;  // every beam (no debug subset)
  brix::regManager.refreshFields();  // the fields take the set-up of their regions (the spot check reads it)
  testing::internal::CaptureStdout();
  brix::loadPBMasters();
  brix::loadPencilBeams();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(penbeams.size(), skimmed.size());
  for (std::size_t j = 0; j < skimmed.size(); ++j) {
    const brix::PencilBeam &a = skimmed[j], &b = penbeams[j];
    EXPECT_EQ(b.ID, a.ID) << j;
    EXPECT_EQ(b.ifield, a.ifield) << j;
    EXPECT_EQ(b.P.x, a.P.x) << j;
    EXPECT_EQ(b.P.y, a.P.y) << j;
    EXPECT_EQ(b.P.z, a.P.z) << j;
    EXPECT_EQ(b.T, a.T) << j;
    EXPECT_EQ(b.v.z, a.v.z) << j;
    EXPECT_EQ(b.N, a.N) << j;
    EXPECT_EQ(b.nprim, a.nprim) << j;
    EXPECT_EQ(b.FWHMx, a.FWHMx) << j;
    EXPECT_EQ(b.FWHMy, a.FWHMy) << j;
    EXPECT_EQ(b.particle, a.particle) << j;
  }
}

}  // namespace
