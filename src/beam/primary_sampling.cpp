#include "beam/primary_sampling.h"

#include <pthread.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>

#include "beam/pencil_beams.h"
#include "beam/primary_lists.h"
#include "beam/user_source.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "core/hook_values.h"
#include "core/material_settings.h"
#include "core/primary_counters.h"
#include "core/random.h"
#include "core/thread_locks.h"
#include "geometry/affine_transformation.h"
#include "geometry/region.h"
#include "geometry/region_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "records/step.h"

namespace brix {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxRadialRejections = 10001;

inline float uniform(uint64_t& s) { return myfrand(&s); }

// Mean free paths -ln u; u = 0 (only from a zero state) is taken as the smallest positive float so that
// the logarithm stays finite.
inline float meanFreePaths(uint64_t& s) {
  const float u = uniform(s);
  return -std::log(u > 0 ? u : FLT_MIN);
}

// Twiss parameters of one axis carried over a drift d, and the sampled (position, slope) pair.
struct AxisPhaseSpace {
  float sigma, sigmaPrime, r;
};

AxisPhaseSpace drift(float alpha, float beta, float gamma, float eps, float d) {
  const float ad = alpha - d * gamma;
  const float bd = beta - 2 * d * alpha + d * d * gamma;
  return {std::sqrt(eps * bd), std::sqrt(eps * gamma), -ad / std::sqrt(1 + ad * ad)};
}

vec3dRT unit(float x, float y, float z) {
  const float n = std::sqrt(x * x + y * y + z * z);
  return n > 0 ? vec3dRT(x / n, y / n, z / n) : vec3dRT(x, y, z);
}

// One axis of the sigma-squared source: start offset X0, the offset 100 cm downstream X100, and the
// offset used for the radial test.
void sigsqAxis(int kind, float a, float b, float c, float alpha, float beta, float gamma, float eps, float Pz,
               float D, uint64_t& s, float& X0, float& X100, float& Xr) {
  float g1, g2;
  polarGaussPairF(&s, g1, g2);
  switch (kind) {
    case SigsqConstant:
      X0 = X100 = Xr = std::sqrt(a) * g2;
      break;
    case SigsqVirtualSource: {
      const float zw = D - b / (2 * c);
      const float sd = zw + 10 - D;
      const float sigma10 = std::sqrt(a + b * sd + c * sd * sd);
      const float X10 = g2 * sigma10;
      const float slope = X10 / 10;
      X0 = (Pz - zw) * slope;
      X100 = (Pz + 100 - zw) * slope;
      Xr = X10;
      break;
    }
    default: {
      const AxisPhaseSpace ps = drift(alpha, beta, gamma, eps, Pz - D);
      X0 = ps.sigma * g1;
      X100 = X0 + 100 * ps.sigmaPrime * (ps.r * g1 + std::sqrt(1 - ps.r * ps.r) * g2);
      Xr = X0;
    }
  }
}

}  // namespace

double sampleEnergy(const PencilBeam& b, uint64_t& s) {
  switch (b.Edistrib) {
    case EdistribUniform:
      return (double(uniform(s)) - 0.5) * b.EFWHM + b.Tmean;
    case EdistribGauss: {
      // The reader refuses windows [Emin, Emax] that hold too little of the distribution, so this loop
      // ends after a few tries.
      const double m = b.particle < PData.size() ? PData[b.particle].m : 0.0;
      const float p0 = std::sqrt((2 * float(m) + b.Tmean) * b.Tmean);
      const double sigmaP = b.Pspread * double(p0) / 2.35482;
      double T;
      do {
        float g1, g2;
        polarGaussPairF(&s, g1, g2);
        if (b.Pspread != 0) {
          const double p = g2 * sigmaP + p0;
          // A massless particle's kinetic energy is its momentum (the formula below would divide by 0).
          T = m > 0 ? m * (std::sqrt((p / m) * (p / m) + 1) - 1) : p;
        } else {
          T = g2 * double(b.EFWHM) / 2.35482 + b.Tmean;
        }
      } while (!(b.Emin <= T && T <= b.Emax));
      return T;
    }
    default:
      return b.Tmean;
  }
}

