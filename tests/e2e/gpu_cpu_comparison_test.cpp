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
  // A beam (by default 150 MeV protons, sigma 4 mm) into `depth` cm of water in 1 mm layers, a fixed seed;
  // extra lines in the deck.
  void writeDeck(int nprim, const std::string& extra, int depth = 20,
                 const std::string& beam = "particle = proton ; T = 150") {
    const std::string L = std::to_string(depth), layers = std::to_string(10 * depth);
    write("brix.inp", "nprim = " + std::to_string(nprim) + "\nrandSeedRoot = 20261214\n" + extra +
                          "region: Phantom ; L = [10,10," + L + "] ; pivot = [0.5,0.5,0] ; voxels = [1,1," + layers +
                          "] ; material = water ; score = [Edep]\n"
                          "pb: 1 0 ; " + beam + " ; Xsec = gauss ; FWHM = 0.942\n");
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
// other seeds: at 4000 primaries two of three seed pairs fail the gamma (97.5 % and 98.1 % of layers, the
// failing layers in the distal fall-off), at 10000 six pairs pass at 99.4-100 % with R80 within 0.09 mm and
// the totals within 0.3 %.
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
  // without them.
  for (const DepthDose* c : {&cpu, &gpu}) {
    EXPECT_LT(total(*c), 0.97 * 150.0);
    EXPECT_GT(total(*c), 0.92 * 150.0);
  }
}

// Carbon ions of 100 MeV/u (range 2.57 cm) into 4 cm of water with every process on: about one ion in ten
// undergoes a nonelastic nuclear reaction before it stops (cross sections scaled from Shen-Sihver, events
// from the carbon event libraries, on both engines) and its fragments carry a tail past the peak; without
// those reactions the GPU engine deposits 3.5 % more and fails the gamma (measured). 4000 primaries, same
// seed on both engines: they draw the same numbers, so most histories are the same and the engines differ by
// at most 0.13 % of the peak in any layer (measured). Independent seeds spread the peak layer by 0.7 % of the
// peak (the ions lost to reactions before it): the CPU engine against itself at five seeds passes the total
// (0.6 % at most) and R80 (0.001 mm) in every pair, the gamma in 8 pairs of 10 (the peak layer alone fails).
TEST_F(GpuCpuComparison, CarbonIonsInWaterAgreeLayerByLayer) {
  writeDeck(4000, "", 4, "particle = C12 ; Eu = 100");
  const DepthDose cpu = runOn(false), gpu = runOn(true);
  ASSERT_EQ(cpu.d.size(), 40u);
  ASSERT_EQ(gpu.d.size(), 40u);
  EXPECT_GE(gammaPassRate(cpu, gpu, 0.01, 0.1), 0.99);
  EXPECT_NEAR(distalDepth(gpu, 0.8), distalDepth(cpu, 0.8), 0.02);
  EXPECT_NEAR(total(gpu), total(cpu), 0.01 * total(cpu));
}

}  // namespace
}  // namespace brixtest
