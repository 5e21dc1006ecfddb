// A small world for the tracking kernel's tests on PoCL: axis-aligned box regions (the world in vacuum and
// boxes of water or the absorber inside it), the particle table, a water stopping-power table from Bethe's
// formula, and the run of gpuTrackParticles over a handful of particle records with every argument the
// engine passes. Test kernels can be appended to the program to call the navigation directly.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device_program.h"
#include "engine.h"

namespace brixtest {

//! Material indices of the world.
enum WorldMaterial { kVacuumMat = 0, kBlackHoleMat = 1, kWaterMat = 2 };

//! Mass stopping power of water for protons [MeV cm2/g]: Bethe's formula with I = 75 eV (the material
//! table's value) and Z/A = 0.5551, without shell, density or Barkas corrections (below 1 % at the energies
//! that set a 150 MeV proton's range); below 0.5 MeV a T^0.45 continuation of the 0.5 MeV value (Bethe
//! fails there; these last micrometres do not move a peak measured in millimetres).
inline double waterProtonStoppingPower(double T) {
  const double mp = 938.272, me = 0.51099895, K = 0.307075, ZoverA = 0.5551, I = 75e-6;
  auto bethe = [&](double t) {
    const double g = 1 + t / mp, b2 = 1 - 1 / (g * g);
    const double Tmax = 2 * me * b2 * g * g / (1 + 2 * g * me / mp + (me / mp) * (me / mp));
    return K * ZoverA / b2 * (0.5 * std::log(2 * me * b2 * g * g * Tmax / (I * I)) - b2);
  };
  if (T >= 0.5) return bethe(T);
  return bethe(0.5) * std::pow(T / 0.5, 0.45);
}

//! CSDA range [g/cm2] of a proton of energy T in water from the same stopping power (trapezoids in ln T).
inline double waterProtonCsdaRange(double T) {
  const int n = 20000;
  const double a = std::log(1e-3), b = std::log(T);
  double r = 0;
  for (int i = 0; i <= n; ++i) {
    const double e = std::exp(a + (b - a) * i / n);
    const double f = e / waterProtonStoppingPower(e) * (i == 0 || i == n ? 0.5 : 1.0);
    r += f * (b - a) / n;
  }
  return r + 1e-3 / waterProtonStoppingPower(1e-3) / 1.45;  // below 1 keV: S ~ T^0.45
}

//! One axis-aligned box region: lower corner, extent [cm], voxels, material, parent.
struct BoxSpec {
  float corner[3];
  float L[3];
  int nn[3];
  int imat;
  int parent;  //!< -1 for the world
};

class DeviceWorld {
 public:
  static constexpr int kNpart = 29;
  static constexpr int kNmat = 3;
  static constexpr int kNcol = 22;      // 10 header cells and two elements (H, O)
  static constexpr int kSpPoints = 500;  // stopping-power table: 0.1 to 400 MeV
  static constexpr float kTcutoff = 1.0f;  // [MeV] tracking cut-off of protons in water

  //! The world (region 0, a 100 cm vacuum cube centred on the origin) and the boxes given, in order.
  explicit DeviceWorld(const std::vector<BoxSpec>& boxes) {
    addBox({{-50, -50, -50}, {100, 100, 100}, {1, 1, 1}, kVacuumMat, -1});
    for (const BoxSpec& b : boxes) addBox(b);
  }

  std::vector<brix::Region_s> regions;
  std::vector<brix::GeometryLayout_s> layouts;
  std::vector<float> rho;
  std::vector<int16_t> imat;
  std::vector<uint32_t> mask{0};
  std::vector<double> scorers{0.0};
  //! Proton nuclear tables (columns x rows x 6 target layers), as the engine uploads them; empty: none.
  std::vector<float> nuclear;
  int nuclearColumns = 0, nuclearRows = 0;
  //! RBE table model: parameters (Tumin, bins per e-fold) per particle and the alpha / sqrt(beta) rows
  //! (rbeColumns values each, alpha rows then sqrt(beta) rows); empty: none.
  std::vector<float> rbeParams, rbeLut;
  int rbeColumns = 0;
  //! Event-library block and the offset of each library slot in it (0: not loaded); empty: none.
  std::vector<uint8_t> events;
  uint64_t eventOffsets[13] = {};

