// The tracking kernel on PoCL: the region record as the device reads it, region boundaries crossed by the
// step loop, a 150 MeV proton pencil beam in water against the range of the stopping power it was given,
// the scorers filled on the device, the secondaries it appends, and the device error flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numeric>

#include "device_world.h"
#include "installed_nuclear_tables.h"

using brixtest::BoxSpec;
using brixtest::DeviceProgram;
using brixtest::DeviceWorld;
using brixtest::kBlackHoleMat;
using brixtest::kVacuumMat;
using brixtest::kWaterMat;

namespace {

const char* const kTrackingKernels = R"CL(
#define OFF(field) (long)((__global char*)&r->field - (__global char*)r)
__kernel void test_region_layout(__global Region_s* r, __global long* out) {
  out[0] = sizeof(Region_s);
  out[1] = sizeof(RegionScorerManager_s);
  out[2] = sizeof(Scorer_s);
  out[3] = OFF(maxStepSize);
  out[4] = OFF(nn);
  out[5] = OFF(hs);
  out[6] = OFF(geomPrimitive);
  out[7] = OFF(isHomogeneous);
  out[8] = OFF(rho_offset);
  out[9] = OFF(Imat_offset);
  out[10] = OFF(hasScoringMask);
  out[11] = OFF(scoringMask_offset);
  out[12] = OFF(scorerManager);
  out[13] = OFF(scorerManager.nScorers);
  out[14] = OFF(scorerManager.scorers[1].type);
  out[15] = OFF(scorerManager.scorers[0].base_offset);
  out[16] = OFF(scorerManager.scorers[0].stride);
  out[17] = OFF(scorerManager.scorers[0].kind);
  out[18] = OFF(scorerManager.scorers[0].mask_offset);
  out[19] = OFF(scorerManager.spectrumType);
  out[20] = OFF(scorerManager.spectrumLog2Idx);
  out[21] = OFF(isActive);
  out[22] = OFF(mcsLateralStep);
  out[23] = OFF(geometries);
  out[24] = OFF(children);
  out[25] = OFF(nchild);
  out[26] = OFF(ireg);
  out[27] = OFF(parIdx);
}

// Region of global points located from the world, and of a point settled from no region.
__kernel void test_locate(__constant BrixEnv_s* env, __global float* P, __global int* out) {
  const int g = get_global_id(0);
  const vec3dRT x = vec3(P[3 * g], P[3 * g + 1], P[3 * g + 2]);
  out[2 * g] = locatePoint(env, 0, x, NO_REGION, NO_REGION);
  phaseSpace p;
  p.x = x;
  p.v = vec3(0.0f, 0.0f, 1.0f);
  p.T = 1.0;
  p.ireg = NO_REGION;
  p.idx = 0;
  p.currvxl.x = p.currvxl.y = p.currvxl.z = 0;
  resetStepperLogic_3(env, 0, &p);
  out[2 * g + 1] = p.ireg == NO_REGION ? -1 : (int)p.ireg * 1000000 + p.currvxl.z * 1000 + p.currvxl.x;
}
)CL";

using brix::vec3dRT;

class DeviceTracking : public brixtest::DeviceProgramTest<DeviceTracking> {
 public:
  static std::string kernels() { return kTrackingKernels; }
  static std::string options() { return brixtest::trackingTestOptions(true, false); }
};

// Sum of a scorer's component over a region's voxels.
double regionTotal(const DeviceWorld& w, int r, int slot = 0, int comp = 0) {
  const brix::Region_s& R = w.regions[std::size_t(r)];
  double s = 0;
  for (uint64_t v = 0; v < uint64_t(R.nn.x) * R.nn.y * R.nn.z; ++v) s += w.scorerValue(r, slot, v, comp);
  return s;
}

}  // namespace

