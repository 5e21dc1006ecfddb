// Whole runs on a CT whose slab of aluminium comes from an override (by mask) or a reassignHU rule, as a user
// puts a metal implant into a patient CT: the dose to water in the aluminium voxels is the dose times water's
// stopping power over aluminium's at the protons' energy there, and the region's RSP map holds aluminium's
// stopping power relative to water, not its density; the CT's own (HU) voxels keep the dose over their RMSP.
// The expected ratios come from the Bethe formula; the HU materials' values from the calibration the run
// writes (hu2materials.txt). The GPU engine scores the same dose to water.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "formats/map3d.h"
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

namespace brixtest {
namespace {

// A map3d file's float32 values and grid, or ok = false.
struct Map3dValues {
  bool ok = false;
  int n[3] = {0, 0, 0}, ncomp = 0;
  float spacing[3] = {0, 0, 0}, corner[3] = {0, 0, 0};  // [cm]
  std::vector<float> values;
};

Map3dValues readMap3dValues(const fs::path& path) {
  Map3dValues v;
  StructMap3d m{};
  if (map3d_read(path.c_str(), m) != 0 || m.type != getDatatype("float32")) {
    delete[] static_cast<char*>(m.data);
    return v;
  }
  const float* f = static_cast<const float*>(m.data);
  v.values.assign(f, f + m.count);
  for (int k = 0; k < 3; ++k) {
    v.spacing[k] = m.spacing[k];
    v.corner[k] = m.offset[k];
  }
  v.n[0] = m.nx, v.n[1] = m.ny, v.n[2] = m.nz, v.ncomp = m.ncomp;
  delete[] static_cast<char*>(m.data);
  v.ok = true;
  return v;
}

// Every map of a run's MetaImage output is in its map3d-only output (lOutput_mhd = false ; lOutput_m3d =
// true), with the same values on the same grid: on a CT whose aluminium slab comes from an override or a
// reassignHU rule, the dose to water among them, beside the dose, energy deposit, LETd and spectrum maps, the
// region's density and RSP maps and the RBE-weighted dose. Same seed, three threads.
TEST_F(WaterEquivalenceRun, MapThreeDOutputHoldsEveryMapOfTheMetaImageOutput) {
  std::vector<int16_t> hu(kSlices, 0), mask(kSlices, 0);
  for (int k = kAlFirst; k <= kAlLast; ++k) hu[std::size_t(k)] = 1550, mask[std::size_t(k)] = 1;
  write("ct.mhd", shortColumn(hu));
  write("mask.mhd", shortColumn(mask));
  const Rule rules[] = {{"override by mask", "override: Phantom Al inside mask.mhd\n", 0},
                        {"reassignHU", "reassignHU: Phantom Al 1500 1600\n", 1550}};
  for (const Rule& rule : rules) {
    SCOPED_TRACE(rule.name);
    auto runIn = [&](const std::string& folder, const std::string& formats) {
      fs::remove_all(dir / folder);
      write("brix.inp", "nprim = 200\nrandSeedRoot = 7\nlUseInternalHU2Mat = t\nRBE_Constant = 1.1\n" + formats +
                            "spectraScorer<\nspectrumType = Edep\nspectraScorer>\n"
                            "region: Phantom ; CTscan = ct.mhd ; score = [dose, dose-to-water, edep, LETd, spectra] ; "
                            "lWriteRSP = t ; lWriteDensity = t\n" +
                            rule.line + "pb: 1 0 ; particle = proton ; T = 150\n");
      const RunResult r = run({"-f", "brix.inp", "-o", folder, "-noplugin", "-numThreads", "3"});
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ((r.out + r.err).find("Error"), std::string::npos) << r.out << r.err;
    };
    runIn("mhd", "");
    runIn("m3d", "lOutput_mhd = false\nlOutput_m3d = true\n");
    int maps = 0;
    bool doseToWater = false;
    for (const auto& e : fs::recursive_directory_iterator(dir / "mhd")) {
      if (e.path().extension() != ".mhd") continue;
      const fs::path rel = fs::relative(e.path(), dir / "mhd");
      SCOPED_TRACE(rel.string());
      ++maps;
      doseToWater = doseToWater || rel == fs::path("score") / "Phantom.DoseToWater.mhd";
      const MetaImage mhd = readMetaImage(e.path().string());
      ASSERT_TRUE(mhd.ok) << mhd.error;
      fs::path m3dPath = dir / "m3d" / rel;
      m3dPath.replace_extension(".m3d");
      const Map3dValues m3d = readMap3dValues(m3dPath);
      ASSERT_TRUE(m3d.ok) << "no float32 map3d file " << m3dPath;
      ASSERT_EQ(m3d.ncomp, mhd.channels);
      ASSERT_EQ(m3d.values.size(), mhd.values.size());
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(m3d.n[k], mhd.dims[k]);
        EXPECT_NEAR(10 * m3d.spacing[k], mhd.spacing[k], 1e-4 * mhd.spacing[k]);                    // cm, mm
        EXPECT_NEAR(10 * (m3d.corner[k] + m3d.spacing[k] / 2), mhd.offset[k], 1e-3);               // corner, centre
      }
      double peak = 0;
      for (float v : mhd.values) peak = std::max(peak, std::fabs(double(v)));
      // The same histories; the threads' summation orders leave ~1e-6 of the largest value.
      for (std::size_t j = 0; j < mhd.values.size(); ++j)
        ASSERT_NEAR(m3d.values[j], mhd.values[j], 1e-5 * peak + 1e-30) << "value " << j;
    }
    EXPECT_TRUE(doseToWater);
    EXPECT_GE(maps, 8);
  }
}

// A region read from a material map writes the RSP map it asks for, as a CT does: water 1, the aluminium
// slab 2.105 (2.699 x S_Al / S_water at 100 MeV by Bethe; PSTAR: 2.102); lWriteCTHU, which has no CT numbers
// to write there, says so once, naming the region, and the run goes on.
TEST_F(WaterEquivalenceRun, MaterialMapRegionWritesItsRspMap) {
  std::vector<int16_t> index(kSlices, 1);
  for (int k = kAlFirst; k <= kAlLast; ++k) index[std::size_t(k)] = 2;
  write("map.mhd", shortColumn(index));
  write("bom.txt", "1 water\n2 Al\n");
  write("brix.inp",
        "nprim = 50\nrandSeedRoot = 3\n"
        "region: Phantom ; ImatMap = [map.mhd, bom.txt] ; score = [dose] ; lWriteRSP = t ; lWriteCTHU = t\n"
        "pb: 1 0 ; particle = proton ; T = 150\n");
  out = "map";
  const RunResult r = run({"-f", "brix.inp", "-o", out, "-noplugin", "-numThreads", "3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string all = r.out + r.err;
  const std::string told = "Warning: lWriteCTHU of region Phantom writes no map: the region holds no CT numbers";
  EXPECT_NE(all.find(told), std::string::npos) << all;
  EXPECT_EQ(all.find(told), all.rfind(told));
  EXPECT_EQ(all.find("Error"), std::string::npos) << all;
  EXPECT_FALSE(fs::exists(dir / out / "region" / "Phantom.CTHU.mhd"));
  const std::vector<float> rsp = column("region/Phantom.RSP.mhd");
  ASSERT_EQ(rsp.size(), std::size_t(kSlices));
  const double al = 2.699 * bethe(100, kAlZA, 166) / bethe(100, kWaterZA, 75);
  for (int k = 0; k < kSlices; ++k) {
    if (inSlab(k))
      EXPECT_NEAR(rsp[std::size_t(k)], al, 0.01 * al) << "slice " << k;
    else
      EXPECT_NEAR(rsp[std::size_t(k)], 1.0, 1e-6) << "slice " << k;
  }
}

}  // namespace
}  // namespace brixtest