  //! Turns box r about its lower corner: its axes become l, u, f (orthonormal, right-handed; the box's x,
  //! y and z before). Its children are not moved.
  void turn(int r, brix::vec3dRT l, brix::vec3dRT u, brix::vec3dRT f) {
    brix::Region_s& R = regions[std::size_t(r)];
    brix::GeometryLayout_s& g = layouts[std::size_t(r)];
    const brix::vec3dRT c = g.bbox.frame.O, L = g.bbox.L;
    const brix::vec3dRT ax[3] = {l, u, f};
    g.bbox.frame.u1 = l;
    g.bbox.frame.u2 = u;
    g.bbox.frame.u3 = f;
    // Global -> box: the rows are the axes, scaled by s; box -> global: the columns, scaled by 1 / s.
    auto forward = [&](brix::AffineMatrix& m, const float* s) {
      std::memset(&m, 0, sizeof m);
      for (int k = 0; k < 3; ++k) {
        const float a[3] = {ax[k].x, ax[k].y, ax[k].z};
        for (int i = 0; i < 3; ++i) m.mat[k][i] = a[i] * s[k];
        m.mat[k][3] = -(a[0] * c.x + a[1] * c.y + a[2] * c.z) * s[k];
      }
      m.mat[3][3] = 1;
    };
    auto backward = [&](brix::AffineMatrix& m, const float* s) {
      std::memset(&m, 0, sizeof m);
      const float o[3] = {c.x, c.y, c.z};
      for (int k = 0; k < 3; ++k) {
        const float a[3] = {ax[k].x, ax[k].y, ax[k].z};
        for (int i = 0; i < 3; ++i) m.mat[i][k] = a[i] / s[k];
      }
      for (int i = 0; i < 3; ++i) m.mat[i][3] = o[i];
      m.mat[3][3] = 1;
    };
    const float one[3] = {1, 1, 1}, norm[3] = {1 / L.x, 1 / L.y, 1 / L.z};
    forward(g.global2bbox, one);
    backward(g.bbox2global, one);
    forward(g.global2local, one);
    backward(g.local2global, one);
    forward(g.global2bbox_norm, norm);
    backward(g.bbox_norm2global, norm);
    R.bbox = g.bbox;
  }

  //! Gives region r a density per voxel (x fastest; its material stays), as a CT region has.
  void setDensities(int r, const std::vector<float>& voxelRho) {
    brix::Region_s& R = regions[std::size_t(r)];
    const int16_t m = imat[R.Imat_offset];
    R.isHomogeneous = 0;
    R.rho_offset = rho.size();
    R.Imat_offset = imat.size();
    rho.insert(rho.end(), voxelRho.begin(), voxelRho.end());
    imat.insert(imat.end(), voxelRho.size(), m);
  }

  //! Leaves voxel v of region r out of its scoring mask (the other voxels keep their rank); call before
  //! addScorers.
  void maskOut(int r, uint64_t v) {
    brix::Region_s& R = regions[std::size_t(r)];
    const uint64_t nvox = uint64_t(R.nn.x) * R.nn.y * R.nn.z;
    R.hasScoringMask = 1;
    R.scoringMask_offset = mask.size();
    uint32_t rank = 0;
    for (uint64_t k = 0; k < nvox; ++k) mask.push_back(k == v ? 0xFFFFFFFFu : rank++);
  }

