// Carbon-ion fragmentation on the device (PoCL): events drawn from a small library of known events, the
// energy bins at their edges, the turn of the event frame, the local deposit below the tracking cut-off, and
// the library a target takes (its own or the nearest loaded one).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "device_program.h"
#include "engine.h"

using brixtest::BufferInfo;
using brixtest::DeviceProgram;

namespace {

const char* const kFragmentationKernels = R"CL(
// One event per work-item from the library at lib for a carbon ion of energy T moving along +z in material 0.
// out: E_loc, flags.
__kernel void test_library(__global const uchar* lib, __global const MatPartProperties* matPart, int Npart, double T,
                           __global float* out, __global RayGPU_s* secondaries, __global RayBufferInfo* info) {
  const int g = get_global_id(0);
  StepGPU s = testStep(0x853C49E6748FEA9Bul + (ulong)g * 0xDA3E39CB94B95BDBul, C12, T);
  sampleEventFromLibrary(&s, lib, matPart, Npart, secondaries, info);
  out[2 * g] = s.E_loc;
  out[2 * g + 1] = s.flags;
}

// The dispatcher by target (UID, mass number A) with the environment's library offsets (C12 on H at slot 6,
// on O at slot 9, ...). out: E_loc, flags, the slot chosen.
__kernel void test_carbonTarget(__constant BrixEnv_s* env, __global const uchar* events,
                                __global const MatPartProperties* matPart, int target, float A, __global float* out,
                                __global RayGPU_s* secondaries, __global RayBufferInfo* info) {
  StepGPU s = testStep(99, C12, 300.0);
  nucl_inelastic_CX(&s, target, A, env, events, matPart, secondaries, info);
  out[0] = s.E_loc;
  out[1] = s.flags;
  out[2] = carbonLibrarySlot(env, target, A);
}

// A proton's nonelastic event on the target at 300 MeV: from the environment's library of the target when
// loaded, else the emission model (from the nuclear tables nuc).
__kernel void test_protonTarget(__constant BrixEnv_s* env, __read_only image3d_t nuc,
                                __global const MatPartProperties* matPart, int target, __global float* out,
                                __global RayGPU_s* secondaries, __global RayBufferInfo* info) {
  StepGPU s = testStep(99, PROTON, 300.0);
  nucl_inelastic_p(&s, target, 16.0f, env, nuc, matPart, secondaries, info);
  out[0] = s.E_loc;
  out[1] = s.flags;
}
)CL";

struct Header {
  int32_t projA, projZ, targA, targZ;
  float Ekmin, Ekmax;
  int32_t nbin, neventbin, eventSize;
};
struct EventHeader {
  float projEk, Q;
  int32_t nfrag;
};
struct Frag {
  int32_t Z, A;
  float Ek, Cx, Cy, Cz;
};
static_assert(sizeof(Header) == 36 && sizeof(EventHeader) == 12 && sizeof(Frag) == 24);

// A library of 10 bins of 60 MeV up to 600 MeV, 2 events per bin, 4 fragment slots per event. Event (b, k):
// an alpha along the projectile with 100 + b MeV, a proton perpendicular to it with 10 + k MeV, a 14N
// fragment (not in the particle table) with 2 MeV, and an empty slot.
std::vector<unsigned char> smallLibrary(float Ekmin = 60.0f) {
  const int nbin = 10, nev = 2, size = sizeof(EventHeader) + 4 * sizeof(Frag);
  std::vector<unsigned char> lib(sizeof(Header) + size_t(nbin) * nev * size, 0);
  const Header h{12, 6, 16, 8, Ekmin, 600.0f, nbin, nev, size};
  std::memcpy(lib.data(), &h, sizeof h);
  for (int b = 0; b < nbin; ++b)
    for (int k = 0; k < nev; ++k) {
      unsigned char* rec = lib.data() + sizeof(Header) + size_t(b * nev + k) * size;
      const EventHeader eh{60.0f * b, -10.0f, 3};
      std::memcpy(rec, &eh, sizeof eh);
      const Frag f[3] = {{2, 4, 100.0f + b, 0, 0, 1}, {1, 1, 10.0f + k, 1, 0, 0}, {7, 14, 2.0f, 0, 0, 1}};
      std::memcpy(rec + sizeof eh, f, sizeof f);
    }
  return lib;
}

