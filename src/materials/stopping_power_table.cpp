#include "materials/stopping_power_table.h"

#include <pthread.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"

namespace brix {

namespace {

constexpr int kPhysicsSection = 0;  // index of the physics section in brix::Verbose

// Largest number of 5 % increments the step-limit search may take. With a positive stopping power the
// search ends after about 20 * max(S)/min(S) increments; the cap only turns a broken table into an error.
constexpr int kMaxDxmaxIterations = 1000000;

}  // namespace

std::string SPTable::coupleText() const {
  std::ostringstream s;
  s << "(" << imat << "," << jpart << ")";
  return s.str();
}

void SPTable::fail(const std::string& msg) const {
  pthread_mutex_lock(&cout_mutex);
  std::cerr << redcolor << msg << normalcolor << std::endl;
  pthread_mutex_unlock(&cout_mutex);
  endProcess(kExitError, true);
}

void SPTable::load(int imat_, int jpart_, int n, const float* E, const float* S, float Tcut) {
  if (n < 2) fail("SPTable::load needs at least two points for couple " + coupleText());
  imat = imat_;
  jpart = jpart_;
  npoints = n + 1;
  const std::size_t np = static_cast<std::size_t>(npoints);
  for (std::vector<float>* v : {&Ekin, &dEds, &dEdx, &csdaRange, &dxMax, &dEdxRestricted, &dEdsRestricted})
    v->resize(np, 0.f);
  for (int i = 0; i < n; ++i) {
    Ekin[static_cast<std::size_t>(i)] = E[i];
    dEds[static_cast<std::size_t>(i)] = S[i];
  }
  const std::size_t last = static_cast<std::size_t>(n - 1);
  const float step = Ekin[last] - Ekin[last - 1];
  Ekin[last + 1] = static_cast<float>(static_cast<double>(Ekin[last]) + 0.1 * static_cast<double>(step));
  dEds[last + 1] = dEds[last];
  Emin = Ekin[0];
  Emax = Ekin[last];
  Tcutoff = Tcut;
  fLog2Idx = static_cast<float>((n - 1) / std::log(static_cast<double>(Emax) / Emin));
}

void SPTable::rescaleForIsotope(float mass) {
  for (float& e : Ekin) e *= mass;
  Emin *= mass;
  Emax *= mass;
  Tcutoff *= mass;
  fLog2Idx = static_cast<float>((npoints - 2) / std::log(static_cast<double>(Emax) / Emin));
}

// The ln I term of the Bethe formula, -K z^2 (Z/A) / beta^2 * ln I with K = 0.307075 MeV cm2/mol (ICRU 49),
// re-evaluated for the new I. Below 0.65 MeV/u the Bethe formula does not hold and the tables come from a
// low-energy parametrisation, so the correction is ramped in smoothly between 0.65 and 2.65 MeV/u.
void SPTable::setIonizationPotential(float Inew) {
  if (std::fabs(Inew - Ipot) < 1e-4f * Ipot) return;
  int z = 0;
  double m = 0;
  if (jpart >= 0 && jpart < static_cast<int>(PData.size())) {
    z = PData[static_cast<std::size_t>(jpart)].Z;
    m = PData[static_cast<std::size_t>(jpart)].m;
  }
  if (z != 0 && m > 0) {
    const double L = std::log(static_cast<double>(Inew) / Ipot);
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < npoints; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      const double tau = Ekin[k] / m;
      const double beta2 = 1.0 - 1.0 / ((tau + 1) * (tau + 1));
      const double u = tau * kParticleMeVPerU;
      double w;
      if (u < 0.65) {
        w = 0;
      } else if (u > 2.65) {
        w = 1;
      } else {
        const double x = (u - 0.65) * 0.5;
        w = x - 0.1 * std::sin(2 * pi * x);
      }
      if (w == 0) continue;
      dEds[k] = static_cast<float>(dEds[k] - 0.307075 * z * z * ZoverA / beta2 * L * w);
    }
  }
  Ipot = Inew;
}

void SPTable::consolidate() {
  if (isConsolidated) fail("SPTable already consolidated for couple " + coupleText());
  isConsolidated = true;
  if (imat < 0) return;
  if (imat >= matManager.nmat())
    fail("SPTable of particle " + getParticleName(static_cast<uint8_t>(jpart)) +
         " refers to a material index outside the material list, couple " + coupleText());
  const Material& mat = matManager.materials[static_cast<std::size_t>(imat)];
  rho = mat.rho;
  setIonizationPotential(mat.Ipot);
  for (float& s : dEds) s *= mat.RMSP;

  // Every later step divides by the stopping power (range integral, step limiter): a value that is not
  // positive would give an infinite range or a step-limit search that never ends.
  for (int i = 0; i < npoints; ++i) {
    const float s = dEds[static_cast<std::size_t>(i)];
    if (!(s > 0) || !std::isfinite(s)) {
      std::ostringstream msg;
      msg << "Error: the stopping-power table of " << getParticleName(static_cast<uint8_t>(jpart))
          << " in material '" << mat.ID << "' has a non-positive or invalid mass stopping power (" << s
          << " MeV cm2/g at T = " << Ekin[static_cast<std::size_t>(i)] << " MeV, RMSP " << mat.RMSP
          << "), couple " << coupleText() << ".\nA stopping power must be positive at every energy of the "
          << "table: check the table file and the material's RMSP.";
      fail(msg.str());
    }
  }

  // CSDA range: below the first point S is taken to grow like E^(2/3) (range 3 E/S); between points S is
  // linear in E and 1/S is integrated exactly.
  csdaRange[0] = 3 * Ekin[0] / dEds[0];
  for (int i = 0; i + 1 < npoints; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    const double r = static_cast<double>(dEds[k]) / dEds[k + 1];
    const double dE = static_cast<double>(Ekin[k + 1]) - Ekin[k];
    const double inc = std::fabs(r - 1) > 1e-8 ? dE / dEds[k + 1] * std::log(r) / (r - 1) : dE / dEds[k + 1];
    csdaRange[k + 1] = static_cast<float>(csdaRange[k] + inc);
  }
  for (int i = 0; i < npoints; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    dEdx[k] = dEds[k] * rho;
  }
}

