// Whole runs on a CT whose slab of aluminium comes from an override (by mask) or a reassignHU rule, as a user
// puts a metal implant into a patient CT: the dose to water in the aluminium voxels is the dose times water's
// stopping power over aluminium's at the protons' energy there, and the region's RSP map holds aluminium's
// stopping power relative to water, not its density; the CT's own (HU) voxels keep the dose over their RMSP.
// The expected ratios come from the Bethe formula; the HU materials' values from the calibration the run
// writes (hu2materials.txt). The GPU engine scores the same dose to water.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

// The CT: one 10 x 10 cm column of 40 slices of 5 mm along the beam, its front face at z = 0.
constexpr int kSlices = 40;
// The aluminium slab: slices 10 and 11, 5 to 6 cm deep.
constexpr int kAlFirst = 10, kAlLast = 11;

// A MetaImage of 1 x 1 x 40 shorts with the data in the header file, on the CT's grid.
std::string shortColumn(const std::vector<int16_t>& values) {
  std::string text =
      "ObjectType = Image\nNDims = 3\nDimSize = 1 1 " + std::to_string(values.size()) +
      "\nElementSpacing = 100 100 5\nOffset = 0 0 2.5\nElementType = MET_SHORT\nElementDataFile = LOCAL\n";
  text.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(int16_t));
  return text;
}

bool inSlab(int k) { return k >= kAlFirst && k <= kAlLast; }

// Electronic mass stopping power of a proton of T [MeV] by the plain Bethe formula [MeV cm2/g]: the ratio of
// two media at one speed, which is what turns a dose into a dose to water.
double bethe(double T, double ZoverA, double I_eV) {
  const double M = 938.272, me = 0.510999;
  const double gamma = 1 + T / M, b2 = 1 - 1 / (gamma * gamma);
  return 0.307075 * ZoverA / b2 * (std::log(2 * me * 1e6 * b2 * gamma * gamma / I_eV) - b2);
}
constexpr double kWaterZA = 10 / 18.0153, kAlZA = 13 / 26.9815386;  // [mol/g]

class WaterEquivalenceRun : public ProgramRunTest {
 protected:
  // 150 MeV protons (nuclear interactions off: the primaries alone) into the CT, with the aluminium rule.
  RunResult runDeck(const std::string& rule, const std::vector<int16_t>& hu, bool gpu = false) {
    write("ct.mhd", shortColumn(hu));
    std::vector<int16_t> mask(kSlices, 0);
    for (int k = kAlFirst; k <= kAlLast; ++k) mask[std::size_t(k)] = 1;
    write("mask.mhd", shortColumn(mask));
    write("brix.inp",
          "nprim = 300\nrandSeedRoot = 20261214\nlTracking_nuc = f\nlUseInternalHU2Mat = t\n"
          "region: Phantom ; CTscan = ct.mhd ; score = [dose, dose-to-water] ; lWriteRSP = t\n" + rule +
          "pb: 1 0 ; particle = proton ; T = 150\n");
    out = gpu ? "gpu" : "cpu";
    if (gpu) {
      env["BRIX_GPU_AVAILABLE"] = "1";
      const char* type = std::getenv("BGE_CL_DEVICE_TYPE");
      env["BGE_CL_DEVICE_TYPE"] = type != nullptr && *type != '\0' ? type : "all";
    }
    return run({"-f", "brix.inp", "-o", out, "-noplugin", gpu ? "-gpuonly" : "-nogpu"});
  }
  std::vector<float> column(const std::string& file) {
    const MetaImage m = readMetaImage((dir / out / file).string());
    EXPECT_TRUE(m.ok) << file << ": " << m.error;
    return m.ok ? m.values : std::vector<float>(kSlices, 0.f);
  }
  // RMSP and RSP of a CT number from the calibration the run wrote: lines "HU rho RSP Lrad ...".
  void calibration(int hu, double& rmsp, double& rsp) {
    std::ifstream in(dir / out / "hu2materials.txt");
    std::string line;
    rmsp = rsp = -1;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      int h;
      double rho;
      if (f >> h >> rho >> rsp && h == hu) {
        rmsp = rsp / rho;
        return;
      }
    }
    ADD_FAILURE() << "HU " << hu << " not in hu2materials.txt";
  }
  std::string out;
};

struct Rule {
  const char* name;
  const char* line;   // the rule that puts aluminium into the slab
  int16_t slabHU;     // the CT number of the slab's voxels in the CT
};