namespace {

// The energy sampleEnergy reaches on one side of the mean (side +1 above it, -1 below) before the beam's
// window [MeV]: half the width of a uniform spread, kPolarGaussReach sigmas of a Gaussian one (in energy or
// momentum), the mean of a monoenergetic beam.
double drawnEnergyReach(const PencilBeam& b, int side) {
  switch (b.Edistrib) {
    case EdistribUniform:
      return side * 0.5 * double(b.EFWHM) + b.Tmean;
    case EdistribGauss: {
      if (b.Pspread == 0) return b.Tmean + side * kPolarGaussReach * double(b.EFWHM) / 2.35482;
      const double m = b.particle < PData.size() ? PData[b.particle].m : 0.0;
      const double p0 = std::sqrt((2 * m + b.Tmean) * double(b.Tmean));
      const double p = std::max(0.0, p0 * (1 + side * kPolarGaussReach * b.Pspread / 2.35482));
      return m > 0 ? m * (std::sqrt((p / m) * (p / m) + 1) - 1) : p;
    }
    default:
      return b.Tmean;
  }
}

}  // namespace

double highestDrawnEnergy(const PencilBeam& b) {
  const double top = (1 + 1e-6) * drawnEnergyReach(b, 1);  // the rounding of the sum
  if (b.Edistrib == EdistribUniform) return top;
  return b.Edistrib == EdistribGauss ? std::min(top, double(b.Emax)) : double(b.Tmean);
}

double lowestDrawnEnergy(const PencilBeam& b) {
  const double bottom = (1 - 1e-6) * drawnEnergyReach(b, -1);
  if (b.Edistrib == EdistribUniform) return bottom;
  return b.Edistrib == EdistribGauss ? std::max(bottom, double(b.Emin)) : double(b.Tmean);
}

void checkBeamLimits(const PencilBeam& b) {
  if (b.rmin > b.rmax) fatalError(std::string("PB: rmin > rmax!"));
  if (b.rmin == b.rmax) fatalError(std::string("PB: rmin == rmax!"));
  if (b.rmin > std::max(b.FWHMx, b.FWHMy)) fatalError(std::string("PB: rmin > max(FWHMx,FWHMy)!"));
}

