// Single-ray forms of multiple scattering and the scattering test mode: no transport step exists here, so
// the draws come from a MadHatterPRNG and the ray is moved in its own (global) frame.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/physics_settings.h"
#include "materials/particle_table.h"
#include "physics/mcs.h"
#include "physics/mcs_formulas.h"
#include "records/ray.h"

namespace brix {

namespace {

// Samples multiple-scattering deflections for a lone Ray, outside the Step transport, and hosts
// the scattering and straggling test modes. mcscattering picks a width model from mcsMode and the
// particle type, draws angles and lateral shifts from the caller's MadHatterPRNG, and hands them
// to the ray form of Rotate_And_Displace. mcsTest drives mcscattering repeatedly from one starting
// state, and the anglesExtraction functions sample from parameter vectors filled by the matching
// getMCSParameters lookup.
constexpr float kTableTmax = 236.0f;  // [MeV]
constexpr float kSqrt12 = 3.4641016f;
constexpr float kSmallestOmega = 1.1920929e-7f;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// Works from the Lorentz factor, beta^2 = 1 - 1/gamma^2 with gamma = T/m + 1; for example T = m
// gives gamma = 2 and beta^2 = 0.75.
inline double rayBeta2(double T, double m) {
  const double g = T / m + 1.0;
  return 1.0 - 1.0 / (g * g);
}

void banner(const char* middle) {
  const std::string plus(45, '+');
  std::cout << "\n" << magentacolor << plus << "\n" << plus << "\n"
            << "++++                                     ++++\n"
            << middle << "\n"
            << "++++                                     ++++\n"
            << plus << "\n" << plus << "\n\n";
}

}  // namespace

float Highland(const Ray& ray, float x, float X0) {
  const pdata_s& p = PData[ray.iray];
  const float r = x / X0;
  const float c = 1.0f + 0.038f * std::log(r);
  // Below x/X0 of about 3.8e-12 the logarithmic correction turns negative, and the width is then 0
  // rather than a negative number.
  if (c < 0.0f) return 0.0f;
  const float T = static_cast<float>(ray.T);
  const float E = (T / p.m + 1.0f) * p.m;
  const float beta2 = static_cast<float>(rayBeta2(T, p.m));
  return c * std::sqrt(r) * 13.6f * static_cast<float>(std::abs(p.q)) / (E * beta2) * p.mcsFac0 * mcsSigmaCRescaleFactor;
}

float RossiGreisenFippel(const Ray& ray, float x, float X0) {
  const pdata_s& p = PData[ray.iray];
  const float T = static_cast<float>(ray.T);
  const float E = (T / p.m + 1.0f) * p.m;
  const float beta2 = static_cast<float>(rayBeta2(T, p.m));
  return static_cast<float>(std::sqrt(x / X0) * (12.9f / (E * beta2)) * 1.04) * p.mcsFac0 * mcsSigmaCRescaleFactor;
}

void Rotate_And_Displace(Ray& ray, float phix, float phiy, float dx, float dy, float) {
  vec3dRT e1, e2;
  // The shift is taken along the triad of the direction before the rotation, so the displacement
  // must come before Rotate_With_Phi changes ray.v.
  triad(ray.v, e1, e2);
  ray.x = {ray.x.x + dx * e1.x + dy * e2.x, ray.x.y + dx * e1.y + dy * e2.y, ray.x.z + dx * e1.z + dy * e2.z};
  Rotate_With_Phi(ray.v, phix, phiy);
}

void mcscattering(Ray& ray, MadHatterPRNG& g, float rhodz, float X0, float) {
  const int iray = ray.iray;
  // Geometric rays, neutrons and photons carry no charge to scatter, so they return with position
  // and direction untouched.
  if (iray == kGEORAY || iray == kNEUTRON || iray == kPHOTON) return;
  const float L = std::log10(rhodz);
  const float T = static_cast<float>(ray.T);
  float sigma = 0, phix = 0, phiy = 0, dx = 0, dy = 0;
  int mode;
  if (iray == kPROTON && mcsMode == 6) {
    sigma = RossiGreisenFippel(ray, rhodz, X0);
    mode = 6;
  } else {
    mode = iray == kPROTON ? mcsMode : 0;
    // The 2GR table only covers -4 <= log10(rhodz) <= 1 and Tmin..236 MeV. Outside that range a
    // proton falls back to Highland's single Gaussian, and a NaN L fails the comparisons and falls
    // back too.
    if (mode == 5 && (!(L >= -4.0f && L <= 1.0f) || T < Tmin || T > kTableTmax)) mode = 0;
    if (mode == 0) {
      sigma = Highland(ray, rhodz, X0);
    } else if (mode != 5) {
      // Proton modes other than 0, 5 and 6 stop the run here.
      std::cout << "arrrrgh! MCS mode not implemented!!!!" << std::endl;
      halt();
    }
  }
  if (mode == 5) {
    float par[7];
    getMCSParameters_2GR(T, L, par);
    const float p = g.uniform(), u = g.uniform();
    // Using 1 - u with a floor keeps the argument of log and pow above zero when u equals 1.
    float omega = 1.0f - u;
    if (omega == 0.0f) omega = kSmallestOmega;
    float phi;
    // The first uniform p chooses the component: core Gaussian with probability w1, second
    // Gaussian with w2, tail otherwise. The Gaussians are sampled in the radial Rayleigh form
    // sqrt(-2 ln omega) sigma.
    if (p <= par[0]) phi = std::sqrt(-2.0f * std::log(omega)) * par[1];
    else if (p <= par[0] + par[2]) phi = std::sqrt(-2.0f * std::log(omega)) * par[3];
    else phi = std::sqrt(par[5] * (std::pow(omega, -1.0f / (2.0f * par[6] - 1.0f)) - 1.0f));
    // Prints the draws, parameters and step for a negative or non-finite angle, then carries on
    // with the same phi.
    if (phi < 0.0f || std::isnan(phi) || std::isinf(phi)) {
      std::cout << "2GR phi p u " << phi << " " << p << " " << u << "\n"
                << "log(1-u) " << std::log(1.0f - u) << " " << std::log(omega) << "\n"
                << "phi p u " << phi << " " << p << " " << u;
      for (float v : par) std::cout << " " << v;
      std::cout << "\nT step logstep " << T << "," << rhodz << "," << L << std::endl;
    }
    // The tables are for water, so the angle is scaled by sqrt(36.08 / X0), which is 1 in water.
    phi *= std::sqrt(kWaterRadiationLength / X0);
    // The polar angle is split into two projections by a uniform azimuth; the 2GR branch leaves dx
    // and dy at 0.
    const float alpha = static_cast<float>(kTwoPi * g.uniform());
    phix = phi * std::cos(alpha);
    phiy = phi * std::sin(alpha);
  } else {
    // The ray's path over rhodz is taken in water (1 g/cm3): dz = rhodz.
    const float dz = rhodz;
    const float a1 = g.gauss(), a2 = g.gauss(), b1 = g.gauss(), b2 = g.gauss();
    phix = a1 * sigma;
    phiy = b1 * sigma;
    // Reusing a1 ties the shift to the deflection as the Fermi-Eyges moments require, and a2 adds
    // the uncorrelated part. For sigma = 0.01 rad and dz = 2 cm, dx = 0.01 a1 + 0.00577 a2 cm.
    dx = a1 * sigma * dz / 2 + a2 * sigma * dz / kSqrt12;
    dy = b1 * sigma * dz / 2 + b2 * sigma * dz / kSqrt12;
  }
  Rotate_And_Displace(ray, phix, phiy, dx, dy);
}

void mcsTest(Ray& ray, MadHatterPRNG& g, float dz, unsigned ntrials) {
  banner("++++         MCS test mode               ++++");
  // Passing dz / X0_water as x with X0 = 1 gives Highland the same ratio as (dz, 36.08).
  const float theta0 = Highland(ray, dz / kWaterRadiationLength, 1.0f);
  std::cout << "projectile: " << particleManager.ID2name(PData[ray.iray].ID) << "\n"
            << "target: water\n"
            << "energy T: " << ray.T << " MeV\n"
            << "step dz: " << dz << " cm\n"
            << "num of trials: " << ntrials << "\n"
            << "mode: " << mcsMode << " => " << (mcsMode >= 0 && mcsMode < static_cast<int>(modeName.size()) ? modeName[mcsMode] : "") << "\n"
            << "Highland theta0: " << theta0 << "\n"
            << "sigma_y: " << static_cast<double>(theta0) * dz / std::sqrt(3.0) << "\n\n"
            << "sending output to file 'mcs.txt'" << std::endl;
  std::ofstream out("mcs.txt", std::ios::trunc);
  if (!out) {
    std::cerr << redcolor << "Error: cannot write 'mcs.txt' in the working directory" << normalcolor << std::endl;
    endProcess(kExitError, true);
  }
  // Every trial starts at the ray's origin along +z and crosses dz of water: the file holds the end point
  // (lateral shift included) and the direction after the step.
  const vec3dRT origin = ray.x;
  for (unsigned i = 0; i < ntrials; ++i) {
    ray.x = origin;
    ray.v = {0.0f, 0.0f, 1.0f};
    mcscattering(ray, g, dz, kWaterRadiationLength, 1.0f);
    // Rotate_And_Displace only shifts sideways, so the forward travel is added here to put the end
    // point at depth dz.
    ray.x.z += dz;
    out << ray.x.x << " " << ray.x.y << " " << ray.x.z << " " << ray.v.x << " " << ray.v.y << " " << ray.v.z << " "
        << ray.T << " " << dz << " \n";
  }
  out.close();
  if (!out) {
    std::cerr << redcolor << "Error: writing 'mcs.txt' failed" << normalcolor << std::endl;
    endProcess(kExitError, true);
  }
  std::cout << normalcolor << std::flush;
  halt();
}

void flucTest(Ray& ray, MadHatterPRNG&, float rhodz, float meanLoss, float ZoverA, unsigned ntrials) {
  banner("++++         FLUC test mode              ++++");
  std::cout << "energy T: " << ray.T << " MeV\n"
            << "step rhodz: " << rhodz << " g/cm^2\n"
            << "Deltamean: " << meanLoss << " MeV\n"
            << "ZoverA: " << ZoverA << "\n"
            << "num of trials: " << ntrials << "\n\n"
            << "sending output to file 'fluc.txt'" << std::endl;
  std::ofstream out("fluc.txt", std::ios::trunc);
  if (!out) {
    std::cerr << redcolor << "Error: cannot write 'fluc.txt' in the working directory" << normalcolor << std::endl;
    endProcess(kExitError, true);
  }
  // With no trials the test halts at once and leaves fluc.txt empty.
  if (ntrials == 0) {
    std::cout << normalcolor << std::flush;
    halt();
  }
  out << -1 << "\n";
  out.close();
  for (int i = 0; i < 4; ++i) std::cerr << whitecolor << "arrrrrrrrgh negative Delta" << std::endl;
  std::cerr << normalcolor << std::flush;
  endProcess(kExitError, true);
}

float anglesExtraction_2G(MadHatterPRNG& g, float* par) {
  const float u = g.uniform();
  // par[2] is the core weight: a uniform at or below it picks sigma_c, otherwise sigma_t.
  const float sigma = par[2] >= u ? par[0] : par[1];
  return sigma * g.gauss();
}

float anglesExtraction_3G(MadHatterPRNG& g, float* par) {
  const float u = g.uniform();
  // The cumulative weights w1 and w1 + w2 select among the core and two tail widths.
  const float sigma = par[3] >= u ? par[0] : (par[3] + par[4] >= u ? par[1] : par[2]);
  return sigma * g.gauss();
}

float anglesExtraction_G2R(MadHatterPRNG& g, float* par) {
  const float u = g.uniform();
  // A uniform beyond w1 + w2 takes the Gaussian core; otherwise u decides which of the two power
  // tails supplies b and the exponent.
  if (u >= par[5] + par[6]) return par[0] * g.gauss();
  const double b = u < par[5] ? par[1] : par[3];
  const double p = u < par[5] ? par[2] : par[4];
  // Normalisation of C (theta^2 + b)^-p over the line, and a Cauchy envelope.
  const double C = std::tgamma(p) / (std::sqrt(kPi) * std::tgamma(p - 0.5) * std::pow(b, 0.5 - p));
  // r is the Cauchy envelope's squared scale, and t lifts the envelope above the target density so
  // every accepted theta follows C (theta^2 + b)^-p.
  const double r = 1.5 * b / (2 * p + 1) * 1.2;
  const double t = 1.08 * r * C * std::pow(b, -p);
  for (;;) {
    // tan of pi times a uniform gives a signed Cauchy draw of scale sqrt(r), and the loop repeats
    // until one is accepted.
    const double theta = std::sqrt(r) * std::tan(kPi * g.uniform());
    const double u2 = g.uniform();
    if (u2 * t / (r + theta * theta) <= C * std::pow(theta * theta + b, -p)) return static_cast<float>(theta);
  }
}

}  // namespace brix
