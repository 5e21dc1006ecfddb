/*
 * Tests the text report that PencilBeam::info writes. report() captures that text for a beam and
 * an indent depth, and has() looks for a piece of it. The fixture initialises particleManager
 * before each test, since the report names the particle through getParticleName. It also clears
 * the global lUseUserSource, which switches the report to its short user-source form.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "beam/pencil_beam.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "materials/particle_table.h"

namespace brix {
namespace {

// ntabs is handed to info unchanged: every non-empty line then starts with that many tabs, and -1
// gives no tab at all.
std::string report(const PencilBeam& b, int ntabs = 0) {
  std::ostringstream os;
  b.info(os, ntabs);
  return os.str();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class PencilBeamReport : public ::testing::Test {
 protected:
  void SetUp() override {
    particleManager.init();
    lUseUserSource = false;
  }
};

TEST_F(PencilBeamReport, DefaultBeam) {
  const std::string r = report(PencilBeam());
  EXPECT_TRUE(has(r, "particle = " + getParticleName(1) + "\n"));
  EXPECT_TRUE(has(r, "Energy distribution = monoenergetic\nE = 100 MeV\n"));
  EXPECT_TRUE(has(r, "Xsec = pin-like (FWHM=0)\n"));
  EXPECT_TRUE(has(r, "alpha = 0 deg (CCW rotation around field front vector)\n"));
  EXPECT_TRUE(has(r, "rmin,rmax [cm] = 0 , inf\n"));
  EXPECT_FALSE(has(r, "virtual source"));
  EXPECT_TRUE(has(r, "Num particles (fluence) = 1\nNum primary particles (MC histories) = 0\n"));
}

TEST_F(PencilBeamReport, GaussianShapeAndIndent) {
  PencilBeam b;
  b.Xsec = XsecGauss;
  // FWHM = 2*sqrt(2 ln 2)*sigma, so 2.35482 cm gives the sigma = 1 cm that the report prints.
  b.FWHMx = b.FWHMy = 2.35482f;
  const std::string r = report(b, 2);
  EXPECT_TRUE(has(r, "\t\tXsec = gaussian distribution with FWHM 2.35482 cm => sigma = 1 cm\n"));
  std::istringstream lines(r);
  for (std::string l; std::getline(lines, l);) {
    if (!l.empty()) {
      EXPECT_EQ(l.rfind("\t\t", 0), 0u) << l;
    }
  }
  EXPECT_EQ(report(b, -1).find('\t'), std::string::npos);
}

TEST_F(PencilBeamReport, VirtualSources) {
  PencilBeam b;
  b.VSDx = b.VSDy = 100;
  EXPECT_TRUE(has(report(b), "Point-like virtual source at distance [cm] = 100 => convergent source\n"));
  // With the virtual source at 100, a reference plane at 150 lies beyond it and reads as
  // divergent; a plane at 100 prints no virtual-source line.
  b.refPlaneDistance = 150;
  EXPECT_TRUE(has(report(b), "Point-like virtual source at distance [cm] = 100 => divergent source\n"));
  b.refPlaneDistance = 100;
  EXPECT_FALSE(has(report(b), "virtual source"));
  // VSDx 100 and VSDy 50 differ, so the report takes the astigmatic form: 100 > 75 gives a
  // convergent x, 50 < 75 gives a divergent y.
  b.VSDy = 50;
  b.refPlaneDistance = 75;
  const std::string r = report(b);
  EXPECT_TRUE(has(r, "Astigmatic virtual source: VSDx and VSDy [cm] = 100,50\n"));
  EXPECT_TRUE(has(r, "Along x (left direction)  we have  a convergent source\n"));
  EXPECT_TRUE(has(r, "Along y (up direction)  we have  a divergent source\n"));
}

TEST_F(PencilBeamReport, EmittanceTableAndUserSource) {
  PencilBeam b;
  b.Xsec = XsecEmittance;
  b.twissBetaY = 8;  // the alphas agree: the one-axis form
  const std::string r = report(b);
  EXPECT_TRUE(has(r, "emittance  : 0.0625\n"));
  EXPECT_TRUE(has(r, "  PB origin    "));
  EXPECT_TRUE(has(r, "  ref. plane   "));
  // With the user source on, the report shrinks to three lines holding userSourceN and nprim; the
  // flag is reset afterwards because it is global.
  lUseUserSource = true;
  b.userSourceN = 5;
  b.nprim = 10;
  EXPECT_EQ(report(b), "pencil beam parameters defined by user source\nNum particles (fluence) = 5\n"
                       "Num primary particles (MC histories) = 10\n");
  lUseUserSource = false;
}

}  // namespace
}  // namespace brix