BeamFrameSample sampleInBeamFrame(const PencilBeam& b, uint64_t& s, bool singlePrimary) {
  BeamFrameSample out;
  out.nlambda = meanFreePaths(s);
  out.T = sampleEnergy(b, s);

  // Transverse trial inside the annulus rmin..rmax.
  const double rmin2 = b.rmin * b.rmin, rmax2 = b.rmax * b.rmax;
  float x = 0, y = 0;
  float sx0 = 0, sx100 = 0, sy0 = 0, sy100 = 0;  // sigma-squared source offsets
  float ex = 0, exp_ = 0, ey = 0, eyp = 0;        // emittance position and slopes
  double r2 = 0;
  for (int tries = 0;; ++tries) {
    switch (b.Xsec) {
      case XsecBox: {
        const float u1 = uniform(s), u2 = uniform(s);
        x = b.FWHMx * (u1 - 0.5f);
        y = b.FWHMy * (u2 - 0.5f);
        break;
      }
      case XsecDisc: {
        const float u1 = uniform(s), u2 = uniform(s);
        const float rho = std::sqrt(u1);
        const double phi = kTwoPi * u2;
        x = float(0.5 * b.FWHMx * rho * std::cos(phi));
        y = float(0.5 * b.FWHMy * rho * std::sin(phi));
        break;
      }
      case XsecGauss: {
        float g1, g2;
        polarGaussPairF(&s, g1, g2);
        x = singlePrimary ? 0 : g1 * b.FWHMx / 2.35482f;
        y = singlePrimary ? 0 : g2 * b.FWHMy / 2.35482f;
        break;
      }
      case XsecUpArrow: {
        float a, c;
        do {
          a = uniform(s) - 0.5f;
          c = uniform(s) - 0.5f;
        } while (!(c <= 0.5f - 2 * std::fabs(a) && c >= -(std::fabs(a) + 1) / 3));
        x = float(a * 0.8 * b.FWHMx);
        y = c * b.FWHMy;
        break;
      }
      case XsecDoubleGauss: {
        const float u0 = uniform(s);
        float g1, g2;
        polarGaussPairF(&s, g1, g2);
        const bool first = u0 <= b.weight1;
        x = singlePrimary ? 0 : g1 * (first ? b.sigma1X : b.sigma2X);
        y = singlePrimary ? 0 : g2 * (first ? b.sigma1Y : b.sigma2Y);
        break;
      }
      case XsecBrix:
      case XsecKep: {
        float u1, u2, p;
        do {
          u1 = uniform(s);
          u2 = uniform(s);
          p = b.Xsec == XsecBrix ? Xsec_Brix(u1, u2) : Xsec_Kep(u1, u2);
        } while (!(p > 0));
        out.wei = p;
        x = b.FWHMx * (u1 - 0.5f);
        y = b.FWHMy * (u2 - 0.5f);
        break;
      }
      case XsecEmittance: {
        const float d = b.P.z - b.emittanceRefPlaneDistance;
        const AxisPhaseSpace px = drift(b.twissAlphaX, b.twissBetaX, b.twissGammaX, b.emittanceX, d);
        const AxisPhaseSpace py = drift(b.twissAlphaY, b.twissBetaY, b.twissGammaY, b.emittanceY, d);
        float g1, g2, g3, g4;
        polarGaussPairF(&s, g1, g2);
        polarGaussPairF(&s, g3, g4);
        if (singlePrimary) {
          ex = exp_ = ey = eyp = 0;
        } else {
          ex = px.sigma * g1;
          exp_ = px.sigmaPrime * (px.r * g1 + std::sqrt(1 - px.r * px.r) * g2);
          ey = py.sigma * g3;
          eyp = py.sigmaPrime * (py.r * g3 + std::sqrt(1 - py.r * py.r) * g4);
        }
        x = ex;
        y = ey;
        break;
      }
      case XsecSigmaSquared: {
        float xr, yr;
        sigsqAxis(b.sigsqKindX, b.sigmaSqr_aX, b.sigmaSqr_bX, b.sigmaSqr_cX, b.twissAlphaX, b.twissBetaX,
                  b.twissGammaX, b.emittanceX, b.P.z, b.sigmaSqr_D_ISO, s, sx0, sx100, xr);
        sigsqAxis(b.sigsqKindY, b.sigmaSqr_aY, b.sigmaSqr_bY, b.sigmaSqr_cY, b.twissAlphaY, b.twissBetaY,
                  b.twissGammaY, b.emittanceY, b.P.z, b.sigmaSqr_D_ISO, s, sy0, sy100, yr);
        x = singlePrimary ? 0 : xr;
        y = singlePrimary ? 0 : yr;
        break;
      }
      default:  // pin, point source and codes without a rule: on the axis
        x = y = 0;
    }
    r2 = double(x) * x + double(y) * y;
    if (rmin2 <= r2 && r2 <= rmax2) break;
    if (tries + 1 >= kMaxRadialRejections) {
      std::cout << "PB: ntrials >1e4 => may be rmin and rmax are too close, check input file\n" << r2 << "\n";
      break;
    }
  }

  switch (b.Xsec) {
    case XsecEmittance:
      out.x = vec3dRT(ex, ey, 0);
      out.v = unit(exp_, eyp, 1);
      return out;
    case XsecSigmaSquared:
      out.x = vec3dRT(sx0, sy0, 0);
      out.v = unit(sx100 - sx0, sy100 - sy0, 100);
      return out;
    case XsecPointSource: {
      const float c1 = std::cos(b.theta_min), c2 = std::cos(b.theta_max);
      const float u1 = uniform(s), u2 = uniform(s);
      const float cosT = c1 + (c2 - c1) * u1;
      const float sinT = std::sqrt(std::max(0.0f, 1 - cosT * cosT));
      const float phi = float(kTwoPi * u2);
      out.x = vec3dRT(0, 0, 0);
      out.v = unit(sinT * std::cos(phi), sinT * std::sin(phi), cosT);
      return out;
    }
    default:
      break;
  }
  // Divergence: the sampled point lies in the reference plane z = D; the ray through it comes from a
  // virtual source on the axis at z = VSD and starts where it crosses z = 0.
  const double D = b.refPlaneDistance;
  if (D == b.VSDx && D == b.VSDy) {
    out.x = vec3dRT(x, y, 0);
    out.v = vec3dRT(0, 0, 1);
    return out;
  }
  float px = x, py = y, slx = 0, sly = 0;
  if (D != b.VSDx) {
    px = float(-b.VSDx / (D - b.VSDx) * x);
    slx = float(x / (D - b.VSDx));
  }
  if (D != b.VSDy) {
    py = float(-b.VSDy / (D - b.VSDy) * y);
    sly = float(y / (D - b.VSDy));
  }
  out.x = vec3dRT(px, py, 0);
  out.v = unit(slx, sly, 1);
  return out;
}