  //! Gives region r scorers of the types listed (LETd with two components, RBE weights with three, the others
  //! one), over its
  //! voxels or, with a mask, over its scored voxels; the values lie at scorerValue(r, slot, voxel, comp).
  static int components(int type) {
    return type == brix::LETdScorer ? 2 : (type == brix::alphaBetaScorer ? 3 : 1);
  }
  void addScorers(int r, const std::vector<int>& types) {
    brix::Region_s& R = regions[std::size_t(r)];
    brix::RegionScorerManager& m = R.scorerManager;
    const uint64_t nvox = uint64_t(R.nn.x) * R.nn.y * R.nn.z;
    uint64_t nel = nvox;
    if (R.hasScoringMask) {
      nel = 0;
      for (uint64_t k = 0; k < nvox; ++k) nel += mask[R.scoringMask_offset + k] != 0xFFFFFFFFu ? 1 : 0;
    }
    int ctot = 0;
    for (int t : types) ctot += components(t);
    const uint64_t base = scorers.size();
    int c0 = 0;
    for (std::size_t k = 0; k < types.size(); ++k) {
      brix::Scorer& s = m.scorers[k];
      s.type = types[k];
      s.ncomp = components(types[k]);
      s.nel = nel;
      s.stride = uint64_t(ctot);
      s.base_offset = base + uint64_t(c0);
      s.nbuff = 1;
      s.kind = R.hasScoringMask ? 1 : 0;
      s.mask_offset = R.scoringMask_offset;
      c0 += s.ncomp;
    }
    m.nScorers = int(types.size());
    m.nel = nel;
    m.nCompTot = ctot;
    scorers.resize(scorers.size() + nel * uint64_t(ctot), 0.0);
  }
  //! Value of a scorer at a voxel (0 for a voxel its mask leaves out).
  double scorerValue(int r, int slot, uint64_t voxel, int comp) const {
    const brix::Scorer& s = regions[std::size_t(r)].scorerManager.scorers[slot];
    const uint64_t loc = s.kind == 1 ? mask[s.mask_offset + voxel] : voxel;
    if (loc == 0xFFFFFFFFu) return 0.0;
    return scorers[s.base_offset + loc * s.stride + uint64_t(comp)];
  }

  //! A particle record (species iray, weight w) at global position p with direction d, not yet located
  //! (region 255).
  static brix::RayGPU_s particle(int iray, double T, brix::vec3dRT p, brix::vec3dRT d, uint64_t seed, float w = 1) {
    brix::RayGPU_s r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.T = T;
    r.x = p;
    r.v = d;
    r.iray = uint8_t(iray);
    r.wei = w;
    r.ireg = 255;
    r.generation = 1;
    r.randState = seed;
    return r;
  }
  static brix::RayGPU_s proton(double T, brix::vec3dRT p, brix::vec3dRT d, uint64_t seed) {
    return particle(kProton, T, p, d, seed);
  }
  static constexpr int kProton = 2;
  static constexpr int kDeuteron = 7;

  //! What a launch gave back.
  struct Result {
    std::vector<brix::RayGPU_s> primaries;    //!< the primary buffer after the launch
    std::vector<brix::RayGPU_s> secondaries;  //!< the records appended (up to the capacity)
    int nsecondaries = 0;
    int traced = 0;   //!< records taken
    int tracked = 0;  //!< of them, tracked without a device error
    int cutAtStepCap = 0;          //!< of them, cut at the step cap
    double energyAtStepCap = 0;    //!< weighted energy the cut tracks left where they were cut [MeV]
  };