class DeviceFragmentation : public brixtest::DeviceProgramTest<DeviceFragmentation> {
 public:
  static std::string kernels() { return std::string(brixtest::kTestStepHelpers) + kFragmentationKernels; }

 protected:
  void SetUp() override {
    DeviceProgramTest::SetUp();
    // Material 0: tables for every particle; the proton's cut-off is 11 MeV (event k = 0's proton of 10 MeV
    // is deposited, k = 1's of 11 MeV too, as the cut-off is inclusive), the alpha's 1 MeV.
    matPart.assign(kNpart, brix::MatPartProperties_struct{});
    for (auto& r : matPart) r.spIdx = 1, r.Tcutoff = 1.0f;
    matPart[2].Tcutoff = 11.0f;
  }
  static constexpr int kNpart = 29;
  std::vector<brix::MatPartProperties_struct> matPart;

  //! The device buffers of one kernel call: room for `capacity` secondaries (zeroed), their fill state and
  //! `outs` floats of output.
  struct CallBuffers {
    cl_mem sec, info, out;
  };
  CallBuffers callBuffers(size_t capacity, size_t outs) {
    DeviceProgram& p = *program_;
    std::vector<brix::RayGPU_s> none(capacity);
    std::memset(static_cast<void*>(none.data()), 0, none.size() * sizeof(brix::RayGPU_s));
    return {p.buffer(none), p.buffer(std::vector<BufferInfo>{{0, 0}}), p.buffer(std::vector<float>(outs))};
  }

  //! The event-library block on the device: the small library at offset 4 (offset 0 means "not loaded").
  cl_mem libraryBlock() {
    const auto lib = smallLibrary();
    std::vector<unsigned char> block(4, 0);
    block.insert(block.end(), lib.begin(), lib.end());
    return program_->buffer(block);
  }

  //! The environment on the device, with the library block's library in each of `slots` (none: no library
  //! loaded).
  cl_mem environment(const std::vector<int>& slots) {
    brix::BrixEnv_s env{};
    env.Npart = kNpart;
    for (int slot : slots) env.eventLibraryOffsets[slot] = 4;
    return program_->buffer(std::vector<brix::BrixEnv_s>{env});
  }
};

}  // namespace

TEST_F(DeviceFragmentation, EventsComeFromTheProjectilesEnergyBin) {
  DeviceProgram& p = *program_;
  const auto lib = smallLibrary();
  cl_mem dLib = p.buffer(lib);
  cl_mem dMat = p.buffer(matPart);
  struct Case {
    const char* name;
    double T;
    int bin;  // -1: outside the library
  };
  // Bin width 60 MeV: 125 MeV lies in bin 2; exactly Ekmax (600 MeV) would be bin 10 and takes the last bin;
  // below Ekmin (60 MeV) and above Ekmax nothing happens.
  const std::vector<Case> cases = {{"inside", 125.0, 2}, {"at Ekmax: the last bin", 600.0, 9},
                                   {"last bin from inside", 590.0, 9}, {"below Ekmin", 59.0, -1},
                                   {"above Ekmax", 601.0, -1}};
  const size_t n = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [sec, info, out] = callBuffers(16, 2 * n);
    cl_kernel k = p.kernel("test_library");
    DeviceProgram::arg(k, 0, dLib);
    DeviceProgram::arg(k, 1, dMat);
    DeviceProgram::arg(k, 2, cl_int(kNpart));
    DeviceProgram::arg(k, 3, c.T);
    DeviceProgram::arg(k, 4, out);
    DeviceProgram::arg(k, 5, sec);
    DeviceProgram::arg(k, 6, info);
    p.run(k, {n});
    const auto o = p.read<float>(out, 2 * n);
    const BufferInfo bi = p.read<BufferInfo>(info, 1)[0];
    if (c.bin < 0) {
      EXPECT_EQ(bi.n, 0);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(o[2 * i], 0.0f);
        EXPECT_EQ(int(o[2 * i + 1]), 0);
      }
      continue;
    }
    // Each event: the alpha is emitted, the proton (10 or 11 MeV, at or below its 11 MeV cut-off) and the
    // 14N fragment (2 MeV, no particle index) are deposited on the spot; the ion ends.
    ASSERT_EQ(bi.n, int(n)) << "one secondary per event";
    const auto r = p.read<brix::RayGPU_s>(sec, n);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(int(o[2 * i + 1]) & (256 | 512), 256 | 512);
      const float Eloc = o[2 * i];
      EXPECT_TRUE(Eloc == 12.0f || Eloc == 13.0f) << Eloc;
      EXPECT_EQ(r[i].iray, 9);  // alpha
      EXPECT_DOUBLE_EQ(r[i].T, 100.0 + c.bin);
      EXPECT_NEAR(r[i].v.z, 1.0f, 1e-6f);  // along the projectile whatever the azimuth
      EXPECT_EQ(r[i].generation, 2);
    }
  }
}

