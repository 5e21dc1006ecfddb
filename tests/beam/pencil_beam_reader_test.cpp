/*
 * Checks how pencil beam definitions are read into a PencilBeam: single-line and multi-line pb
 * blocks, energy and width keys, cross-section shapes, inheritance from a field's pbmaster,
 * column-mode lines and the sigma-squared beam model. Each test first builds a FieldsFixture from
 * input text, so field lookups and the global pbmasters list come from that text. Masters must be
 * loaded with loadPBMasters before beams that inherit from them are read. Error cases run in a
 * child process and match the printed message as a regular expression against exit status 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "beam_test_support.h"
#include "materials/particle_table.h"

namespace brix {
namespace {

using beamtest::beamFrom;
using beamtest::FieldsFixture;

// Field "2" becomes Field_2 at index 0 and "Gantry" sits at index 1; most beam lines below name
// field 2.
const char* const kTwoFields = "field: 2 ; L=[10,10,10]\nfield: Gantry ; L=[10,10,10]\n";

TEST(PencilBeamDefinition, OneLineBlockGivesIdsTagAndDefaults) {
  FieldsFixture fx(std::string(kTwoFields) + "pb: 7 2; T=150\n");
  ParsedBlock* blk = gBRIX.getNamedBlock("pb", nullptr);
  ASSERT_NE(blk, nullptr);
  PencilBeam b = pbdefault;
  b.import(blk);
  EXPECT_EQ(b.ID, "7");
  EXPECT_EQ(b.fieldID, "Field_2");
  EXPECT_EQ(b.ifield, 0);
  EXPECT_EQ(b.PBID, 7);
  // The tag is field number × 1000000 + beam number: 2 × 1000000 + 7 = 2000007.
  EXPECT_EQ(b.pbtag, 2000007);
  EXPECT_EQ(b.nprim, 1000);
  EXPECT_EQ(b.N, 1.0f);
  EXPECT_EQ(b.T, 150.0);
  EXPECT_EQ(b.Tmean, 150.0f);
  // Gaussian by default, and with no spread it becomes monoenergetic.
  EXPECT_EQ(b.Edistrib, EdistribMono);
}

TEST(PencilBeamDefinition, MultiLineBlockAndNamedField) {
  FieldsFixture fx(std::string(kTwoFields) + "pb<\nID = A1 ; fieldID = gantry\nT = 100; nprim = 5e1\npb>\n");
  PencilBeam b = pbdefault;
  b.import(gBRIX.getNamedBlock("pb", nullptr));
  EXPECT_EQ(b.ID, "A1");
  EXPECT_EQ(b.fieldID, "gantry");
  EXPECT_EQ(b.ifield, 1);  // the field lookup ignores case
  EXPECT_EQ(b.nprim, 50);  // a whole number, however it is written
}

TEST(PencilBeamDefinition, EnergyKeys) {
  FieldsFixture fx(kTwoFields);
  EXPECT_EQ(beamFrom("1 2; E=150; Emean=120").T, 120.0);
  PencilBeam c = beamFrom("1 2; particle = C12; Tu = 100");
  const double m = PData[c.particle].m;
  // Tu is energy per mass unit: T is 100 × the particle's mass divided by 931.494028 MeV, the
  // atomic mass unit.
  EXPECT_NEAR(c.T, 100 * m / 931.494028, 1e-9 * c.T);
  EXPECT_EQ(c.Tmean, static_cast<float>(c.T));
  // No energy key and no master: the default record's T of 0.
  PencilBeam z = beamFrom("1 2; Edistrib = monoenergetic");
  EXPECT_EQ(z.T, 0.0);
  EXPECT_EQ(z.Tmean, 0.0f);
}

TEST(PencilBeamDefinition, EnergyDistributions) {
  FieldsFixture fx(kTwoFields);
  PencilBeam g = beamFrom("1 2; T=150; Estdev = 1");
  EXPECT_EQ(g.Edistrib, EdistribGauss);
  // A Gaussian's FWHM is 2.35482 standard deviations, so Estdev = 1 gives EFWHM ≈ 2.35482 MeV.
  EXPECT_NEAR(g.EFWHM, 2.3548200450309493, 1e-6);
  PencilBeam s = beamFrom("1 2; T=200; Espread = 0.01");
  // Espread is relative: 0.01 × T = 0.01 × 200 MeV = 2 MeV FWHM.
  EXPECT_NEAR(s.EFWHM, 2.0, 1e-6);
  PencilBeam p = beamFrom("1 2; T=200; pSpread = 0.005");  // lower-case p is read as Pspread
  EXPECT_EQ(p.Pspread, 0.005f);
  EXPECT_EQ(p.Edistrib, EdistribGauss);
  PencilBeam u = beamFrom("1 2; Edistrib = uniform; Emin = 100; Emax = 110");
  EXPECT_EQ(u.Edistrib, EdistribUniform);
  // A uniform spectrum from 100 to 110 MeV has its mean at the midpoint, 105, and its full width,
  // 10, as EFWHM.
  EXPECT_EQ(u.Tmean, 105.0f);
  EXPECT_EQ(u.EFWHM, 10.0f);
  PencilBeam m = beamFrom("1 2; T=70; Edistrib = Monochromatic");
  EXPECT_EQ(m.Edistrib, EdistribMono);
}

TEST(PencilBeamDefinition, Widths) {
  FieldsFixture fx(kTwoFields);
  // Without an Xsec key the given FWHMy is not kept; both widths read back as 0.
  PencilBeam a = beamFrom("1 2; FWHMy = 2");
  EXPECT_EQ(a.FWHMx, 0.0f);
  EXPECT_EQ(a.FWHMy, 0.0f);
  PencilBeam b = beamFrom("1 2; Xsec = gauss; FWHMx = 1; FWHMy = 2");
  EXPECT_EQ(b.FWHMx, 1.0f);
  EXPECT_EQ(b.FWHMy, 2.0f);
  PencilBeam c = beamFrom("1 2; Xsec = gauss; sigma1X = 0.5");
  // A sigma alone sets the FWHM of both axes to 2.35482 × 0.5, and sigma1Y copies sigma1X.
  EXPECT_FLOAT_EQ(c.FWHMx, 2.35482f * 0.5f);
  EXPECT_FLOAT_EQ(c.FWHMy, 2.35482f * 0.5f);
  EXPECT_EQ(c.sigma1Y, 0.5f);
}

TEST(PencilBeamDefinition, ShapesAndWeights) {
  FieldsFixture fx(kTwoFields);
  PencilBeam d = beamFrom("1 2; Xsec = 2G; sigma1X = 0.3; sigma2X = 1; weight1 = 3; weight2 = 1");
  EXPECT_EQ(d.Xsec, XsecDoubleGauss);
  // Weights are normalised to their sum: 3 / (3 + 1) = 0.75 and 1 / 4 = 0.25.
  EXPECT_FLOAT_EQ(d.weight1, 0.75f);
  EXPECT_FLOAT_EQ(d.weight2, 0.25f);
  EXPECT_EQ(beamFrom("1 2; Xsec = PiN").Xsec, XsecPin);
  PencilBeam ps = beamFrom("1 2; Xsec = pointsource; theta_max = 10");
  // Angles are given in degrees and stored in radians: 10 × π / 180.
  EXPECT_NEAR(ps.theta_max, 10 * 0.017453292519943, 1e-7);
  PencilBeam r = beamFrom("1 2; alpha = 90; v = [0,0,2]");
  EXPECT_NEAR(r.alpha, 3.14159265f / 2, 1e-6);
  EXPECT_EQ(r.v.z, 1.0f);  // normalised
  PencilBeam e = beamFrom("1 2; Xsec = emittance; twissAlpha = 1; twissBeta = 2");
  // With both axes sharing one value, gamma = (1 + alpha²) / beta on each axis.
  EXPECT_FLOAT_EQ(e.twissGammaX, 1.0f);  // (1 + 1) / 2
  EXPECT_FLOAT_EQ(e.twissGammaY, 1.0f);
}

TEST(PencilBeamDefinition, MasterValuesAreInheritedExceptTheRunningOnes) {
  FieldsFixture fx(std::string(kTwoFields) +
                   "pbmaster: 2; particle = C12; T = 300; Xsec = gauss; FWHM = 1; nprim = 7; N = 3\n");
  loadPBMasters();
  ASSERT_EQ(pbmasters.size(), 1u);
  EXPECT_TRUE(pbmasters[0].lMaster);
  PencilBeam b = beamFrom("4 2; Edistrib = monoenergetic");
  EXPECT_FALSE(b.lMaster);
  EXPECT_EQ(b.ID, "4");
  EXPECT_EQ(b.particle, particleManager.name2idx("C12"));
  EXPECT_EQ(b.T, 300.0);
  EXPECT_EQ(b.Xsec, XsecGauss);
  EXPECT_EQ(b.FWHMx, 1.0f);
  // nprim and N keep the defaults of 1000 and 1 rather than the master's 7 and 3, while particle,
  // energy and shape do come from the master.
  EXPECT_EQ(b.nprim, 1000);  // not inherited
  EXPECT_EQ(b.N, 1.0f);
  EXPECT_EQ(b.pbtag, 2000004);
}

// ---- errors: every definition error prints its text and ends with status 1 ----

TEST(PencilBeamDefinitionDeathTest, ErrorsNameTheBeamAndStop) {
  FieldsFixture fx(kTwoFields);
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"1", "first and second parameters must be the pencil beam ID and the field ID"},
      {"1 9; T=100", "field with ID= Field_9 not found in field list for PB 1"},
      {"1 2; T=100; E=120", "Error in definition of pencil beam with ID = 1 for field Field_2"},
      {"1 2; FWHM = 1; FWHMy = 2", "Error in definition of pencil beam with ID = 1"},
      {"1 2; FWHMy = 1; sigma1Y = 2", "Error in definition of pencil beam with ID = 1"},
      {"1 2; Xsec = pin; FWHM = 0.5", "pin-like Xsec requested in contrast with finite FWHM"},
      {"1 2; Xsec = blob", "Unknown cross section: blob"},
      {"1 2; Xsec = gauss; theta_max = 10", "theta_min and theta_max parameters are allowed for Xsec=pointsource only"},
      {"1 2; T=100; Edistrib = monoenergetic; EFWHM = 1", "For monoenergetic source, Espread=Pspread=EFWHM=0 is requested"},
      {"1 2; T=100; Edistrib = monoenergetic; Emax = 50", "monoenergetic source is not within given range"},
      {"1 2; Edistrib = uniform; Emin = 100", "Emax must be less than infinity"},
      {"1 2; Edistrib = uniform; Pspread = 0.1", "For uniform source, Espread=Pspread=0 is requested"},
      {"1 2; T=10; Edistrib = uniform; EFWHM = 30", "rectangular energy distribution extends to negative kinetic energy"},
      {"1 2; T=100; Emin = 120; Emax = 110", "is not consistent with 0 <= Emin < Emax"},
      {"1 2; Xsec = 2G; weight1 = 0; weight2 = 0", "Double Gaussian: sum of weights is not a positive number"},
      {"1 2; T=100; Tpyo = 3", "Unknown parameters were found, which have not been parsed"},
      {"1 2; particle = unobtainium", "unknown particle: unobtainium"},
      {"1 2; T = -5", "the kinetic energy must be above 0; found -5 MeV"},
      {"1 2; E = 0", "the kinetic energy must be above 0; found 0 MeV"},
      {"1 2; particle = alpha; Eu = -100", "the kinetic energy must be above 0; found -100 MeV/u"},
      {"1 2; T = 100; EFWHM = 1; Emin = 110", "holds only a fraction"},
      {"1 2; sigmaSqr_aX = 1; sigmaSqr_bX = 0; sigmaSqr_cX = 0; sigmaSqr_aY = 1",
       "in 4-params input mode you have to specify all params"},
      {"1 2; sigmaSqr_D_ISO = 1; sigmaSqr_aX = 1; sigmaSqr_bX = 0; sigmaSqr_cX = 0; sigmaSqr_aY = 1",
       "Sigma Squared Model: you have to specify"},
      {"1 2; sigmaSqrModel = [1,2,3]", "Sigma Squared Model: you have to specify"},
      {"1 2; sigmaSqrModel = [10,-0.1,0,0.001]", "sigma square becomes negative!"},
      {"1 2; sigmaSqrModel = [10,-0.1,1,-1]", "sigsqX_a must be >=0, instead sigsqX_a=-0.1"},
      // Counts and numbers that the beam's 32-bit members cannot hold.
      {"1 2; nprim = 2e52", "nprim = 2e\\+52 is not a number of primaries \\(0 to 2147483647\\)"},
      {"1 2; nprim = 2147483648", "is not a number of primaries"},
      {"1 2; nprim = -5", "nprim = -5 is not a number of primaries"},
      {"1 2; nprim = nan", "is not a number of primaries"},
      // A count is a whole number: no fraction of it is cut off.
      {"1 2; nprim = 50.7", "nprim = 50.7 is not a number of primaries \\(0 to 2147483647\\): primaries are counted in "
                            "whole numbers"},
      {"1 2; nprim = 0.001", "nprim = 0.001 is not a number of primaries"},
      {"1 2; nprim = 2.0000001", "nprim = 2.0000001 is not a number of primaries"},
      {"4294967297 2; T=100", "beam number 4294967297 is out of range"},
      {"2145483648 2; T=100", "beam number 2145483648 is out of range; the beam's tag \\(field number x 1000000"},
  };
  // The expected texts are regular expressions, which is why the parentheses and plus signs in the
  // table are escaped.
  for (const Case& c : cases)
    EXPECT_EXIT(beamFrom(c.line), ::testing::ExitedWithCode(1), c.message) << c.line;
  // An empty pattern matches any output, so only the exit status is checked here.
  EXPECT_EXIT(beamFrom("1 2; T=100; Edistrib = triangular"), ::testing::ExitedWithCode(1), "");
}

TEST(PencilBeamDefinitionDeathTest, TagsOfLargeFieldNumbersFitOrStop) {
  FieldsFixture fx("field: 2147 ; L=[10,10,10]\nfield: 2148 ; L=[10,10,10]\n");
  // The largest tag that fits: field 2147, beam 483647.
  const PencilBeam b = beamFrom("483647 2147; T=100");
  // 2147 × 1000000 + 483647 = 2147483647, the largest 32-bit signed value; beam 483648 would push
  // the tag one past it.
  EXPECT_EQ(b.pbtag, 2147483647);
  EXPECT_EQ(b.PBID, 483647);
  EXPECT_EXIT(beamFrom("483648 2147; T=100"), ::testing::ExitedWithCode(1), "beam number 483648 is out of range");
  // 2148 × 1000000 already exceeds the 32-bit range, whatever the beam number.
  EXPECT_EXIT(beamFrom("1 2148; T=100"), ::testing::ExitedWithCode(1),
              "Error in pencil beam definition: field number 2148 is out of range");
  PencilBeam master = pbdefault;
  // A master runs the same field-number check with its own message prefix.
  EXPECT_EXIT(master.initMaster("2148; T=100"), ::testing::ExitedWithCode(1),
              "Error in pbmaster definition: field number 2148 is out of range");
}

TEST(PencilBeamDefinitionDeathTest, MultiLineBlockWithoutId) {
  FieldsFixture fx(std::string(kTwoFields) + "\n\npb<\nfieldID = 2\nT = 100\npb>\n");
  PencilBeam b = pbdefault;
  EXPECT_EXIT(b.import(gBRIX.getNamedBlock("pb", nullptr)), ::testing::ExitedWithCode(1),
              "Error in pb definition starting at line 5");
}

// ---- column mode ----

TEST(PencilBeamColumnMode, LinesOfTheMasterColumns) {
  FieldsFixture fx;  // default field 0 and its built-in master with the plan-file columns
  // A Gaussian default lets the master's FWHM column carry a finite width.
  pbdefault.Xsec = XsecGauss;
  loadPBMasters();
  ASSERT_EQ(pbmasters.size(), 1u);
  // After ID and field, the values follow the master's column order: P.x P.y P.z T v.x v.y v.z N
  // nprim FWHM.
  PencilBeam b = beamFrom("12 0 1 2 -5 150 0 0 1 3 500 0.8");
  EXPECT_EQ(b.ID, "12");
  // Field 0 adds nothing to the tag, so it equals the beam number.
  EXPECT_EQ(b.pbtag, 12);
  EXPECT_EQ(b.P.x, 1.0f);
  EXPECT_EQ(b.P.z, -5.0f);
  EXPECT_EQ(b.T, 150.0);
  EXPECT_EQ(b.N, 3.0f);
  EXPECT_EQ(b.nprim, 500);
  EXPECT_EQ(b.FWHMx, 0.8f);
}

TEST(PencilBeamColumnMode, DummyColumnsAndBareLines) {
  FieldsFixture fx("field: 1 ; L=[10,10,10]\nfield: 3 ; L=[10,10,10]\npbmaster: 1; columns = [T, dummy, nprim]\n");
  loadPBMasters();
  // 90 fills T, the dummy column swallows 7, and 40 fills nprim.
  PencilBeam b = beamFrom("5 1 90 7 40");
  EXPECT_EQ(b.T, 90.0);
  EXPECT_EQ(b.nprim, 40);
  // A field without master has no columns: just ID and field.
  PencilBeam c = beamFrom("5 3");
  EXPECT_EQ(c.pbtag, 3000005);
}

TEST(PencilBeamColumnModeDeathTest, WrongNumberOfValues) {
  FieldsFixture fx;
  pbdefault.Xsec = XsecGauss;
  loadPBMasters();
  // Eleven values are one short of the twelve the columns need; the message is followed, across
  // newlines, by a run of question marks.
  EXPECT_EXIT(beamFrom("12 0 1 2 -5 150 0 0 1 3 500"), ::testing::ExitedWithCode(1),
              "not enough vars in input line(.|\n)*\\?\\?\\?\\?\\?\\?\\?\\?");
  EXPECT_EXIT(beamFrom("12 0 1 2 -5 150 0 0 1 3 500 0.8 9"), ::testing::ExitedWithCode(1),
              "too many vars in input line");
}

// ---- sigma-squared model ----

TEST(SigmaSquaredModel, ParameterSetsReduceToTheirForms) {
  FieldsFixture fx(kTwoFields);
  // The four values are [D_ISO, a, b, c]; with b = c = 0 the width is the constant sqrt(a).
  PencilBeam c = beamFrom("1 2; sigmaSqrModel = [10,0.25,0,0]");
  EXPECT_EQ(c.Xsec, XsecSigmaSquared);
  EXPECT_EQ(c.sigsqKindX, SigsqConstant);
  EXPECT_EQ(c.sigmaSqr_aX, 0.25f);
  EXPECT_EQ(c.sigmaSqr_bX, 0.0f);
  EXPECT_EQ(c.sigmaSqr_cX, 0.0f);
  // With a = 0 and only c set, the spread grows linearly from a point, which the reader treats as
  // a virtual source.
  PencilBeam v = beamFrom("1 2; sigmaSqrModel = [10,0,0,0.0001]");
  EXPECT_EQ(v.sigsqKindX, SigsqVirtualSource);
  EXPECT_EQ(v.sigmaSqr_aX, 0.0f);
  EXPECT_FLOAT_EQ(v.sigmaSqr_cX, 0.0001f);
  // 0.25 + 0.5 s + 0.25 s² = 0.25 (s + 1)² is a perfect square, so it is read as a virtual source
  // at s = -1 cm.
  PencilBeam w = beamFrom("1 2; sigmaSqrModel = [10,0.25,0.5,0.25]");
  EXPECT_EQ(w.sigsqKindX, SigsqVirtualSource);
  EXPECT_FLOAT_EQ(w.sigmaSqr_aX, 0.25f);
  EXPECT_FLOAT_EQ(w.sigmaSqr_bX, 0.5f);
  EXPECT_FLOAT_EQ(w.sigmaSqr_cX, 0.25f);
  EXPECT_FLOAT_EQ(-0.5f * w.sigmaSqr_bX / w.sigmaSqr_cX, -1.0f);  // virtual source 1 cm before ISO
  // From a = εβ, b = -2εα and c = εγ: ε² = ac - b²/4 = 0.25, so ε = 0.5, β = a/ε = 2, γ = c/ε =
  // 0.5 and α = 0.
  PencilBeam e = beamFrom("1 2; sigmaSqrModel = [10,1,0,0.25]");
  EXPECT_EQ(e.sigsqKindX, SigsqEmittance);
  EXPECT_FLOAT_EQ(e.emittanceX, 0.5f);
  EXPECT_FLOAT_EQ(e.twissAlphaX, 0.0f);
  EXPECT_FLOAT_EQ(e.twissBetaX, 2.0f);
  EXPECT_FLOAT_EQ(e.twissGammaX, 0.5f);
  // Four parameters: Y equals X in every member.
  EXPECT_EQ(e.sigsqKindY, e.sigsqKindX);
  EXPECT_EQ(e.emittanceY, e.emittanceX);
  EXPECT_EQ(e.twissBetaY, e.twissBetaX);
  EXPECT_EQ(e.sigmaSqr_cY, e.sigmaSqr_cX);
  // Seven parameters: each axis its own form; single keys do the same.
  PencilBeam s = beamFrom(
      "1 2; sigmaSqr_D_ISO = 10; sigmaSqr_aX = 0.25; sigmaSqr_bX = 0; sigmaSqr_cX = 0; sigmaSqr_aY = 1; "
      "sigmaSqr_bY = 0; sigmaSqr_cY = 0.25");
  EXPECT_EQ(s.sigsqKindX, SigsqConstant);
  // The Y coefficients a = 1, b = 0, c = 0.25 are those of the emittance case above.
  EXPECT_EQ(s.sigsqKindY, SigsqEmittance);
  EXPECT_EQ(s.sigmaSqr_D_ISO, 10.0f);
}

TEST(SigmaSquaredModel, MasterKeepsParametersAndBeamsInitialiseThem) {
  FieldsFixture fx(std::string(kTwoFields) + "pbmaster: 2; sigmaSqr_aX = 0.5\n");
  loadPBMasters();
  const PencilBeam& m = pbmasters[0];
  EXPECT_EQ(m.Xsec, XsecSigmaSquared);
  EXPECT_TRUE(m.sigmaSqrGiven[1]);
  // The master keeps only the coefficients it was given; -1 marks a form not yet worked out.
  EXPECT_EQ(m.sigsqKindX, -1);  // not validated, not initialised
  // The beam takes aX = 0.5 from the master, adds the remaining keys, and only then is the form
  // worked out, here a constant width.
  PencilBeam b = beamFrom("3 2; sigmaSqr_D_ISO = 10; sigmaSqr_bX = 0; sigmaSqr_cX = 0");
  EXPECT_EQ(b.sigsqKindX, SigsqConstant);
  EXPECT_FLOAT_EQ(b.sigmaSqr_aX, 0.5f);
}

}  // namespace
}  // namespace brix