int beamMutexIndex(int32_t pbtag) {
  const int m = pbtag % kNumVoxelScoringMutexes;
  return m < 0 ? m + kNumVoxelScoringMutexes : m;
}

namespace {

// The energy hook's primaries of energy 0 or below: the first one of the run is reported.
HookRefusal refuseEdistrib{"UserHook_Edistrib"};

void loadBeamFrame(const PencilBeam& b, int jpb, BeamFrameCache& c) {
  const float n = std::sqrt(b.v.x * b.v.x + b.v.y * b.v.y + b.v.z * b.v.z);
  c.w = n > 0 ? vec3dRT(b.v.x / n, b.v.y / n, b.v.z / n) : b.v;
  triad(c.w, c.e1, c.e2);
  c.cosa = std::cos(b.alpha);
  c.sina = std::sin(b.alpha);
  c.fieldRegion = getRegionIdx(b.fieldID);
  c.jpb = jpb;
}

// Beam frame to field frame: P + B Rz(alpha) p (B has the columns e1, e2, w); directions without P.
vec3dRT toField(const BeamFrameCache& c, const vec3dRT& p, const vec3dRT* origin) {
  const float xr = c.cosa * p.x - c.sina * p.y;
  const float yr = c.sina * p.x + c.cosa * p.y;
  vec3dRT q(xr * c.e1.x + yr * c.e2.x + p.z * c.w.x, xr * c.e1.y + yr * c.e2.y + p.z * c.w.y,
            xr * c.e1.z + yr * c.e2.z + p.z * c.w.z);
  if (origin) q = vec3dRT(q.x + origin->x, q.y + origin->y, q.z + origin->z);
  return q;
}

template <class Rec>
void samplePrimaryT(Rec& r, BeamFrameCache& cache) {
  const PencilBeam& b = penbeams_all[r.jpb];
  if (cache.jpb != int(r.jpb)) loadBeamFrame(b, int(r.jpb), cache);
  r.idxin = -1;
  r.idxout = -1;
  r.iray = b.particle;
  checkBeamLimits(b);
  BeamFrameSample smp = sampleInBeamFrame(b, r.randState, nprim == 1);
  r.nlambda = smp.nlambda;

  if (!userSourceHooks.Edistrib.empty()) {
    // The plugins see the primary as it stands: beam-frame origin, along the axis, the sampled energy.
    Ray probe = blankRay();
    std::memcpy(&probe, &r, sizeof(RayGPU_s));
    probe.x = vec3dRT(0, 0, 0);
    probe.v = vec3dRT(0, 0, 1);
    probe.T = smp.T;
    Step step;
    step.initWithRay(probe, imat_BlackHole);
    float T = float(smp.T);
    float (*last)(Step*) = nullptr;
    for (auto hook : userSourceHooks.Edistrib) {
      T = hook(&step);
      last = hook;
    }
    const float ceiling = spManager.highestTableEnergy(r.iray);
    if (!std::isfinite(T) || T > ceiling) {
      // The hook replaces the beam's energy: with no energy to give, the beam it stands for is undefined.
      stopOnHookValue("UserHook_Edistrib", last,
                      "returned the energy " + hookValueText(T) + " MeV for a primary of pencil beam " +
                          std::to_string(r.jpb) +
                          (std::isfinite(T) ? ": the run's stopping-power tables reach " + hookValueText(ceiling) +
                                                  " MeV for that particle"
                                            : std::string(": a primary's kinetic energy is a finite number of MeV")) +
                          "; fix the plugin");
    }
    if (T <= 0) {
      refuseEdistrib(last, [&] {
        return "plugin Edstrib returned negative or zero energy: " + hookValueText(T) +
               " (MeV); such a primary gets the energy 0 and deposits nothing";
      });
      T = 0;
    }
    smp.T = T;
  }
  r.T = smp.T;

  vec3dRT pos = toField(cache, smp.x, &b.P);
  vec3dRT dir = toField(cache, smp.v, nullptr);
  const Region* F = cache.fieldRegion == 255 ? nullptr : getRegion(cache.fieldRegion);
  if (F) {
    applyTransformToPoint(F->get_local2global(r.igeom), pos);
    applyTransformToVector(F->get_local2global(r.igeom), dir);
  }
  const unsigned char ireg =
      regManager.locatePoint(r.igeom, pos, static_cast<unsigned char>(cache.fieldRegion), 255);
  r.ireg = ireg;
  r.x = pos;
  r.v = dir;
  if (ireg != cache.fieldRegion) {
    r.T = kRayFinishedT;
    pthread_mutex_t& m = ivoxel_scoring_mutex[beamMutexIndex(b.pbtag)];
    pthread_mutex_lock(&m);
    ++const_cast<PencilBeam&>(b).numOOB;
    pthread_mutex_unlock(&m);
  } else {
    const Region* R = getRegion(ireg);
    tag_phaseSpace ps{};
    ps.x = pos;
    ps.v = dir;
    ps.ireg = ireg;
    R->locateVoxel(r.igeom, ps);
    r.x = ps.x;
    r.currvxl = ps.currvxl;
    r.idxin = ps.idx;
    applyTransformToVector(R->get_global2local(r.igeom), dir);
    r.v = unit(dir.x, dir.y, dir.z);
  }
  r.wei = (b.Xsec == XsecBrix || b.Xsec == XsecKep) ? smp.wei : b.N / float(b.nprim);
}

}  // namespace