TEST_F(DeviceFragmentation, FrameTurnsAboutTheProjectileAndEnergyIsConserved) {
  DeviceProgram& p = *program_;
  // With every cut-off at 0 every fragment with a particle index is emitted: the proton perpendicular to the
  // ion. An ion of 100 MeV draws from bin 1, whose events carry 101 + 10 (or 11) + 2 MeV of fragments: more
  // than the ion has, so the fragments share its 100 MeV in proportion and the event conserves energy
  // (two events: four secondaries, the capacity of the test build's buffer).
  for (auto& r : matPart) r.Tcutoff = 0.0f;
  const auto lib = smallLibrary();
  cl_mem dLib = p.buffer(lib);
  cl_mem dMat = p.buffer(matPart);
  const size_t n = 2;
  const auto [sec, info, out] = callBuffers(4, 2 * n);
  cl_kernel k = p.kernel("test_library");
  DeviceProgram::arg(k, 0, dLib);
  DeviceProgram::arg(k, 1, dMat);
  DeviceProgram::arg(k, 2, cl_int(kNpart));
  DeviceProgram::arg(k, 3, 100.0);
  DeviceProgram::arg(k, 4, out);
  DeviceProgram::arg(k, 5, sec);
  DeviceProgram::arg(k, 6, info);
  p.run(k, {n});
  const auto o = p.read<float>(out, 2 * n);
  ASSERT_EQ(p.read<BufferInfo>(info, 1)[0].n, 4);
  const auto r = p.read<brix::RayGPU_s>(sec, 4);
  double total = o[0] + o[2];  // the 14N fragments, deposited
  int protons = 0;
  for (const auto& ray : r) {
    total += ray.T;
    const double norm = double(ray.v.x) * ray.v.x + double(ray.v.y) * ray.v.y + double(ray.v.z) * ray.v.z;
    EXPECT_NEAR(norm, 1.0, 1e-6);
    if (ray.iray == 2) {
      ++protons;
      EXPECT_NEAR(ray.v.z, 0.0f, 1e-6f);  // perpendicular to the ion
    } else {
      EXPECT_EQ(ray.iray, 9);
      EXPECT_LT(ray.T, 101.0);  // scaled down
    }
  }
  EXPECT_EQ(protons, 2);
  EXPECT_NEAR(total, 200.0, 1e-3);
}

