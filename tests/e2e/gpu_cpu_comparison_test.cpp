// The GPU engine (the device program on PoCL's CPU device, BGE_CL_DEVICE_TYPE=all) against the CPU engine
// on the same deck and seed, as a physicist compares two dose engines: the integrated depth dose must agree
// within a gamma of 1 % / 1 mm at 99 % of its layers, R80 within 0.2 mm and the deposited energy within 1 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "support/depth_dose.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

// Global 1D gamma of curve b against reference a (same layers): dose criterion dd (fraction of a's peak),
// distance criterion dta [cm]. The fraction of a's layers above 1 % of its peak whose gamma is at most 1;
// b is searched on a grid ten times finer than its layers, linear between layer centres.
double gammaPassRate(const DepthDose& a, const DepthDose& b, double dd, double dta) {
  const double peak = *std::max_element(a.d.begin(), a.d.end());
  std::vector<double> x, y;
  for (std::size_t j = 0; j + 1 < b.d.size(); ++j)
    for (int s = 0; s < 10; ++s) {
      const double t = s / 10.0;
      x.push_back(b.depth(double(j) + t));
      y.push_back(b.d[j] * (1 - t) + b.d[j + 1] * t);
    }
  int counted = 0, passed = 0;
  for (std::size_t i = 0; i < a.d.size(); ++i) {
    if (a.d[i] < 0.01 * peak) continue;
    ++counted;
    double best = 1e30;
    for (std::size_t k = 0; k < x.size(); ++k) {
      const double dx = (x[k] - a.depth(double(i))) / dta, dy = (y[k] - a.d[i]) / (dd * peak);
      best = std::min(best, dx * dx + dy * dy);
    }
    passed += best <= 1.0;
  }
  return counted ? double(passed) / counted : 0.0;
}

double total(const DepthDose& c) {
  double s = 0;
  for (double v : c.d) s += v;
  return s;
}