void samplePrimary(Ray& r, BeamFrameCache& cache) { samplePrimaryT(r, cache); }
void samplePrimary(RayGPU& r, BeamFrameCache& cache) { samplePrimaryT(r, cache); }

void* fillPrimList_v4(void* arg) {
  const int* p = static_cast<const int*>(arg);
  const std::size_t i = static_cast<std::size_t>(p[0]), n = static_cast<std::size_t>(p[1]);
  BeamFrameCache cache;
  if (numGPUDevAvail == 0) {
    for (std::size_t k = i; k < primaryList.size(); k += n) samplePrimary(primaryList[k], cache);
  } else if (primaryListGPU) {
    for (std::size_t k = i; k < primaryListGPU->size(); k += n) samplePrimary((*primaryListGPU)[k], cache);
  }
  return nullptr;
}

void checkOutOfFieldPrimaries(const std::vector<PencilBeam>& beams) {
  auto fails = [](const PencilBeam& b) { return b.numOOB > uint64_t(std::max(b.nprim, 0) / 1000); };
  bool any = false;
  for (const PencilBeam& b : beams) any = any || fails(b);
  if (!any) return;
  const std::string bang(57, '!');
  std::cout << redcolor << bang << "\n" << bang << "\n" << bang << normalcolor << "\n";
  std::cout << "PBtag\tnprim\tnumOOB\tperc\n";
  for (const PencilBeam& b : beams) {
    const double perc = b.nprim > 0 ? int(double(b.numOOB) * 10000 / b.nprim) / 100.0 : 0.0;
    std::cout << b.pbtag << "\t" << b.nprim << "\t" << b.numOOB << "\t" << perc << "%";
    if (fails(b))
      std::cout << redcolor << "\t<--- NO" << normalcolor << "\n";
    else
      std::cout << greencolor << "\t<--- OK" << normalcolor << "\n";
  }
  std::cout << redcolor << bang << "\n" << bang << "\n" << bang << normalcolor << "\n" << std::flush;
  std::cerr << redcolor << "Error(s) found: too many primary particles were generated outside field bounding box\n";
  // Each failing beam by its place in the plan (1 = the first "pb:" line of rtplan.in for a spot grid) and
  // its origin: the spots of one grid share their master's ID text but never their place or position.
  for (std::size_t j = 0; j < beams.size(); ++j) {
    const PencilBeam& b = beams[j];
    if (!fails(b)) continue;
    std::cerr << "\t" << b.numOOB << " of " << b.nprim << " primaries of pencil beam " << j + 1
              << " of the plan (ID " << b.ID << ", at P = (" << b.P.x << ", " << b.P.y << ", " << b.P.z
              << ") cm in the field frame) started outside the bounding box of field "
              << (b.fieldID.empty() ? "?" : b.fieldID) << "\n";
  }
  std::cerr << "Please check: geometry, field thickess, pivot position, etc." << normalcolor << "\n";
  // An orderly error stop: the plugins are closed like at any other stop.
  endProcess(kExitErrorMinusOne, true);
}

