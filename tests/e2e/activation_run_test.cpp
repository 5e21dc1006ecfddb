// Whole runs scoring the positron emitters of a proton beam in water: the 15O and 11C activity maps the
// program writes, read back with the independent reader and set against the reactions' thresholds. A proton
// makes an isotope only while its energy is above the threshold, so each activity profile must stop short of
// the end of range by the residual range of a proton at that threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "e2e/program_runner.h"
#include "support/depth_dose.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

//! NIST PSTAR CSDA ranges of protons in liquid water at low energy [MeV, g/cm2].
struct RangePoint {
  double T, range;
};
constexpr RangePoint kPstarLowRanges[] = {{10, 0.1230}, {15, 0.2539}, {20, 0.4259}, {25, 0.6370},
                                          {30, 0.8853}, {40, 1.466}, {50, 2.227}};

//! CSDA range in water [cm] at T [MeV], log-log between the PSTAR points (exact to ~1 % for a power law
//! R ~ T^1.8 between neighbours 5-10 MeV apart).
double pstarRange(double T) {
  for (std::size_t i = 1; i < std::size(kPstarLowRanges); ++i) {
    const RangePoint a = kPstarLowRanges[i - 1], b = kPstarLowRanges[i];
    if (T <= b.T) return a.range * std::pow(T / a.T, std::log(b.range / a.range) / std::log(b.T / a.T));
  }
  return NAN;
}

class ActivationRun : public ProgramRunTest {
 protected:
  void SetUp() override {
    ProgramRunTest::SetUp();
    write("brix.inp",
          "nprim = 1500\n"
          "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
          "score = [Edep, activation]\n"
          "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n"
          "activation<\n isotopes = [C11, O15]\nactivation>\n");
    const RunResult r = run({"-f", "brix.inp", "-o", "out"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    edep = read("Edep");
    o15 = read("Activation_O15");
    c11 = read("Activation_C11");
  }
  DepthDose read(const std::string& name) {
    const MetaImage m = readMetaImage((dir / "out" / "score" / ("Phantom." + name + ".mhd")).string());
    EXPECT_TRUE(m.ok) << name << ": " << m.error;
    return integratedDepthDose(m);
  }
  DepthDose edep, o15, c11;
};

// Residual ranges after the thresholds (16O(p,pn)15O 16.65 MeV: 3.1 mm; 16O(p,apn)11C 27.5 MeV: 7.6 mm). Each
// proton stops making the isotope that far before its own end of range, so the activity's distal 2 % point
// lies from R80 - R(threshold) (R80 is the mean range) up to three range-straggling sigmas beyond it
// (sigma 1.1 % of the 15.8 cm range, Bohr), allowing one sigma short of it for the slow rise of the cross
// section above threshold. The 15O profile's half-maximum sits where the cross section is half its 60 mb
// peak, 19.3 MeV (Kitwanga et al. 1990): R80 - R(19.3 MeV) = R80 - 4.0 mm, within 1 mm (the straggling's
// smoothing of the rising cross section moves the midpoint by less than half a layer).
TEST_F(ActivationRun, ActivityEndsTheThresholdResidualRangeBeforeTheEndOfRange) {
  const double r80 = distalDepth(edep, 0.8);
  ASSERT_NEAR(r80, 15.77, 0.1);
  const double sigmaR = 0.011 * 15.77;
  struct Case { const char* isotope; const DepthDose* a; double threshold; };
  const Case cases[] = {{"O15", &o15, 16.65}, {"C11", &c11, 27.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.isotope);
    const double end = r80 - pstarRange(c.threshold);
    // Positive in every layer along the beam up to two straggling sigmas before the end.
    for (std::size_t k = 0; edep.depth(double(k)) < end - 2 * sigmaR; ++k) EXPECT_GT(c.a->d[k], 0) << k;
    const double d02 = distalDepth(*c.a, 0.02);
    EXPECT_GT(d02, end - sigmaR);
    EXPECT_LT(d02, end + 3 * sigmaR);
    // Nothing made where every proton is below threshold.
    for (std::size_t k = 0; k < c.a->d.size(); ++k) {
      if (edep.depth(double(k)) > end + 5 * sigmaR) {
        EXPECT_EQ(c.a->d[k], 0) << k;
      }
    }
  }
  EXPECT_NEAR(distalDepth(o15, 0.5), r80 - pstarRange(19.3), 0.1);
  EXPECT_LT(distalDepth(c11, 0.02), distalDepth(o15, 0.02));
}

// The written activity is the isotope yield per primary in each voxel: sigma n dz. In the first 1 mm layer
// at 150 MeV: 16O(p,pn)15O 40 mb (Valentin 1965) and 16O(p,x)11C 10.8 mb (Albouy 1962), with
// n = 6.022e23 / 18.015 = 3.343e22 oxygen atoms per cm3 of water, 99.76 % of them 16O. 10 % covers the
// spread of the published cross sections at 150 MeV.
TEST_F(ActivationRun, EntranceYieldIsTheCrossSectionTimesTheOxygenDensity) {
  const double n16 = 6.02214e23 / 18.015 * 0.9976, dz = 0.1;
  EXPECT_NEAR(o15.d[0], 40e-27 * n16 * dz, 0.10 * 40e-27 * n16 * dz);
  EXPECT_NEAR(c11.d[0], 10.8e-27 * n16 * dz, 0.10 * 10.8e-27 * n16 * dz);
}

}  // namespace
}  // namespace brixtest

namespace brixtest {
namespace {

class UserCrossSectionRun : public ProgramRunTest {};

// userCSPolicy = only reads the user's tables alone: none there stops the run naming the files it looked
// for (one per element of the run's materials, under userCSPath); the table there runs.
TEST_F(UserCrossSectionRun, OnlyTheUsersTablesAndNoneThereNamesTheFilesLookedFor) {
  const std::string deck =
      "nprim = 10\nregion: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [2,2,10] ; material = water ; "
      "score = [dose, activation]\npb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.5\n"
      "activation: isotopes = [O15] ; userCSPolicy = only ; userCSPath = cs\n";
  write("brix.inp", deck);
  const RunResult missing = run({"-f", "brix.inp", "-o", "out", "-V0", "-noplugin", "-nogpu"});
  EXPECT_EQ(missing.status, 1) << missing.out << missing.err;
  const std::string all = missing.out + missing.err;
  EXPECT_NE(all.find("WARNING: No production pathways for activation of 'O15'\n\tno table was found: looked for "
                     "cs/cs_H_O15.txt, cs/cs_O_O15.txt (userCSPolicy = only reads the user's tables alone, from "
                     "userCSPath = cs)"),
            std::string::npos)
      << all;
  fs::create_directories(dir / "cs");
  write("cs/cs_O_O15.txt", "20 10\n50 40\n100 30\n");
  const RunResult found = run({"-f", "brix.inp", "-o", "out", "-V0", "-noplugin", "-nogpu"});
  EXPECT_EQ(found.status, 0) << found.out << found.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "score" / "Phantom.Activation_O15.mhd"));
}

}  // namespace
}  // namespace brixtest