class GpuCpuComparison : public ProgramRunTest {
 protected:
  // The integrated depth dose (energy deposit per 1 mm layer) of the deck on one engine.
  DepthDose runOn(bool gpu) {
    env["BRIX_GPU_AVAILABLE"] = gpu ? "1" : "0";
    env["BGE_CL_DEVICE_TYPE"] = "all";
    const std::string out = gpu ? "gpu" : "cpu";
    const RunResult r = run({"-f", "brix.inp", "-o", out, "-noplugin", gpu ? "-gpuonly" : "-nogpu"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const MetaImage m = readMetaImage((dir / out / "score" / "Phantom.Edep.mhd").string());
    EXPECT_TRUE(m.ok) << m.error << r.out;
    return m.ok ? integratedDepthDose(m) : DepthDose{};
  }
  // 150 MeV protons (sigma 4 mm) into 20 cm of a material in 1 mm layers, a fixed seed; extra lines in the
  // deck.
  void writeDeck(int nprim, const std::string& extra, const std::string& material = "water") {
    write("brix.inp", "nprim = " + std::to_string(nprim) + "\nrandSeedRoot = 20261214\n" + extra +
                          "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; "
                          "material = " + material + " ; score = [Edep]\n"
                          "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n");
  }
  // The gamma, R80 and energy criteria of the comparison, with the values in the failure messages.
  static void expectAgreement(const DepthDose& cpu, const DepthDose& gpu, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(gpu.d.size(), cpu.d.size());
    EXPECT_GE(gammaPassRate(cpu, gpu, 0.01, 0.1), 0.99);
    EXPECT_NEAR(distalDepth(gpu, 0.8), distalDepth(cpu, 0.8), 0.02);
    EXPECT_NEAR(total(gpu), total(cpu), 0.01 * total(cpu));
  }
};

// Stopping, straggling and scattering (nuclear interactions off): 3000 primaries put the statistical
// spread of a layer well below 1 % of the peak (measured: every layer passes) and of R80 near 0.03 mm;
// the whole beam energy stays in the water on both engines.
TEST_F(GpuCpuComparison, ProtonsInWaterAgreeLayerByLayer) {
  writeDeck(3000, "lTracking_nuc = f\n");
  const DepthDose cpu = runOn(false), gpu = runOn(true);
  ASSERT_EQ(cpu.d.size(), 200u);
  ASSERT_EQ(gpu.d.size(), 200u);
  EXPECT_GE(gammaPassRate(cpu, gpu, 0.01, 0.1), 0.99);
  EXPECT_NEAR(distalDepth(gpu, 0.8), distalDepth(cpu, 0.8), 0.02);
  EXPECT_NEAR(total(gpu), total(cpu), 0.01 * total(cpu));
}

// Every process on: nuclear elastic and nonelastic interactions with their secondaries (event libraries on
// oxygen, recoils, local deposits), straggling and scattering. The nuclear events make each layer noisier
// than the electromagnetic processes alone, so the primaries are set by the CPU engine against itself with
// other seeds: at 4000 primaries it fails the gamma against itself (97.5 % of layers; failing layers in the
// plateau and the distal fall-off), at 10000 six pairs of seeds pass at 99.4-100 % with R80 within 0.09 mm
// and the totals within 0.3 %.
TEST_F(GpuCpuComparison, ProtonsInWaterWithNuclearInteractionsAgree) {
  writeDeck(10000, "");
  const DepthDose cpu = runOn(false), gpu = runOn(true);
  ASSERT_EQ(cpu.d.size(), 200u);
  ASSERT_EQ(gpu.d.size(), 200u);
  EXPECT_GE(gammaPassRate(cpu, gpu, 0.01, 0.1), 0.99);
  EXPECT_NEAR(distalDepth(gpu, 0.8), distalDepth(cpu, 0.8), 0.02);
  EXPECT_NEAR(total(gpu), total(cpu), 0.01 * total(cpu));
  // Nonelastic events take part of the beam energy out of the water (neutrons, binding, particles the events
  // do not emit): about 5 % at 150 MeV on both engines (measured 142.7 MeV of 150), so neither engine ran
  // without them. That part must agree closely: it is what the nuclear models decide. Between seeds of the
  // CPU engine it varies by 3.5 % at most (7.26 to 7.51 MeV); a device drawing oxygen's events from the
  // emission model instead of the oxygen event library took 5.4 MeV (25 % less).
  const double beam = 150.0;
  for (const DepthDose* c : {&cpu, &gpu}) {
    EXPECT_LT(total(*c), 0.97 * beam);
    EXPECT_GT(total(*c), 0.92 * beam);
  }
  EXPECT_NEAR(beam - total(gpu), beam - total(cpu), 0.1 * (beam - total(cpu)));
}

// Materials whose density is not 1 g/cm3: the device integrates mass stopping powers over the voxel's
// density times the path, as the CPU does, so PMMA (1.19 g/cm3) and aluminium (2.699 g/cm3, a heavier
// element: other scattering and straggling) stop the beam where the CPU engine stops it (R80 13.59 and
// 7.50 cm). Linear stopping powers in the device's tables would put the GPU's R80 short by the density's
// factor, 16 % and 63 %. Both engines draw the same random numbers for the same seed, so their curves share
// most of their statistical fluctuation: with 1500 primaries the largest gamma measured is 0.49.
TEST_F(GpuCpuComparison, ProtonsInDenseMaterialsStopWhereTheCpuStopsThem) {
  for (const char* material : {"PMMA", "Al"}) {
    writeDeck(1500, "lTracking_nuc = f\n", material);
    const DepthDose cpu = runOn(false), gpu = runOn(true);
    ASSERT_EQ(cpu.d.size(), 200u) << material;
    expectAgreement(cpu, gpu, material);
  }
}

// The head-CT field with every process on: 25 spots of 120 MeV on the built-in head CT, whose HU become
// materials of many densities (soft tissue, bone, air cavities), its integrated depth dose over the CT's
// 2 mm slices along the beam. With 120 primaries per spot the largest gamma measured is 0.38, R80 (11.79 cm)
// differs by 0.01 mm and the deposited energy by 0.04 %. (Independent seeds on one engine differ more at
// this size, by 1.2 % of the peak in the worst slice: the agreement rests on the shared random numbers, as
// in the cases above.)
TEST_F(GpuCpuComparison, HeadCtFieldAgreesSliceBySlice) {
  constexpr int kPrimariesPerSpot = 120;
  std::string deck =
      "randSeedRoot = 20261214\nlTracking_nuc = t\n"
      "region: Phantom ; CTscan = MrHead ; score = [Edep]\n"
      "field: 1 ; O = [0,0,-50] ; L = [20,20,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0] ; "
      "from_distance = 50\n"
      "pbmaster: 1 ; particle = proton ; Xsec = gauss ; FWHM = 0.8 ; columns = [P.x, P.y, P.z, T, nprim]\n";
  int id = 1;
  for (int y = -2; y <= 2; ++y)
    for (int x = -2; x <= 2; ++x)
      deck += "pb: " + std::to_string(id++) + " 1 " + std::to_string(x) + " " + std::to_string(y) + " 0 120 " +
              std::to_string(kPrimariesPerSpot) + "\n";
  write("brix.inp", deck);
  const DepthDose cpu = runOn(false), gpu = runOn(true);
  ASSERT_EQ(cpu.d.size(), 120u);
  expectAgreement(cpu, gpu, "head CT");
}

}  // namespace
}  // namespace brixtest