TEST_F(DeviceTracking, RegionRecordHasTheHostLayout) {
  using brix::Region_s;
  using brix::RegionScorerManager;
  using brix::Scorer;
  const long expected[] = {
      long(sizeof(Region_s)),
      long(sizeof(RegionScorerManager)),
      long(sizeof(Scorer)),
      long(offsetof(Region_s, maxStepSize)),
      long(offsetof(Region_s, nn)),
      long(offsetof(Region_s, hs)),
      long(offsetof(Region_s, geomPrimitive)),
      long(offsetof(Region_s, isHomogeneous)),
      long(offsetof(Region_s, rho_offset)),
      long(offsetof(Region_s, Imat_offset)),
      long(offsetof(Region_s, hasScoringMask)),
      long(offsetof(Region_s, scoringMask_offset)),
      long(offsetof(Region_s, scorerManager)),
      long(offsetof(Region_s, scorerManager) + offsetof(RegionScorerManager, nScorers)),
      long(offsetof(Region_s, scorerManager) + offsetof(RegionScorerManager, scorers) + sizeof(Scorer)),
      long(offsetof(Region_s, scorerManager) + offsetof(RegionScorerManager, scorers) + offsetof(Scorer, base_offset)),
      long(offsetof(Region_s, scorerManager) + offsetof(RegionScorerManager, scorers) + offsetof(Scorer, stride)),
      long(offsetof(Region_s, scorerManager) + offsetof(RegionScorerManager, scorers) + offsetof(Scorer, kind)),
      long(offsetof(Region_s, scorerManager) + offsetof(RegionScorerManager, scorers) + offsetof(Scorer, mask_offset)),
      long(offsetof(Region_s, scorerManager) + offsetof(RegionScorerManager, spectrumType)),
      long(offsetof(Region_s, scorerManager) + offsetof(RegionScorerManager, spectrumLog2Idx)),
      long(offsetof(Region_s, isActive)),
      long(offsetof(Region_s, mcsLateralStep)),
      long(offsetof(Region_s, geometries)),
      long(offsetof(Region_s, children)),
      long(offsetof(Region_s, nchild)),
      long(offsetof(Region_s, ireg)),
      long(offsetof(Region_s, parIdx)),
  };
  const std::size_t n = sizeof expected / sizeof expected[0];
  cl_mem rec = program_->buffer(std::vector<uint8_t>(sizeof(Region_s), 0));
  cl_mem out = program_->buffer(std::vector<long>(n, -1));
  cl_kernel k = program_->kernel("test_region_layout");
  DeviceProgram::arg(k, 0, rec);
  DeviceProgram::arg(k, 1, out);
  program_->run(k, {1});
  const std::vector<long> got = program_->read<long>(out, n);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(got[i], expected[i]) << "entry " << i;
}

TEST_F(DeviceTracking, PointsAreLocatedInTheDeepestRegionHoldingThem) {
  // World; box 1 (water, z 0..10, 10 voxels along z); box 2 inside box 1 (z 4..6, x -1..1); box 3 beside
  // box 1 (z 10..20, inactive children none). Located from the world: the deepest box; outside: none.
  DeviceWorld w({{{-5, -5, 0}, {10, 10, 10}, {1, 1, 10}, kWaterMat, 0},
                 {{-1, -5, 4}, {2, 10, 2}, {2, 1, 2}, kBlackHoleMat, 1},
                 {{-5, -5, 10}, {10, 10, 10}, {1, 1, 10}, kWaterMat, 0}});
  struct Case {
    vec3dRT p;
    int region;
    int voxel;  // region x 1e6 + z voxel x 1000 + x voxel of the settled point; -1 outside
  };
  const Case cases[] = {
      {{0, 0, -10}, 0, 0},                 // world, in front of the boxes
      {{0, 0, 2.5f}, 1, 1 * 1000000 + 2000},  // box 1, voxel z 2
      {{0.5f, 0, 5.5f}, 2, 2 * 1000000 + 1000 + 1},  // box 2 inside box 1: voxel (1, 0, 1)
      {{3, 0, 5.5f}, 1, 1 * 1000000 + 5000},  // box 1 beside box 2
      {{0, 0, 15.5f}, 3, 3 * 1000000 + 5000},  // box 3
      {{0, 0, 60}, 255, -1},               // outside the world
  };
  const std::size_t n = sizeof cases / sizeof cases[0];
  std::vector<float> P;
  for (const Case& c : cases) P.insert(P.end(), {c.p.x, c.p.y, c.p.z});
  brix::BrixEnv_s env{};
  env.Nreg = int(w.regions.size());
  env.Nglayout = 1;
  env.Npart = DeviceWorld::kNpart;
  cl_mem envBuf = program_->buffer(std::vector<brix::BrixEnv_s>{env});
  cl_mem regBuf = program_->buffer(w.regions);
  cl_mem layoutBuf = program_->buffer(w.layouts);
  cl_mem any = program_->buffer(std::vector<uint8_t>(64, 0));
  cl_kernel setup = program_->kernel("setupEnvPointers");
  const cl_mem setupArgs[9] = {envBuf, regBuf, any, any, any, any, any, layoutBuf, any};
  for (cl_uint i = 0; i < 9; ++i) DeviceProgram::arg(setup, i, setupArgs[i]);
  program_->run(setup, {1});
  cl_mem in = program_->buffer(P);
  cl_mem out = program_->buffer(std::vector<int>(2 * n, -7));
  cl_kernel k = program_->kernel("test_locate");
  DeviceProgram::arg(k, 0, envBuf);
  DeviceProgram::arg(k, 1, in);
  DeviceProgram::arg(k, 2, out);
  program_->run(k, {n});
  const std::vector<int> got = program_->read<int>(out, 2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(got[2 * i], cases[i].region) << "case " << i;
    EXPECT_EQ(got[2 * i + 1], cases[i].voxel) << "case " << i;
  }
}