  //! Runs gpuTrackParticles over the records (at most the program's buffer capacity) and reads back the
  //! buffers and the scorers (into this->scorers).
  Result track(DeviceProgram& p, const std::vector<brix::RayGPU_s>& rays, int mcsMode = 0) {
    Result out;
    buildTables();
    brix::BrixEnv_s env{};
    env.mcsMode = mcsMode;
    env.Nmat = kNmat;
    env.ncolPerMat = kNcol;
    env.Npart = kNpart;
    env.Nreg = int(regions.size());
    env.Nglayout = 1;
    env.stoppow_npmax = kSpPoints;
    env.stoppow_nlut = 1;
    for (int k = 0; k < 13; ++k) env.eventLibraryOffsets[k] = eventOffsets[k];
    cl_mem envBuf = p.buffer(std::vector<brix::BrixEnv_s>{env});
    cl_mem regBuf = p.buffer(regions);
    cl_mem rhoBuf = p.buffer(rho);
    cl_mem imatBuf = p.buffer(imat);
    cl_mem maskBuf = p.buffer(mask);
    cl_mem pdataBuf = p.buffer(pdata_);
    cl_mem matPartBuf = p.buffer(matPart_);
    cl_mem layoutBuf = p.buffer(layouts);
    cl_mem eventBuf = p.buffer(events.empty() ? std::vector<uint8_t>(64, 0) : events);
    cl_kernel setup = p.kernel("setupEnvPointers");
    const cl_mem setupArgs[9] = {envBuf, regBuf, rhoBuf, imatBuf, maskBuf, pdataBuf, matPartBuf, layoutBuf, eventBuf};
    for (cl_uint i = 0; i < 9; ++i) DeviceProgram::arg(setup, i, setupArgs[i]);
    p.run(setup, {1});

    cl_mem sp = p.image3d(sp_, kSpPoints, kNmat, kNpart);
    cl_mem mat = p.image2d(matTable_, kNcol, kNmat);
    cl_mem res = p.image2d(residualRange_, 100, kNmat);
    cl_mem resE = p.image2d(residualEvsRange_, 100, kNmat);
    cl_mem resLET = p.image2d(residualLET_, 100, kNmat);
    cl_mem none2 = p.image2d(std::vector<float>(4, 0.0f), 2, 2);
    cl_mem none3 = p.image3d(std::vector<float>(8, 0.0f), 2, 2, 2);
    cl_mem nuc = nuclear.empty() ? none3 : p.image3d(nuclear, nuclearColumns, nuclearRows, 6);
    cl_mem rbeP = rbeParams.empty() ? none2 : p.image2d(rbeParams, 2, kNpart);
    cl_mem rbeL = rbeLut.empty() ? none2 : p.image2d(rbeLut, rbeColumns, 2 * kNpart);
    const int n = int(rays.size());
    cl_mem prim = p.buffer(rays);
    cl_mem sec = p.buffer(std::vector<brix::RayGPU_s>(capacity()));
    cl_mem primInfo = p.buffer(std::vector<int32_t>{n, 0});
    cl_mem secInfo = p.buffer(std::vector<int32_t>{0, 0});
    cl_mem scorerBuf = p.buffer(scorers);
    cl_mem tracked = p.buffer(std::vector<int32_t>(256, 0));
    cl_mem traced = p.buffer(std::vector<brix::TrackCounts>(1));
    const cl_mem args[27] = {envBuf, sp,    sp,    mat,   none2, nuc,     none3,     none3,  resLET,
                             res,    resE,  none2, none2, none2, none2,   rbeP,      rbeL,   none2,
                             none2,  none3, prim,  sec,   primInfo, secInfo, scorerBuf, tracked, traced};
    cl_kernel k = p.kernel("gpuTrackParticles");
    for (cl_uint i = 0; i < 27; ++i) DeviceProgram::arg(k, i, args[i]);
    p.run(k, {std::size_t(capacity())}, {1});
    out.primaries = p.read<brix::RayGPU_s>(prim, rays.size());
    const std::vector<int32_t> info = p.read<int32_t>(secInfo, 2);
    out.nsecondaries = info[0];
    out.secondaries = p.read<brix::RayGPU_s>(sec, std::size_t(std::min(info[0], capacity())));
    const brix::TrackCounts counts = p.read<brix::TrackCounts>(traced, 1)[0];
    out.traced = int(counts.traced);
    out.cutAtStepCap = int(counts.cutAtStepCap);
    out.energyAtStepCap = counts.energyAtStepCap;
    out.tracked = p.read<int32_t>(tracked, 1)[0];
    scorers = p.read<double>(scorerBuf, scorers.size());
    return out;
  }

  //! Buffer capacity the test program is built with (NMAXRAYBUFFER).
  static int capacity() { return kCapacity; }
  static constexpr int kCapacity = 512;

