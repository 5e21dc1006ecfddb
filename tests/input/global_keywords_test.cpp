// The global keyword reader: defaults of an empty input, the derived settings of each group, the rules
// that tie keywords together, the error stops, and the keyword help.
#include "input/global_keywords.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/beam_settings.h"
#include "materials/particle_table.h"
#include "core/colors.h"
#include "core/debug_settings.h"
#include "core/gpu_settings.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/phantom_grid.h"
#include "core/physics_settings.h"
#include "core/primary_counters.h"
#include "core/random_seeds.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/script_manager.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "input/known_symbols.h"
#include "input/parsed_block.h"
#include "materials/material_manager.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

// Fixture for the global keyword reader. The reader works on globals that outlive a test, so SetUp
// puts back the ones whose default is their value before reading, and TearDown restores the
// comment markers and the memory-budget variable it changed.
struct GlobalKeywords : ::testing::Test {
  void SetUp() override {
    // The comment markers are shared by every parsed block. The saved set is put back in TearDown
    // so other tests keep theirs.
    savedComments = ParsedBlock::comments;
    ParsedBlock::comments = {"#", "%", "/", "//"};
    // A memory budget set in the environment running the tests is saved and removed. Otherwise it
    // would change MaxPrimaryPerBatch from the 40000000 that EmptyInputGivesTheDefaults expects.
    if (const char* v = std::getenv("BRIX_PRIMARY_MAXMEM_GB")) savedMem = v;
    unsetenv("BRIX_PRIMARY_MAXMEM_GB");
    // The settings whose default is their value before the reader runs, back to their start values.
    lScanGrid = lPBRoiSelect = lwriteDVH = lplotray = false;
    roiP1 = 0;
    roiSmoothLen = 0;
    roiType = 0;
    mintrackUID = 0;
    // This is the same value EmptyInputGivesTheDefaults checks after an empty read, so that check
    // shows the reader leaves it as it was.
    maxtrackUID = 1000000000000000ull;
    // A read of nprim or randSeedRoot sets these flags, and a set flag makes later reads keep the
    // old value, so each test starts with them unset.
    lNprimIsSet = lRandSeedRootIsSet = lHelpUsage = false;
    nprimBenchmark = 0;
    randSeedRoot = 0;
    pbLegacyDefinition.clear();
    // Relative file names are joined to this folder, which is why PhantomChoiceAndFileNames
    // expects joinPath("in", ...).
    inputDir = "in";
    // Output goes to the temporary folder, where the ddd folder of lwriteddd_y_bin is made and
    // looked for.
    outputDir = tmp.str();
    knownSymbolsStack.clear();
    for (int& v : Verbose) v = 0;
    // These differ from the ray-plotting values (1 and 0), so RayPlottingForcesSerialCpuExecution
    // can see the reader change them and EmptyInputGivesTheDefaults can see that it does not.
    pthreads_max_num = 4;
    numGPUDevAvail = 2;
  }
  void TearDown() override {
    ParsedBlock::comments = savedComments;
    if (savedMem)
      setenv("BRIX_PRIMARY_MAXMEM_GB", savedMem->c_str(), 1);
    else
      unsetenv("BRIX_PRIMARY_MAXMEM_GB");
    // The root block is reset to empty text so its parameters do not carry into the next test.
    gBRIX.init("brix", "", 1, 0);
    knownSymbolsStack.clear();
    // While lHelpUsage is set, a read prints the keyword help, so a test that sets it would
    // otherwise leave every later read printing it.
    lHelpUsage = false;
  }
  // Parses the text as the root block and reads it; returns what the reader printed on standard output.
  std::string read(const std::string& text) {
    // Each call replaces the root block, so a test may read several texts in turn. Globals that a
    // text does not set keep what the previous read left.
    gBRIX.init("brix", text, 1, 0);
    // Known symbols are cleared so known() reports only what this read registered.
    knownSymbolsStack.clear();
    ::testing::internal::CaptureStdout();
    readinput();
    return ::testing::internal::GetCapturedStdout();
  }
  // Returns true only if the name was given in the input and the reader left it unparsed. A name
  // never given is not unread.
  bool unread(const std::string& name) {
    for (const auto& p : gBRIX.parameters)
      if (p.name == name && p.unparsed) return true;
    return false;
  }
  // Searches the symbols registered by the last read. These include keywords whose value the
  // reader did not take, such as randSeedRoot under a command-line seed.
  bool known(const std::string& name) {
    for (const auto& n : getKnownSymbols())
      if (n == name) return true;
    return false;
  }
  brixtest::TempDir tmp;
  std::vector<std::string> savedComments;
  std::optional<std::string> savedMem;
};