TEST_F(DeviceFragmentation, CarbonTargetsFindTheirLibraryOrTheNearestLoaded) {
  // The slots named loaded all hold the small library. As the host: the target's own library when loaded,
  // else the loaded library of the nearest target mass number (the lighter on a tie); with none loaded the
  // host stops the run, the device ends the track with the error flag (256 final, 512 ghost, 1024 error).
  DeviceProgram& p = *program_;
  cl_mem dBlock = libraryBlock();
  cl_mem dMat = p.buffer(matPart);
  struct Case {
    const char* name;
    std::vector<int> loaded;  // slots holding the library
    int target;
    float A;
    int slot;  // -1: none loaded
  };
  const std::vector<Case> cases = {
      {"hydrogen library, hydrogen target", {6}, 7701, 1.008f, 6},
      {"oxygen target, its own library among others", {6, 7, 9, 12}, 7708, 16.0f, 9},
      {"hydrogen library only, oxygen target: the nearest loaded", {6}, 7708, 16.0f, 6},
      {"sodium (A 23): oxygen (16) nearer than phosphorus (31)", {6, 7, 9, 10, 12}, 7711, 22.99f, 9},
      {"magnesium (A 24.3): phosphorus nearer", {6, 7, 9, 10, 12}, 7712, 24.305f, 10},
      {"iron (A 55.8): calcium", {6, 7, 8, 9, 10, 11, 12}, 7726, 55.845f, 12},
      {"carbon target without its library: nitrogen (14) and hydrogen loaded", {6, 8}, 7706, 12.0f, 8},
      {"no library loaded: error", {}, 7708, 16.0f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cl_mem dEnv = environment(c.loaded);
    const auto [sec, info, out] = callBuffers(4, 3);
    cl_kernel k = p.kernel("test_carbonTarget");
    DeviceProgram::arg(k, 0, dEnv);
    DeviceProgram::arg(k, 1, dBlock);
    DeviceProgram::arg(k, 2, dMat);
    DeviceProgram::arg(k, 3, cl_int(c.target));
    DeviceProgram::arg(k, 4, c.A);
    DeviceProgram::arg(k, 5, out);
    DeviceProgram::arg(k, 6, sec);
    DeviceProgram::arg(k, 7, info);
    p.run(k, {1});
    const auto o = p.read<float>(out, 3);
    EXPECT_EQ(int(o[2]), c.slot);
    EXPECT_EQ(int(o[1]) & (256 | 512), 256 | 512) << "the ion ends either way";
    EXPECT_EQ((int(o[1]) & 1024) != 0, c.slot < 0);
    EXPECT_EQ(p.read<BufferInfo>(info, 1)[0].n, c.slot >= 0 ? 1 : 0) << "the event's alpha";
  }
}

TEST_F(DeviceFragmentation, ProtonEventsComeFromTheTargetsLibraryWhenLoaded) {
  // The library of a target (slot 2: oxygen) serves a proton on that target, as on the host: its event's
  // alpha becomes a secondary. A target without a library (carbon, slot 0 empty) takes the emission model,
  // which emits protons and deuterons only (here none: the nuclear tables are zero); the proton ends either
  // way.
  DeviceProgram& p = *program_;
  cl_mem dBlock = libraryBlock();
  cl_mem dMat = p.buffer(matPart);
  cl_mem nuc = p.image3d(std::vector<float>(8, 0.0f), 2, 2, 2);
  struct Case {
    const char* name;
    int target;
    int alphas;
  };
  const std::vector<Case> cases = {{"oxygen: its library", 7708, 1}, {"carbon: no library, emission model", 7706, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cl_mem dEnv = environment({2});
    const auto [sec, info, out] = callBuffers(4, 2);
    // The environment's library address is set on the device.
    cl_kernel setup = p.kernel("setupEnvPointers");
    const cl_mem setupArgs[9] = {dEnv, dBlock, dBlock, dBlock, dBlock, dBlock, dBlock, dBlock, dBlock};
    for (cl_uint i = 0; i < 9; ++i) DeviceProgram::arg(setup, i, setupArgs[i]);
    p.run(setup, {1});
    cl_kernel k = p.kernel("test_protonTarget");
    DeviceProgram::arg(k, 0, dEnv);
    DeviceProgram::arg(k, 1, nuc);
    DeviceProgram::arg(k, 2, dMat);
    DeviceProgram::arg(k, 3, cl_int(c.target));
    DeviceProgram::arg(k, 4, out);
    DeviceProgram::arg(k, 5, sec);
    DeviceProgram::arg(k, 6, info);
    p.run(k, {1});
    const auto o = p.read<float>(out, 2);
    EXPECT_EQ(int(o[1]) & (256 | 512), 256 | 512);
    const int n = std::min(p.read<BufferInfo>(info, 1)[0].n, 4);
    int alphas = 0;
    for (const auto& r : p.read<brix::RayGPU_s>(sec, size_t(n))) alphas += r.iray == 9;
    EXPECT_EQ(alphas, c.alphas);
  }
}