// ---- bitmaps ----

namespace {

// The "Brix" lettering: four letters of a 5 x 7 font with one blank column between them.
constexpr int kBrixRows = 66, kBrixCols = 182;

const unsigned char* brixMask() {
  static unsigned char mask[kBrixRows * kBrixCols];
  static const bool made = [] {
    // 5 x 7 glyphs of B, R, I, X.
    static const char* const glyphs[4][7] = {
        {"1111.", "1...1", "1...1", "1111.", "1...1", "1...1", "1111."},
        {"1111.", "1...1", "1...1", "1111.", "1.1..", "1..1.", "1...1"},
        {"11111", "..1..", "..1..", "..1..", "..1..", "..1..", "11111"},
        {"1...1", "1...1", ".1.1.", "..1..", ".1.1.", "1...1", "1...1"}};
    const int fontCols = 4 * 5 + 3;  // letters and the blanks between them
    for (int row = 0; row < kBrixRows; ++row)
      for (int col = 0; col < kBrixCols; ++col) {
        const int fr = row * 7 / kBrixRows, fc = col * fontCols / kBrixCols;
        const int letter = fc / 6, gc = fc % 6;
        mask[row * kBrixCols + col] = (letter < 4 && gc < 5 && glyphs[letter][fr][gc] == '1') ? 1 : 0;
      }
    return true;
  }();
  (void)made;
  return mask;
}

constexpr int nrow_Kep = 319, ncol_Kep = 318;

// A grey-level picture: concentric rings fading towards the edge, never fully black inside.
const unsigned char* kepMask() {
  static unsigned char mask[nrow_Kep * ncol_Kep];
  static const bool made = [] {
    for (int row = 0; row < nrow_Kep; ++row)
      for (int col = 0; col < ncol_Kep; ++col) {
        const double dx = (col + 0.5) / ncol_Kep - 0.5, dy = (row + 0.5) / nrow_Kep - 0.5;
        const double r = std::sqrt(dx * dx + dy * dy);
        const double v = r > 0.5 ? 0.0 : (0.55 + 0.45 * std::cos(40 * r)) * (1 - 2 * r);
        mask[row * ncol_Kep + col] = static_cast<unsigned char>(std::lround(255 * v));
      }
    return true;
  }();
  (void)made;
  return mask;
}

}  // namespace

float Xsec_Brix(float x, float y) {
  int col = int(x * 182.0f);
  const float yp = float((0.5 - y) * 182 / 66);
  int row = int(yp * 66.0f + 33.0f);
  col = std::min(std::max(col, 0), kBrixCols - 1);
  row = std::min(std::max(row, 0), kBrixRows - 1);
  return float(brixMask()[row * kBrixCols + col]);
}

float Xsec_Kep(float x, float y) {
  int col = int(float(ncol_Kep) * x);
  const float yp = float(double(ncol_Kep) * (0.5 - y) / nrow_Kep);
  int row = int(float(nrow_Kep / 2) + float(nrow_Kep) * yp);
  col = std::min(std::max(col, 0), ncol_Kep - 1);
  row = std::min(std::max(row, 0), nrow_Kep - 1);
  return float(double(kepMask()[row * ncol_Kep + col]) / 255.0);
}

}  // namespace brix
