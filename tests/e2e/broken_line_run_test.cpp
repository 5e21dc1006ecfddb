// The broken-line correction of scattered steps (lPenelopeLDA) in whole runs on voxel grids, where steps
// end on voxel faces: in water the written depth dose keeps the range of the run without it, within the
// range accuracy a plan needs; on the built-in head CT its distal fall-off lies where the plain run puts it.
// Each step prints its trace, as the correction does; the runs are small.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "e2e/program_runner.h"
#include "support/depth_dose.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

class BrokenLineRun : public ProgramRunTest {
 protected:
  // Runs the deck with and without the correction (same seed) and returns R80 of each [cm]; both runs
  // must end with status 0, the corrected one having traced its steps.
  void rangesWithAndWithout(const std::string& deck, double& withLDA, double& without) {
    for (const bool on : {true, false}) {
      const std::string out = on ? "lda" : "plain";
      write(out + ".inp", std::string(on ? "lPenelopeLDA = true\n" : "") + deck);
      const RunResult r = run({"-f", out + ".inp", "-o", out, "-noplugin", "-rseed", "11"});
      ASSERT_EQ(r.status, 0) << r.err << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
      EXPECT_EQ(r.out.find("ciao at"), std::string::npos);
      EXPECT_EQ(r.out.find("Penelope LDA -->") != std::string::npos, on);
      const MetaImage edep = readMetaImage((dir / out / "score" / "Phantom.Edep.mhd").string());
      ASSERT_TRUE(edep.ok) << edep.error;
      (on ? withLDA : without) = distalDepth(integratedDepthDose(edep), 0.8);
    }
  }
};

// 150 MeV protons in water on 2 mm layers of 2 x 2 cm columns, so that every step ends on a voxel face
// (the run stopped on the first face a hinge reached before). R80 within 0.5 % of the PSTAR CSDA range
// (15.77 g/cm2) as without the correction; 200 primaries put R80 within ~0.15 mm (Bohr sigma 1.7 mm).
TEST_F(BrokenLineRun, WaterOnAVoxelGridKeepsItsRange) {
  double withLDA = 0, without = 0;
  rangesWithAndWithout(
      "nprim = 200\n"
      "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [5,5,100] ; material = water ; "
      "score = [Edep]\n"
      "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n",
      withLDA, without);
  EXPECT_NEAR(withLDA, 15.77, 0.005 * 15.77);
  EXPECT_NEAR(without, 15.77, 0.005 * 15.77);
}

// 120 MeV protons through the head CT (2 mm voxels of tissue, bone and air). The correction changes each
// path by far less than a voxel: the distal R80 of the integrated depth dose agrees with the plain run's
// within 1 mm (half a voxel; the two runs' histories differ, each R80 is known to ~0.2 mm).
TEST_F(BrokenLineRun, HeadCtKeepsTheDistalFallOff) {
  double withLDA = 0, without = 0;
  rangesWithAndWithout(
      "nprim = 200\n"
      "region: Phantom ; CTscan = MrHead ; score = [Edep]\n"
      "field: 1 ; O = [0,0,-50] ; L = [20,20,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0] ; "
      "from_distance = 50\n"
      "pb: 1 1 ; particle = proton ; T = 120 ; Xsec = gauss ; FWHM = 0.8\n",
      withLDA, without);
  ASSERT_TRUE(std::isfinite(withLDA) && std::isfinite(without));
  EXPECT_NEAR(withLDA, without, 0.1);
}

}  // namespace
}  // namespace brixtest