 private:
  void addBox(const BoxSpec& b) {
    brix::Region_s R;
    std::memset(static_cast<void*>(&R), 0, sizeof R);
    brix::GeometryLayout_s g;
    std::memset(static_cast<void*>(&g), 0, sizeof g);
    brix::Box3D& box = g.bbox;
    box.frame.O = brix::vec3dRT(b.corner[0], b.corner[1], b.corner[2]);
    box.frame.u1 = brix::vec3dRT(1, 0, 0);
    box.frame.u2 = brix::vec3dRT(0, 1, 0);
    box.frame.u3 = brix::vec3dRT(0, 0, 1);
    box.pivot = brix::vec3dRT(0, 0, 0);
    box.L = brix::vec3dRT(b.L[0], b.L[1], b.L[2]);
    auto translate = [](brix::AffineMatrix& m, float sx, float sy, float sz, float tx, float ty, float tz) {
      std::memset(&m, 0, sizeof m);
      m.mat[0][0] = sx;
      m.mat[1][1] = sy;
      m.mat[2][2] = sz;
      m.mat[3][3] = 1;
      m.mat[0][3] = tx;
      m.mat[1][3] = ty;
      m.mat[2][3] = tz;
    };
    const float* c = b.corner;
    // Frame origin at the lower corner (pivot 0): box, local and global differ by a translation only.
    translate(g.global2bbox, 1, 1, 1, -c[0], -c[1], -c[2]);
    translate(g.bbox2global, 1, 1, 1, c[0], c[1], c[2]);
    translate(g.global2local, 1, 1, 1, -c[0], -c[1], -c[2]);
    translate(g.local2global, 1, 1, 1, c[0], c[1], c[2]);
    translate(g.global2bbox_norm, 1 / b.L[0], 1 / b.L[1], 1 / b.L[2], -c[0] / b.L[0], -c[1] / b.L[1], -c[2] / b.L[2]);
    translate(g.bbox_norm2global, b.L[0], b.L[1], b.L[2], c[0], c[1], c[2]);
    g.isActive = 1;
    g.hs = brix::vec3dRT(b.L[0] / b.nn[0], b.L[1] / b.nn[1], b.L[2] / b.nn[2]);
    R.bbox = box;
    R.maxStepSize = 1e30f;
    R.nn = brix::i3d{b.nn[0], b.nn[1], b.nn[2]};
    R.hs = g.hs;
    R.isHomogeneous = 1;
    R.rho_offset = rho.size();
    R.Imat_offset = imat.size();
    rho.push_back(b.imat == kWaterMat ? 1.0f : 0.0f);
    imat.push_back(int16_t(b.imat));
    R.isActive = 1;
    R.ngeom = 1;
    std::memset(R.children, 255, sizeof R.children);
    R.ireg = uint8_t(regions.size());
    R.parIdx = b.parent < 0 ? 255 : uint8_t(b.parent);
    for (brix::Scorer& s : R.scorerManager.scorers) s.type = -1;
    if (b.parent >= 0) {
      brix::Region_s& P = regions[std::size_t(b.parent)];
      P.children[P.nchild++] = R.ireg;
    }
    regions.push_back(R);
    layouts.push_back(g);
  }

