// Materials defined without a radiation length, as many calibrations are (a material block with an HU and a
// composition, a "matColumns:" table without an Lrad column): the run takes the radiation length from the
// composition, so the scattering step limit is the one of a fully given material, on both engines. Without
// it the step limit was 0: every track ended at the step cap and the whole dose sat in the first millimetres.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "e2e/program_runner.h"
#include "support/depth_dose.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

// The OpenCL devices of the GPU runs: those of BGE_CL_DEVICE_TYPE when set, else all (PoCL's CPU device).
std::string lradDeviceType() {
  const char* type = std::getenv("BGE_CL_DEVICE_TYPE");
  return type != nullptr && *type != '\0' ? type : "all";
}

class DerivedRadiationLengthRun : public ProgramRunTest {
 protected:
  // Runs brix.inp on one engine (four threads on the CPU); the integrated depth deposit of the region
  // Phantom, and the console.
  DepthDose runOn(bool gpu, const std::string& out, std::string& console) {
    env["BRIX_GPU_AVAILABLE"] = gpu ? "1" : "0";
    env["BGE_CL_DEVICE_TYPE"] = lradDeviceType();
    const RunResult r =
        run({"-f", "brix.inp", "-o", out, "-noplugin", "-numThreads", "4", gpu ? "-gpuonly" : "-nogpu"});
    console = r.out + r.err;
    EXPECT_EQ(r.status, 0) << console;
    EXPECT_EQ(console.find("Tracks cut at"), std::string::npos) << console;          // CPU engine
    EXPECT_EQ(console.find("particles with errors"), std::string::npos) << console;  // GPU engine
    const MetaImage m = readMetaImage((dir / out / "score" / "Phantom.Edep.mhd").string());
    EXPECT_TRUE(m.ok) << m.error << console;
    return m.ok ? integratedDepthDose(m) : DepthDose{};
  }
};

// 150 MeV protons in a water-like HU material given without Lrad (RMSP 1 and I = 75 eV, as water): R80 of
// the integrated depth dose within 0.5 % of the PSTAR CSDA range of water, 15.77 g/cm2 (the tolerance and
// the statistics of 600 primaries as in ProtonPhysics: ~0.1 mm spread). The material's radiation length is
// water's, 36.08 g/cm2 (PDG), and the run says where it came from.
TEST_F(DerivedRadiationLengthRun, MaterialWithoutLradHasTheBraggCurveOfWaterOnBothEngines) {
  write("brix.inp",
        "nprim = 600\nrandSeedRoot = 20261215\n"
        "material: HU = 0 ; rho = 1 ; composition = [H, O] ; weights = [11.19, 88.81]\n"
        "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = HU0 ; "
        "score = [Edep]\n"
        "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n");
  for (const bool gpu : {false, true}) {
    SCOPED_TRACE(gpu ? "GPU engine" : "CPU engine");
    std::string console;
    const DepthDose idd = runOn(gpu, gpu ? "gpu" : "cpu", console);
    ASSERT_EQ(idd.d.size(), 200u);
    EXPECT_NEAR(distalDepth(idd, 0.8), 15.77, 0.005 * 15.77);
    EXPECT_NE(
        console.find("material HU   +0 (line 3 of ./brix.inp): no radiation length given (Lrad); computed "
                     "from its composition: 36.08"),
        std::string::npos)
        << console;
  }
}

