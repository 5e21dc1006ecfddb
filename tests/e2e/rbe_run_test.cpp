// Whole runs with radiobiological models: the RBE-weighted dose maps the program writes in the folder RBE,
// read back with the independent reader. The constant model scales the dose where the region scores and
// writes no number outside its scoring mask; an LETd model on a 150 MeV proton beam in water gives the
// plateau RBE of about 1.1 that clinical practice assumes, rising towards the distal edge as LETd grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "e2e/program_runner.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

class RbeRun : public ProgramRunTest {
 protected:
  //! A 150 MeV beam of `n` primaries carrying 1e10 protons (about 2 Gy at the entrance of the central
  //! 2 x 2 cm column; `N` replaces that number) into 20 cm of water on a 5 x 5 x 200 grid; extra lines go
  //! into the deck. The console of the run stays in `console`.
  void runBeam(int n, const std::string& extra, const std::string& regionExtra = "", const std::string& N = "1e10") {
    write("brix.inp", "nprim = " + std::to_string(n) + "\n" + extra +
                          "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [5,5,200] ; "
                          "material = water ; score = [dose]" + regionExtra + "\n"
                          "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942" +
                          (N.empty() ? "" : " ; N = " + N) + "\n");
    const RunResult r = run({"-f", "brix.inp", "-o", "out"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    console = r.out + r.err;
    dose = read("score/Phantom.Dose.mhd");
  }
  MetaImage read(const std::string& path) {
    MetaImage m = readMetaImage((dir / "out" / path).string());
    EXPECT_TRUE(m.ok) << path << ": " << m.error;
    return m;
  }
  MetaImage dose;
  std::string console;
};

// Constant RBE 1.1 with a scoring mask holding only the column x = 2: the biological dose is 1.1 times the
// dose in the mask and no number (NaN) outside it; the constant model writes just that map.
TEST_F(RbeRun, ConstantModelWritesBiologicalDoseInsideTheMaskAndNanOutside) {
  std::string mask =
      "ObjectType = Image\nNDims = 3\nDimSize = 5 5 200\nElementSpacing = 20 20 1\nOffset = -40 -40 0.5\n"
      "ElementType = MET_FLOAT\nElementDataFile = LOCAL\n";
  for (int k = 0; k < 200; ++k)
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 5; ++i) {
        const float v = i == 2 ? 1.f : 0.f;
        mask.append(reinterpret_cast<const char*>(&v), sizeof v);
      }
  write("mask.mhd", mask);
  runBeam(100, "RBE_Constant = 1.1\n", " ; scoringMask = mask.mhd");
  const MetaImage bio = read("RBE/Phantom.DoseBio_Constant.mhd");
  ASSERT_EQ(bio.values.size(), dose.values.size());
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "RBE" / "Phantom.RBE_Constant.mhd"));
  int scored = 0;
  for (int k = 0; k < 200; ++k)
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 5; ++i) {
        if (i != 2) {
          EXPECT_TRUE(std::isnan(bio.at(i, j, k))) << i << " " << j << " " << k;
          continue;
        }
        EXPECT_NEAR(bio.at(i, j, k), 1.1f * dose.at(i, j, k), 1e-6f * dose.at(i, j, k)) << j << " " << k;
        scored += dose.at(i, j, k) > 0;
      }
  EXPECT_GT(scored, 150);  // the column carries dose along the beam
}

// Carabe's LETd model at about 2 Gy: the mean RBE of the central column in the plateau (1-10 cm, LETd
// ~ 0.5 keV/um) lies within 1.1 +- 0.06, the span the LETd models give there for alpha/beta ~ 1.4 Gy, and it
// rises along the beam: 12-14.5 cm above 1-4 cm, and the last 5 mm before the PSTAR range (15.3-15.8 cm,
// LETd 2-4 keV/um) at least 0.1 above the plateau (measured 1.11 and 1.26-1.28 over six runs). Means over
// the 1-mm layers smooth out the single-layer noise of 300 primaries.
TEST_F(RbeRun, LetdModelGivesPlateauRbeNearOnePointOneRisingDistally) {
  runBeam(300, "lRBE_Carabe = t\nlRBE_write_RBE = t\n");
  const MetaImage rbe = read("RBE/Phantom.RBE_Carabe.mhd");
  auto mean = [&](int k0, int k1) {
    double s = 0;
    for (int k = k0; k < k1; ++k) s += rbe.at(2, 2, k);
    return s / (k1 - k0);
  };
  const double plateau = mean(10, 100), distal = mean(153, 158);
  EXPECT_NEAR(plateau, 1.1, 0.06);
  EXPECT_GT(mean(120, 145), mean(10, 40));
  EXPECT_GT(distal, plateau + 0.1);
  EXPECT_GT(rbe.at(2, 2, 159), distal);  // the distal edge itself, past R80
}

// The models are fitted to the doses of a treatment fraction (1-10 Gy); a beam that stands for one proton
// (N left at its default of 1) gives ~1e-11 Gy, where a dose-dependent model returns its limit of vanishing
// dose (McNamara: plateau RBE 1.2 where 1.13 is right at 2 Gy). The run says so once for the region, naming
// it, the largest dose and the key N; with N = 1e10 (about 2 Gy), or with a constant RBE, which does not
// depend on the dose, it says nothing.
TEST_F(RbeRun, DosesFarBelowAFractionAreReportedNamingTheKeyN) {
  struct Case {
    const char* name;
    const char* models;
    const char* N;  // "" leaves the default of 1
    bool warned;
  };
  const Case cases[] = {{"McNamara, N = 1", "lRBE_McNamara = t\n", "", true},
                        {"McNamara, N = 1e10", "lRBE_McNamara = t\n", "1e10", false},
                        {"constant RBE, N = 1", "RBE_Constant = 1.1\n", "", false}};
  const std::string head = "Warning: the largest dose in region Phantom is ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runBeam(20, c.models, "", c.N);
    const std::size_t at = console.find(head);
    if (!c.warned) {
      EXPECT_EQ(at, std::string::npos) << console;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << console;
    EXPECT_EQ(console.find(head, at + 1), std::string::npos) << "warned twice:\n" << console;
    double largest = -1;
    std::istringstream(console.substr(at + head.size())) >> largest;
    double peak = 0;
    for (float v : dose.values) peak = std::max(peak, double(v));
    EXPECT_NEAR(largest, peak, 1e-5 * peak);  // the dose map's own maximum
    EXPECT_LT(largest, 1e-8);
    const std::string rest = console.substr(at, console.find('\n', at) - at);
    EXPECT_NE(rest.find("McNamara"), std::string::npos) << rest;
    EXPECT_NE(rest.find("Doses scale with N,"), std::string::npos) << rest;
  }
}

}  // namespace
}  // namespace brixtest
