/*
 * Checks how initSpectraScorer turns a spectraScorer line into the binning of each region that
 * scores spectra. The fixture gives region 1 a spectra scorer and parses one main input. Each test
 * calls initSpectraScorer and then reads region 1's binning fields, the global file name, unit and
 * residual-path flag, or expects the run to end with a given status and message. SetUp resets
 * those globals because initSpectraScorer sets them and they outlive a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/colors.h"
#include "core/input_files.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "input/parsed_block.h"
#include "setup/residual_tables.h"
#include "setup/spectrum_scorers.h"

namespace brix {
namespace {

// The Room and one region scoring spectra; the main input is the given text.
class SpectraSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    regManager.regions.clear();
    regManager.regions.resize(2);
    // Region 0 gets no spectra scorer, so its spectrumType stays at -1 after set-up.
    regManager.regions[1].addScorer(spectraScorer);
    pluginRequestedResidualPathLETd = false;
    spectrumFileName.clear();
    spectrumUnit.clear();
  }
  void TearDown() override { regManager.regions.clear(); }
  static void input(const std::string& text) { gBRIX.init("brix.inp", text, 1, 0); }
  RegionScorerManager& m() { return regManager.regions[1].scorerManager; }
};

TEST_F(SpectraSetup, EdepDefaultsAndTheRegionSettings) {
  input("spectraScorer: spectrumType = Edep\n");
  initSpectraScorer();
  EXPECT_EQ(m().spectrumType, SPECEDEP);
  EXPECT_EQ(m().spectrumBinScale, 0);
  EXPECT_FLOAT_EQ(m().spectrumBinStart, 0.f);
  EXPECT_FLOAT_EQ(m().spectrumBinEnd, 10.f);
  EXPECT_EQ(m().spectrumBinNum, 100);
  EXPECT_FLOAT_EQ(m().spectrumBinWidth, 0.1f);
  // 100 bins over 0 to 10 give a width of 10 / 100 = 0.1 and a value-to-bin factor of 100 / 10 =
  // 10, the inverse of the width.
  EXPECT_FLOAT_EQ(m().spectrumLin2Idx, 10.f);
  EXPECT_EQ(m().scorers[m().findScorer(spectraScorer)].ncomp, 100);
  EXPECT_EQ(spectrumFileName, "specEdep.mhd");
  EXPECT_EQ(spectrumUnit, "MeV");
  EXPECT_FALSE(pluginRequestedResidualPathLETd);
  EXPECT_EQ(regManager.regions[0].scorerManager.spectrumType, -1);  // no spectra scorer there
}

TEST_F(SpectraSetup, BinningCases) {
  struct Case {
    const char* text;
    int type, scale, bins;
    float start, end, lin, log;
    bool residual;
  };
  // Width 3 up to 10 gives 4 bins and moves the end to 4 x 3 = 12, so the linear factor is 4 / 12.
  // For log binning the factor is bins / ln(end / start), for example 30 / ln(100 / 0.1) in the
  // last case. Without spectrumType the type is EkIn over 1e-6 to 300.
  const Case cases[] = {
      {"spectraScorer: spectrumType = Edep; binningMax = 10; binningWidth = 3", SPECEDEP, 0, 4, 0, 12, 4.f / 12, 0,
       false},
      {"spectraScorer: binningType = log", SPECEKININ, 1, 100, 1e-6f, 300, 0,
       float(100 / std::log(300 / 1e-6f)), false},
      {"spectraScorer: spectrumType = EkInProd", SPECEKININPROD, 0, 100, 0, 300, 1.f / 3, 0, false},
      {"spectraScorer: spectrumType = TrackLength", SPECTL, 0, 100, 0, 1, 100, 0, true},
      {"spectraScorer: spectrumType = LETMethodA", SPECLETA, 0, 100, 0, 100, 1, 0, false},
      {"spectraScorer: spectrumType = LETMethodC; binningType = logarithmic; binningMin = 0.1; binningStepNo = 30",
       SPECLETC, 1, 30, 0.1f, 100, 0, float(30 / std::log(100 / 0.1f)), true},
  };
  for (const Case& c : cases) {
    // Reset on each case, so that only TrackLength and LETMethodC are seen to set the flag.
    pluginRequestedResidualPathLETd = false;
    input(c.text);
    initSpectraScorer();
    EXPECT_EQ(m().spectrumType, c.type) << c.text;
    EXPECT_EQ(m().spectrumBinScale, c.scale) << c.text;
    EXPECT_EQ(m().spectrumBinNum, c.bins) << c.text;
    EXPECT_FLOAT_EQ(m().spectrumBinStart, c.start) << c.text;
    EXPECT_FLOAT_EQ(m().spectrumBinEnd, c.end) << c.text;
    EXPECT_FLOAT_EQ(m().spectrumLin2Idx, c.lin) << c.text;
    EXPECT_FLOAT_EQ(m().spectrumLog2Idx, c.log) << c.text;
    EXPECT_EQ(pluginRequestedResidualPathLETd, c.residual) << c.text;
  }
}

TEST_F(SpectraSetup, ErrorsEndTheRun) {
  struct Case {
    const char* text;
    int status;
    const char* message;
  };
  // With no block but a spectra scorer in region 1, no type is chosen and the run ends with status
  // 255, as for an unknown type name.
  const Case cases[] = {
      {"spectraScorer: spectrumType = ekinin", 255, "The scoring type 'ekinin' is not valid"},
      {"spectraScorer: binningMin = 5; binningMax = 5", 1, ""},  // message on standard output
      {"spectraScorer: binningMax = abc", 1, "Error:"},
      {"spectraScorer: binningColour = 3", 1, "Unknown parameters were found"},
      {"spectraScorer: binningType = log; binningWidth = 2", 1, "Unknown parameters were found"},
      {"spectraScorer: spectrumType = Edep\nspectraScorer: spectrumType = Edep", 1,
       "multiple definitions of spectraScorer"},
      {"spectraScorer: binningType = cubic", 1, "binningType 'cubic'"},
      {"spectraScorer: binningStepNo = 0", 1, "binningStepNo must be positive"},
      {"", 255, "requested spectrumType  not yet implemented"},
  };
  for (const Case& c : cases) {
    input(c.text);
    // initSpectraScorer runs only in the child, so a failing case leaves the parent's region 1
    // untouched for the next one.
    EXPECT_EXIT(initSpectraScorer(), ::testing::ExitedWithCode(c.status), c.message) << c.text;
  }
}

TEST_F(SpectraSetup, NoBlockAndNoSpectraScorerChangesNothing) {
  // Without a spectra scorer an empty input is not an error, unlike the last case of
  // ErrorsEndTheRun.
  regManager.regions[1].scorerManager.clearScorers();
  input("");
  initSpectraScorer();
  EXPECT_EQ(m().spectrumType, -1);
  EXPECT_TRUE(spectrumFileName.empty());
}

}  // namespace
}  // namespace brix
