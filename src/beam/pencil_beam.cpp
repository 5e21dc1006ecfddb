/*
 * Gives each beam-shape kind a printable name, derives the radius that encloses the spot at the
 * origin and the emittance-form sigmas at a distance, and packs a record into a flat byte block
 * and back. Packing, unpacking and the count reader all walk one list of scalar members in one
 * fixed order, so their byte offsets agree. The sparse voxel values (8 bytes each) and then their
 * indices (4 bytes each) follow at the fixed offset kPencilBeamPackFixedBytes.
 */
#include "beam/pencil_beam.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"

namespace brix {

// Codes without a case here, XsecDoubleGauss (32) among them, fall to "unknown".
std::string PencilBeam::xsecName() const {
  switch (Xsec) {
    case XsecPin: return "pin";
    case XsecBox: return "box";
    case XsecDisc: return "disc";
    case XsecGauss: return "gauss";
    case XsecEmittance: return "emittance";
    case XsecPointSource: return "point source";
    case XsecUpArrow: return "uparrow";
    case XsecSigmaSquared: return "sigma squared source";
    case XsecBrix: return "Brix";
    case XsecKep: return "Kep";
    default: return "unknown";
  }
}

namespace {

// sigma^2 = eps (beta - 2 alpha d + gamma d^2) of one axis of the emittance form.
float emittanceSigma(float eps, float alpha, float beta, float gamma, float d) {
  // With the default Twiss values (eps 0.0625, alpha 0, beta 16, gamma 0.0625) and d = 0 this
  // gives sqrt(0.0625 * 16) = 1 cm.
  return std::sqrt(eps * (beta - 2 * alpha * d + gamma * d * d));
}

}  // namespace

float PencilBeam::enclosingRadiusAtOrigin() const {
  switch (Xsec) {
    case XsecPin:
    case XsecPointSource:
      return 0;
    case XsecBox:
    case XsecUpArrow:
    case XsecBrix:  // the bitmap kinds fill the same FWHMx x FWHMy rectangle as the box
    case XsecKep:
      // Half the diagonal of the FWHMx x FWHMy rectangle: widths 3 and 4 give 2.5.
      return 0.5f * std::sqrt(FWHMx * FWHMx + FWHMy * FWHMy);
    case XsecDisc:
      return 0.5f * std::max(FWHMx, FWHMy);
    case XsecGauss:
      // Three sigmas of the wider axis, with sigma = FWHM / 2.35482: an FWHM of 1 cm gives about
      // 1.274 cm.
      return static_cast<float>(3.0 * std::max(FWHMx, FWHMy) / 2.35482);
    case XsecDoubleGauss:
      return 3 * std::max(sigma1X, sigma1Y);
    case XsecEmittance: {
      // The origin lies emittanceRefPlaneDistance before the Twiss plane, so d is negative. With
      // the defaults (20 cm) sigma = sqrt(0.0625 * (16 + 0.0625 * 400)) = 1.6008 and the radius is
      // about 4.80 cm.
      const float d = -emittanceRefPlaneDistance;
      const float sx = emittanceSigma(emittanceX, twissAlphaX, twissBetaX, twissGammaX, d);
      const float sy = emittanceSigma(emittanceY, twissAlphaY, twissBetaY, twissGammaY, d);
      return 3 * std::max(sx, sy);
    }
    case XsecSigmaSquared: {
      // a - b D + c D^2 is the sigma^2 polynomial evaluated at s = -D_ISO.
      const float D = sigmaSqr_D_ISO;
      const float sx = std::sqrt(sigmaSqr_aX - sigmaSqr_bX * D + sigmaSqr_cX * D * D);
      const float sy = std::sqrt(sigmaSqr_aY - sigmaSqr_bY * D + sigmaSqr_cY * D * D);
      return 3 * std::max(sx, sy);
    }
    default:
      // A code without a rule: stop rather than return a radius nobody computed.
      std::cerr << redcolor << "enclosingRadiusAtOrigin not implemented for Xsec = " << xsecName() << "\n"
                << normalcolor << "\n";
      haltWithError();
  }
}

void PencilBeam::emittanceBeamParameters(float z, float& sigmaX, float& sigmaPrimeX, float& sigmaY,
                                         float& sigmaPrimeY) const {
  // The distance is counted from the Twiss plane, the same way enclosingRadiusAtOrigin counts it
  // with z = 0.
  const float d = z - emittanceRefPlaneDistance;
  sigmaX = emittanceSigma(emittanceX, twissAlphaX, twissBetaX, twissGammaX, d);
  // The angular sigma does not depend on z: with the defaults it is sqrt(0.0625 * 0.0625) = 0.0625
  // rad.
  sigmaPrimeX = std::sqrt(emittanceX * twissGammaX);
  sigmaY = emittanceSigma(emittanceY, twissAlphaY, twissBetaY, twissGammaY, d);
  sigmaPrimeY = std::sqrt(emittanceY * twissGammaY);
}

// ---- transfer block ----

namespace {

// The scalar members in one fixed order; pack and unpack walk the same list.
template <class F>
void forEachScalar(PencilBeam& b, F&& f) {
  // The sizes are written as numbers matching each member's type. Members outside this walk (ID,
  // fieldID, rays, columns, sigmaSqrModel, sigmaSqrGiven, inputLine) are not carried by the block,
  // and unpack leaves them as they were.
  f(&b.userSourceN, sizeof b.userSourceN);
  f(b.frame.O, sizeof b.frame.O);
  f(b.frame.l, sizeof b.frame.l);
  f(b.frame.u, sizeof b.frame.u);
  f(b.frame.f, sizeof b.frame.f);
  f(&b.frame.complete, 1);
  f(&b.frame.hasOrigin, 1);
  f(&b.frame.axesValid, 1);
  f(&b.frame.status, 4);
  f(&b.T, 8);
  f(&b.P, 12);
  f(&b.v, 12);
  f(&b.particle, 1);
  f(&b.FWHMx, 4);
  f(&b.FWHMy, 4);
  f(&b.alpha, 4);
  f(&b.rmin, 8);
  f(&b.rmax, 8);
  f(&b.VSDx, 4);
  f(&b.VSDy, 4);
  f(&b.refPlaneDistance, 8);
  f(&b.theta_min, 4);
  f(&b.theta_max, 4);
  f(&b.Eidx, 4);
  f(&b.N, 4);
  f(&b.nprim, 4);
  f(&b.PBID, 4);
  f(&b.pbline, 4);
  f(&b.ifield, 4);
  f(&b.pbtag, 4);
  f(&b.randState, 8);
  f(&b.Pspread, 4);
  f(&b.Espread, 4);
  f(&b.Tmean, 4);
  f(&b.EFWHM, 4);
  f(&b.Emin, 4);
  f(&b.Emax, 4);
  f(&b.Edistrib, 4);
  for (float* p : {&b.twissAlphaX, &b.twissBetaX, &b.twissGammaX, &b.twissAlphaY, &b.twissBetaY,
                   &b.twissGammaY, &b.emittanceX, &b.emittanceY, &b.emittanceRefPlaneDistance, &b.sigma1X,
                   &b.sigma2X, &b.weight1, &b.weight2, &b.sigma1Y, &b.sigma2Y})
    f(p, 4);
  f(&b.sigsqKindX, 4);
  f(&b.sigsqKindY, 4);
  for (float* p : {&b.sigmaSqr_D_ISO, &b.sigmaSqr_aX, &b.sigmaSqr_bX, &b.sigmaSqr_cX, &b.sigmaSqr_aY,
                   &b.sigmaSqr_bY, &b.sigmaSqr_cY})
    f(p, 4);
  f(&b.Xsec, 4);
  f(&b.numOOB, 8);
  f(&b.numVoxels, 4);
  // Writes the flag's raw byte directly, so the copy rule of NotInheritedFlag plays no part here.
  f(&b.lBorrowedVoxels.value, 1);
  f(&b.lMaster, 1);
  f(&b.lDeliver, 1);
}

}  // namespace

char* PencilBeam::pack(int& size) const {
  size = getPackSize();
  // The trailing () zero-fills, so any bytes between the end of the walk and the fixed offset are
  // zero.
  char* block = new char[size]();
  std::size_t pos = 0;
  // forEachScalar takes a non-const record, and the lambda here only reads from it.
  forEachScalar(const_cast<PencilBeam&>(*this), [&](void* p, std::size_t n) {
    std::memcpy(block + pos, p, n);
    pos += n;
  });
  char* values = block + kPencilBeamPackFixedBytes;
  // Size is 712 + 12 n: for n = 3 the values fill bytes 712 to 735 and the indices 736 to 747, 748
  // bytes in all.
  if (numVoxels > 0) {
    std::memcpy(values, voxelValues.data(), 8 * std::size_t(numVoxels));
    std::memcpy(values + 8 * std::size_t(numVoxels), voxelIndices.data(), 4 * std::size_t(numVoxels));
  }
  return block;
}

int PencilBeam::packedElementCount(const char* block) {
  // The count's place in the record: where the walk over the record's fields meets it.
  static const std::size_t offset = [] {
    PencilBeam probe;
    std::size_t pos = 0, at = 0;
    forEachScalar(probe, [&](void* p, std::size_t n) {
      if (p == &probe.numVoxels) at = pos;
      pos += n;
    });
    return at;
  }();
  int32_t n = 0;
  std::memcpy(&n, block + offset, sizeof n);
  return n;
}

void PencilBeam::unpack(const char* block) {
  std::size_t pos = 0;
  forEachScalar(*this, [&](void* p, std::size_t n) {
    std::memcpy(p, block + pos, n);
    pos += n;
  });
  // A negative stored count is taken as zero, so the vectors are never sized from it.
  const int n = std::max(numVoxels, 0);
  voxelValues.assign(n, 0.0);
  voxelIndices.assign(n, 0u);
  const char* values = block + kPencilBeamPackFixedBytes;
  if (n > 0) {
    std::memcpy(voxelValues.data(), values, 8 * std::size_t(n));
    std::memcpy(voxelIndices.data(), values + 8 * std::size_t(n), 4 * std::size_t(n));
  }
}

}  // namespace brix
