#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>

#include "core/colors.h"
#include "core/physics_settings.h"
#include "core/random.h"
#include "core/verbosity.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "physics/element_sum.h"
#include "physics/nuclear_elastic.h"
#include "physics/proton_elastic_fits.h"
#include "records/step.h"

namespace brix {

std::vector<float> nX_Sigma_Elastic;
std::vector<int> nX_Elastic_switchboard;
int neutron_elastic_thetaL_nTables = 0;
std::vector<float> nX_Elastic_thetaL_ICDF;

namespace {

constexpr float kMbToCm2PerMol = 0.00060221413f;
constexpr float kXsec2SigrhoFactorH = 6.6860957e-5f;  // 6.02214129e-4 * 0.111894 / 1.007825: H in water

// Below this energy the nuclear elastic cross sections of C, O and Al hold their value at it [MeV]. The fits'
// low-energy branches rise as T^-2.1 (3.3 b for p + 16O at 20 MeV, 11.7 b at 10 MeV): the law of Coulomb
// scattering, which multiple scattering already carries, not of nuclear scattering. The nuclear elastic
// cross section of 16O stays near 1 b from 10 to 40 MeV (the elastic part of the mirror n + 16O cross
// section, total minus nonelastic), and events drawn with the Coulomb-like values but nuclear (diffraction)
// angles spread the core of a beam near its end of range far beyond Fermi-Eyges.
constexpr float kNuclearElasticHold = 50.0f;

// Proton on oxygen [mb]: the reference fit (held below 50 MeV).
float referenceFitO(float T) { return protonOxygenElasticFit(std::max(T, kNuclearElasticHold)); }

// Proton on an element of mass m [MeV] and charge Z (UID for the fitted ones) [mb].
float protonElastic(int UID, float m, float Z, float T) {
  switch (UID) {
    case 7701: return (0.315f * std::pow(T, -1.126f) + 3.78e-6f * T) / kXsec2SigrhoFactorH;
    case 7706: return protonCarbonElasticFit(std::max(T, kNuclearElasticHold));
    case 7708: return referenceFitO(T);
    case 7713: return protonAluminiumElasticFit(std::max(T, kNuclearElasticHold));
    default: break;
  }
  const float mp = PData.size() > kPROTON ? PData[kPROTON].m : 938.272f;
  static const float mO = matManager.getElement(7708).m;
  const float muX = m / mp, muO = mO / mp;
  const float rc = ((muX + 1) / muX) * Z / (((muO + 1) / muO) * 8.0f);
  const float R = rc * rc;                        // Coulomb-like scaling
  const float N = std::pow(muX / muO, 0.9f);      // nuclear scaling
  const float h = std::clamp((T - 10.0f) / 60.0f, 0.0f, 1.0f);
  const float w = static_cast<float>(std::sin(h * 3.141592653589793 / 2));
  const float so = referenceFitO(T);
  return w * (N * so - R * so) + R * so;
}

inline float elementMassXsecEl(int imat, int j, int iray, float T) {
  if (iray != kPROTON) return 0.0f;
  const float sigma = protonElastic(matManager.getMat_El_UID(imat, j), matManager.getMat_El_m(imat, j),
                                    matManager.getMat_El_Z(imat, j), T);
  return matManager.getMat_El_w(imat, j) * (sigma * kMbToCm2PerMol) / matManager.getMat_El_amu(imat, j);
}

bool readExactly(const char* path, void* dst, std::size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  return in && in.read(static_cast<char*>(dst), static_cast<std::streamsize>(bytes)) &&
         static_cast<std::size_t>(in.gcount()) == bytes;
}

}  // namespace

float getXsecEl(int particleIndex, int UID, float T) {
  if (particleIndex != kPROTON) return 0.0f;
  switch (UID) {
    case 7701: case 7706: case 7708: case 7713: return protonElastic(UID, 0.0f, 0.0f, T);
    default: {
      const Element e = matManager.getElement(UID);
      return protonElastic(UID, e.m, e.Z, T);
    }
  }
}

float Sigrho_tot_el(Step& step, int* uid) {
  const int imat = step.imatA;
  const int iray = step.iray;
  const float T = static_cast<float>(step.A.T);
  return sumOverElements(step, uid, [&](int j) { return elementMassXsecEl(imat, j, iray, T); });
}

float getXsecEl_C12X(int UID, float T) {
  if (UID != 7701) return 0.0f;
  // Carbon-12 on hydrogen [barn] on 68 energies per nucleon from 1 to 148 MeV/u: a power law through the
  // end points 346.86 b and 0.1 b (no run path reads it; a rough stand-in for the falling Coulomb-dominated
  // cross section).
  static float E[68], sigma[68];
  static const bool filled = [] {
    const double slope = std::log(0.1 / 346.86) / std::log(148.0);
    for (int i = 0; i < 68; ++i) {
      E[i] = static_cast<float>(std::pow(148.0, i / 67.0));
      sigma[i] = static_cast<float>(346.86 * std::pow(static_cast<double>(E[i]), slope));
    }
    E[0] = 1.0f, E[67] = 148.0f, sigma[0] = 346.86f, sigma[67] = 0.1f;
    return true;
  }();
  (void)filled;
  const float e = T / 12.0f;
  float b;
  if (e < 148.0f) {
    int k = 0;
    while (k < 67 && !(E[k] > e)) ++k;
    b = sigma[k];
  } else {
    b = 0.4f - 0.002f * e;
  }
  return std::max(b, 0.0f) * 1000.0f;
}

float getXsecEl_nX(int, float) { return 0.0f; }

float betaCM(float m1, float T, float m2) {
  const float g = T / m1 + 1.0f;
  return std::sqrt(1.0f - 1.0f / (g * g)) * m1 * g / (m1 + T + m2);
}

int initElasticNuclearInteractions() {
  if (!lTracking_nuc_el) {
    if (Verbose[0] > 0)
      std::cout << magentacolor << "\tnuclear elastic interactions are disabled" << normalcolor << std::endl;
    return 0;
  }
  nX_Sigma_Elastic.assign(100000, 0.0f);
  nX_Elastic_switchboard.assign(100000, 0);
  if (!readExactly("data/nuc/neutron/nX_Sigma_Elastic.bin", nX_Sigma_Elastic.data(), 400000) ||
      !readExactly("data/nuc/neutron/nX_Elastic_switchboard.bin", nX_Elastic_switchboard.data(), 400000)) {
    std::cerr << "initElastic: error reading file" << std::endl;
    return 1;
  }
  const int largest = *std::max_element(nX_Elastic_switchboard.begin(), nX_Elastic_switchboard.end());
  if (largest < 0 || largest > 100000) {
    std::cerr << "initElastic: error reading file" << std::endl;
    return 1;
  }
  neutron_elastic_thetaL_nTables = largest + 1;
  std::cout << "num of tables: " << neutron_elastic_thetaL_nTables << std::endl;
  nX_Elastic_thetaL_ICDF.assign(static_cast<std::size_t>(neutron_elastic_thetaL_nTables) * 32701, 0.0f);
  if (!readExactly("data/nuc/neutron/nX_Elastic_ICDF.bin", nX_Elastic_thetaL_ICDF.data(),
                   nX_Elastic_thetaL_ICDF.size() * sizeof(float))) {
    std::cerr << "initElastic: error reading file" << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace brix
