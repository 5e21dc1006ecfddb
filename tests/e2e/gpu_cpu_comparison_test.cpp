// The GPU engine (the device program on PoCL's CPU device, BGE_CL_DEVICE_TYPE=all) against the CPU engine
// on the same deck and seed, as a physicist compares two dose engines: the integrated depth dose must agree
// within a gamma of 1 % / 1 mm at 99 % of its layers, R80 within 0.2 mm and the deposited energy within 1 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/own_installation.h"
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

// The OpenCL devices the GPU runs take: those of BGE_CL_DEVICE_TYPE when the test's environment sets it
// (gpu, on a machine that has one), else every device, which here is PoCL's CPU device.
std::string comparisonDeviceType() {
  const char* type = std::getenv("BGE_CL_DEVICE_TYPE");
  return type != nullptr && *type != '\0' ? type : "all";
}

double total(const DepthDose& c) {
  double s = 0;
  for (double v : c.d) s += v;
  return s;
}

class GpuCpuComparison : public ProgramRunTest {
 protected:
  // brix.inp on one engine, quietly on four threads, into the folder "gpu" or "cpu".
  RunResult runQuietOn(bool gpu) {
    env["BRIX_GPU_AVAILABLE"] = gpu ? "1" : "0";
    env["BGE_CL_DEVICE_TYPE"] = comparisonDeviceType();
    return run({"-f", "brix.inp", "-o", gpu ? "gpu" : "cpu", "-noplugin", "-V0", "-numThreads", "4",
                gpu ? "-gpuonly" : "-nogpu"});
  }
  // The integrated depth dose (energy deposit per 1 mm layer) of the deck on one engine.
  DepthDose runOn(bool gpu) {
    env["BRIX_GPU_AVAILABLE"] = gpu ? "1" : "0";
    env["BGE_CL_DEVICE_TYPE"] = comparisonDeviceType();
    const std::string out = gpu ? "gpu" : "cpu";
    const RunResult r = run({"-f", "brix.inp", "-o", out, "-noplugin", gpu ? "-gpuonly" : "-nogpu"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const MetaImage m = readMetaImage((dir / out / "score" / "Phantom.Edep.mhd").string());
    EXPECT_TRUE(m.ok) << m.error << r.out;
    return m.ok ? integratedDepthDose(m) : DepthDose{};
  }
  // 150 MeV protons (sigma 4 mm) into 20 cm of a material in 1 mm layers, a fixed seed; extra lines in the
  // deck.
  void writeDeck(int nprim, const std::string& extra, const std::string& material = "water",
                 const std::string& scores = "Edep") {
    write("brix.inp", "nprim = " + std::to_string(nprim) + "\nrandSeedRoot = 20261214\n" + extra +
                          "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; "
                          "material = " + material + " ; score = [" + scores + "]\n"
                          "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n");
  }
  // The layers of a 1 x 1 x n map the last run on one engine wrote.
  std::vector<double> layers(bool gpu, const std::string& scorer) {
    const fs::path file = dir / (gpu ? "gpu" : "cpu") / "score" / ("Phantom." + scorer + ".mhd");
    const MetaImage m = readMetaImage(file.string());
    EXPECT_TRUE(m.ok) << m.error;
    std::vector<double> v;
    for (int k = 0; m.ok && k < m.dims[2]; ++k) v.push_back(m.at(0, 0, k));
    return v;
  }
  // The gamma, R80 and energy criteria of the comparison, with the values in the failure messages.
  static void expectAgreement(const DepthDose& cpu, const DepthDose& gpu, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(gpu.d.size(), cpu.d.size());
    const double pass = gammaPassRate(cpu, gpu, 0.01, 0.1);
    EXPECT_GE(pass, 0.99);
    EXPECT_NEAR(distalDepth(gpu, 0.8), distalDepth(cpu, 0.8), 0.02);
    EXPECT_NEAR(total(gpu), total(cpu), 0.01 * total(cpu));
    // The measured agreement goes into the test report (--gtest_output=xml), for the GPU comparison table.
    RecordProperty(what + ": gamma 1%/1mm pass rate", std::to_string(pass));
    RecordProperty(what + ": R80 CPU, GPU [cm]",
                   std::to_string(distalDepth(cpu, 0.8)) + ", " + std::to_string(distalDepth(gpu, 0.8)));
    RecordProperty(what + ": integrated deposit CPU, GPU [MeV]",
                   std::to_string(total(cpu)) + ", " + std::to_string(total(gpu)));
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
  expectAgreement(cpu, gpu, "150 MeV protons in water, nuclear interactions off");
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
  expectAgreement(cpu, gpu, "150 MeV protons in water, every process on");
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

// Each nuclear channel alone: the device takes its event rate from the host's attenuation table and chooses
// the event with its own switch; both follow lTracking_nuc_el, as the CPU engine does, so elastic events stay
// elastic (a device choosing with another switch than the rate's turned every elastic event into a
// nonelastic one: 5.2 % less energy deposited, or 2.6 % more the other way round; measured). The nonelastic
// channel alone is as noisy as every process on, so the same 10000 primaries.
TEST_F(GpuCpuComparison, EachNuclearChannelAloneAgrees) {
  const struct {
    const char* line;
    const char* what;
  } channels[] = {{"lTracking_nuc_inel = f\n", "150 MeV protons in water, nuclear elastic only"},
                  {"lTracking_nuc_el = f\n", "150 MeV protons in water, nuclear nonelastic only"}};
  for (const auto& c : channels) {
    writeDeck(10000, c.line);
    const DepthDose cpu = runOn(false), gpu = runOn(true);
    ASSERT_EQ(cpu.d.size(), 200u) << c.what;
    ASSERT_EQ(gpu.d.size(), 200u) << c.what;
    expectAgreement(cpu, gpu, c.what);
  }
}

// An elastic sub-channel switched apart from lTracking_nuc_el is tracked by neither engine: both stop at the
// input, naming the key and its line, before anything is tracked.
TEST_F(GpuCpuComparison, AnElasticChannelApartFromTheElasticSwitchStopsBothEngines) {
  for (const char* extra : {"lTracking_nuc_elpp = f\n", "lTracking_nuc_el = f\nlTracking_nuc_elpp = t\n"}) {
    writeDeck(100, extra);
    for (bool gpu : {false, true}) {
      SCOPED_TRACE(std::string(extra) + (gpu ? " on the GPU engine" : " on the CPU engine"));
      env["BRIX_GPU_AVAILABLE"] = gpu ? "1" : "0";
      env["BGE_CL_DEVICE_TYPE"] = comparisonDeviceType();
      const RunResult r = run({"-f", "brix.inp", "-o", "out", "-noplugin", gpu ? "-gpuonly" : "-nogpu"});
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE((r.out + r.err).find("switches an elastic channel apart from lTracking_nuc_el"), std::string::npos)
          << r.out << r.err;
      EXPECT_FALSE(fs::exists(dir / "out" / "score" / "Phantom.Edep.mhd"));
    }
  }
}

// Materials whose density is not 1 g/cm3: the device integrates mass stopping powers over the voxel's
// density times the path, as the CPU does, so PMMA (1.19 g/cm3) and aluminium (2.699 g/cm3, a heavier
// element: other scattering and straggling) stop the beam where the CPU engine stops it (R80 13.59 and
// 7.50 cm). Linear stopping powers in the device's tables would put the GPU's R80 short by the density's
// factor, 16 % and 63 %. Both engines draw the same random numbers for the same seed, so their curves share
// most of their statistical fluctuation: with 1500 primaries the largest gamma measured is 0.49.
// LETd (MeV cm2/g on both engines) agrees layer by layer within 1 % up to 5 mm before R80 (measured: 0.3 %
// at most); nearer the end of range a layer's LETd rests on the few protons that stop in it.
TEST_F(GpuCpuComparison, ProtonsInDenseMaterialsStopWhereTheCpuStopsThem) {
  for (const char* material : {"PMMA", "Al"}) {
    writeDeck(1500, "lTracking_nuc = f\n", material, "Edep, LETd");
    const DepthDose cpu = runOn(false);
    const std::vector<double> letCpu = layers(false, "LETd");
    const DepthDose gpu = runOn(true);
    const std::vector<double> letGpu = layers(true, "LETd");
    ASSERT_EQ(cpu.d.size(), 200u) << material;
    expectAgreement(cpu, gpu, material);
    ASSERT_EQ(letCpu.size(), 200u) << material;
    ASSERT_EQ(letGpu.size(), 200u) << material;
    const double r80 = distalDepth(cpu, 0.8);
    for (std::size_t i = 0; cpu.depth(double(i)) < r80 - 0.5; ++i)
      EXPECT_NEAR(letGpu[i], letCpu[i], 0.01 * letCpu[i]) << material << " layer " << i;
  }
}

// A 2 cm aluminium insert whose entrance face lies on a layer face of the phantom: both engines step onto
// its face, enter it and leave it into the next layer, so the beam stops where the CPU engine stops it (R80
// 2.2 cm short of water's) and the insert takes the same energy. A device that shifted the step's end point
// in the wrong layer lost 9 % of the particles to navigation errors and left R80 at 5 cm.
TEST_F(GpuCpuComparison, AnInsertOnALayerFaceStopsTheBeamWhereTheCpuStopsIt) {
  writeDeck(1500, "lTracking_nuc = f\nregion: Insert ; L = [10,10,2] ; pivot = [0.5,0.5,0] ; O = [0,0,5] ; "
                  "material = Al ; score = [Edep]\nset_parent: Phantom Insert\n");
  const DepthDose cpu = runOn(false);
  const MetaImage insertCpu = readMetaImage((dir / "cpu" / "score" / "Insert.Edep.mhd").string());
  const DepthDose gpu = runOn(true);
  const MetaImage insertGpu = readMetaImage((dir / "gpu" / "score" / "Insert.Edep.mhd").string());
  ASSERT_EQ(cpu.d.size(), 200u);
  expectAgreement(cpu, gpu, "aluminium insert on a layer face");
  ASSERT_TRUE(insertCpu.ok && insertGpu.ok);
  EXPECT_NEAR(insertGpu.values[0], insertCpu.values[0], 0.01 * insertCpu.values[0]);
  EXPECT_NEAR(distalDepth(cpu, 0.8), 13.55, 0.05);  // 15.77 cm less 2.2 cm (the whole-run insert test)
}

// Activation maps: the device adds, per isotope, sigma(T) x the target element's number fraction x the path
// of every proton step at the step's mean energy, from the same tables as the CPU engine. Without nuclear
// interactions the scoring draws no random numbers, so both engines follow the same tracks up to their
// rounding: with 500 primaries the 15O and 11C totals agree within 0.1 % and every layer above 1 % of the
// profile's peak within 1 % of the peak. A device that scored no activation would leave the maps at zero.
TEST_F(GpuCpuComparison, ActivationMapsAgreeLayerByLayer) {
  write("brix.inp",
        "nprim = 500\nrandSeedRoot = 20261214\nlTracking_nuc = f\n"
        "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
        "score = [Edep, activation]\n"
        "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n"
        "activation<\n isotopes = [C11, O15]\nactivation>\n");
  std::vector<DepthDose> maps[2];
  for (int gpu = 0; gpu < 2; ++gpu) {
    env["BRIX_GPU_AVAILABLE"] = gpu ? "1" : "0";
    env["BGE_CL_DEVICE_TYPE"] = comparisonDeviceType();
    const std::string out = gpu ? "gpu" : "cpu";
    const RunResult r = run({"-f", "brix.inp", "-o", out, "-noplugin", gpu ? "-gpuonly" : "-nogpu"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* isotope : {"O15", "C11"}) {
      const std::string file = "Phantom.Activation_" + std::string(isotope) + ".mhd";
      const MetaImage m = readMetaImage((dir / out / "score" / file).string());
      ASSERT_TRUE(m.ok) << isotope << ": " << m.error << r.out;
      maps[gpu].push_back(integratedDepthDose(m));
    }
  }
  for (std::size_t i = 0; i < maps[0].size(); ++i) {
    SCOPED_TRACE(i == 0 ? "O15" : "C11");
    const DepthDose &cpu = maps[0][i], &gpu = maps[1][i];
    ASSERT_EQ(gpu.d.size(), cpu.d.size());
    ASSERT_GT(total(cpu), 0.0);
    EXPECT_NEAR(total(gpu), total(cpu), 1e-3 * total(cpu));
    const double peak = *std::max_element(cpu.d.begin(), cpu.d.end());
    for (std::size_t k = 0; k < cpu.d.size(); ++k) {
      if (cpu.d[k] > 0.01 * peak) {
        EXPECT_NEAR(gpu.d[k], cpu.d[k], 0.01 * peak) << "layer " << k;
      }
    }
  }
}

// Ionization detail with delta electrons sampled on the fly (10 keV threshold): each electron adds 1000 to
// the quantity and 0.1 cm to the track length, which makes the electrons three quarters of the track length
// and nearly all of the quantity (the proton's own table gives 5 to 6 per cm): a device without them would
// fall short by a factor of 4 and of 1500. The device draws the electrons from the particle's stream as the
// CPU engine does, so both follow the same tracks up to rounding (a rounding that moves a draw across an
// acceptance edge shifts the stream from there on). Measured with 200 primaries: the GPU's totals within
// 0.02 % of the CPU's and its layers within 0.8 %; the CPU engine against itself with two other seeds: totals
// 0.07 to 0.11 % apart, layers up to 2.4 %.
TEST_F(GpuCpuComparison, IonizationDetailWithDeltaElectronsAgrees) {
  write("id.db", "2 2\nE Q\n1 5\n256 6\n");
  write("BRIXID_delta.db", "h\nh\n0.001 1000 0.1\n1 1000 0.1\n");
  write("brix.inp",
        "nprim = 200\nrandSeedRoot = 20261214\nlTracking_nuc = f\nDeltarayProductionThreshold = 0.01\n"
        "region: Phantom ; L = [10,10,10] ; pivot = [0.5,0.5,0] ; voxels = [1,1,10] ; material = water ; "
        "score = [ionizationDetail]\n"
        "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n"
        "ionizationDetail<\n database = id.db\n lDeltarayOnTheFly = t\nionizationDetail>\n");
  std::vector<std::vector<float>> maps[2];
  for (int gpu = 0; gpu < 2; ++gpu) {
    env["BRIX_GPU_AVAILABLE"] = gpu ? "1" : "0";
    env["BGE_CL_DEVICE_TYPE"] = comparisonDeviceType();
    const std::string out = gpu ? "gpu" : "cpu";
    const RunResult r = run({"-f", "brix.inp", "-o", out, "-noplugin", gpu ? "-gpuonly" : "-nogpu"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* name : {"ID_Phi", "ID_gQ"}) {
      const MetaImage m = readMetaImage((dir / out / "score" / ("Phantom." + std::string(name) + ".mhd")).string());
      ASSERT_TRUE(m.ok) << name << ": " << m.error << r.out;
      ASSERT_EQ(m.values.size(), 10u);
      maps[gpu].push_back(m.values);
    }
  }
  for (std::size_t i = 0; i < maps[0].size(); ++i) {
    SCOPED_TRACE(i == 0 ? "ID_Phi" : "ID_gQ");
    double cpuTotal = 0, gpuTotal = 0;
    for (std::size_t k = 0; k < maps[0][i].size(); ++k) {
      const double cpu = maps[0][i][k], gpu = maps[1][i][k];
      ASSERT_GT(cpu, 0.0);
      EXPECT_NEAR(gpu, cpu, 0.015 * cpu) << "layer " << k;
      cpuTotal += cpu;
      gpuTotal += gpu;
    }
    EXPECT_NEAR(gpuTotal, cpuTotal, 5e-4 * cpuTotal);
  }
  // The electrons dominate on both engines: the quantity per track length is thousands (measured 7600 in the
  // first layer), against 5 to 6 for the proton alone.
  for (int gpu = 0; gpu < 2; ++gpu) EXPECT_GT(maps[gpu][1][0] / maps[gpu][0][0], 1000.0);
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

// Carbon ions of 100 MeV/u (range 2.57 cm) into 4 cm of water with every process on: about one ion in ten
// undergoes a nonelastic nuclear reaction before it stops (cross sections scaled from Shen-Sihver, events
// from the carbon event libraries, on both engines) and its fragments carry a tail past the peak; without
// those reactions the GPU engine deposits 3.5 % more and fails the gamma (measured). 4000 primaries, same
// seed on both engines: they draw the same numbers, so most histories are the same and the engines differ by
// at most 0.13 % of the peak in any layer (measured). Independent seeds spread the peak layer by 0.7 % of the
// peak (the ions lost to reactions before it): the CPU engine against itself at five seeds passes the total
// (0.6 % at most) and R80 (0.001 mm) in every pair, the gamma in 8 pairs of 10 (the peak layer alone fails).
TEST_F(GpuCpuComparison, CarbonIonsInWaterAgreeLayerByLayer) {
  write("brix.inp",
        "nprim = 4000\nrandSeedRoot = 20261214\n"
        "region: Phantom ; L = [10,10,4] ; pivot = [0.5,0.5,0] ; voxels = [1,1,40] ; material = water ; "
        "score = [Edep]\n"
        "pb: 1 0 ; particle = C12 ; Eu = 100 ; Xsec = gauss ; FWHM = 0.942\n");
  const DepthDose cpu = runOn(false), gpu = runOn(true);
  ASSERT_EQ(cpu.d.size(), 40u);
  expectAgreement(cpu, gpu, "carbon 100 MeV/u");
  // The reactions take 3.4 % of the beam energy out of the water on both engines (measured 1159.8 of 1200 MeV
  // per ion: neutrons, binding, fragments the events do not emit); without them all 1200 MeV stay.
  const double beam = 1200.0;
  for (const DepthDose* c : {&cpu, &gpu}) {
    EXPECT_LT(total(*c), 0.98 * beam);
    EXPECT_GT(total(*c), 0.94 * beam);
  }
}

}  // namespace

namespace {

// Continuous energy loss off (lTracking_dEdx = false), nuclear interactions off: nothing slows a proton,
// so each crosses the whole 20 cm of water (multiple scattering lengthens a path of 150 MeV by well under
// 0.1 %, and the 10 x 10 cm box keeps it) and deposits nothing. Both engines run it: the GPU engine
// stopped at its set-up, asking for residual-range tables the host builds only with energy loss on. The
// track length per particle of the beam (N = 1), the fluence summed over the 1 mm layers times the voxel
// volume of 10 cm3, is the phantom's length on each.
TEST_F(GpuCpuComparison, WithoutEnergyLossBothEnginesCarryProtonsThroughThePhantom) {
  writeDeck(500, "lTracking_dEdx = false\nlTracking_nuc = false\n", "water", "track, Edep");
  for (const bool gpu : {false, true}) {
    SCOPED_TRACE(gpu ? "GPU engine" : "CPU engine");
    const RunResult r = runQuietOn(gpu);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("Error"), std::string::npos) << r.out << r.err;
    double path = 0, deposit = 0;
    for (double f : layers(gpu, "Fluence")) path += f * 10.0;
    for (double e : layers(gpu, "Edep")) deposit += e;
    EXPECT_NEAR(path, 20.0, 0.1);
    EXPECT_EQ(deposit, 0.0);
  }
}

// Runs that track nothing that loses energy: a beam of geometric rays, and a deck whose "ntrackOnly = 0"
// keeps none of its pencil beams. The CPU engine runs both (the second with its warning); the GPU engine
// stopped at its set-up asking for the residual-range table, which the host builds only for particles that
// lose energy. A ray goes straight through the 20 cm of water and deposits nothing: its track length per
// ray, the fluence summed over the 1 mm layers times the voxel volume of 10 cm3, is 20 cm on both engines
// (to the single-precision sum of 200 layers); the run without beams writes zeros on both.
TEST_F(GpuCpuComparison, GeometricRaysAndRunsWithoutBeamsRunOnBothEngines) {
  const std::string phantom =
      "randSeedRoot = 20261214\n"
      "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
      "score = [track, Edep]\n";
  struct Case {
    const char* name;
    std::string deck;
    double path;  // track length per primary [cm]
    const char* said;
  };
  const Case cases[] = {
      {"georay", "nprim = 50\n" + phantom + "pb: 1 0 ; particle = georay ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n",
       20.0, ""},
      {"ntrackOnly = 0", "nprim = 50\nntrackOnly = 0\n" + phantom +
                             "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n",
       0.0, "Warning: ntrackOnly = 0"},
  };
  for (const Case& c : cases) {
    write("brix.inp", c.deck);
    for (const bool gpu : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (gpu ? ", GPU engine" : ", CPU engine"));
      const RunResult r = runQuietOn(gpu);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ((r.out + r.err).find("Error"), std::string::npos) << r.out << r.err;
      EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
      double path = 0, deposit = 0;
      for (double f : layers(gpu, "Fluence")) path += f * 10.0;
      for (double e : layers(gpu, "Edep")) deposit += e;
      EXPECT_NEAR(path, c.path, 1e-4);
      EXPECT_EQ(deposit, 0.0);
    }
  }
}

// A 2 cm region of the absorber BlackHole nested at 10 cm depth, scoring LETd: a proton that reaches it
// stops there and leaves its energy, but the absorber has no stopping power to weight it with, so its LETd
// is 0 (numerator 0 over the energy left), as the CPU engine writes it. The GPU engine weighted it with
// the empty table's lookup, NaN, and the run ended on its non-finite map. Nothing passes the absorber:
// the phantom behind it holds no dose on either engine, and the LETd of the first centimetre, before it,
// agrees within 1 % (the engines share their random numbers: measured 5.51 MeV cm2/g on both, 0.003 % apart,
// a little above the 5.44 MeV cm2/g that ICRU 49 gives for the stopping power of 150 MeV protons in water).
TEST_F(GpuCpuComparison, AnAbsorberScoringLETdWritesZeroOnBothEngines) {
  write("brix.inp",
        "nprim = 200\nrandSeedRoot = 20261214\nlTracking_nuc = f\n"
        "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
        "score = [Edep, LETd]\n"
        "region: Hole ; L = [10,10,2] ; pivot = [0.5,0.5,0] ; O = [0,0,10] ; voxels = [1,1,4] ; material = BlackHole ; "
        "score = [LETd]\nset_parent: Phantom Hole\n"
        "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n");
  double entrance[2] = {0, 0};
  for (const bool gpu : {false, true}) {
    SCOPED_TRACE(gpu ? "GPU engine" : "CPU engine");
    const RunResult r = runQuietOn(gpu);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const MetaImage hole = readMetaImage((dir / (gpu ? "gpu" : "cpu") / "score" / "Hole.LETd.mhd").string());
    ASSERT_TRUE(hole.ok) << hole.error;
    ASSERT_EQ(hole.values.size(), 4u);
    for (float v : hole.values) EXPECT_EQ(v, 0.0f);
    const std::vector<double> edep = layers(gpu, "Edep"), letd = layers(gpu, "LETd");
    ASSERT_EQ(edep.size(), 200u);
    for (std::size_t k = 120; k < edep.size(); ++k) EXPECT_EQ(edep[k], 0.0) << "layer " << k;
    for (std::size_t k = 0; k < 10; ++k) entrance[gpu] += letd[k] / 10;
    EXPECT_GT(entrance[gpu], 0.0);
  }
  EXPECT_NEAR(entrance[1], entrance[0], 0.01 * entrance[0]);
}

}  // namespace

namespace {

// An installation of its own (BRIXDIR pointed at a copy of the build's) whose proton nuclear parameter tables
// are valid but not the build's: every nonelastic cross section (the third value of each row of
// data/nuc/*.txt) doubled. 10000 protons of 200 MeV cross 20 cm of water and leave it at about 87 MeV (the
// Bragg-Kleeman range R = 0.0022 E^1.77 cm of water, Bortfeld 1997, gives R(200 MeV) = 26.0 cm); a proton that
// leaves the far face above 60 MeV (the run dumps every track leaving the phantom) is a primary that no
// nonelastic event took (nearly all survivors leave above 80 MeV, what the events emit rarely above 60 MeV).
// Both engines must lose the same share, within three binomial standard errors of the difference of two
// independent runs (they draw the same numbers, so they differ by less), on both paths of the device: the
// default switches (the event rate from the host's attenuation table, the kind of event from the elastic and
// nonelastic cross sections at the point) and the nonelastic channel alone with the attenuation table off
// (the rate from the cross sections at every step). For the nonelastic channel alone the share is the
// changed table's: -ln(survivors) is the integral along the path of w_O sigma(E) N_A / A_O with the doubled
// oxygen cross section (hydrogen has no nonelastic channel), 0.378 against 0.189 with the build's table,
// within three standard errors of -ln of a binomial share and 2 % for the range-energy approximation and the
// events' fast secondaries (measured 0.375 on both engines; 0.195 with the build's table). A GPU engine that
// read tables of its own kept 0.709 of the primaries with the default switches (the CPU engine 0.672) and 0.822
// with the nonelastic channel alone (0.687): -ln 0.196, the build's table.
class OwnNuclearTablesRun : public ProgramRunTest {
 protected:
  static constexpr int kPrimaries = 10000;
  static constexpr double kSlab = 20.0;         // [cm] of water
  static constexpr double kSurvivorTMin = 60.0;  // [MeV]

  // The share of primaries that left the far face, from the run's dump on one engine.
  double survivors(bool gpu, const std::string& extra) {
    write("brix.inp", "nprim = " + std::to_string(kPrimaries) + "\nrandSeedRoot = 20261214\n" +
                          "lDumpOnPhantomExit = true\n" + extra +
                          "region: Phantom ; L = [20,20,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,20] ; "
                          "material = water ; score = [Edep]\n"
                          "pb: 1 0 ; particle = proton ; T = 200\n");
    env["BRIX_GPU_AVAILABLE"] = gpu ? "1" : "0";
    env["BGE_CL_DEVICE_TYPE"] = comparisonDeviceType();
    const std::string out = gpu ? "gpu" : "cpu";
    fs::remove_all(dir / out);  // the dump is appended to
    const RunResult r = run({"-f", "brix.inp", "-o", out, "-noplugin", "-V0", "-numThreads", "4",
                             gpu ? "-gpuonly" : "-nogpu"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::ifstream dump(dir / out / "dumpOnPhantomExit.txt");
    EXPECT_TRUE(dump.good()) << r.out << r.err;
    int left = 0;
    std::string line;
    while (std::getline(dump, line)) {
      std::istringstream fields(line);
      long long pdg = 0;
      double x, y, z, cx, cy, cz, T = 0;
      if (fields >> pdg >> x >> y >> z >> cx >> cy >> cz >> T && pdg == 2212 && z > kSlab - 1e-3 &&
          T > kSurvivorTMin)
        ++left;
    }
    return double(left) / kPrimaries;
  }
};

// A table's rows with their nonelastic cross sections times f, printed to the digits that read back exactly.
std::string scaledNonelastic(const std::string& table, double f, std::vector<std::array<double, 2>>* rows) {
  std::istringstream in(table);
  std::ostringstream out;
  out << std::setprecision(9);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<float> v;
    for (float x; fields >> x;) v.push_back(x);
    if (v.empty()) continue;
    EXPECT_EQ(v.size(), 11u) << line;
    v[2] = float(v[2] * f);
    for (std::size_t c = 0; c < v.size(); ++c) out << (c ? " " : "") << v[c];
    out << "\n";
    if (rows) rows->push_back({v[0], v[2]});
  }
  return out.str();
}

TEST_F(OwnNuclearTablesRun, BothEnginesLoseTheShareOfTheInstallationsNonelasticCrossSections) {
  std::map<std::string, std::string> entries;
  std::vector<std::array<double, 2>> oxygen;  // (energy [MeV], doubled cross section [mb])
  for (const char* name : {"C12", "N14", "O16", "P31", "CA40"}) {
    const std::string entry = std::string("data/nuc/") + name + ".txt";
    entries[entry] =
        scaledNonelastic(installedRepositoryEntry(entry), 2.0, name == std::string("O16") ? &oxygen : nullptr);
  }
  const std::vector<std::string> args = ownInstallationPackArguments(dir / "inst", dir / "entries", entries);
  ASSERT_FALSE(args.empty());
  const RunResult packed = runProgram(std::string(BRIX_TEST_BINARY_DIR) + "/bin/brix_pack", args);
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  env["BRIXDIR"] = (dir / "inst").string();

  // The predicted -ln(survivors): the doubled oxygen cross section along the Bragg-Kleeman path.
  auto sigma = [&](double E) {
    for (std::size_t i = 1; i < oxygen.size(); ++i)
      if (oxygen[i][0] >= E)
        return oxygen[i - 1][1] + (E - oxygen[i - 1][0]) / (oxygen[i][0] - oxygen[i - 1][0]) *
                                      (oxygen[i][1] - oxygen[i - 1][1]);
    return oxygen.back()[1];
  };
  const double alpha = 0.0022, p = 1.77, R0 = alpha * std::pow(200.0, p);
  const double perMb = 0.888106 * 6.02214076e-4 / 15.9994;  // [cm2/g per mb]: water's oxygen
  double predicted = 0;
  const int steps = 2000;
  for (int i = 0; i < steps; ++i) {
    const double x = (i + 0.5) * kSlab / steps;
    predicted += perMb * sigma(std::pow((R0 - x) / alpha, 1.0 / p)) * kSlab / steps;
  }
  ASSERT_NEAR(predicted, 0.38, 0.01);

  const struct {
    const char* what;
    const char* extra;
    bool predictable;  // the nonelastic channel alone
  } cases[] = {{"default switches", "", false},
               {"nonelastic channel alone, attenuation table off", "lTracking_nuc_el = f\nmacBoostOn = f\n", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double cpu = survivors(false, c.extra), gpu = survivors(true, c.extra);
    RecordProperty(std::string(c.what) + ": survivors CPU, GPU", std::to_string(cpu) + ", " + std::to_string(gpu));
    EXPECT_NEAR(gpu, cpu, 3.0 * std::sqrt(2.0 * cpu * (1.0 - cpu) / kPrimaries));
    if (!c.predictable) continue;
    for (const double s : {cpu, gpu}) {
      const double sd = std::sqrt((1.0 - s) / (s * kPrimaries));  // of -ln(s)
      EXPECT_NEAR(-std::log(s), predicted, 3.0 * sd + 0.02 * predicted) << "survivors " << s;
    }
  }
}

}  // namespace
}  // namespace brixtest

namespace brixtest {
namespace {

// The end-of-run report of the tracks cut at the step cap, from "Warning: " to the line of their cause
// (empty when the run printed none), and its numbers.
struct StepCapReport {
  std::string text;         //!< the report as printed
  long cut = -1;            //!< tracks cut
  double energy = -1;       //!< weighted energy they left [MeV]
  double share = -1;        //!< of the energy the primaries brought in [%]
  long byEngineLimits = -1;  //!< cut by the engine's own step limits
};

StepCapReport stepCapReportIn(const std::string& console) {
  StepCapReport r;
  const std::size_t head = console.find(" cut at 10000 steps, the energy left in ");
  if (head == std::string::npos) return r;
  const std::size_t begin = console.rfind("Warning: ", head);
  const std::size_t cause = console.find(" cut by the engine's own step limits", head);
  const std::size_t end = console.find('\n', cause);
  if (begin == std::string::npos || cause == std::string::npos || end == std::string::npos) return r;
  r.text = console.substr(begin, end - begin);
  r.cut = std::stol(r.text.substr(9));
  const std::size_t stood = r.text.find("where it stood: ");
  r.energy = std::stod(r.text.substr(stood + 16));
  r.share = std::stod(r.text.substr(r.text.find("MeV, ", stood) + 5));
  r.byEngineLimits = std::stol(r.text.substr(r.text.rfind('\n') + 1));
  return r;
}

// The report with every number replaced by '#': the words the two engines must share.
std::string stepCapWords(const std::string& text) {
  std::string w;
  auto digit = [&text](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  for (std::size_t i = 0; i < text.size();) {
    if (digit(i)) {
      while (i < text.size() && (digit(i) || text[i] == '.' || text[i] == 'e' || text[i] == '-' || text[i] == '+'))
        ++i;
      w += '#';
    } else {
      w += text[i++];
    }
  }
  return w;
}

// Tracks that reach the 10,000-step cap on both engines: cut there, their remaining energy deposited where
// they stood, counted as tracked (the GPU engine counted them as "particles with errors") and reported at
// the end of the run in the same words, naming the engine's own step limits.
//  - 20 MeV protons (CSDA range 4.25 mm) into water layers of 0.43 um: a track takes one step per layer,
//    so the cap cuts the protons whose range ends beyond 10,000 layers, about half of them (range
//    straggling); the counts agree within three standard deviations of two independent binomial samples
//    (the engines draw the same random numbers, so their counts differ by less: measured 511 and 513 of
//    1000). The run goes in three batches: the GPU engine's counts of each add up. No energy leaves the
//    phantom (nuclear interactions off, no secondaries): the map holds the 20 MeV of every primary, the cut
//    tracks' share included, to float rounding.
//  - The same protons without energy loss in 0.5 um layers: every track is cut with all its 20 MeV (the
//    report says 100 %), where its 10,000th step ends; the tracks scattered off the beam axis take shorter
//    steps that end on no layer face, so the cut depths spread over 7,200 to 9,900 layers. What a step is
//    must be the same on both engines: the mean cut depth agrees within three standard errors.
//  - The deck of the report that found it: 150 MeV protons without energy loss, nuclear interactions on.
//    Nothing slows a proton, so every elastic collision on hydrogen splits one into two and the cascade
//    runs down to eV energies, whose scattering-limited steps are nanometres: nearly every secondary is cut
//    (94 % of the tracks on both engines over 20 seeds of 100 primaries). The cascade's size per primary is
//    a branching process (1300 to 7600 secondaries per 100 primaries by the seed, on either engine), so the
//    counts of a small run are not compared; the GPU engine must report its cuts as cuts and no errors.
TEST_F(GpuCpuComparison, TracksCutAtTheStepCapAreReportedAlikeAndKeepTheirEnergy) {
  enum Counts { kWithinStatistics, kEveryTrack, kNotCompared };
  const struct {
    const char* what;
    int nprim;
    const char* deck;
    Counts counts;
  } cases[] = {
      {"energy loss on, 0.43 um layers", 500,
       "maxPrimaryPerBatch = 200\nlTracking_nuc = f\n"
       "region: Phantom ; L = [10,10,0.5] ; pivot = [0.5,0.5,0] ; voxels = [1,1,11750] ; material = water ; "
       "score = [Edep]\npb: 1 0 ; particle = proton ; T = 20 ; Xsec = gauss ; FWHM = 0.942\n",
       kWithinStatistics},
      {"energy loss off, 0.5 um layers", 200,
       "lTracking_nuc = f\nlTracking_dEdx = f\nregion: Phantom ; L = [10,10,0.6] ; pivot = [0.5,0.5,0] ; "
       "voxels = [1,1,12000] ; material = water ; score = [Edep]\n"
       "pb: 1 0 ; particle = proton ; T = 20 ; Xsec = gauss ; FWHM = 0.942\n",
       kEveryTrack},
      {"energy loss off, nuclear interactions on", 20,
       "lTracking_dEdx = f\nregion: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; "
       "material = water ; score = [Edep]\npb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n",
       kNotCompared},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("brix.inp", "nprim = " + std::to_string(c.nprim) + "\nrandSeedRoot = 20261214\n" + c.deck);
    StepCapReport report[2];
    std::vector<double> edep[2];
    for (int gpu = 0; gpu < 2; ++gpu) {
      SCOPED_TRACE(gpu ? "GPU engine" : "CPU engine");
      const RunResult r = runQuietOn(gpu);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const std::string console = r.out + r.err;
      EXPECT_EQ(console.find("particles with errors"), std::string::npos) << console;
      EXPECT_EQ(console.find("Error"), std::string::npos) << console;
      report[gpu] = stepCapReportIn(console);
      ASSERT_FALSE(report[gpu].text.empty()) << console;
      EXPECT_GT(report[gpu].cut, 0);
      EXPECT_EQ(report[gpu].byEngineLimits, report[gpu].cut) << report[gpu].text;
      edep[gpu] = layers(gpu, "Edep");
    }
    EXPECT_EQ(stepCapWords(report[1].text), stepCapWords(report[0].text)) << report[0].text << "\n" << report[1].text;
    const double beam = c.counts == kNotCompared ? 150.0 : 20.0;  // [MeV] per primary
    for (int gpu = 0; gpu < 2; ++gpu) {
      // The share is the energy left over the energy brought in (the map and the report are per primary).
      EXPECT_NEAR(report[gpu].share, 100 * report[gpu].energy / beam, 0.01 * report[gpu].share) << report[gpu].text;
      if (c.counts == kNotCompared) continue;
      double total = 0;
      for (double e : edep[gpu]) total += e;
      EXPECT_NEAR(total, beam, 1e-4 * beam) << (gpu ? "GPU engine" : "CPU engine");
    }
    if (c.counts == kWithinStatistics) {
      const double p = double(report[0].cut) / c.nprim;
      ASSERT_GT(p, 0.2);
      ASSERT_LT(p, 0.8);
      EXPECT_NEAR(double(report[1].cut), double(report[0].cut), 3 * std::sqrt(2 * c.nprim * p * (1 - p)));
    } else if (c.counts == kEveryTrack) {
      double depth[2], spread = 0;
      for (int gpu = 0; gpu < 2; ++gpu) {
        EXPECT_EQ(report[gpu].cut, c.nprim);
        EXPECT_NEAR(report[gpu].share, 100.0, 0.01);
        double s = 0, s2 = 0, w = 0;
        for (std::size_t k = 0; k < edep[gpu].size(); ++k) {
          w += edep[gpu][k];
          s += edep[gpu][k] * double(k);
          s2 += edep[gpu][k] * double(k) * double(k);
        }
        depth[gpu] = s / w;
        if (gpu == 0) spread = std::sqrt(s2 / w - depth[0] * depth[0]);
      }
      EXPECT_GT(depth[0], 7000.0);
      EXPECT_LT(depth[0], 10000.0);
      EXPECT_NEAR(depth[1], depth[0], 3 * std::sqrt(2.0) * spread / std::sqrt(double(c.nprim)))
          << "mean layer of the cut, CPU and GPU";
    }
  }
}

// Without straggling, scattering and nuclear interactions a proton's track is the same every time, and the
// two engines follow it alike: a 20 MeV proton in 1 um water layers stops in the same layer, 4.26 mm deep,
// and the energy it still has at each depth agrees within 0.03 MeV (0.15 % of its energy) all the way. Below
// the tracking cut-off (the last 50 um) each step goes from the residual-range table to the energy table and
// back; a device reading those tables as a line in the logarithm of the energy, where the host draws the
// line in the energy itself, took the proton 2 um further and left it 0.11 MeV more 10 um before the end.
// (Above the cut-off the single-precision tables put the GPU 0.002 MeV behind at 4 mm, 0.011 MeV in the
// last layers.)
TEST_F(GpuCpuComparison, WithoutFluctuationsBothEnginesStopAProtonInTheSameMicrometre) {
  write("brix.inp",
        "nprim = 4\nrandSeedRoot = 20261214\nlTracking_nuc = f\nlTracking_fluc = f\nlTracking_mcs = f\n"
        "region: Phantom ; L = [10,10,0.5] ; pivot = [0.5,0.5,0] ; voxels = [1,1,5000] ; material = water ; "
        "score = [Edep]\npb: 1 0 ; particle = proton ; T = 20 ; Xsec = gauss ; FWHM = 0.942\n");
  std::vector<double> left[2];  // energy deposited beyond each layer [MeV per proton]
  std::size_t last[2] = {0, 0};
  for (int gpu = 0; gpu < 2; ++gpu) {
    SCOPED_TRACE(gpu ? "GPU engine" : "CPU engine");
    env["BRIX_GPU_AVAILABLE"] = gpu ? "1" : "0";
    env["BGE_CL_DEVICE_TYPE"] = comparisonDeviceType();
    const RunResult r =
        run({"-f", "brix.inp", "-o", gpu ? "gpu" : "cpu", "-noplugin", "-V0", gpu ? "-gpuonly" : "-nogpu"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<double> e = layers(gpu, "Edep");
    ASSERT_EQ(e.size(), 5000u);
    left[gpu].assign(e.size(), 0.0);
    double sum = 0;
    for (std::size_t k = e.size(); k-- > 0;) {
      left[gpu][k] = sum;
      sum += e[k];
      if (e[k] > 0 && last[gpu] == 0) last[gpu] = k;
    }
    EXPECT_NEAR(sum, 20.0, 1e-4);
  }
  EXPECT_NEAR(double(last[0]), 4260.0, 43.0);  // [um]: CSDA range 0.426 g/cm2 (PSTAR), within 1 %
  EXPECT_NEAR(double(last[1]), double(last[0]), 1.0) << "last layer holding energy, CPU and GPU";
  for (std::size_t k = 0; k < left[0].size(); ++k)
    ASSERT_NEAR(left[1][k], left[0][k], 0.03) << "energy beyond layer " << k;
}

}  // namespace
}  // namespace brixtest