// With no keyword given, each cell size is box length over voxel count: hs[0] = 4 / 41 and hs[2] =
// 10 / 400. The box is centred in x and y (xmin = -Lx/2 = -2), and z starts at 0.
TEST_F(GlobalKeywords, EmptyInputGivesTheDefaults) {
  EXPECT_EQ(read(""), "");
  EXPECT_EQ(nz[0], 41);
  EXPECT_EQ(nz[1], 41);
  EXPECT_EQ(nz[2], 400);
  EXPECT_EQ(legacyL[0], 4.0f);
  EXPECT_EQ(legacyL[2], 10.0f);
  EXPECT_EQ(xmin, -2.0f);
  EXPECT_EQ(ymin, -2.0f);
  EXPECT_EQ(zmin, 0.0f);
  EXPECT_EQ(hs[0], static_cast<float>(4.0 / 41));
  EXPECT_EQ(hs[1], static_cast<float>(4.0 / 41));
  EXPECT_EQ(hs[2], static_cast<float>(10.0 / 400));
  EXPECT_EQ(hs_resample[0], -1.0f);
  EXPECT_FALSE(lResample);
  EXPECT_EQ(pbLegacyDefinition, "particle = proton; E = 100; Xsec = pin; ");
  EXPECT_TRUE(lPBUnitFluence);
  EXPECT_EQ(pbSpacing, -0.5);
  EXPECT_EQ(scanGridLx, 100.0);
  EXPECT_EQ(scanGridDx, -0.5);
  EXPECT_EQ(scanGridDy, -0.5);
  EXPECT_EQ(phantomHU, -1000000);
  EXPECT_EQ(roomHU, -1000000);
  EXPECT_EQ(phantomMat, "");
  EXPECT_FALSE(lWaterPhantom);
  EXPECT_EQ(binningDVH, 100);
  EXPECT_TRUE(lOutput_mhd);
  EXPECT_FALSE(lloadCT);
  EXPECT_FALSE(lloadROI);
  EXPECT_EQ(ROIfname, "none");
  EXPECT_EQ(nprim, 10000);
  EXPECT_FALSE(lNprimIsSet);
  EXPECT_EQ(maxtrackUID, 1000000000000000ull);
  EXPECT_FALSE(lOldROIDefinitionFound);
  EXPECT_EQ(roiType, 0);
  EXPECT_EQ(doseLevel, 1.0);
  EXPECT_EQ(oarDefaultWeight, 50.0f);
  EXPECT_EQ(randSeedRoot, 0u);
  EXPECT_TRUE(lTracking_dEdx && lTracking_fluc && lTracking_mcs);
  EXPECT_EQ(WaterIonizPotential, 75.0f);
  EXPECT_EQ(HUIonizPotential, -1.0f);
  EXPECT_EQ(HUReferenceMaterial, "water");
  EXPECT_EQ(mcsMode, 6);
  EXPECT_TRUE(lTracking_nuc_el && lTracking_nuc_inel && lTracking_nuc_elpp && lTracking_nuc_elpO);
  EXPECT_FALSE(lNewStoppow);
  EXPECT_TRUE(lRecalculationMode);
  EXPECT_FALSE(lTPSMode || lPencilBeamMode || lOptimize || lwriteDijbin || lwriteROItxt);
  EXPECT_EQ(optConv, 0.001);
  EXPECT_EQ(optIterMax, 100);
  EXPECT_EQ(compositionTolerance, 0.005f);
  EXPECT_EQ(userStepMaxLimiter, 100.0f);
  EXPECT_EQ(MaxPrimaryPerBatch, 40000000);
  EXPECT_EQ(trackingDebugMinUID, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(pthreads_max_num, 4);  // untouched without ray plotting
  EXPECT_EQ(numGPUDevAvail, 2);
  EXPECT_EQ(stoppowDTmax, 0.07f);
  EXPECT_TRUE(lRBE_write_DoseBio);
  EXPECT_TRUE(macBoostOn);
  EXPECT_EQ(VERSIONIJ, 21);
  // Without lwriteddd_y_bin, no ddd folder is made in the output folder.
  EXPECT_FALSE(std::filesystem::exists(tmp.file("ddd")));
}

// Where both corners are given, they decide the cell size: with xmin 0 and xmax 20, hs is 20/41
// although legacyL keeps Lx = 4. xmax alone spans from the default xmin of -2, so hs is (8 -
// -2)/41. nx = 4 with Lx = 2 centres the box at xmin -1 with cells of 0.5.
TEST_F(GlobalKeywords, BoxGeometryFromLengthsAndCorners) {
  struct Case {
    const char* text;
    float xmin;
    float hsx;
    float legacyLx;
  };
  const Case cases[] = {
      {"xmin = -5\nLx = 10", -5.0f, static_cast<float>(10.0 / 41), 10.0f},
      {"xmin = 0\nxmax = 20\nLx = 4", 0.0f, static_cast<float>(20.0 / 41), 4.0f},
      {"xmax = 8", -2.0f, static_cast<float>(10.0 / 41), 4.0f},
      {"nx = 4\nLx = 2", -1.0f, static_cast<float>(2.0 / 4), 2.0f},
      {"Lx = 6\nLx = 8", -3.0f, static_cast<float>(6.0 / 41), 6.0f},  // the first definition wins
  };
  // Each case reads into the same globals. Case 3 expects xmin back at -2 after case 2 set 0, so
  // each read recomputes the values checked and no reset is needed between cases.
  for (const auto& c : cases) {
    read(c.text);
    EXPECT_EQ(xmin, c.xmin) << c.text;
    EXPECT_EQ(hs[0], c.hsx) << c.text;
    EXPECT_EQ(legacyL[0], c.legacyLx) << c.text;
  }
}

// Trailing text after a number, or a word that is not a boolean, stops the run with exit code 1
// and names the key.
TEST_F(GlobalKeywords, ValueOfTheWrongFormIsReportedNamingTheKey) {
  EXPECT_EXIT(read("Lz = 10cm"), ::testing::ExitedWithCode(1), "Error: definition of parameter Lz is not correct");
  EXPECT_EXIT(read("nprim = many"), ::testing::ExitedWithCode(1),
              "Error: definition of parameter nprim is not correct");
  EXPECT_EXIT(read("lTracking_mcs = perhaps"), ::testing::ExitedWithCode(1),
              "Error: definition of parameter lTracking_mcs is not correct");
}

// Counts, indices, modes and seeds are whole numbers in their ranges: a fraction is not cut off, a seed
// beyond 64 bits is not clamped, and a window of primaries that holds none is refused naming both ends.
TEST_F(GlobalKeywords, CountsAreWholeNumbersInTheirRange) {
  struct Refused {
    const char* text;
    const char* message;
  };
  // The messages are regular expressions for the death test, hence the escaped parentheses. Each
  // one names the text as written and its input line.
  const Refused refused[] = {
      {"nprim = 2.5", "nprim = 2.5 \\(line 1 of the input\\) is not a number of primaries per pencil beam: it must "
                      "be a whole number from 0 to 2147483647"},
      {"nprim = 0.001", "nprim = 0.001 \\(line 1 of the input\\)"},
      {"nx = 4.7", "nx = 4.7 \\(line 1 of the input\\) is not a voxel count: it must be a whole number"},
      {"maxPrimaryPerBatch = 1000.5", "maxPrimaryPerBatch = 1000.5 \\(line 1 of the input\\).*whole number"},
      {"mcsMode = 2.5", "mcsMode = 2.5 \\(line 1 of the input\\).*whole number"},
      {"ntrackOnly = -2", "ntrackOnly = -2 \\(line 1 of the input\\) is not a number of pencil beams"},
      {"iprim_max = 7.5", "iprim_max = 7.5 \\(line 1 of the input\\) is not a primary index"},
      {"randSeedRoot = 18446744073709551616",
       "randSeedRoot = 18446744073709551616 \\(line 1 of the input\\) is not a whole number from 0 to "
       "18446744073709551615"},
      {"maxtrackUID = 99999999999999999999", "maxtrackUID = 99999999999999999999 \\(line 1 of the input\\)"},
      {"randSeedPB = 1.5", "randSeedPB = 1.5 \\(line 1 of the input\\) is not a whole number"},
      {"iprim_min = 5\niprim_max = 2",
       "iprim_min = 5 \\(line 1 of the input\\) lies above iprim_max = 2 \\(line 2 of the input\\): the window of "
       "primaries to track .* holds none"},
  };
  for (const Refused& r : refused) EXPECT_EXIT(read(r.text), ::testing::ExitedWithCode(1), r.message) << r.text;

  // An exponent or a zero fraction counts as whole: 1e5 reads as 100000 and 4.0 as 4. The largest
  // 64-bit seed is taken exactly, and a window with iprim_min equal to iprim_max holds one primary
  // and passes.
  read("nprim = 1e5\nnx = 4.0\nrandSeedRoot = 18446744073709551615\niprim_min = 3\niprim_max = 3");
  EXPECT_EQ(nprim, 100000);
  EXPECT_EQ(nz[0], 4);
  EXPECT_EQ(randSeedRoot, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(iprim_min_user, 3);
  EXPECT_EQ(iprim_max_user, 3);
  // The nprim read above set lNprimIsSet. Left so, the next read would keep nprim at 100000 and
  // the check for 0 would fail.
  lNprimIsSet = false;
  // -1 is taken for ntrackOnly and iprim_max. iprim_max = -1 below iprim_min = 0 is not refused as
  // an empty window, unlike the pair 5 and 2 above.
  read("ntrackOnly = -1\niprim_min = 0\niprim_max = -1\nnprim = 0");
  EXPECT_EQ(ntrackOnly, -1);
  EXPECT_EQ(iprim_max_user, -1);
  EXPECT_EQ(nprim, 0);
}

// Seeds and UIDs are counts as nprim is: they read a whole number written with an exponent, exactly and up
// to 2^64 - 1, and refuse what nprim refuses (a fraction, a negative number, a value beyond their range).
TEST_F(GlobalKeywords, SeedsAndUidsReadCountsAsNprimDoes) {
  // Exponent forms are read exactly when they equal whole numbers: 1.5e1 gives 15 and 20e-1 gives
  // 2.
  read("randSeedRoot = 1e5\ntrackingDebugMinUID = 1E3\ntrackingDebugMaxUID = 1.5e1\nmaxtrackUID = 1e15\n"
       "mintrackUID = 20e-1\nrandSeedPB = 18446744073709551615");
  EXPECT_EQ(randSeedRoot, 100000u);
  EXPECT_EQ(trackingDebugMinUID, 1000u);
  EXPECT_EQ(trackingDebugMaxUID, 15u);
  EXPECT_EQ(maxtrackUID, 1000000000000000ull);
  EXPECT_EQ(mintrackUID, 2u);
  EXPECT_EQ(randSeedPB, std::numeric_limits<std::uint64_t>::max());

  // One rule: a text nprim takes gives randSeedRoot the same number, a text nprim refuses is refused.
  struct Form {
    const char* text;
    bool taken;
  };
  // Each text is tried on both nprim and randSeedRoot. A taken text must give both keys the same
  // number, and a refused one must stop both. Hexadecimal, a bare exponent mark and trailing
  // letters are refused like fractions and negatives.
  const Form forms[] = {{"1e5", true}, {"1E3", true}, {"1.5e1", true}, {"150e-1", true}, {"+7", true},
                        {"7.0", true},  {"0", true},   {"2.5", false},  {"1e-3", false},  {"-1", false},
                        {"1e", false},  {"0x10", false}, {"1e5x", false}};
  for (const Form& f : forms) {
    const std::string key = std::string("randSeedRoot = ") + f.text;
    if (!f.taken) {
      EXPECT_EXIT(read(std::string("nprim = ") + f.text), ::testing::ExitedWithCode(1), "nprim") << f.text;
      EXPECT_EXIT(read(key), ::testing::ExitedWithCode(1), "randSeedRoot") << f.text;
      continue;
    }
    lNprimIsSet = false;  // as the command line left it: unset
    read(std::string("nprim = ") + f.text);
    read(key);
    // nprim is cast to the seed's 64-bit type for the comparison. For example, "150e-1" gives 15
    // for both keys.
    EXPECT_EQ(randSeedRoot, static_cast<std::uint64_t>(nprim)) << f.text;
  }

  // Beyond 64 bits, a fraction or a negative number: the 64-bit keys' own message.
  const char* refused[] = {"randSeedRoot = 2.5", "maxtrackUID = 1e20", "randSeedPB = -1",
                           "trackingDebugMaxUID = 1e30", "mintrackUID = 18446744073709551616"};
  for (const char* text : refused)
    EXPECT_EXIT(read(text), ::testing::ExitedWithCode(1),
                std::string(text) + " \\(line 1 of the input\\) is not a whole number from 0 to 18446744073709551615")
        << text;
}

// beamParticle alongside pbParticle is refused, while beamParticle = none alone passes. pbNEStep,
// lNewStoppow, and dump together with undump each stop the run with code 1.
TEST_F(GlobalKeywords, DiscontinuedAndExclusiveKeywordsEndTheRun) {
  EXPECT_EXIT(read("beamParticle = proton\npbParticle = proton"), ::testing::ExitedWithCode(1),
              "Discontinued parameter:\n\tbeamParticle is not allowed anymore\n\tuse pbParticle instead");
  read("beamParticle = none");
  EXPECT_EXIT(read("pbNEStep = 3"), ::testing::ExitedWithCode(1), "pbNEStep has been discontinued since version 3.59.0");
  EXPECT_EXIT(read("lDumpPrimaryList = t\nlUndumpPrimaryList = t"), ::testing::ExitedWithCode(1),
              "lDumpPrimaryList and lUndumpPrimaryList are mutually exclusive!");
  EXPECT_EXIT(read("lNewStoppow = t"), ::testing::ExitedWithCode(1), "lNewStoppow not allowed in this release");
}

// The definition's field order is fixed, not taken from the input: pbFWHMa, written first, ends up
// as alpha at the end. pbEmean wins over pbE, and pbParticle = "" drops the particle field, while
// default fields such as E = 100 are written without the extra blank.
TEST_F(GlobalKeywords, LegacyPencilBeamDefinition) {
  struct Case {
    const char* text;
    const char* definition;
  };
  // Group values are passed on as written, blank after the assignment sign included; the pencil-beam
  // parser reads them.
  const Case cases[] = {
      {"pbEmean = 150\npbE = 120", "particle = proton; Emean =  150; Xsec = pin; "},
      {"pbEu = 200\npbParticle = C12", "particle = C12; Eu =  200; Xsec = pin; "},
      {"pbParticle = \"\"", "E = 100; Xsec = pin; "},
      {"pbFWHMa=30\npbXsec = gauss\npbFWHM = 0.5 ", "particle = proton; E = 100; Xsec = gauss; FWHM =  0.5; alpha = 30; "},
      {"pbEdistrib = gaussian\npbEstdev = 1\npbEumin = 10\npbEmax = 200\npbRmax = 2\npbVSD = -100",
       "particle = proton; Edistrib = gaussian; E = 100; Eumin =  10; Emax =  200; Estdev =  1; Xsec = pin; rmax =  2; "
       "VSD =  -100; "},
  };
  for (const auto& c : cases) {
    // SetUp clears the definition only once per test. Each case clears it again so its check sees
    // only what that read wrote.
    pbLegacyDefinition.clear();
    read(c.text);
    EXPECT_EQ(pbLegacyDefinition, c.definition) << c.text;
    // Only the first case gives pbE, and there pbEmean's value is the one used, yet pbE must not
    // be left unparsed.
    EXPECT_FALSE(unread("pbE")) << c.text;  // every name of a group is marked read
  }
}

// pbSpacing fills both scan-grid steps when they are not given. With fieldSizeY = 10 and
// scanGridLy = 30 both given, scanGridLy holds 10. The angle is read in degrees and kept in
// radians: 90 times pi/180.
TEST_F(GlobalKeywords, ScanGridDefaultsChain) {
  read("scanGridLx = 20\nscanGridLy = 30\nfieldSizeY = 10\npbSpacing = 0.4\nscanGridAlpha = 90");
  EXPECT_EQ(scanGridLx, 20.0);
  EXPECT_EQ(scanGridLy, 10.0);
  EXPECT_EQ(scanGridDx, 0.4);
  EXPECT_EQ(scanGridDy, 0.4);
  EXPECT_EQ(scanGridAlpha, 90 * 0.017453292519943);
  // The read replaces the block, so pbSpacing no longer applies; an unset Dy follows Dx at 0.2.
  read("scanGridDx = 0.2\nlScanGrid = t");
  EXPECT_EQ(scanGridDy, 0.2);
  EXPECT_TRUE(lScanGrid);
}

TEST_F(GlobalKeywords, PhantomChoiceAndFileNames) {
  // phantomHU becomes a material name through HU_to_String, here "HU  +20", and does not select
  // the water phantom.
  read("phantomHU = 20");
  EXPECT_EQ(phantomMat, HU_to_String(20));
  EXPECT_EQ(phantomMat, "HU  +20");
  EXPECT_FALSE(lWaterPhantom);
  // A second phantom setting, or the same one given twice, stops the run.
  EXPECT_EXIT(read("phantomHU = 20\nphantomMat = bone"), ::testing::ExitedWithCode(1), "Please define one parameter only.");
  EXPECT_EXIT(read("phantomHU = 20\nphantomHU = 30"), ::testing::ExitedWithCode(1), "Please define one parameter only.");

  // An explicit lWaterPhantom = t stays on alongside a CT file. Without it, fPhantom turns the
  // water phantom off.
  read("lWaterPhantom = t\nfPhantom = ct.mhd");
  EXPECT_TRUE(lWaterPhantom);
  EXPECT_TRUE(lloadCT);
  read("fPhantom = ct.mhd");
  EXPECT_FALSE(lWaterPhantom);
  // With both names given, fPhantom wins and CTfname is left unparsed and unregistered. Given
  // alone, CTfname sets fPhantom and loads the CT.
  read("fPhantom = a.mhd\nCTfname = b.mhd");
  EXPECT_EQ(CTfname, "a.mhd");
  EXPECT_EQ(fPhantom, "a.mhd");
  EXPECT_TRUE(unread("CTfname"));
  EXPECT_FALSE(known("CTfname"));
  read("CTfname = b.mhd\nROIfname = roi.txt");
  EXPECT_EQ(fPhantom, "b.mhd");
  EXPECT_TRUE(lloadCT);
  EXPECT_TRUE(lloadROI);

  // Relative names are joined to inputDir and absolute ones are kept. fRegions stays empty when
  // not given.
  read("fRTPlan = plan/rtplan.in\nfMaterials = /abs/mat.txt\nfHU2Materials = hu.txt");
  EXPECT_EQ(fRTPlan, joinPath("in", "plan/rtplan.in"));
  EXPECT_EQ(fMaterials, "/abs/mat.txt");
  EXPECT_EQ(fHU2Materials, joinPath("in", "hu.txt"));
  EXPECT_EQ(fRegions, "");

  // This switch makes the ddd folder under outputDir at read time.
  read("lwriteddd_y_bin = t");
  EXPECT_TRUE(std::filesystem::is_directory(tmp.file("ddd")));
}

TEST_F(GlobalKeywords, RunControlOptionsWinOverKeywords) {
  read("nprim = 20000");
  EXPECT_EQ(nprim, 20000);
  EXPECT_TRUE(lNprimIsSet);

  // This stands for the command-line option: with lNprimIsSet true, the keyword's 20000 is ignored
  // but still marked read.
  nprim = 5000;  // "-nprim 5000"
  lNprimIsSet = true;
  read("nprim = 20000");
  EXPECT_EQ(nprim, 5000);
  EXPECT_FALSE(unread("nprim"));

  // nprimBenchmark, set here while lNprimIsSet is still true, takes over nprim. It is cleared
  // afterwards so the seed reads below are unaffected.
  nprimBenchmark = 300;
  read("nprim = 20000");
  EXPECT_EQ(nprim, 300);
  nprimBenchmark = 0;

  // "-rseed": the option's seed stays, and the keyword still counts as read and known.
  randSeedRoot = 77;
  lRandSeedRootIsSet = true;
  read("randSeedRoot = 12345");
  EXPECT_EQ(randSeedRoot, 77u);
  EXPECT_FALSE(unread("randSeedRoot"));
  EXPECT_TRUE(known("randSeedRoot"));
  lRandSeedRootIsSet = false;
  read("randSeedRoot = 12345");
  EXPECT_EQ(randSeedRoot, 12345u);
}

TEST_F(GlobalKeywords, OldStyleRoiAndRippleFilter) {
  // The preset value 4 shows that roiType = -1 leaves the previous type in place and does not mark
  // an old-style ROI definition. The value 2 is taken and does mark one.
  roiType = 4;
  read("roiType = -1");
  EXPECT_EQ(roiType, 4);
  EXPECT_FALSE(lOldROIDefinitionFound);
  read("roiType = 2");
  EXPECT_EQ(roiType, 2);
  EXPECT_TRUE(lOldROIDefinitionFound);
  // The ripple filter settings are echoed on standard output. With only the spacing given, both
  // depths and the density print as 0.
  EXPECT_EQ(read("lRippleFilter = t\nrfSpacing = 0.3"),
            "Ripple Filter is on:\n\t spacing = 0.3 (cm)\n\t depth = 0 + 0 (cm)\n\t water equivalent density = 0\n");
}

TEST_F(GlobalKeywords, IonisationPotentials) {
  struct Case {
    const char* text;
    float water;
    float hu;
  };
  // IonizPotential sets the water value unless WaterIpot is also given, and then WaterIpot wins.
  // lWaterIpotForHUMaterials copies the water value over HUIpot's 70. HUIpot alone leaves water at
  // its default of 75.
  const Case cases[] = {{"IonizPotential = 78", 78, -1},
                        {"IonizPotential = 78\nWaterIpot = 75", 75, -1},
                        {"WaterIpot = 77\nHUIpot = 70\nlWaterIpotForHUMaterials = t", 77, 77},
                        {"HUIpot = 70", 75, 70}};
  for (const auto& c : cases) {
    read(c.text);
    EXPECT_EQ(WaterIonizPotential, c.water) << c.text;
    EXPECT_EQ(HUIonizPotential, c.hu) << c.text;
  }
}

TEST_F(GlobalKeywords, NuclearSwitchesFollowTheMasterSwitch) {
  struct Case {
    const char* text;
    bool inel, el, elpp, elpO;
  };
  // lTracking_nuc = f turns every channel off, but an explicit lTracking_nuc_el = t turns the
  // three elastic ones back on. lTracking_nuc_el drives elpp and elpO, and turning inelastic off
  // leaves the elastic channels on.
  const Case cases[] = {{"lTracking_nuc = f", false, false, false, false},
                        {"lTracking_nuc = f\nlTracking_nuc_el = t", false, true, true, true},
                        {"lTracking_nuc_el = f", true, false, false, false},
                        {"lTracking_nuc_el = f\nlTracking_nuc_elpp = f\nlTracking_nuc_elpO = f", true, false, false,
                         false},
                        {"lTracking_nuc_inel = f\nlTracking_nuc_elpp = t", false, true, true, true}};
  for (const auto& c : cases) {
    read(c.text);
    EXPECT_EQ(lTracking_nuc_inel, c.inel) << c.text;
    EXPECT_EQ(lTracking_nuc_el, c.el) << c.text;
    EXPECT_EQ(lTracking_nuc_elpp, c.elpp) << c.text;
    EXPECT_EQ(lTracking_nuc_elpO, c.elpO) << c.text;
  }
}

// An elastic channel switched apart from lTracking_nuc_el: no engine can track it so, the run stops naming
// the key, its value and its line.
TEST_F(GlobalKeywords, ElasticChannelsApartFromTheElasticSwitchStop) {
  // The patterns use ".*" for the file name, so only the key, its value as written, the line
  // number and the opposing switch are checked.
  const char* cases[][2] = {
      {"lTracking_nuc_elpO = f", "Error: lTracking_nuc_elpO = f \\(line 1 of .*\\) switches an elastic channel apart "
                                 "from lTracking_nuc_el = t"},
      {"lTracking_nuc_elpp = false", "Error: lTracking_nuc_elpp = false \\(line 1 of .*\\) switches an elastic"},
      {"lTracking_nuc_el = f\nlTracking_nuc_elpp = t", "lTracking_nuc_elpp = t \\(line 2 of .*lTracking_nuc_el = f"},
      {"lTracking_nuc = f\nlTracking_nuc_elpO = t", "lTracking_nuc_elpO = t \\(line 2 of "}};
  for (const auto& c : cases) EXPECT_EXIT(read(c[0]), ::testing::ExitedWithCode(1), c[1]) << c[0];
}

TEST_F(GlobalKeywords, OperationModes) {
  // lTPSMode turns off the default recalculation mode and turns on optimisation with both writes.
  read("lTPSMode = t");
  EXPECT_FALSE(lRecalculationMode);
  EXPECT_TRUE(lOptimize && lwriteDijbin && lwriteROItxt);
  // These flags persist across reads. Without clearing them, the next check could not show that
  // lOptimize = f keeps them off.
  lwriteDijbin = lwriteROItxt = false;
  read("lTPSMode = t\nlOptimize = f");
  EXPECT_FALSE(lOptimize || lwriteDijbin || lwriteROItxt);
  // Pencil-beam mode keeps recalculation mode on.
  read("lPencilBeamMode = t");
  EXPECT_TRUE(lPencilBeamMode && lRecalculationMode);
}

TEST_F(GlobalKeywords, ConflictingModesAreListed) {
  // The block is set up before the death test, so the child process runs readinput on it directly.
  gBRIX.init("brix", "lTPSMode = t\nlPencilBeamMode = t", 1, 0);
  EXPECT_EXIT(
      {
        // The report goes to standard output; send it to the error stream the death test reads.
        std::fflush(stdout);
        dup2(2, 1);
        readinput();
      },
      ::testing::ExitedWithCode(1),
      "Input error: conflicting operation modes\nlRecalculationMode = false\nlTPSMode = true\nlPencilBeamMode = "
      "true\n\nPlease activate one mode only");
}

TEST_F(GlobalKeywords, TestPhantomsExcludeOtherPhantoms) {
  EXPECT_EXIT(read("lAirBoneBrain = t\nphantomHU = 0"), ::testing::ExitedWithCode(1),
              "lAirBoneBrain incompatible with phantomHU directive");
  EXPECT_EXIT(read("lPinocchio = t\nlWaterPhantom = t"), ::testing::ExitedWithCode(1),
              "lPinocchio incompatible with lWaterPhantom directive");
  // lAirBoneBrain alone leaves the water phantom off.
  read("lAirBoneBrain = t");
  EXPECT_FALSE(lWaterPhantom);
}

TEST_F(GlobalKeywords, BatchSizeFromTheMemoryBudget) {
  // 3 GB is 3 * 2^30 bytes; divided by 192 bytes per primary, it gives 16777216 primaries per
  // batch. An explicit maxPrimaryPerBatch still wins over the budget.
  setenv("BRIX_PRIMARY_MAXMEM_GB", "3", 1);
  read("");
  EXPECT_EQ(MaxPrimaryPerBatch, 16777216);
  read("maxPrimaryPerBatch = 1000");
  EXPECT_EQ(MaxPrimaryPerBatch, 1000);
  // Blanks around the number are allowed. 0.5 GB gives 536870912 / 192 = 2796202.67, cut to
  // 2796202.
  setenv("BRIX_PRIMARY_MAXMEM_GB", " 0.5 ", 1);
  read("");
  EXPECT_EQ(MaxPrimaryPerBatch, 2796202);
  setenv("BRIX_PRIMARY_MAXMEM_GB", "", 1);  // empty counts as unset
  read("");
  EXPECT_EQ(MaxPrimaryPerBatch, 40000000);
  // Text that is not a finite number stops the run, quoting the variable's value.
  for (const char* bad : {"abc", "3GB", "nan", "inf"}) {
    setenv("BRIX_PRIMARY_MAXMEM_GB", bad, 1);
    EXPECT_EXIT(read(""), ::testing::ExitedWithCode(1), "BRIX_PRIMARY_MAXMEM_GB = \"[^\"]*\" is not a usable memory budget")
        << bad;
  }
  // Below one primary record (192 bytes) no batch could be cut; a huge budget is clamped, not overflowed.
  for (const char* tiny : {"0", "-2", "1e-8"}) {
    // Any budget that rounds to zero primaries stops the run, 1e-8 GB included.
    setenv("BRIX_PRIMARY_MAXMEM_GB", tiny, 1);
    EXPECT_EXIT(read(""), ::testing::ExitedWithCode(1), "leaves room for no primary in a batch") << tiny;
  }
  // 400 GB would give about 2236962133 primaries, above INT_MAX, so the count is clamped rather
  // than wrapped.
  for (const char* huge : {"400", "1e300"}) {
    setenv("BRIX_PRIMARY_MAXMEM_GB", huge, 1);
    read("");
    EXPECT_EQ(MaxPrimaryPerBatch, INT_MAX) << huge;
  }
  unsetenv("BRIX_PRIMARY_MAXMEM_GB");
  // A keyword value of zero or below stops the run, as a zero budget does.
  for (const char* bad : {"maxPrimaryPerBatch = 0", "maxPrimaryPerBatch = -3"})
    EXPECT_EXIT(read(bad), ::testing::ExitedWithCode(1), "is not usable: a batch must hold at least one primary") << bad;
  long long count = 0;
  // This is the edge of the clamp: 383.9 GB gives 2146924407, below INT_MAX. 384 GB gives exactly
  // 2^31, one above INT_MAX, and is clamped.
  EXPECT_TRUE(primariesFromMemoryBudget(383.9, count));
  EXPECT_EQ(count, 2146924407);
  EXPECT_TRUE(primariesFromMemoryBudget(384, count));
  EXPECT_EQ(count, INT_MAX);
}

TEST_F(GlobalKeywords, RayPlottingForcesSerialCpuExecution) {
  // This stands for the command-line option. The reader prints why and cuts execution to one
  // thread and no GPU.
  lplotray = true;  // "-plotray"
  EXPECT_EQ(read(""), "lplotray activated: forcing serial execution on the CPU only\n\n");
  EXPECT_EQ(pthreads_max_num, 1);
  EXPECT_EQ(numGPUDevAvail, 0);
}

// Warnings about scripts that cannot run: tests/input/post_run_scripts_test.cpp.
TEST_F(GlobalKeywords, PostRunScriptsAreAddedInOrderAndCountAsRead) {
  brixtest::writeFile(tmp.file("a.sh"), "true\n");
  brixtest::writeFile(tmp.file("b.py"), "pass\n");
  scriptManager.scripts.clear();
  // The second value has extra blanks around it, and the stored path is trimmed. The nprim line
  // between the two scripts does not break their order.
  const std::string out =
      read("postRunScript = " + tmp.file("a.sh") + "\nnprim = 5\npostRunScript =  " + tmp.file("b.py") + " ");
  ASSERT_EQ(scriptManager.scripts.size(), 2u);
  EXPECT_EQ(scriptManager.scripts[0].path, tmp.file("a.sh"));
  // The .sh script is given the sh interpreter.
  EXPECT_EQ(scriptManager.scripts[0].interpreter, "sh");
  EXPECT_EQ(scriptManager.scripts[0].phase, kScriptPostRun);
  EXPECT_EQ(scriptManager.scripts[1].path, tmp.file("b.py"));
  // Each script is echoed when it is added, in input order.
  EXPECT_EQ(out, "postRunScript ===> " + tmp.file("a.sh") + "\npostRunScript ===> " + tmp.file("b.py") + "\n");
  EXPECT_FALSE(unread("postRunScript"));
  EXPECT_TRUE(known("postRunScript"));
  scriptManager.scripts.clear();
}

TEST_F(GlobalKeywords, EveryKeywordIsRegisteredAndMarkedRead) {
  // A result of 0 from checkUnparsedParameters means none of these six keywords, drawn from
  // different groups, was left unparsed.
  read("nx = 10\nlScore_LETd = t\nijFormatVersion = 22\ntrackingDebugMaxUID = 99\nmacBoostOn = f\nroomHU = -1000");
  EXPECT_EQ(gBRIX.checkUnparsedParameters(), 0);
  EXPECT_TRUE(lScore_LETd);
  EXPECT_EQ(VERSIONIJ, 22);
  EXPECT_EQ(trackingDebugMaxUID, 99u);
  EXPECT_FALSE(macBoostOn);
  EXPECT_EQ(roomHU, -1000);
  // These names are registered even though the input did not give them.
  for (const char* name : {"nx", "pbParticle", "pbE", "pbEumean", "phantomMat", "fSPTablesDir", "lTracking_nuc_elpO",
                           "lRBE_write_DoseBio", "ijFormatVersion", "compositionTolerance"})
    EXPECT_TRUE(known(name)) << name;
}

TEST_F(GlobalKeywords, TraceLinesAtInputVerbosity) {
  // At input verbosity 1, the reader prints entry and exit trace lines. While the help is being
  // printed, they are left out.
  Verbose[kVerbosityInput] = 1;
  EXPECT_EQ(read(""), "==> readinput\n<== readinput\n\n");
  lHelpUsage = true;
  const std::string help = read("");
  EXPECT_EQ(help.find("readinput"), std::string::npos);
}

TEST_F(GlobalKeywords, PresetModes) {
  char tps[] = "tps";
  ::testing::internal::CaptureStdout();
  // The tps preset switches on the scan grid, ROI selection and DVH writing, and sets its own beam
  // energies, ROI type and cross-section form.
  setDefaults(tps);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Defaults are: tps\n");
  EXPECT_TRUE(lScanGrid && lPBRoiSelect && lwriteDVH);
  EXPECT_FALSE(lWaterPhantom);
  EXPECT_EQ(pbE, 50.0);
  EXPECT_EQ(pbEmax, 200.0);
  EXPECT_EQ(roiType, 2);
  EXPECT_EQ(pbXsec, 3);
  char single[] = "singlepb";
  ::testing::internal::CaptureStdout();
  // The captured banner is discarded; only the preset values are checked.
  setDefaults(single);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(lWaterPhantom);
  EXPECT_FALSE(lScanGrid || lPBRoiSelect || lwriteDVH);
  EXPECT_EQ(pbE, 100.0);
  EXPECT_EQ(pbNEStep, 1);
  EXPECT_EQ(pbEmax, -1.0);
  // Preset names are matched with case: "TPS" ends the run with code 1.
  char other[] = "TPS";
  EXPECT_EXIT(setDefaults(other), ::testing::ExitedWithCode(1), "");
}

// The keyword help, in order, with colours off.
TEST_F(GlobalKeywords, KeywordHelpInOrder) {
  // Colours are turned off so the expected text holds no colour escape codes.
  disableOutputColoring();
  lHelpUsage = true;
  // Each entry gives the keyword, its default in brackets, an optional unit, then its meaning.
  // Sections print in this fixed order.
  const std::string expected =
      "\nGeometry section:\n"
      "\tnx [41]  number of voxels along x\n"
      "\tny [41]  number of voxels along y\n"
      "\tnz [400]  number of voxels along z\n"
      "\tLx [4] cm  box length along x\n"
      "\tLy [4] cm  box length along y\n"
      "\tLz [10] cm  box length along z\n"
      "\txmin [-Lx/2] cm  min value of x-coordinate\n"
      "\tymin [-Ly/2] cm  min value of y-coordinate\n"
      "\tzmin [0] cm  min value of z-coordinate\n"
      "\txmax [xmin+Lx] cm  max value of x-coordinate\n"
      "\tymax [ymin+Ly] cm  max value of y-coordinate\n"
      "\tzmax [zmin+Lz] cm  max value of z-coordinate\n"
      "\nPencil beam section:\n"
      "\tpbParticle [proton]  type of primary particles\n"
      "\tpbEdistrib [monoenergetic]  energy distribution = monoenergetic, gaussian, uniform\n"
      "\tpbE|pbEmean [100] MeV  pencil beam energy\n"
      "\tpbEu|pbEumean [-] MeV/u  pencil beam energy\n"
      "\tpbEmin,pbEmax [0,inf] MeV  pencil beam range of energy distribution in MeV\n"
      "\tpbEumin,pbEumax [0,inf] MeV/u  pencil beam range of energy distribution in MeV\n"
      "\tpbPspread [0]  fractional momentum spread (FWHM of a gauss distrib)\n"
      "\tpbEspread [0]  fractional energy spread (FWHM of a gauss distrib)\n"
      "\tpbEFWHM [0]  FWHM of energy distribution in MeV\n"
      "\tpbEuFWHM [0]  FWHM of energy distribution in MeV/u\n"
      "\tpbEstdev [0]  std deviation of a gaussian energy distribution in MeV\n"
      "\tpbEustdev [0]  std deviation of a gaussian energy distribution in MeV/u\n"
      "\tpbXsec [pin]  cross-section distribution:\n"
      "\t\t pin|dot              = pin-like (FWHM=0);\n"
      "\t\t square|box|rect      = uniform square of side = pbFWHM [rectangular if pbFWHMx!=pbFWHMy];\n"
      "\t\t disc|circle|ellipse  = uniform disc with diameter = pbFWHM [elliptical if pbFWHMx!=pbFWHMy];\n"
      "\t\t gauss                = gaussian distribution with FHWM = pbFHWM;\n"
      "\tpbFWHM  [0] cm  FHWM parameter for cross section distribution (both x and y)\n"
      "\tpbFWHMx [0] cm  FHWM parameter for cross section distribution (along x)\n"
      "\tpbFWHMy [0] cm  FHWM parameter for cross section distribution (along y)\n"
      "\tpbFWHMa [0] deg  rotation angle of transverse plane for cross section distribution\n"
      "\tpbRmin [ 0 ] cm  particles are generated for r>=pbRmin in the radial direction\n"
      "\tpbRmax [inf] cm  particles are generated for r<=pbRmax in the radial direction\n"
      "\tpbVSD [ 0 ] cm  virtual source distance: paraxial (0), divergent (<0), convergent (>0) beam\n"
      "\nPhantom section:\n"
      "\tlWaterPhantom [t]  phantom is made of liquid water\n"
      "\tphantomHU [-] HU  phantom is a uniform sample with constant HU number\n"
      "\tphantomMat [] ID  phantom is a homogeneous sample of given material\n"
      "\nRun control:\n"
      "\tnprim [10000]  number of primary particles for pencil beam\n"
      "\trandSeedRoot [0] uint64  master seed for RNG; if 0, use system clock \n"
      "\nStopping power model::\n"
      "\tlTracking_dEdx [t]  enable the continuous energy loss (stopping powers)\n"
      "\tlTracking_fluc [t]  enable energy straggling\n"
      "\tWaterIpot [75] eV  mean ionization potential for liquid water\n"
      "\nMultiple Scattering model::\n"
      "\tlTracking_mcs [t]  enable MCS\n"
      "\tmcsMode [6]  switch MCS mode:\n"
      "\t\t 0 = single gaussian distribution based on Highland's formula (1G-H);\n"
      "\t\t 1 = single gaussian distribution using tabulated values (1G);\n"
      "\t\t 2 = double gaussian distribution using tabulated values (2G);\n"
      "\t\t 3 = triple gaussian distribution using tabulated values (3G);\n"
      "\t\t 4 = gaussian distribution + 2 rutherford-like tails using tabulated values (G2R);\n"
      "\t\t 5 = double gaussian distribution + rutherford-like tail using tabulated values (2GR);\n"
      "\t\t 6 = single effective gaussian distribution: Rossi-Greisen formula + correction a' la Fippel (1G-RGF);\n"
      "\nNuclear interactions model::\n"
      "\tlTracking_nuc_el [t]  enable nuclear elastic interactions\n"
      "\tlTracking_nuc_inel [t]  enable nuclear inelastic interactions\n"
      "\tlTracking_nuc [t]  enable all nuclear interactions\n";
  // The help is printed during a read of empty input and captured like any other output.
  EXPECT_EQ(read(""), expected);
}

}  // namespace
}  // namespace brix
