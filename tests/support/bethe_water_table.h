// A water stopping-power table for protons as a user computes one: the Bethe formula without shell or
// density corrections, written as a two-column text table (MeV/u, MeV cm2/g) for the user-table tests.
#pragma once

#include <cmath>
#include <sstream>
#include <string>

namespace brixtest {

//! Electronic mass stopping power of water for protons [MeV cm2/g] at T [MeV] from the Bethe formula
//! without shell or density corrections (PDG, "Passage of particles through matter": K = 0.307075 MeV
//! cm2/mol, Z/A = 0.55508, I = 75 eV); 0.6 % above PSTAR at 10 MeV, within 0.3 % from 50 MeV up.
inline double betheWaterStoppingPower(double T) {
  const double K = 0.307075, ZoverA = 0.5550841, I = 75e-6, me = 0.51099895, M = 938.272;
  const double g = 1 + T / M, b2 = 1 - 1 / (g * g);
  const double Tmax = 2 * me * b2 * g * g / (1 + 2 * g * me / M + (me / M) * (me / M));
  return K * ZoverA / b2 * (0.5 * std::log(2 * me * b2 * g * g * Tmax / (I * I)) - b2);
}

//! `perDecade` points per decade from `first` MeV/u, then `last` itself when the decades do not end on it;
//! for ions of charge z the proton's value at the same energy per atomic mass unit times z^2 (the Bethe
//! formula's scaling, without effective charge: above a few MeV/u for helium and carbon).
inline std::string betheWaterTable(double first, double last, int perDecade = 10, int z = 1) {
  std::ostringstream t;
  t << "# E [MeV/u]  S [MeV cm2/g]\n";
  double written = 0;
  for (int i = 0;; ++i) {
    const double T = first * std::pow(10.0, double(i) / perDecade);
    if (T > last * 1.0001) break;
    t << T << " " << z * z * betheWaterStoppingPower(T) << "\n";
    written = T;
  }
  if (written < last * 0.9999) t << last << " " << z * z * betheWaterStoppingPower(last) << "\n";
  return t.str();
}

}  // namespace brixtest