  void buildTables() {
    pdata_.assign(kNpart, brix::pdata_s{2212, 938.272f, 1.00728f, 1, 1, 0, 1, 1.0f});
    pdata_[1].ID = 99;  // geometry ray
    pdata_[1].q = 0;
    matPart_.assign(std::size_t(kNmat) * kNpart, brix::MatPartProperties_struct{});
    for (auto& row : matPart_) row.spIdx = -1, row.macIdx = -1;
    const float Tmin = 0.1f, Tmax = 400.0f;
    const float fl = float((kSpPoints - 1) / std::log(double(Tmax) / Tmin));
    sp_.assign(std::size_t(kSpPoints) * kNmat * kNpart, 0.0f);
    // Protons, and deuterons at the proton's stopping power of the same speed.
    for (int i = 0; i < kSpPoints; ++i) {
      const double T = Tmin * std::exp(i / fl);
      sp_[(std::size_t(kProton) * kNmat + kWaterMat) * kSpPoints + i] = float(waterProtonStoppingPower(T));
      sp_[(std::size_t(kDeuteron) * kNmat + kWaterMat) * kSpPoints + i] =
          float(waterProtonStoppingPower(T * 938.272 / 1875.613));
    }
    brix::MatPartProperties_struct& w = matPart_[std::size_t(kWaterMat) * kNpart + 2];
    w.Tcutoff = kTcutoff;
    w.spIdx = 1;
    w.spTmin = Tmin;
    w.spTmax = Tmax;
    w.spLog2Idx = fl;
    w.RMSP = 1;
    w.residualPathLength = float(waterProtonCsdaRange(kTcutoff));  // density 1
    w.residualRange = w.residualPathLength;
    // Deuterons: the proton's row (cut-off, residual tables) with their own mass and stopping power.
    matPart_[std::size_t(kWaterMat) * kNpart + kDeuteron] = w;
    pdata_[kDeuteron] = brix::pdata_s{1000010020, 1875.613f, 2.01355f, 1, 1, 1, 2, 1.0f};
    // Residual tables over fractions f = 0.001 .. 1 of the cut-off (100 logarithmic points): range and LET
    // from the same stopping power, energy versus range the inverse of the range.
    residualRange_.assign(100 * kNmat, 0.0f);
    residualEvsRange_.assign(100 * kNmat, 0.0f);
    residualLET_.assign(100 * kNmat, 0.0f);
    std::vector<double> f(100), r(100);
    for (int i = 0; i < 100; ++i) {
      f[i] = 0.001 * std::exp(i / 14.331718);
      r[i] = waterProtonCsdaRange(f[i] * kTcutoff) / w.residualPathLength;
      residualRange_[kWaterMat * 100 + i] = float(r[i]);
      residualLET_[kWaterMat * 100 + i] = float(waterProtonStoppingPower(f[i] * kTcutoff));
    }
    for (int i = 0; i < 100; ++i) {  // the energy fraction whose range fraction is the grid's f
      const double target = f[i];
      int j = 0;
      while (j < 98 && r[j + 1] < target) ++j;
      const double t = std::clamp((target - r[j]) / (r[j + 1] - r[j]), 0.0, 1.0);
      residualEvsRange_[kWaterMat * 100 + i] = float(target < r[0] ? f[0] * target / r[0] : f[j] + t * (f[j + 1] - f[j]));
    }
    matTable_.assign(std::size_t(kNcol) * kNmat, 0.0f);
    for (int m = 0; m < kNmat; ++m) {
      float* row = &matTable_[std::size_t(m) * kNcol];
      row[4] = 36.08f;  // radiation length [g/cm2]
    }
    float* water = &matTable_[std::size_t(kWaterMat) * kNcol];
    water[0] = 3;
    water[2] = 75.0f;
    water[3] = 1.0f;
    water[7] = 0.5551f;
    water[9] = 2;
    // Elements (UID, Z, A, mass [MeV], atom fraction, mass fraction): hydrogen and oxygen.
    const float el[2][6] = {{7701, 1, 1.00794f, 938.891f, 0.6667f, 0.1119f}, {7708, 8, 15.9994f, 14903.351f, 0.3333f, 0.8881f}};
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 6; ++j) water[10 + 6 * k + j] = el[k][j];
  }

  std::vector<brix::pdata_s> pdata_;
  std::vector<brix::MatPartProperties_struct> matPart_;
  std::vector<float> sp_, matTable_, residualRange_, residualEvsRange_, residualLET_;
};

//! Build options of the tracking tests: buffers of DeviceWorld::kCapacity records; energy loss on, scattering,
//! straggling and nuclear elastic scattering as asked, nonelastic off; extra options appended.
inline std::string trackingTestOptions(bool mcs, bool fluc, bool elastic = false, const std::string& extra = "") {
  std::string o = deviceTestOptions();
  auto set = [&](const std::string& key, const std::string& value) {
    const std::size_t at = o.find("-D " + key + "=");
    const std::size_t end = o.find(' ', at + 3);
    o.replace(at, end - at, "-D " + key + "=" + value);
  };
  set("NMAXRAYBUFFER", std::to_string(DeviceWorld::kCapacity));
  set("TRACK_MCS", mcs ? "1" : "0");
  set("TRACK_FLUC", fluc ? "1" : "0");
  set("TRACK_NUC_EL", elastic ? "1" : "0");
  return o + extra;
}

}  // namespace brixtest