// Soft tissue (HU 0) around the slab. The protons cross the slab at 105-125 MeV, where the Bethe ratio of
// water to aluminium is 1.281 to 1.279 (PSTAR at 100 MeV: 7.289 / 5.678 = 1.284): within 1 % of 1.280 with
// the corrections plain Bethe leaves out; the engine's scoring before it gave 1 (dose to water = dose).
// The RSP map: 2.699 x S_Al / S_water at 100 MeV, 2.105 by Bethe (PSTAR: 2.102), where the density 2.699 was.
TEST_F(WaterEquivalenceRun, AluminiumInACtTakesWatersStoppingPowerOverItsOwn) {
  const double ratio = bethe(115, kWaterZA, 75) / bethe(115, kAlZA, 166);
  const double rsp = 2.699 * bethe(100, kAlZA, 166) / bethe(100, kWaterZA, 75);
  const Rule rules[] = {{"override by mask", "override: Phantom Al inside mask.mhd\n", 0},
                        {"reassignHU", "reassignHU: Phantom Al 1500 1600\n", 1550}};
  for (const Rule& c : rules) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> hu(kSlices, 0);
    for (int k = kAlFirst; k <= kAlLast; ++k) hu[std::size_t(k)] = c.slabHU;
    const RunResult r = runDeck(c.line, hu);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<float> dose = column("score/Phantom.Dose.mhd");
    const std::vector<float> water = column("score/Phantom.DoseToWater.mhd");
    const std::vector<float> map = column("region/Phantom.RSP.mhd");
    ASSERT_EQ(dose.size(), std::size_t(kSlices));
    ASSERT_EQ(water.size(), std::size_t(kSlices));
    ASSERT_EQ(map.size(), std::size_t(kSlices));
    double rmsp0, rsp0;
    calibration(0, rmsp0, rsp0);
    for (int k = 0; k < 28; ++k) {  // the protons stop in slice 28 or 29, at 14-15 cm
      SCOPED_TRACE("slice " + std::to_string(k));
      ASSERT_GT(dose[std::size_t(k)], 0.f);
      const double q = water[std::size_t(k)] / dose[std::size_t(k)];
      if (inSlab(k)) {
        EXPECT_NEAR(q, ratio, 0.01 * ratio);
        EXPECT_NEAR(map[std::size_t(k)], rsp, 0.01 * rsp);
      } else {
        // The calibration file gives rho and RSP to six digits.
        EXPECT_NEAR(q, 1 / rmsp0, 2e-5);
        EXPECT_NEAR(map[std::size_t(k)], rsp0, 2e-5);
      }
    }
  }
}

// The GPU engine scores the dose to water on the device with the same tables: on the same seed both engines
// follow the same tracks up to rounding, so the aluminium voxels' ratios agree within 0.2 % and the column's
// dose to water within 1 %.
TEST_F(WaterEquivalenceRun, TheGpuEngineScoresTheSameDoseToWater) {
  std::vector<int16_t> hu(kSlices, 0);
  const RunResult c = runDeck("override: Phantom Al inside mask.mhd\n", hu);
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  const std::vector<float> doseCpu = column("score/Phantom.Dose.mhd");
  const std::vector<float> waterCpu = column("score/Phantom.DoseToWater.mhd");
  const RunResult g = runDeck("override: Phantom Al inside mask.mhd\n", hu, true);
  ASSERT_EQ(g.status, 0) << g.out << g.err;
  const std::vector<float> doseGpu = column("score/Phantom.Dose.mhd");
  const std::vector<float> waterGpu = column("score/Phantom.DoseToWater.mhd");
  ASSERT_EQ(waterGpu.size(), std::size_t(kSlices));
  double sumCpu = 0, sumGpu = 0;
  for (int k = 0; k < kSlices; ++k) {
    sumCpu += waterCpu[std::size_t(k)];
    sumGpu += waterGpu[std::size_t(k)];
  }
  EXPECT_NEAR(sumGpu, sumCpu, 0.01 * sumCpu);
  for (int k = kAlFirst; k <= kAlLast; ++k) {
    const double qc = waterCpu[std::size_t(k)] / doseCpu[std::size_t(k)];
    const double qg = waterGpu[std::size_t(k)] / doseGpu[std::size_t(k)];
    EXPECT_GT(qg, 1.25) << "slice " << k;
    EXPECT_NEAR(qg, qc, 0.002 * qc) << "slice " << k;
  }
}

}  // namespace
}  // namespace brixtest