float SPTable::getTforRange(float R) {
  if (!isConsolidated) fail("getTforRange called on a non-consolidated SPTable for couple " + coupleText());
  if (csdaRange[0] > R) return Ekin[0];
  for (int i = 1; i < npoints; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    if (csdaRange[k] > R) {
      const float t = (R - csdaRange[k - 1]) / (csdaRange[k] - csdaRange[k - 1]);
      return Ekin[k - 1] + (Ekin[k] - Ekin[k - 1]) * t;
    }
  }
  const std::size_t last = static_cast<std::size_t>(npoints - 1);
  pthread_mutex_lock(&cout_mutex);
  std::cerr << orangecolor << "Warning: range " << R << " g/cm2 lies beyond the stopping-power table of "
            << getParticleName(static_cast<uint8_t>(jpart)) << " in material '" << getMaterialID(imat)
            << "' (largest range " << csdaRange[last] << " g/cm2); the energy is clamped to " << Ekin[last]
            << " MeV" << normalcolor << std::endl;
  pthread_mutex_unlock(&cout_mutex);
  return Ekin[last];
}

void SPTable::computeTcutoff(float Lcut) {
  if (Emin == Emax) {
    Tcutoff = 0;
    minResRange = std::numeric_limits<float>::infinity();
    return;
  }
  if (!isConsolidated) fail("computeDsmax called on a non-consolidated SPTable for couple " + coupleText());
  minResRange = Lcut;
  Tcutoff = getTforRange(rho * Lcut);
}

// The largest step (mass thickness s) whose energy loss stays below fE * T0 is searched in multiples of
// 5 % of the first-order estimate s0 = fE T0 / S(T0), starting at half of it; the loss over s is one
// fourth-order Runge-Kutta step of dT/ds = -S(T) on the interpolated table.
void SPTable::computeDxmax(float fE) {
  if (Emin == Emax) {
    for (float& d : dxMax) d = 1e32f;
    return;
  }
  if (!isConsolidated) fail("computeDsmax called on a non-consolidated SPTable for couple " + coupleText());
  if (!(fE > 0 && fE < 1)) {
    std::ostringstream msg;
    msg << "Error: the largest energy loss per step (stoppowDTmax = " << fE
        << ") must lie between 0 and 1 (exclusive); couple " << coupleText();
    fail(msg.str());
  }
  for (int i = 0; i < npoints; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    const float T0 = Ekin[k];
    const float target = static_cast<float>(static_cast<double>(T0) * (1.0 - fE));
    const float s0 = T0 * fE / dEds[k];
    float f = 0.5f;
    int iter = 0;
    for (;;) {
      const float s = s0 * f;
      const float k1 = lookup(T0);
      const float k2 = lookup(T0 - 0.5f * k1 * s);
      const float k3 = lookup(T0 - 0.5f * k2 * s);
      const float k4 = lookup(T0 - k3 * s);
      const float T1 = T0 - s * (k1 + 2 * k2 + 2 * k3 + k4) / 6;
      if (T1 < target) {
        dxMax[k] = s0 * (f - 0.05f) / rho;
        break;
      }
      f = static_cast<float>(static_cast<double>(f) + 0.05);
      if (++iter > kMaxDxmaxIterations) {
        std::ostringstream msg;
        msg << "Error: the energy-loss step limit of " << getParticleName(static_cast<uint8_t>(jpart))
            << " in material '" << getMaterialID(imat) << "' does not converge at T = " << T0
            << " MeV";
        if (target == T0)
          msg << ": a loss of stoppowDTmax = " << fE << " of the energy is below what single precision resolves"
              << " there (give stoppowDTmax a value such as 0.07, its default)";
        msg << "; couple " << coupleText();
        fail(msg.str());
      }
    }
  }
}

void SPTable::diagn() const {
  if (Verbose[kPhysicsSection] < 5 || imat < 0) return;
  const std::string dir = joinPath(outputDir, "stoppow");
  if (mkdir(dir) != 0) return;
  std::string matID = getMaterialID(imat);
  const int pid = (jpart >= 0 && jpart < static_cast<int>(PData.size())) ? PData[static_cast<std::size_t>(jpart)].ID : 0;
  std::string name = "dEdx_" + matID + "_" + std::to_string(pid) + ".txt";
  std::string clean;
  for (char c : name)
    if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
  std::ofstream out(joinPath(dir, clean), std::ios::trunc);
  if (!out) return;
  out << "# Ekin (MeV) ; dE/dx (MeV/cm) ; CSDA range (g/cm2)\n";
  for (int i = 0; i + 1 < npoints; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    out << Ekin[k] << " " << dEdx[k] << " " << csdaRange[k] << "\n";
  }
}

}  // namespace brix
