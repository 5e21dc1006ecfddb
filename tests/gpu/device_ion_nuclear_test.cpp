// Nonelastic nuclear interactions of carbon ions on the device (PoCL): the macroscopic cross section of a
// material equal to the host's (the same Shen-Sihver-scaled reaction cross sections, element by element), and
// the tracking kernel's event rate and choice of target in water.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "device_program.h"
#include "device_world.h"
#include "engine.h"
#include "physics/nuclear_inelastic.h"

using brixtest::DeviceProgram;
using brixtest::DeviceWorld;

namespace {

const char* const kIonNuclearKernels = R"CL(
// Carbon-12 nonelastic mass cross section [cm2/g] of materials 0 .. nmat-1 at energy T[g]: out[g * nmat + m].
__kernel void test_carbonXsec(__read_only image2d_t mat, int nmat, __global const float* T, __global float* out) {
  const int g = get_global_id(0);
  StepGPU s = testStep(1, C12, T[g]);
  for (int m = 0; m < nmat; ++m) out[g * nmat + m] = Sigrho_tot_inel_C12(&s, mat, m, T[g], 0);
}
)CL";

constexpr double kMbToCm2PerMol = 6.0221413e-4;  // Avogadro's number x 1e-27 cm2/mb, as the host
constexpr double kMeVPerU = 931.494028;

struct ElementSpec {
  int Z;
  float A;  // natural atomic mass [u]
  double w;  // mass fraction
};

// Materials as the material table holds them: water; compact bone (ICRU 44: every element the carbon
// event libraries cover, and magnesium); blood (sodium, chlorine, potassium and iron: elements without an
// event library of their own).
const std::vector<std::vector<ElementSpec>> kMaterials = {
    {{1, 1.00794f, 0.111894}, {8, 15.9994f, 0.888106}},
    {{1, 1.00794f, 0.064}, {6, 12.0107f, 0.278}, {7, 14.0067f, 0.027}, {8, 15.9994f, 0.410},
     {12, 24.305f, 0.002}, {15, 30.97376f, 0.070}, {16, 32.065f, 0.002}, {20, 40.078f, 0.147}},
    {{1, 1.00794f, 0.102}, {6, 12.0107f, 0.110}, {7, 14.0067f, 0.033}, {8, 15.9994f, 0.745}, {11, 22.98977f, 0.001},
     {15, 30.97376f, 0.001}, {16, 32.065f, 0.002}, {17, 35.453f, 0.003}, {19, 39.0983f, 0.002}, {26, 55.845f, 0.001}},
};
constexpr int kMatColumns = 10 + 6 * 10;

// Rows of the material image: column 9 the element count, then per element UID, Z, A, mass [MeV], atom
// fraction (unused here), mass fraction.
std::vector<float> materialTable() {
  std::vector<float> t(kMaterials.size() * kMatColumns, 0.0f);
  for (std::size_t m = 0; m < kMaterials.size(); ++m) {
    float* row = &t[m * kMatColumns];
    row[9] = float(kMaterials[m].size());
    for (std::size_t k = 0; k < kMaterials[m].size(); ++k) {
      const ElementSpec& e = kMaterials[m][k];
      float* c = row + 10 + 6 * k;
      c[0] = float(7700 + e.Z);
      c[1] = float(e.Z);
      c[2] = e.A;
      c[3] = float(e.A * kMeVPerU);
      c[5] = float(e.w);
    }
  }
  return t;
}

// The host's mass cross section [cm2/g]: the sum over elements of w sigma N_A / A, sigma from the host's
// carbon-12 reaction cross section.
double hostSigrho(const std::vector<ElementSpec>& mat, float T) {
  double sum = 0;
  for (const ElementSpec& e : mat)
    sum += e.w * brix::sigR_brix(T, 12, 6, e.A, float(e.Z)) * kMbToCm2PerMol / (float(e.A * kMeVPerU) / kMeVPerU);
  return sum;
}

class DeviceIonNuclear : public brixtest::DeviceProgramTest<DeviceIonNuclear> {
 public:
  static std::string kernels() { return std::string(brixtest::kTestStepHelpers) + kIonNuclearKernels; }
};

}  // namespace

TEST_F(DeviceIonNuclear, CrossSectionOfAMaterialIsTheHosts) {
  // Total kinetic energies from below the Coulomb barrier of the heavy targets (1 MeV/u) and below the
  // hydrogen table (5 MeV/u) through the therapeutic range to beyond both tables (1 and 5 GeV/u). The
  // device evaluates the same formulas at the same precision: equal up to the last-place rounding of the
  // device's mathematical library (1e-5).
  DeviceProgram& p = *program_;
  const std::vector<float> T = {12.0f, 60.0f, 70.0f, 120.0f, 600.0f, 1200.0f, 2400.0f, 3480.0f, 4800.0f,
                                12000.0f, 60000.0f};
  const int nmat = int(kMaterials.size());
  cl_mem mat = p.image2d(materialTable(), kMatColumns, std::size_t(nmat));
  cl_mem dT = p.buffer(T);
  cl_mem out = p.buffer(std::vector<float>(T.size() * nmat));
  cl_kernel k = p.kernel("test_carbonXsec");
  DeviceProgram::arg(k, 0, mat);
  DeviceProgram::arg(k, 1, cl_int(nmat));
  DeviceProgram::arg(k, 2, dT);
  DeviceProgram::arg(k, 3, out);
  p.run(k, {T.size()});
  const auto o = p.read<float>(out, T.size() * nmat);
  for (std::size_t i = 0; i < T.size(); ++i)
    for (int m = 0; m < nmat; ++m) {
      const double host = hostSigrho(kMaterials[std::size_t(m)], T[i]);
      EXPECT_NEAR(o[i * nmat + m], host, 1e-5 * host) << "T " << T[i] << " MeV, material " << m;
    }
  // At 1 MeV/u water lies below the oxygen barrier and the hydrogen table: nothing interacts. At 290 MeV/u
  // its value is 0.0438 cm2/g, a mean free path of 23 cm: about half the ions of a 16 cm range react before
  // they stop, the attenuation measured for carbon beams in water.
  EXPECT_EQ(o[0], 0.0f);
  EXPECT_NEAR(o[7 * nmat], 0.0438, 0.0005);
}