namespace {

// Energy [MeV] left to a proton of energy T0 after d g/cm2 of water, from the CSDA range of the same
// stopping power (bisection on R(T) = R(T0) - d).
double energyAfter(double T0, double d) {
  const double target = brixtest::waterProtonCsdaRange(T0) - d;
  double lo = 1e-3, hi = T0;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (brixtest::waterProtonCsdaRange(mid) < target ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

std::vector<brix::RayGPU_s> beam(int n, double T, float z0) {
  std::vector<brix::RayGPU_s> rays;
  for (int i = 0; i < n; ++i) rays.push_back(DeviceWorld::proton(T, {0, 0, z0}, {0, 0, 1}, 0x9E3779B97F4A7C15ull * (i + 1)));
  return rays;
}

}  // namespace

TEST_F(DeviceTracking, PencilBeamInWaterStopsAtTheRangeOfItsStoppingPower) {
  // 256 protons of 150 MeV from the vacuum into 20 cm of water (10 x 10 cm, 1 mm layers), scattering on,
  // straggling and nuclear interactions off. Every primary is tracked and its whole energy stays in the
  // water: 150 MeV per primary to 1e-5 (float steps summed in double). R80 of the depth dose lies at the
  // CSDA range of the table the device was given within 0.5 % (scattering detours shorten the projected
  // range by ~0.1 %; a layer is 0.6 % of the range), and that range is PSTAR's 15.77 g/cm2 within 1.5 %
  // (Bethe without shell or Barkas corrections). The peak lies within 1 cm before R80 (no straggling: a
  // sharp peak). The entrance LETd is the stopping power at the layer's energy in MeV cm2/g (1 %).
  DeviceWorld w({{{-5, -5, 0}, {10, 10, 20}, {1, 1, 200}, kWaterMat, 0}});
  w.addScorers(1, {brix::eDepScorer, brix::LETdScorer});
  const int n = 256;
  const DeviceWorld::Result r = w.track(*program_, beam(n, 150.0, -20.0f));
  EXPECT_EQ(r.traced, n);
  EXPECT_EQ(r.tracked, n);
  EXPECT_EQ(r.nsecondaries, 0);
  std::vector<double> idd(200);
  for (int k = 0; k < 200; ++k) idd[std::size_t(k)] = w.scorerValue(1, 0, uint64_t(k), 0) / n;
  EXPECT_NEAR(std::accumulate(idd.begin(), idd.end(), 0.0), 150.0, 1e-5 * 150.0);
  const std::size_t peak = std::size_t(std::max_element(idd.begin(), idd.end()) - idd.begin());
  std::size_t k80 = peak;
  while (k80 + 1 < idd.size() && idd[k80 + 1] >= 0.8 * idd[peak]) ++k80;
  const double f = (idd[k80] - 0.8 * idd[peak]) / (idd[k80] - idd[k80 + 1]);
  const double r80 = 0.1 * (double(k80) + 0.5 + f);
  const double csda = brixtest::waterProtonCsdaRange(150.0);
  EXPECT_NEAR(r80, csda, 0.005 * csda);
  EXPECT_NEAR(csda, 15.77, 0.015 * 15.77);
  const double peakDepth = 0.1 * (double(peak) + 0.5);
  EXPECT_LT(peakDepth, r80);
  EXPECT_GT(peakDepth, r80 - 1.0);
  for (int k : {5, 50}) {
    const double letd = w.scorerValue(1, 1, uint64_t(k), 0) / w.scorerValue(1, 1, uint64_t(k), 1);
    const double T = energyAfter(150.0, 0.1 * (k + 0.5));
    EXPECT_NEAR(letd, brixtest::waterProtonStoppingPower(T), 0.01 * letd) << "layer " << k;
  }
}

TEST_F(DeviceTracking, RegionBoundariesShareTheEnergyAsTheRangeSays) {
  // 150 MeV protons (range 15.8 cm) cross box 1 (water, z 0..5), then box 2 (water, z 5..25) which holds box 3 (water, z
  // 10..12, its own grid): into a neighbour, into a child, back to the parent. Each box takes what the
  // range of the table says the protons lose in it (0.5 %: scattering detours lengthen the path by
  // ~0.1 %); the three together take the whole energy (1e-5).
  DeviceWorld w({{{-5, -5, 0}, {10, 10, 5}, {1, 1, 5}, kWaterMat, 0},
                 {{-5, -5, 5}, {10, 10, 20}, {1, 1, 20}, kWaterMat, 0},
                 {{-5, -5, 10}, {10, 10, 2}, {2, 2, 4}, kWaterMat, 2}});
  for (int reg : {1, 2, 3}) w.addScorers(reg, {brix::eDepScorer});
  const int n = 128;
  const DeviceWorld::Result r = w.track(*program_, beam(n, 150.0, -10.0f));
  EXPECT_EQ(r.tracked, n);
  const double e1 = regionTotal(w, 1) / n, e2 = regionTotal(w, 2) / n, e3 = regionTotal(w, 3) / n;
  EXPECT_NEAR(e1, 150.0 - energyAfter(150.0, 5.0), 0.005 * e1);
  EXPECT_NEAR(e3, energyAfter(150.0, 10.0) - energyAfter(150.0, 12.0), 0.005 * e3);
  EXPECT_NEAR(e1 + e2 + e3, 150.0, 1e-5 * 150.0);
  // Box 2 scores nothing where box 3 sits (its voxels 5 and 6 lie wholly inside box 3).
  EXPECT_EQ(w.scorerValue(2, 0, 5, 0), 0.0);
  EXPECT_EQ(w.scorerValue(2, 0, 6, 0), 0.0);
}

TEST_F(DeviceTracking, AbsorberTakesTheEnergyTheParticleBringsIn) {
  // Box 2 (the absorber) sits inside the water box from z = 4: every proton ends there with the energy left
  // after 4 g/cm2 of water, deposited in the absorber (0.5 %).
  DeviceWorld w({{{-5, -5, 0}, {10, 10, 10}, {1, 1, 10}, kWaterMat, 0},
                 {{-5, -5, 4}, {10, 10, 1}, {1, 1, 1}, kBlackHoleMat, 1}});
  w.addScorers(1, {brix::eDepScorer});
  w.addScorers(2, {brix::eDepScorer});
  const int n = 64;
  const DeviceWorld::Result r = w.track(*program_, beam(n, 100.0, -1.0f));
  EXPECT_EQ(r.tracked, n);
  const double absorbed = regionTotal(w, 2) / n;
  EXPECT_NEAR(absorbed, energyAfter(100.0, 4.0), 0.005 * absorbed);
  EXPECT_NEAR(absorbed + regionTotal(w, 1) / n, 100.0, 1e-5 * 100.0);
}

TEST_F(DeviceTracking, DeviceErrorFlagMarksTracksThatCannotBeFollowed) {
  // Region 1: water whose layout claims voxels of half the size (they do not tile the box); region 2:
  // vacuum of 12000 layers (a track through it takes more steps than the cap of 10000); each case alone.
  // A discarded record and one outside the world are counted as tracked and score nothing; a voxel past
  // the grid raises the error flag (taken, not tracked). The step cap is no error: the capped track is
  // tracked, counted apart as cut, and leaves its energy (times its weight, 0.5) where it stopped, as the
  // host does. Nothing infinite is scored.
  struct Case {
    const char* what;
    brix::RayGPU_s ray;
    int tracked;
    int cut;
    double deposited;  // in regions 1 and 2 [MeV]
  };
  brix::RayGPU_s discarded = DeviceWorld::proton(50, {0, 0, -20}, {0, 0, 1}, 7);
  discarded.T = -666;
  brix::RayGPU_s capped = DeviceWorld::proton(50, {20, 0, -20}, {0, 0, 1}, 7);
  capped.wei = 0.5f;
  const Case cases[] = {
      {"discarded", discarded, 1, 0, 0},
      {"outside the world", DeviceWorld::proton(50, {0, 0, 80}, {0, 0, 1}, 7), 1, 0, 0},
      {"voxel past the grid", DeviceWorld::proton(50, {0, 0, 7.5f}, {0, 0, 1}, 7), 0, 0, 0},
      {"step cap", capped, 1, 1, 25},
  };
  for (const Case& c : cases) {
    DeviceWorld w({{{-5, -5, 0}, {10, 10, 10}, {1, 1, 10}, kWaterMat, 0},
                   {{15, -5, -10}, {10, 10, 12}, {1, 1, 12000}, kVacuumMat, 0}});
    w.layouts[1].hs.z = 0.5f;
    w.addScorers(1, {brix::eDepScorer});
    w.addScorers(2, {brix::eDepScorer});
    const DeviceWorld::Result r = w.track(*program_, {c.ray});
    EXPECT_EQ(r.traced, 1) << c.what;
    EXPECT_EQ(r.tracked, c.tracked) << c.what;
    EXPECT_EQ(r.cutAtStepCap, c.cut) << c.what;
    const double e = regionTotal(w, 1) + regionTotal(w, 2);
    EXPECT_TRUE(std::isfinite(e)) << c.what;
    EXPECT_NEAR(e, c.deposited, 1e-6) << c.what;
    EXPECT_NEAR(r.energyAtStepCap, c.cut ? c.deposited : 0.0, 1e-6) << c.what;
  }
}

namespace {

// Global point of normalised box coordinates n in region r of the world.
vec3dRT boxPoint(const DeviceWorld& w, int r, const float* n) {
  const brix::AffineMatrix& m = w.layouts[std::size_t(r)].bbox_norm2global;
  float p[3];
  for (int i = 0; i < 3; ++i) p[i] = m.mat[i][0] * n[0] + m.mat[i][1] * n[1] + m.mat[i][2] * n[2] + m.mat[i][3];
  return {p[0], p[1], p[2]};
}

}  // namespace

TEST_F(DeviceTracking, ParticlesStartingOnARegionsFaceLeaveCrossOrRunAlongIt) {
  // A 4 cm water cube (lower corner at (-2, -2, 1)) of one voxel, of 4 x 4 x 4 voxels, of 4 x 4 x 4 voxels
  // turned 30 degrees about z and then 20 degrees about its own x axis, and of 20 x 20 x 20 voxels of 0.2 cm
  // whose densities (1.0, 1.4 and 1.8 g/cm3) change from one 1 cm block to the next (CT-like; blocks, so
  // that scattering a millimetre aside keeps the particle in its column); a 100 MeV proton on each face,
  // off its centre (on no voxel face, at least 2.8 mm from a block's side), moving out through the face,
  // in through it, or along it. Every one is tracked without a device error (the track that starts on a
  // face its path leaves had no exit: an error). Out: nothing is deposited. In: the cube takes the loss
  // over its column's areal density by the table's range (1 %: scattering is on). Along: no more than the
  // particle brought.
  const float a = 30 * 3.14159265f / 180, b = 20 * 3.14159265f / 180;
  const char* const kinds[] = {"one voxel", "voxel grid", "rotated grid", "CT-like grid"};
  const float across[3] = {0.37f, 0.61f, 0.43f};
  for (int kind = 0; kind < 4; ++kind) {
    const int n = kind == 0 ? 1 : (kind == 3 ? 20 : 4);
    auto density = [&](int i, int j, int k) {
      return kind == 3 ? 1.0f + 0.4f * float((i / 5 + 2 * (j / 5) + 3 * (k / 5)) % 3) : 1.0f;
    };
    auto world = [&] {
      DeviceWorld w({{{-2, -2, 1}, {4, 4, 4}, {n, n, n}, kWaterMat, 0}});
      if (kind == 2)
        w.turn(1, {std::cos(a), std::sin(a), 0}, {-std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), std::sin(b)},
               {std::sin(a) * std::sin(b), -std::cos(a) * std::sin(b), std::cos(b)});
      if (kind == 3) {
        std::vector<float> rho;
        for (int k = 0; k < n; ++k)
          for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) rho.push_back(density(i, j, k));
        w.setDensities(1, rho);
      }
      w.addScorers(1, {brix::eDepScorer});
      return w;
    };
    for (int k = 0; k < 3; ++k)
      for (int side = 0; side < 2; ++side)
        for (int motion = 0; motion < 3; ++motion) {
          SCOPED_TRACE(::testing::Message() << kinds[kind] << ", face " << "xyz"[k] << (side ? " high" : " low")
                                            << ", moving " << (motion == 0 ? "out" : motion == 1 ? "in" : "along"));
          DeviceWorld w = world();
          const brix::FoR_s& F = w.layouts[1].bbox.frame;
          const vec3dRT axes[3] = {F.u1, F.u2, F.u3};
          float nrm[3] = {across[0], across[1], across[2]};
          nrm[k] = float(side);
          const float s = (side ? 1.f : -1.f) * (motion == 1 ? -1.f : 1.f);
          vec3dRT v = axes[k];
          v = motion == 2 ? axes[(k + 1) % 3] : vec3dRT(s * v.x, s * v.y, s * v.z);
          const DeviceWorld::Result r = w.track(*program_, {DeviceWorld::proton(100.0, boxPoint(w, 1, nrm), v, 77 + k)});
          EXPECT_EQ(r.traced, 1);
          EXPECT_EQ(r.tracked, 1);
          const double e = regionTotal(w, 1);
          if (motion == 0) {
            EXPECT_EQ(e, 0.0);
          } else if (motion == 1) {
            int c[3];
            for (int j = 0; j < 3; ++j) c[j] = int(across[j] * float(n));
            double areal = 0;
            for (c[k] = 0; c[k] < n; ++c[k]) areal += density(c[0], c[1], c[2]) * 4.0 / n;
            const double lost = 100.0 - energyAfter(100.0, areal);
            EXPECT_NEAR(e, lost, 0.01 * lost);
          } else {
            EXPECT_GE(e, 0.0);
            EXPECT_LE(e, 100.0);
          }
        }
  }
}

