// The human-readable description of a pencil beam or pbmaster.
#include <cmath>
#include <cstdio>
#include <string>

#include "beam/pencil_beam.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "materials/particle_table.h"

namespace brix {

namespace {

// One row of the spot table: label, then position and the sigmas/FWHMs of one or two axes.
void spotRow(std::ostream& os, const std::string& I, const char* label, float z, float sx, float sy, bool twoAxes) {
  // If the numbers print wider than %13g, snprintf truncates at 160 bytes rather than writing past
  // the buffer.
  char buf[160];
  // 2.355 rounds the gaussian FWHM/sigma ratio 2√(2 ln 2). With one axis, sy is ignored and only
  // sigma and FWHM are printed.
  if (twoAxes)
    std::snprintf(buf, sizeof buf, " %13g  %13g  %13g %13g  %13g ", z, sx, 2.355 * sx, sy, 2.355 * sy);
  else
    std::snprintf(buf, sizeof buf, " %13g  %13g  %13g  ", z, sx, 2.355 * sx);
  // Each label is 15 characters; with the leading blank of buf this fills the 16 blanks that
  // spotHeader puts before "position".
  os << I << label << buf << "\n";
}

// The column headings line up with the fields that spotRow prints, for one axis or two.
void spotHeader(std::ostream& os, const std::string& I, bool twoAxes) {
  os << I << "                " << " position [cm]  ";
  if (twoAxes)
    os << " sigmaX [cm]    " << "  FWHMx [cm]    " << " sigmaY [cm]    " << "  FWHMy [cm]    ";
  else
    os << "  sigma [cm]    " << "   FWHM [cm]    ";
  os << "\n";
}

// sigma of the emittance form at distance d from the plane of the Twiss parameters.
float twissSigma(float eps, float alpha, float beta, float gamma, float d) {
  // sigma² is eps·(beta − 2·alpha·d + gamma·d²), which is smallest at d = alpha/gamma. For
  // example, eps=1, alpha=0, beta=1, gamma=1 and d=1 give sqrt(2) ≈ 1.414. A negative product
  // gives NaN.
  return std::sqrt(eps * (beta - 2 * alpha * d + gamma * d * d));
}

// The printed quantities treat a, b and c as sigma²(z) = a + b·z + c·z² about the ISO plane.
// sqrt(a) is the ISO sigma, b/(2·sqrt a) its slope, and −b/(2c) the position of the minimum.
void sigsqAxis(std::ostream& os, const std::string& I, int kind, float a, float b, float c, float eps, float alpha,
               float beta, float gamma, float D) {
  // Doubling the string doubles the indent, so ntabs=2 gives four tabs, not three.
  const std::string II = I + I;
  switch (kind) {
    case SigsqConstant:
      // No indent here, because the caller has already printed "X direction: " or "Y direction: "
      // on this line.
      os << greencolor << "paraxial approximation (constant spot size)" << normalcolor << "\n";
      os << II << "sigma = " << std::sqrt(a) << " cm => FWHM = " << 2.35482 * std::sqrt(a) << " cm" << "\n";
      os << II << "\n";
      break;
    case SigsqVirtualSource:
      os << greencolor << "virtual point source" << normalcolor << "\n";
      os << II << "sigma_ISO = " << std::sqrt(a) << " cm => FWHM_ISO = " << 2.35482 * std::sqrt(a) << " cm" << "\n";
      os << II << "sigma slope (beam divergence) = " << 0.5 * b / std::sqrt(a) << "\n";
      // With c = 0 this divides by zero and prints inf or nan.
      os << II << "VPS position wrt ISO = " << -0.5 * b / c << " cm" << "\n";
      break;
    case SigsqEmittance:
      os << greencolor << "emittance model" << normalcolor << "\n";
      os << II << "emittance  : " << eps << "\n";
      os << II << "Twiss alpha @ ISO: " << alpha << "\n";
      os << II << "Twiss beta  @ ISO: " << beta << "\n";
      os << II << "Twiss gamma @ ISO: " << gamma << "\n";
      os << II << "Transverse spot size at selected positions along the axis:" << "\n";
      spotHeader(os, II, false);
      // Positions are measured from the PB origin, with ISO at D. For example, D=50, alpha=2 and
      // gamma=0.5 put the waist at 54, so twissSigma gets d=4.
      for (auto [label, z] : {std::pair<const char*, float>{"  PB origin    ", 0.0f},
                              {"  beam waist   ", alpha / gamma + D},
                              {"  ISO plane    ", D}}) {
        // The same sigma serves as sx and sy, and spotRow ignores sy in one-axis mode.
        const float s = twissSigma(eps, alpha, beta, gamma, z - D);
        spotRow(os, II, label, z, s, s, false);
      }
      break;
    // Any other kind only ends the line that the caller started.
    default:
      os << "\n";
  }
}

}  // namespace

void PencilBeam::info(std::ostream& os, int ntabs) const {
  // A beam from a user source has only counts to report, so none of the model parameters below are
  // printed.
  if (lUseUserSource) {
    userSourcePBinfo(os, ntabs);
    return;
  }
  // A negative ntabs gives no indent.
  const std::string I(ntabs > 0 ? ntabs : 0, '\t');
  // A particle index outside PData still prints its name, but z and A show as 0.
  const bool known = particle < PData.size();
  os << I << "particle = " << getParticleName(particle) << "\n";
  os << I << "z = " << (known ? std::abs(PData[particle].q) : 0) << " ; A = " << (known ? PData[particle].A : 0)
     << "\n";
  os << I << "P = " << P << " cm" << "\n";
  os << I << "v = " << v << "\n" << "\n";

  os << I << "Energy distribution = ";
  switch (Edistrib) {
    case EdistribMono:
      os << "monoenergetic" << "\n" << I << "E = " << Tmean << " MeV" << "\n";
      break;
    case EdistribGauss:
      os << "gaussian" << "\n" << I << "mean E = " << Tmean << " MeV" << "\n";
      // A nonzero momentum spread takes precedence over the energy FWHM in this report.
      if (Pspread != 0) {
        os << I << "Using a fractional momentum spread of " << Pspread << "\n";
      } else {
        os << I << "stdev E = " << EFWHM / kFWHMperSigmaD << " MeV --> FWHM = " << EFWHM << "\n";
        if (Espread != 0) os << I << "Corresponding to a fractional spread of " << Espread << "\n";
      }
      os << I << "sampling energy range Emin,Emax [MeV] = " << Emin << "," << Emax << "\n";
      break;
    case EdistribUniform:
      os << "uniform" << "\n" << I << "mean E = " << Tmean << " MeV" << "\n";
      os << I << "energy FWHM = " << EFWHM << " MeV" << "\n";
      // The uniform range is printed from the mean and FWHM, not from Emin and Emax. For example,
      // Tmean=100 and EFWHM=10 print 95,105.
      os << I << "sampling energy range Emin,Emax [MeV] = " << (Tmean - EFWHM / 2) << "," << (Tmean + EFWHM / 2)
         << "\n";
      break;
    default:
      os << redcolor << "unknown" << normalcolor << "\n";
  }
  os << "\n" << I << "referenced field = " << fieldID << "\n" << "\n";

  os << I << "Xsec = ";
  switch (Xsec) {
    case XsecPin:
      os << "pin-like (FWHM=0)" << "\n";
      break;
    case XsecBox:
      if (FWHMx != FWHMy)
        os << "uniform rect with sides " << FWHMx << " x " << FWHMy << " cm" << "\n";
      else
        os << "uniform square with side " << FWHMx << " cm" << "\n";
      break;
    case XsecDisc:
      if (FWHMx != FWHMy)
        os << "uniform ellipse with axes " << FWHMx << " x " << FWHMy << " cm" << "\n";
      else
        os << "uniform disc with diameter " << FWHMx << " cm" << "\n";
      break;
    case XsecGauss:
      if (FWHMx != FWHMy)
        os << "gaussian distribution with FWHMx = " << FWHMx << " and FWHMy = " << FWHMy << " cm" << "\n"
           << I << "=> sigmaX = " << FWHMx / 2.35482 << " cm and sigmaY = " << FWHMy / 2.35482 << " cm" << "\n";
      else
        os << "gaussian distribution with FWHM " << FWHMx << " cm => sigma = " << FWHMx / 2.35482 << " cm" << "\n";
      break;
    case XsecEmittance: {
      os << I << "emittance model for phasespace distribution" << "\n";
      // Both axes are listed only when the Twiss alphas differ. Equal alphas print X values alone,
      // even if the emittance or beta differ between axes.
      const bool two = twissAlphaX != twissAlphaY;
      os << I << "emittance reference plane distance: " << emittanceRefPlaneDistance << " cm" << "\n";
      if (two) {
        os << I << "emittance    X and Y: " << emittanceX << "\t" << emittanceY << "\n";
        os << I << "Twiss alpha: X and Y: " << twissAlphaX << "\t" << twissAlphaY << "\n";
        os << I << "Twiss beta   X and Y: " << twissBetaX << "\t" << twissBetaY << "\n";
        os << I << "Twiss gamma  X and Y: " << twissGammaX << "\t" << twissGammaY << "\n";
      } else {
        os << I << "emittance  : " << emittanceX << "\n";
        os << I << "Twiss alpha: " << twissAlphaX << "\n";
        os << I << "Twiss beta : " << twissBetaX << "\n";
        os << I << "Twiss gamma: " << twissGammaX << "\n";
      }
      os << "\n" << I << "Transverse spot size at selected positions along the axis:" << "\n";
      spotHeader(os, I, two);
      const float d0 = emittanceRefPlaneDistance;
      // The waist position uses the X parameters only. Of the four values filled per position,
      // only sx and sy are printed.
      for (auto [label, z] : {std::pair<const char*, float>{"  PB origin    ", 0.0f},
                              {"  beam waist   ", twissAlphaX / twissGammaX + d0},
                              {"  ref. plane   ", d0}}) {
        float sx, spx, sy, spy;
        emittanceBeamParameters(z, sx, spx, sy, spy);
        spotRow(os, I, label, z, sx, sy, two);
      }
      break;
    }
    case XsecPointSource:
      os << "isotropic point source " << "emitting within polar angle theta = [" << theta_min << "," << theta_max
         << "]" << "\n";
      break;
    case XsecUpArrow:
      os << "arrow pointing upwards in the local PB frame" << "\n";
      break;
    case XsecDoubleGauss:
      os << "double gaussian distribution: " << "\n";
      os << I << "weight1 = " << weight1 << " ; weight2 = " << weight2 << "\n";
      os << I << "sigma1X = " << sigma1X << " cm ; sigma1Y = " << sigma1Y << " cm" << "\n";
      if (weight2 > 0) os << I << "sigma2X = " << sigma2X << " cm ; sigma2Y = " << sigma2Y << " cm" << "\n";
      break;
    case XsecSigmaSquared:
      os << I << magentacolor << "sigma squared model" << normalcolor << "\n" << "\n";
      // A master lists only the entries that sigmaSqrGiven marks. The loop stops at 7 or at the
      // size of sigmaSqrGiven, and a missing model value prints as 0.
      if (lMaster) {
        static const char* const labels[7] = {"D_ISO = ", "aX    = ", "bX    = ", "cX    = ",
                                              "aY    = ", "bY    = ", "cY    = "};
        os << I << "    " << "predefined parameters in pbmaster declaration (deferred definition):" << "\n";
        for (int i = 0; i < 7 && i < int(sigmaSqrGiven.size()); ++i)
          if (sigmaSqrGiven[i])
            os << I << "    " << labels[i] << (i < int(sigmaSqrModel.size()) ? sigmaSqrModel[i] : 0.0f) << "\n";
      } else {
        // A plain beam describes each axis through sigsqAxis, with the shared ISO distance.
        os << I << "distance from ISO plane: " << sigmaSqr_D_ISO << " cm" << "\n";
        os << I << "transverse distribution: gaussian in X and Y" << "\n" << "\n";
        os << I << "X direction: ";
        sigsqAxis(os, I, sigsqKindX, sigmaSqr_aX, sigmaSqr_bX, sigmaSqr_cX, emittanceX, twissAlphaX, twissBetaX,
                  twissGammaX, sigmaSqr_D_ISO);
        os << "\n" << I << "Y direction: ";
        sigsqAxis(os, I, sigsqKindY, sigmaSqr_aY, sigmaSqr_bY, sigmaSqr_cY, emittanceY, twissAlphaY, twissBetaY,
                  twissGammaY, sigmaSqr_D_ISO);
      }
      break;
    case XsecBrix:
      os << "Brix" << "\n";
      break;
    case XsecKep:
      os << "Kep" << "\n";
      break;
    default:
      os << xsecName() << "\n";
  }
  // Dividing by π/180 turns the radian rotation into degrees, so 0.5236 prints as 30.
  os << "\n" << I << "alpha = " << alpha / 0.017453292519943 << " deg (CCW rotation around field front vector)" << "\n";
  os << I << "rmin,rmax [cm] = " << rmin << " , " << rmax << "\n";
  // Skipped for the emittance model, and when both VSDx and VSDy equal refPlaneDistance, which
  // means paraxial on both axes.
  if (Xsec != XsecEmittance && (refPlaneDistance != VSDx || refPlaneDistance != VSDy)) {
    if (VSDx != VSDy) {
      // A reference plane beyond the virtual source means divergent, a nearer one convergent, and
      // equality paraxial.
      auto kind = [&](float vsd) {
        if (refPlaneDistance == vsd) return " a paraxial source";
        return refPlaneDistance > vsd ? " a divergent source" : " a convergent source";
      };
      os << I << "Astigmatic virtual source: VSDx and VSDy [cm] = " << VSDx << "," << VSDy << "\n";
      os << I << "Along x (left direction)  we have " << kind(VSDx) << "\n";
      os << I << "Along y (up direction)  we have " << kind(VSDy) << "\n";
    } else {
      // The outer test rules out equality with refPlaneDistance, so one of the two suffixes
      // follows unless a value is NaN.
      os << I << "Point-like virtual source at distance [cm] = " << VSDx;
      if (refPlaneDistance > VSDx) os << " => divergent source";
      if (refPlaneDistance < VSDx) os << " => convergent source";
      os << "\n";
    }
  }
  os << I << "Num particles (fluence) = " << N << "\n";
  os << I << "Num primary particles (MC histories) = " << nprim << "\n";
}

void PencilBeam::userSourcePBinfo(std::ostream& os, int ntabs) const {
  // This uses the same indent rule as info, and prints the user-source fluence instead of N.
  const std::string I(ntabs > 0 ? ntabs : 0, '\t');
  os << I << "pencil beam parameters defined by user source" << "\n";
  os << I << "Num particles (fluence) = " << userSourceN << "\n";
  os << I << "Num primary particles (MC histories) = " << nprim << "\n";
}

}  // namespace brix