namespace {

// An event library block for the kernel: offset 0 stays empty (0 means "not loaded"); a one-event library
// per target whose event emits one particle of `species` (Z, A) with 100 MeV along the ion.
struct Library {
  std::vector<uint8_t> block = std::vector<uint8_t>(8, 0);
  uint64_t add(int targZ, int targA, int Z, int A) {
    const uint64_t at = block.size();
    const int32_t header[4] = {12, 6, targA, targZ};
    const float range[2] = {60.0f, 6000.0f};
    const int32_t bins[3] = {1, 1, 12 + 24};
    const float event[2] = {3480.0f, -10.0f};
    const int32_t nfrag = 1;
    const int32_t za[2] = {Z, A};
    const float frag[4] = {100.0f, 0.0f, 0.0f, 1.0f};
    auto put = [&](const void* d, std::size_t n) {
      const uint8_t* b = static_cast<const uint8_t*>(d);
      block.insert(block.end(), b, b + n);
    };
    put(header, sizeof header);
    put(range, sizeof range);
    put(bins, sizeof bins);
    put(event, sizeof event);
    put(&nfrag, sizeof nfrag);
    put(za, sizeof za);
    put(frag, sizeof frag);
    return at;
  }
};

}  // namespace

TEST(DeviceIonNuclearTracking, CarbonIonsInteractAtTheRateOfTheirCrossSection) {
  // 4096 carbon ions of 290 MeV/u (3480 MeV) cross 20 cm of water with energy loss, scattering and
  // straggling off (the energy stays at 3480 MeV, so the rate is constant), in eight launches. An ion ends at
  // its nonelastic event; the hydrogen library's event emits a proton, oxygen's an alpha. Expected from the
  // host's cross sections: events in the slab 1 - exp(-Sigma L) of the ions, hydrogen's share of them
  // Sigma_H / Sigma. Tolerances: three binomial standard errors.
  setenv("BGE_CL_DEVICE_TYPE", "all", 1);
  std::string opt = brixtest::trackingTestOptions(false, false);
  opt.replace(opt.find("TRACK_NUC_INEL=0"), 16, "TRACK_NUC_INEL=1");
  opt.replace(opt.find("TRACK_DEDX=1"), 12, "TRACK_DEDX=0");
  DeviceProgram p("", opt);
  ASSERT_TRUE(p.built()) << p.buildLog();
  DeviceWorld w({{{-5, -5, 0}, {10, 10, 20}, {1, 1, 20}, brixtest::kWaterMat, 0}});
  Library lib;
  w.eventOffsets[6] = lib.add(1, 1, 1, 1);    // carbon on hydrogen: a proton
  w.eventOffsets[9] = lib.add(8, 16, 2, 4);   // carbon on oxygen: an alpha
  w.events = lib.block;
  constexpr int kCarbon = 26, kProton = 2, kAlpha = 9;
  const int launches = 8, n = DeviceWorld::capacity();
  int events = 0, onHydrogen = 0;
  for (int l = 0; l < launches; ++l) {
    std::vector<brix::RayGPU_s> rays;
    for (int i = 0; i < n; ++i)
      rays.push_back(DeviceWorld::particle(kCarbon, 3480.0, {0, 0, -1}, {0, 0, 1},
                                           0x9E3779B97F4A7C15ull * uint64_t(l * n + i + 1)));
    const DeviceWorld::Result r = w.track(p, rays);
    EXPECT_EQ(r.traced, n);
    EXPECT_EQ(r.tracked, n);
    ASSERT_LE(r.nsecondaries, DeviceWorld::capacity());
    for (const brix::RayGPU_s& s : r.secondaries) {
      ASSERT_TRUE(s.iray == kProton || s.iray == kAlpha) << int(s.iray);
      EXPECT_EQ(s.T, 100.0);
      EXPECT_GE(s.x.z, 0.0f);  // made inside the water
      EXPECT_LE(s.x.z, 20.0f);
      ++events;
      onHydrogen += s.iray == kProton;
    }
  }
  // Water as DeviceWorld holds it (H: A 1.00794, mass 938.891 MeV, mass fraction 0.1119; O: 15.9994,
  // 14903.351 MeV, 0.8881), density 1.
  const double sH = 0.1119 * brix::sigR_brix(3480.0f, 12, 6, 1.00794f, 1) * kMbToCm2PerMol / (938.891 / kMeVPerU);
  const double sO = 0.8881 * brix::sigR_brix(3480.0f, 12, 6, 15.9994f, 8) * kMbToCm2PerMol / (14903.351 / kMeVPerU);
  const double N = double(launches) * n;
  const double pEvent = 1 - std::exp(-(sH + sO) * 20.0), shareH = sH / (sH + sO);
  EXPECT_NEAR(events / N, pEvent, 3 * std::sqrt(pEvent * (1 - pEvent) / N));
  EXPECT_NEAR(double(onHydrogen) / events, shareH, 3 * std::sqrt(shareH * (1 - shareH) / events));
}