TEST_F(DeviceTracking, ParticlesOnTheWorldsFaceOrOnAnEdgeTheyLeave) {
  // Two water boxes side by side (x from -2 to 0 and from 0 to 2, y from -2 to 2, z from 40 to 44). On the
  // world's face moving out: outside, counted as tracked, nothing deposited. Moving in: down the world
  // through the boxes, along their shared face (x = 0), which takes the loss over 4 cm of water (1 %). On
  // the boxes' common top edge (x = 0, y = 2) moving up and to +x, leaving both: tracked, at most a hair's
  // step in one of them.
  struct Case {
    const char* what;
    vec3dRT p, v;
    double deposited, tolerance;  // [MeV] in the two boxes
  };
  const float s = std::sqrt(0.5f);
  const Case cases[] = {
      {"on the world's face, moving out", {0, 1, 50}, {0, 0, 1}, 0, 0},
      {"on the world's face, moving in", {0, 1, 50}, {0, 0, -1}, 100 - energyAfter(100.0, 4.0),
       0.01 * (100 - energyAfter(100.0, 4.0))},
      {"on an edge of two boxes, leaving both", {0, 2, 42}, {s, s, 0}, 0, 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceWorld w({{{-2, -2, 40}, {2, 4, 4}, {2, 4, 4}, kWaterMat, 0}, {{0, -2, 40}, {2, 4, 4}, {2, 4, 4}, kWaterMat, 0}});
    w.addScorers(1, {brix::eDepScorer});
    w.addScorers(2, {brix::eDepScorer});
    const DeviceWorld::Result r = w.track(*program_, {DeviceWorld::proton(100.0, c.p, c.v, 91)});
    EXPECT_EQ(r.traced, 1);
    EXPECT_EQ(r.tracked, 1);
    EXPECT_NEAR(regionTotal(w, 1) + regionTotal(w, 2), c.deposited, c.tolerance);
  }
}

TEST(DeviceTrackingSecondaries, ElasticRecoilsAreAppendedAndTheEnergyBalances) {
  // Nuclear elastic scattering on: proton-proton events append the recoil proton to the secondary buffer
  // (generation 2, the parent's weight, inside the water, below the beam energy); proton-oxygen recoils
  // are deposited on the spot. What the primaries deposit plus what the secondaries carry is the beam's
  // energy (1e-5).
  setenv("BGE_CL_DEVICE_TYPE", "all", 1);
  DeviceProgram p("", brixtest::trackingTestOptions(true, false, true));
  ASSERT_TRUE(p.built()) << p.buildLog();
  DeviceWorld w({{{-5, -5, 0}, {10, 10, 20}, {1, 1, 20}, kWaterMat, 0}});
  w.addScorers(1, {brix::eDepScorer});
  const int n = 256;
  const DeviceWorld::Result r = w.track(p, beam(n, 150.0, -1.0f));
  EXPECT_EQ(r.tracked, n);
  ASSERT_GT(r.nsecondaries, 0);
  ASSERT_LE(r.nsecondaries, DeviceWorld::capacity());
  double carried = 0;
  for (const brix::RayGPU_s& s : r.secondaries) {
    EXPECT_EQ(s.iray, 2);
    EXPECT_EQ(s.generation, 2);
    EXPECT_EQ(s.wei, 1.0f);
    EXPECT_EQ(s.ireg, 1);
    EXPECT_GT(s.T, 0.0);
    EXPECT_LT(s.T, 150.0);
    carried += s.T;
  }
  EXPECT_NEAR(regionTotal(w, 1) + carried, 150.0 * n, 1e-5 * 150.0 * n);
}

TEST_F(DeviceTracking, ScorersFollowTheMaskAndTheParticle) {
  // 100 MeV protons of weight 0.5 stop in a water box of 1 cm layers whose scoring mask leaves layer 3 out;
  // deuterons cross the same box. Per layer, the deposit, LETd, track ends, voxel crossings and track
  // length: layer 3 scores nothing (its share, from the range of the table, is missing from the total,
  // 0.5 %); every proton ends in the box once (weight 0.5 each); each leaves layer 0 once (a crossing counts
  // 1); its track length there is the layer's 1 cm (1 %: scattering detours). A deuteron scores its deposit
  // (its whole energy) but no LETd and no track end, which are scored for protons only.
  auto world = [] {
    DeviceWorld w({{{-5, -5, 0}, {10, 10, 20}, {1, 1, 20}, kWaterMat, 0}});
    w.maskOut(1, 3);
    w.addScorers(1, {brix::eDepScorer, brix::LETdScorer, brix::trackEndScorer, brix::countsScorer, brix::trackScorer});
    return w;
  };
  const int n = 32;
  auto total = [](const DeviceWorld& w, int slot, int comp) {
    double s = 0;
    for (uint64_t v = 0; v < 20; ++v) s += w.scorerValue(1, slot, v, comp);
    return s;
  };
  DeviceWorld w = world();
  std::vector<brix::RayGPU_s> protons;
  for (int i = 0; i < n; ++i) protons.push_back(DeviceWorld::particle(DeviceWorld::kProton, 100, {0, 0, -1}, {0, 0, 1}, 11 + i, 0.5f));
  EXPECT_EQ(w.track(*program_, protons).tracked, n);
  for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(w.scorerValue(1, slot, 3, 0), 0.0) << "slot " << slot;
  const double missing = energyAfter(100.0, 3.0) - energyAfter(100.0, 4.0);
  EXPECT_NEAR(total(w, 0, 0), 0.5 * n * (100.0 - missing), 0.005 * 0.5 * n * 100.0);
  EXPECT_GT(w.scorerValue(1, 1, 2, 1), 0.0);
  EXPECT_DOUBLE_EQ(total(w, 2, 0), 0.5 * n);
  EXPECT_DOUBLE_EQ(w.scorerValue(1, 3, 0, 0), double(n));
  EXPECT_NEAR(w.scorerValue(1, 4, 0, 0), 0.5 * n * 1.0, 0.01 * 0.5 * n);

  DeviceWorld d = world();
  std::vector<brix::RayGPU_s> deuterons;
  for (int i = 0; i < n; ++i) deuterons.push_back(DeviceWorld::particle(DeviceWorld::kDeuteron, 100, {0, 0, -1}, {0, 0, 1}, 11 + i));
  EXPECT_EQ(d.track(*program_, deuterons).tracked, n);
  EXPECT_GT(total(d, 0, 0), 0.0);
  EXPECT_EQ(total(d, 1, 0), 0.0);
  EXPECT_EQ(total(d, 1, 1), 0.0);
  EXPECT_EQ(total(d, 2, 0), 0.0);
  EXPECT_GT(total(d, 4, 0), 0.0);
}

TEST_F(DeviceTracking, RbeWeightsFollowTheTableModel) {
  // A table model with alpha = 0.1 /Gy and sqrt(beta) = 0.2 /Gy^0.5 for protons at every energy (no table
  // for deuterons): a proton's steps add their deposit, 0.1 x and 0.2 x it (to float precision); a
  // deuteron's add nothing.
  auto world = [] {
    DeviceWorld w({{{-5, -5, 0}, {10, 10, 10}, {1, 1, 10}, kWaterMat, 0}});
    w.addScorers(1, {brix::alphaBetaScorer, brix::eDepScorer});
    w.rbeColumns = 8;
    w.rbeParams.assign(2 * DeviceWorld::kNpart, -1.0f);
    w.rbeParams[2 * DeviceWorld::kProton] = 1.0f;       // Tumin [MeV/u]
    w.rbeParams[2 * DeviceWorld::kProton + 1] = 1.0f;   // bins per e-fold
    w.rbeLut.assign(std::size_t(w.rbeColumns) * 2 * DeviceWorld::kNpart, 0.0f);
    for (int c = 0; c < w.rbeColumns; ++c) {
      w.rbeLut[std::size_t(DeviceWorld::kProton) * w.rbeColumns + c] = 0.1f;
      w.rbeLut[std::size_t(DeviceWorld::kNpart + DeviceWorld::kProton) * w.rbeColumns + c] = 0.2f;
    }
    return w;
  };
  DeviceWorld w = world();
  EXPECT_EQ(w.track(*program_, beam(16, 60.0, -1.0f)).tracked, 16);
  const double D = regionTotal(w, 1, 0, 0);
  EXPECT_NEAR(D, regionTotal(w, 1, 1, 0), 1e-9 * D);
  EXPECT_NEAR(regionTotal(w, 1, 0, 1), 0.1 * D, 1e-6 * D);
  EXPECT_NEAR(regionTotal(w, 1, 0, 2), 0.2 * D, 1e-6 * D);
  DeviceWorld d = world();
  std::vector<brix::RayGPU_s> deuterons;
  for (int i = 0; i < 16; ++i) deuterons.push_back(DeviceWorld::particle(DeviceWorld::kDeuteron, 60, {0, 0, -1}, {0, 0, 1}, 3 + i));
  EXPECT_EQ(d.track(*program_, deuterons).tracked, 16);
  EXPECT_GT(regionTotal(d, 1, 1, 0), 0.0);
  EXPECT_EQ(regionTotal(d, 1, 0, 0), 0.0);
}

TEST_F(DeviceTracking, BelowTheCutOffAProtonGoesItsResidualPathAndADeuteronStopsAtOnce) {
  // 0.9 MeV, below the 1 MeV cut-off (residual path ~20 um in water), in 1 mm layers. A proton in the middle
  // of a layer stops there in one step: the whole energy in that layer, one track end. A proton 2 um before
  // the face of layer 3 goes its residual path across the face: layers 2 and 3 share the energy. A
  // deuteron at the same point stops at once: the whole energy in layer 2 though its geometric step ends
  // at the face.
  struct Case {
    const char* what;
    int iray;
    float z;
    double layer2, layer3;  // deposits [MeV]; -1: shared, layer 3 taking some
    double trackEnds;
  };
  const Case cases[] = {
      {"proton inside a layer", DeviceWorld::kProton, 0.25f, 0.9, 0.0, 1},
      {"proton before a face", DeviceWorld::kProton, 0.2998f, -1, -1, 1},
      {"deuteron before a face", DeviceWorld::kDeuteron, 0.2998f, 0.9, 0.0, 0},
  };
  for (const Case& c : cases) {
    DeviceWorld w({{{-5, -5, 0}, {10, 10, 1}, {1, 1, 10}, kWaterMat, 0}});
    w.addScorers(1, {brix::eDepScorer, brix::trackEndScorer});
    const DeviceWorld::Result r = w.track(*program_, {DeviceWorld::particle(c.iray, 0.9, {0, 0, c.z}, {0, 0, 1}, 5)});
    EXPECT_EQ(r.tracked, 1) << c.what;
    const double e2 = w.scorerValue(1, 0, 2, 0), e3 = w.scorerValue(1, 0, 3, 0);
    EXPECT_NEAR(e2 + e3, 0.9, 1e-6) << c.what;
    EXPECT_NEAR(regionTotal(w, 1), 0.9, 1e-6) << c.what;
    if (c.layer2 >= 0) {
      EXPECT_NEAR(e2, c.layer2, 1e-6) << c.what;
      EXPECT_EQ(e3, c.layer3) << c.what;
    } else {
      EXPECT_GT(e3, 0.0) << c.what;
      EXPECT_GT(e2, 0.0) << c.what;
    }
    EXPECT_EQ(regionTotal(w, 1, 1), c.trackEnds) << c.what;
  }
}

TEST(DeviceTrackingDump, PhantomExitEndsTracksAndLeavesTheirFinalState) {
  // With the dump on for the phantom (region 1, 5 cm of water), 150 MeV protons end at its exit face: the
  // water behind it (region 2) receives nothing, and each primary's slot holds its global point on the face
  // (1e-4 cm), its direction still forward and the energy the range of the table leaves after 5 g/cm2
  // (1 %: scattering detours lengthen the path by ~0.1 %).
  setenv("BGE_CL_DEVICE_TYPE", "all", 1);
  std::string opt = brixtest::trackingTestOptions(true, false);
  opt.replace(opt.find("DUMPONPHANTOMEXIT=0"), 19, "DUMPONPHANTOMEXIT=1");
  DeviceProgram p("", opt + " -D IREGPHANTOM=1");
  ASSERT_TRUE(p.built()) << p.buildLog();
  DeviceWorld w({{{-5, -5, 0}, {10, 10, 5}, {1, 1, 5}, kWaterMat, 0},
                 {{-5, -5, 5}, {10, 10, 5}, {1, 1, 5}, kWaterMat, 0}});
  w.addScorers(2, {brix::eDepScorer});
  const int n = 16;
  const DeviceWorld::Result r = w.track(p, beam(n, 150.0, -1.0f));
  EXPECT_EQ(r.tracked, n);
  EXPECT_EQ(regionTotal(w, 2), 0.0);
  const double expected = energyAfter(150.0, 5.0);
  for (const brix::RayGPU_s& f : r.primaries) {
    EXPECT_EQ(f.ireg, 255);
    EXPECT_NEAR(f.x.z, 5.0f, 1e-4);
    EXPECT_LT(std::hypot(f.x.x, f.x.y), 1.0f);
    EXPECT_GT(f.v.z, 0.99f);
    EXPECT_NEAR(f.T, expected, 0.01 * expected);
  }
}

TEST(DeviceTrackingNuclear, NonelasticEventsRemovePrimariesAtThePublishedRate) {
  // Both nuclear switches on, with the installation's oxygen table: 512 protons of 150 MeV into water, tracked
  // in one launch (primaries only; their secondaries wait in the buffer). The primaries' track length in the
  // layer 9-10 cm deep, per primary and cm, is the share that survived nonelastic events: exp(-integral of
  // Sigma) with Sigma/rho = w_O sigma N_A / A_O = 0.0094 cm2/g at 150 MeV (sigma(p+16O) = 280 mb) rising
  // to 0.0097 at 100 MeV (290 mb; Carlson 1996, ICRU 63): 0.914 over 9.5 g/cm2. The tolerance 0.037 is three
  // binomial standard errors of 512 primaries. Nothing is created: what the primaries deposit and what
  // their secondaries carry stays below the beam energy (binding and unemitted particles go), by a few %.
  setenv("BGE_CL_DEVICE_TYPE", "all", 1);
  std::string opt = brixtest::trackingTestOptions(true, false, true);
  opt.replace(opt.find("TRACK_NUC_INEL=0"), 16, "TRACK_NUC_INEL=1");
  DeviceProgram p("", opt);
  ASSERT_TRUE(p.built()) << p.buildLog();
  const int nc = brix::kNuclearTableColumns, rows = 1001;
  const brixtest::InstalledNuclearTable o16Rows = brixtest::installedNuclearTable("O16");
  std::unique_ptr<float[]> o16(brix::resampleNuclearTable(o16Rows.data(), o16Rows.rows, nc));
  DeviceWorld w({{{-5, -5, 0}, {10, 10, 20}, {1, 1, 20}, kWaterMat, 0}});
  w.nuclear.assign(std::size_t(6) * rows * nc, 0.0f);  // oxygen's layer first; the others unused in water
  std::memcpy(w.nuclear.data(), o16.get(), std::size_t(rows) * nc * sizeof(float));
  w.nuclearColumns = nc;
  w.nuclearRows = rows;
  w.addScorers(1, {brix::trackScorer, brix::eDepScorer});
  const int n = DeviceWorld::capacity();
  std::vector<brix::RayGPU_s> rays;
  for (int i = 0; i < n; ++i) rays.push_back(DeviceWorld::proton(150.0, {0, 0, -1}, {0, 0, 1}, 0xA24BAED4963EE407ull * (i + 1)));
  const DeviceWorld::Result r = w.track(p, rays);
  EXPECT_EQ(r.tracked, n);
  ASSERT_LE(r.nsecondaries, DeviceWorld::capacity());
  double carried = 0;
  for (const brix::RayGPU_s& s : r.secondaries) carried += s.T;
  EXPECT_NEAR(w.scorerValue(1, 0, 9, 0) / n, 0.914, 0.037);
  const double given = regionTotal(w, 1, 1) + carried;
  EXPECT_LT(given, 150.0 * n);
  EXPECT_GT(given, 0.95 * 150.0 * n);
}