// The built-in head CT through a calibration of the user's without an Lrad column (air, water, aluminium):
// the dose lies where that of the same calibration with the radiation lengths of the PDG tables lies. R80
// of the deposit integrated over each 2 mm slice agrees within 1 mm (half a slice; 500 primaries put its
// spread near 0.2 mm), on both engines; without the radiation lengths every track ended at the step cap
// within a few millimetres of the skin.
TEST_F(DerivedRadiationLengthRun, HeadCTCalibrationWithoutLradPutsTheDoseWhereLradDoes) {
  const std::string deck =
      "nprim = 500\nrandSeedRoot = 20261215\nlUseInternalHU2Mat = false\nlAllowHUClamping = true\n"
      "include: calib.inp\n"
      "region: Phantom ; CTscan = MrHead ; score = [Edep]\n"
      "field: 1 ; O = [0,0,-50] ; L = [20,20,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0] ; "
      "from_distance = 50\n"
      "pb: 1 1 ; particle = proton ; T = 120 ; Xsec = gauss ; FWHM = 0.8\n";
  write("brix.inp", deck);
  write("calib.inp",
        "matColumns: HU rho Lrad H C N O Ar Al\n"
        "mat: -1024 0.0012 36.62 0 0.0124 75.5268 23.1781 1.2827 0\n"
        "mat: 0 1.0 36.08 11.19 0 0 88.81 0 0\n"
        "mat: 3071 2.699 24.01 0 0 0 0 0 100\n");
  std::string console;
  const double given = distalDepth(runOn(false, "given", console), 0.8);
  ASSERT_TRUE(std::isfinite(given)) << console;
  EXPECT_GT(given, 10.0);  // 120 MeV protons (10.3 cm of water) through the head

  write("calib.inp",
        "matColumns: HU rho H C N O Ar Al\n"
        "mat: -1024 0.0012 0 0.0124 75.5268 23.1781 1.2827 0\n"
        "mat: 0 1.0 11.19 0 0 88.81 0 0\n"
        "mat: 3071 2.699 0 0 0 0 0 100\n");
  for (const bool gpu : {false, true}) {
    SCOPED_TRACE(gpu ? "GPU engine" : "CPU engine");
    const double derived = distalDepth(runOn(gpu, gpu ? "gpu" : "cpu", console), 0.8);
    EXPECT_NEAR(derived, given, 0.1);
    EXPECT_NE(
        console.find("material HU+3071 (line 4 of ./calib.inp): no radiation length given (Lrad); computed "
                     "from its composition: 24.01"),
        std::string::npos)
        << console;
  }
}

}  // namespace
}  // namespace brixtest

namespace brixtest {
namespace {

class CalibrationStoppingPowerRun : public ProgramRunTest {};

// A calibration without an RMSP or RSP column gives every row water's mass stopping power: the run says so
// once, naming the file, and names each row whose composition stops protons otherwise by more than 5 % (a
// tungsten row: 0.51 by the Bethe formula at 100 MeV, so an RSP of 9.9 where the row gets 19.3). A
// water-like calibration is said once and no row named; with an RMSP column nothing is said.
TEST_F(CalibrationStoppingPowerRun, WithoutRmspTheRunSaysSoOnceAndNamesRowsUnlikeWater) {
  write("brix.inp",
        "nprim = 20\ninclude: calib.inp\n"
        "region: Phantom ; L = [4,4,4] ; pivot = [0.5,0.5,0] ; voxels = [2,2,4] ; material = water ; "
        "score = [Dose]\npb: 1 0 ; particle = proton ; T = 60 ; Xsec = gauss ; FWHM = 0.5\n");
  const std::string once = "Warning: the calibration of matColumns: at line 1 of ./calib.inp has no RMSP or RSP "
                           "column: RMSP is taken as 1 for every row";
  const struct {
    const char* what;
    std::string calibration;
    bool saidOnce;
    std::string row;  // the row named, or empty
  } cases[] = {
      {"tungsten row", "matColumns: HU rho H O W\nmat: 0 1 11.19 88.81 0\nmat: 3000 19.3 0 0 100\n", true,
       "Warning: calibration row HU = 3000 (line 3 of ./calib.inp): its composition stops protons 0.512 times as "
       "much as water per gram (Bethe formula, 100 MeV), but without an RMSP or RSP column it gets water's (RMSP "
       "1): its relative stopping power is 19.3 where its composition gives 9.89"},
      {"water-like rows", "matColumns: HU rho H O\nmat: 0 1 11.19 88.81\nmat: 100 1.1 11.19 88.81\n", true, ""},
      {"RMSP given", "matColumns: HU rho RMSP H O W\nmat: 0 1 1 11.19 88.81 0\nmat: 3000 19.3 0.51 0 0 100\n",
       false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("calib.inp", c.calibration);
    const RunResult r = run({"-f", "brix.inp", "-o", "out", "-V0", "-noplugin", "-nogpu"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string all = r.out + r.err;
    const std::size_t first = all.find(once);
    EXPECT_EQ(first != std::string::npos, c.saidOnce) << all;
    if (first != std::string::npos) {
      EXPECT_EQ(all.find(once, first + 1), std::string::npos) << all;
    }
    if (c.row.empty()) {
      EXPECT_EQ(all.find("Warning: calibration row"), std::string::npos) << all;
    } else {
      EXPECT_NE(all.find(c.row), std::string::npos) << all;
    }
  }
}

}  // namespace
}  // namespace brixtest
