/*
 * Checks how MaterialManager::import turns parsed "material" blocks into Material records. It
 * covers IDs, fractions and weights, basedOn copies, HU materials, radiation lengths derived from
 * the composition, and lookups. It also covers the errors that end the run with status 1. Each
 * test starts from a manager reset by init, which already holds the built-in materials, so the
 * first imported material lands at index 15. Input text is parsed into a ParsedBlock tree whose
 * "material" blocks are imported in order of appearance. Error cases run as death tests whose
 * standard error is matched against a regular expression.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "core/colors.h"
#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "core/verbosity.h"
#include "input/parsed_block.h"
#include "materials/material_manager.h"

namespace brix {
namespace {

using ::testing::ExitedWithCode;

class MaterialImport : public ::testing::Test {
 protected:
  // Resets every global that import reads or writes (verbosity levels, the next HU material UID,
  // the HU ionization potential and the composition tolerance) so no test sees another's
  // leftovers. With HUIonizPotential at -1 the HU material in HUMaterials keeps Ipot 75; set to 68
  // it overrides a given 80.
  void SetUp() override {
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    uidBaseHUMat = 10000;
    HUIonizPotential = -1;
    // init restores the built-in materials (Vacuum at 0, water at 2, Air at 3, Polycarbonate at
    // 14), so nmat() starts at 15.
    mm.init();
    compositionTolerance = 0.005f;
  }
  // Parses text as an input and imports every "material" block in order.
  void importAll(const std::string& text) {
    auto root = std::make_unique<ParsedBlock>();
    // Line numbering of the parsed text starts at 1, and error reports quote a block's starting
    // line from it.
    root->init("test", text, 1, 0);
    // Passing nullptr yields the first block of that name and passing a block yields the next one;
    // null ends the loop.
    for (ParsedBlock* b = root->getNamedBlock("material", nullptr); b; b = root->getNamedBlock("material", b))
      mm.import(b);
    // Each root is kept until the fixture is destroyed, so blocks handed to import stay alive
    // after importAll returns.
    roots.push_back(std::move(root));
  }
  // The most recently appended material; materials is never empty here because init fills in the
  // built-ins.
  const Material& last() { return mm.materials.back(); }
  MaterialManager mm;
  std::vector<std::unique_ptr<ParsedBlock>> roots;
};

TEST_F(MaterialImport, BareIDAndSingleElement) {
  // A bare first token is taken as the ID. A single element gets number and mass fraction 1, and a
  // material without HU keeps UID -1 and the HU sentinel -1000000.
  importAll("material: Bone; rho = 1.85; composition = [Ca]\n");
  ASSERT_EQ(mm.nmat(), 16);
  const Material& bone = last();
  EXPECT_EQ(bone.ID, "Bone");
  EXPECT_EQ(bone.rho, 1.85f);
  ASSERT_EQ(bone.composition.size(), 1u);
  EXPECT_EQ(bone.composition[0].symbol, "Ca");
  EXPECT_EQ(bone.composition[0].x, 1.f);
  EXPECT_EQ(bone.composition[0].w, 1.f);
  EXPECT_EQ(bone.UID, -1);
  EXPECT_EQ(bone.HU, -1000000);
}

TEST_F(MaterialImport, MultiLineBlockWithFractionsAndWeights) {
  // ID may stand on its own line inside a multi-line block. Weights are percentages normalized to
  // mass fractions: 59.8 out of 11.4 + 59.8 + 28.8 = 100 gives w = 0.598.
  importAll(
      "material<\n  ID = Fat\n  longName = 'adipose tissue'; rho = 0.95; Ipot = 63.2; Lrad = 44.7\n"
      "  composition = [H, C, O]; weights = [11.4, 59.8, 28.8]\nmaterial>\n"
      "material<\n ID = Mix; rho = 1; composition = [H, O, C]; fractions = [50, 50, 0]\nmaterial>\n");
  // Both blocks import, so Fat sits at index 15 and Mix at 16.
  ASSERT_EQ(mm.nmat(), 17);
  const Material& fat = mm.materials[15];
  EXPECT_EQ(fat.ID, "Fat");
  EXPECT_EQ(fat.longName, "adipose tissue");
  EXPECT_EQ(fat.Ipot, 63.2f);
  EXPECT_EQ(fat.Lrad, 44.7f);
  ASSERT_EQ(fat.composition.size(), 3u);
  EXPECT_FLOAT_EQ(fat.composition[1].w, 0.598f);
  EXPECT_GT(fat.ZoverA, 0.5f);
  const Material& mix = last();
  ASSERT_EQ(mix.composition.size(), 2u);  // the element with fraction 0 is left out
  EXPECT_EQ(mix.composition[1].symbol, "O");
  // The two remaining fractions, 50 and 50, normalize to 0.5 each.
  EXPECT_FLOAT_EQ(mix.composition[0].x, 0.5f);
}

TEST_F(MaterialImport, TwoSymbolsWithoutFractionsAddNoElement) {
  // Two symbols with neither fractions nor weights add no element at all. Validation then fails
  // with a number fraction sum of 0, reported on standard error.
  importAll("material: Odd; rho = 1; composition = [H, O]\n");
  EXPECT_TRUE(last().composition.empty());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(mm.materials.back().validateComposition(compositionTolerance), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("number fractions sum up to 0"), std::string::npos);
}

TEST_F(MaterialImport, BasedOnCopiesTheBaseAndActivatesIt) {
  // basedOn copies the base's UID, type, Ipot, RMSP, long name and composition. Only the given rho
  // replaces a copied value, and importing also activates the base at index 2.
  importAll("material: ID = W2; basedOn = water; rho = 1.05\n");
  const Material& w2 = last();
  EXPECT_EQ(w2.ID, "W2");
  EXPECT_EQ(w2.UID, 3);
  EXPECT_EQ(w2.type, 2);
  EXPECT_EQ(w2.Ipot, 75.f);
  EXPECT_EQ(w2.RMSP, 1.f);
  EXPECT_EQ(w2.rho, 1.05f);
  EXPECT_EQ(w2.basedOn, "water");
  EXPECT_EQ(w2.longName, "Liquid water");
  ASSERT_EQ(w2.composition.size(), 2u);
  EXPECT_TRUE(mm.materials[2].isActive);
}

TEST_F(MaterialImport, BaseDefinedLaterIsDeferred) {
  // W3 names a base not yet defined, so its block is set aside in deferredBlocks rather than
  // imported. After both blocks only Later has been added, giving 16 materials.
  importAll("material: ID = W3; basedOn = Later; rho = 1.05\nmaterial: Later; rho = 2; composition = [C]\n");
  EXPECT_EQ(mm.nmat(), 16);
  EXPECT_EQ(last().ID, "Later");
  ASSERT_EQ(mm.deferredBlocks.size(), 1u);
  EXPECT_NE(mm.deferredBlocks[0].getContent().find("W3"), std::string::npos);
}

TEST_F(MaterialImport, RelativeStoppingPowerIsStoredPerUnitMass) {
  // (A density of 0, whose RSP could not be divided, is refused:
  // DensityAndRadiationLengthOutsideTheirRanges.)
  importAll(
      "material: A; rho = 1.1; RSP = 1.1; composition = [C]\n"
      "material: C2; rho = 2; RMSP = 0.9; composition = [C]\n");
  // A given RSP is divided by rho to give RMSP, 1.1 / 1.1 = 1, while a given RMSP is stored as is
  // (0.9).
  EXPECT_FLOAT_EQ(mm.materials[15].RMSP, 1.f);
  EXPECT_FLOAT_EQ(mm.materials[16].RMSP, 0.9f);
}

// A material given no radiation length gets its composition's (Tsai), and says so; one based on a material
// keeps the base's; a given one stays as given.
TEST_F(MaterialImport, WithoutLradTheCompositionGivesIt) {
  // Level 3 turns on the report of a radiation length computed from the composition, which is
  // captured from standard output.
  Verbose[4] = 3;  // materials
  testing::internal::CaptureStdout();
  importAll(
      "material: HU = 0; rho = 1; composition = [H, O]; weights = [11.19, 88.81]\n"
      "material: W2; basedOn = water; rho = 1.05\n"
      "material: Lead; rho = 11.35; composition = [Pb]\n"
      "material: Given; rho = 1; Lrad = 40; composition = [H, O]; weights = [11.19, 88.81]\n");
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(mm.nmat(), 19);
  EXPECT_NEAR(mm.materials[15].Lrad, 36.08f, 0.02f);  // water, PDG
  EXPECT_EQ(mm.materials[16].Lrad, 36.08f);           // Water's tabulated value
  EXPECT_NEAR(mm.materials[17].Lrad, 6.37f, 0.01f);   // lead, PDG
  EXPECT_EQ(mm.materials[18].Lrad, 40.f);
  // A HU material is named in the report by its HU ID, here "HU   +0", together with its block's
  // line and the computed value.
  EXPECT_NE(
      out.find("material HU   +0 (line 1): no radiation length given (Lrad); computed from its composition: "
               "36.08"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("material Lead (line 3): no radiation length given"), std::string::npos) << out;
  // No report appears for W2, which keeps its base's value, nor for Given, whose Lrad was
  // supplied.
  EXPECT_EQ(out.find("W2"), std::string::npos) << out;
  EXPECT_EQ(out.find("Given"), std::string::npos) << out;
}

// A density or radiation length no material has ends the run, quoting the value as written and the block.
TEST_F(MaterialImport, DensityAndRadiationLengthOutsideTheirRanges) {
  const std::string head = "\nmaterial: X; composition = [H, O]; weights = [11.19, 88.81]; ";
  const struct {
    const char* definitions;
    const char* message;
  } cases[] = {
      {"rho = 1; Lrad = 0", "Lrad = 0 lies outside the radiation lengths of real materials, 1 to 1000 g/cm2"},
      {"rho = 1; Lrad = -5", "Lrad = -5 lies outside"},
      {"rho = 1; Lrad = nan", "Lrad = nan is not a finite number"},
      {"rho = 1; Lrad = inf", "Lrad = inf is not a finite number"},
      {"rho = 1; Lrad = 1e-30", "Lrad = 1e-30 lies outside"},
      {"rho = 0.0012; Lrad = 30390", "Lrad = 30390 lies outside"},  // air's, in cm
      {"rho = nan", "rho = nan is not a finite number"},
      {"rho = inf", "rho = inf is not a finite number"},
      {"rho = 0", "rho = 0 is not above 0: a material has mass.*built-in material Vacuum"},
      {"rho = 0; RSP = 1.1", "rho = 0 is not above 0"},
      {"rho = 1e-40", "rho = 1e-40 lies below the smallest density single precision holds"},  // subnormal
      {"rho = 1e30", "rho = 1e30 lies outside the mass densities of real materials, 0 to 30 g/cm3"},
      {"rho = 1e-50", "rho = 1e-50 is not above 0"},  // 0 in single precision
  };
  // Each case runs in its own death test, so one exit does not stop the remaining cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.definitions);
    // The report names the material and gives the reason with the value as written (nan, inf,
    // 1e-30), then names the block and its starting line.
    EXPECT_EXIT(importAll(head + c.definitions + "\n"), ExitedWithCode(1),
                std::string("Error in the definition of material: X\n") + c.message +
                    ".*\\(in block \"material\" starting at input line 2\\)");
  }
}

// A block made from a calibration row names the row and where it stands, not the generated text.
TEST_F(MaterialImport, CalibrationRowsAreNamedByTheirPlace) {
  ParsedBlock root;
  // Stands in for a block generated from a calibration row. import's two extra arguments give the
  // row's location and its original text, and the report prints these instead of the generated
  // block.
  root.init("matColumns", "material: HU=20; rho=nan; composition=[H,O]; weights=[11,89]; \n", 1, 0);
  ParsedBlock* b = root.getNamedBlock("material", nullptr);
  ASSERT_NE(b, nullptr);
  // HU=20 yields the ID "HU  +20", which the first report line quotes.
  EXPECT_EXIT(mm.import(b, "line 7 of calib.inp", "mat: 20 nan 11 89"), ExitedWithCode(1),
              "Error in the definition of material: HU  \\+20\nrho = nan is not a finite number\n.*"
              "\\(in the calibration row \"mat: 20 nan 11 89\" at line 7 of calib.inp\\)");
  // An unreadable value: the documented report, with the row in place of the generated text.
  ParsedBlock unreadable;
  // rho=abc cannot be read, so the generic "Error in material definition" report prints the
  // calibration row in place of the block text.
  unreadable.init("matColumns", "material: HU=20; rho=abc; composition=[H,O]; weights=[11,89]; \n", 1, 0);
  EXPECT_EXIT(
      mm.import(unreadable.getNamedBlock("material", nullptr), "line 7 of calib.inp", "mat: 20 abc 11 89"),
      ExitedWithCode(1),
      "Error in material definition: \nmat: 20 abc 11 89\n\\(in the calibration row .* at line 7 of "
      "calib.inp");
}

TEST_F(MaterialImport, HUMaterials) {
  // A HU material gets its ID from the HU value, type 3, Ipot 75 and the next UID from
  // uidBaseHUMat, which then steps from 10000 to 10001. huLink(40) records that UID with
  // kHUDefined.
  importAll("material: HU = 40; rho = 1.04; composition = [H, O]; weights = [11, 89]\n");
  const Material& m = last();
  EXPECT_EQ(m.ID, "HU  +40");
  EXPECT_EQ(m.longName, "CT scan material");
  EXPECT_EQ(m.type, 3);
  EXPECT_EQ(m.Ipot, 75.f);
  EXPECT_EQ(m.UID, 10000);
  EXPECT_EQ(m.HU, 40);
  EXPECT_EQ(uidBaseHUMat, 10001);
  EXPECT_EQ(mm.huLink(40).UID, 10000);
  EXPECT_EQ(mm.huLink(40).flags, MaterialManager::kHUDefined);

  // Set to 68, HUIonizPotential replaces the Ipot of 80 given in the next block, while that
  // block's explicit ID HU41 is kept.
  HUIonizPotential = 68.f;
  importAll("material: ID = HU41; HU = 41; Ipot = 80; rho = 1.05; composition = [H, O]; weights = [11, 89]\n"
            "material: HU = -32768; rho = 0.001; composition = [N]\n");
  EXPECT_EQ(mm.materials[16].ID, "HU41");
  EXPECT_EQ(mm.materials[16].Ipot, 68.f);
  EXPECT_EQ(mm.materials[16].UID, 10001);
  EXPECT_EQ(last().ID, "HU-32768");
  // findMat resolves both HU+40 and hu40 to the material for HU 40 at index 15.
  EXPECT_EQ(mm.findMat("HU+40"), 15);
  EXPECT_EQ(mm.findMat("hu40"), 15);
  // HU_to_ID returns the ID of the material holding that HU, here the explicit HU41, and "unknown"
  // for an unassigned value.
  EXPECT_EQ(mm.HU_to_ID(41), "HU41");
  EXPECT_EQ(mm.HU_to_ID(42), "unknown");
}

TEST_F(MaterialImport, AnIDThatMerelyStartsWithHUIsAnOrdinaryMaterial) {
  // An ID counts as a HU ID only when a number follows HU. HUmerus and HU_bone stay ordinary
  // materials, take no HU UID and leave uidBaseHUMat at 10000.
  importAll("material: HUmerus; rho = 1.4; composition = [Ca]\nmaterial: ID = HU_bone; rho = 1.5; composition = [Ca]\n");
  EXPECT_EQ(mm.materials[15].ID, "HUmerus");
  EXPECT_EQ(mm.materials[15].HU, -1000000);
  EXPECT_EQ(mm.materials[15].UID, -1);
  EXPECT_EQ(mm.materials[16].HU, -1000000);
  EXPECT_EQ(uidBaseHUMat, 10000);
  int hu = 0;
  // On failure isMatID_HU overwrites hu with the sentinel -1000000, even though hu was 0 before
  // the call.
  EXPECT_FALSE(mm.isMatID_HU("HUmerus", hu));
  EXPECT_EQ(hu, -1000000);
  EXPECT_EQ(getHUfromMatID("HUmerus"), -1000000);
  // findMat matches IDs regardless of case.
  EXPECT_EQ(mm.findMat("humerus"), 15);
  EXPECT_FALSE(mm.isHUMaterial(15));
  // Lung has an ordinary ID but is given a HU, which is enough for isHUMaterial. It lands at 17,
  // after HUmerus and HU_bone.
  importAll("material: ID = Lung; HU = -800; rho = 0.26; composition = [O]\n");
  EXPECT_TRUE(mm.isHUMaterial(17));
}

TEST_F(MaterialImport, HUNames) {
  // HU_to_String always writes the sign and pads the signed value to five characters after HU.
  // -32768 needs six characters and is not cut.
  EXPECT_EQ(HU_to_String(20), "HU  +20");
  EXPECT_EQ(HU_to_String(0), "HU   +0");
  EXPECT_EQ(HU_to_String(-1000), "HU-1000");
  EXPECT_EQ(HU_to_String(1000), "HU+1000");
  EXPECT_EQ(HU_to_String(-32768), "HU-32768");
  // getHUfromMatID ignores case and spaces before the sign. It returns -1000000 when no number
  // follows HU or the prefix is not HU.
  EXPECT_EQ(getHUfromMatID("HU20"), 20);
  EXPECT_EQ(getHUfromMatID("hu-5"), -5);
  EXPECT_EQ(getHUfromMatID("Hu  +20"), 20);
  EXPECT_EQ(getHUfromMatID("HU"), -1000000);
  EXPECT_EQ(getHUfromMatID("H20"), -1000000);
  int hu = 0;
  // isMatID_HU trims surrounding spaces but needs upper-case HU. The value is stored as a 16-bit
  // integer, so -40000 wraps to -40000 + 65536 = 25536.
  EXPECT_TRUE(mm.isMatID_HU("  HU 12  ", hu));
  EXPECT_EQ(hu, 12);
  EXPECT_TRUE(mm.isMatID_HU("HU-40000", hu));
  EXPECT_EQ(hu, static_cast<int16_t>(-40000));
  EXPECT_FALSE(mm.isMatID_HU("hu12", hu));
  // HUHU12 fails like hu12, and the failure leaves hu at -1000000.
  EXPECT_FALSE(mm.isMatID_HU("HUHU12", hu));
  EXPECT_EQ(hu, -1000000);
}

TEST_F(MaterialImport, LookupsAndFlags) {
  // findMat also matches long names regardless of case. matID_to_idx matches only IDs, also
  // regardless of case, and returns -1 otherwise. matUID_to_idx finds Polycarbonate by UID 1010 at
  // index 14.
  EXPECT_EQ(mm.findMat("liquid WATER"), 2);
  EXPECT_EQ(mm.matID_to_idx("liquid WATER"), -1);
  EXPECT_EQ(mm.matID_to_idx("AIR"), 3);
  EXPECT_EQ(mm.matUID_to_idx(1010), 14);
  EXPECT_EQ(mm.matUID_to_idx(5), -1);
  // An unknown name activates nothing, while activateAllMaterials sets every material active.
  mm.setActive("nothing", true);
  for (const Material& m : mm.materials) EXPECT_FALSE(m.isActive);
  mm.setActive("Polycarbonate", true);
  EXPECT_TRUE(mm.materials[14].isActive);
  mm.activateAllMaterials();
  for (const Material& m : mm.materials) EXPECT_TRUE(m.isActive);
}

TEST_F(MaterialImport, GlobalLookups) {
  // The global matManager is saved, reset and then restored, so other tests see it unchanged.
  MaterialManager saved = matManager;
  matManager.init();
  EXPECT_EQ(getMaterialIdx("water"), 2);
  // getMaterialIdx finds IDs, not long names.
  EXPECT_EQ(getMaterialIdx("Liquid water"), -1);
  // Indices outside the built-in range, such as -1 or 15, give "undefined" and a null Material
  // pointer.
  EXPECT_EQ(getMaterialID(-1), "undefined");
  EXPECT_EQ(getMaterialID(15), "undefined");
  EXPECT_EQ(getMaterialID(3), "Air");
  EXPECT_EQ(getMaterial(15), nullptr);
  ASSERT_NE(getMaterial(0), nullptr);
  EXPECT_EQ(getMaterial(0)->ID, "Vacuum");
  matManager = saved;
}

// Each error: the documented lines, the block named, exit status 1.
TEST_F(MaterialImport, ErrorsEndTheRunNamingTheBlock) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Besides syntax and range errors, these cases show that a duplicate ID is refused whether it
  // matches an existing ID (water) or a long name (Liquid Water). An unknown element symbol
  // likewise ends the run.
  const Case cases[] = {
      {"material: rho = 1; composition = [C]\n", "Error: ID is missing in material definition: .*rho = 1"},
      {"material: X; rho = 1; rho = 2\n", "Error in material definition: "},
      {"material: X; rho = abc\n", "Error in material definition: "},
      {"material: X; composition = [C]\n", "A mass density value \\(>0\\) must be supplied\n.*Error in material"},
      {"material: X; rho = -1; composition = [C]\n", "A mass density value"},
      {"material: X; HU = forty; rho = 1\n", "Error in material definition: "},
      {"material: ID = HU41; HU = 40; rho = 1; composition = [C]\n",
       "assigned HU and matID are inconsistent.*Error in material definition: "},
      {"material: X; rho = 1; composition = [H, O]; fractions = [50]\n",
       "Error in the definition of material: X\ncomposition and fractions must be both defined and equal in length"},
      {"material: X; rho = 1; composition = [H, O]; weights = [50, 20, 30]\n",
       "composition and weights must be both defined and equal in length"},
      {"material: X; rho = 1; composition = [H]; weights = [100]; fractions = [100]\n",
       "Error in the definition of material: X\nweights and fractions are mutually exclusive"},
      {"material: X; basedOn = water; rho = 1; composition = [H]; weights = [100]\n",
       "Error in the definition of material: X\nbasedOn copies the base material, its composition and its "
       "stopping-power tables, so fractions or weights cannot be given with it:\n.*\\(in block \"material\" "
       "starting at input line 1\\)"},
      {"material: X; rho = 1; RSP = 1; RMSP = 1\n",
       "relative stopping power \\(RSP\\) and relative mass stopping power \\(RMSP\\) are mutually exclusive\n"
       "the connecting formula is: RSP = rho \\* RMSP"},
      {"material: water; rho = 1; composition = [C]\n",
       "Error in the definition of material: water\nDuplicated ID: a material with the same ID has been already"},
      {"material: Liquid Water; rho = 1; composition = [C]\n", "Duplicated ID"},
      {"material: X; HU = 32768; rho = 1\n", "assigned HU value is outside allowed range \\[-32768,\\+32767\\]"},
      {"material: X; rho = 1; composition = [C]; colour = blue\n",
       "Error in material definition\nMat ID = X \nUnknown parameters were found, which have not been parsed:"},
      {"material: X; rho = 1; composition = [Xx]\n", "Error: element not found : Xx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EXIT(importAll(c.text), ExitedWithCode(1), c.message);
  }
}

// dup2 runs only in the death-test child, so the test process's own standard output is untouched.
// The expected output lists the misspelt Lrd = 3 and suggests Lrad.
TEST_F(MaterialImport, UnknownParametersAreListedWithSuggestions) {
  // The remaining definitions and the suggestions go to standard output; send it to the error stream.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        importAll("material: X; rho = 1; composition = [C]; Lrd = 3\n");
      },
      ExitedWithCode(1), "Unknown parameters were found, which have not been parsed:.*Lrd = 3.*Lrad");
}

}  // namespace
}  // namespace brix
