#include "materials/delta_electrons.h"

#include <cmath>

#include "core/random.h"

namespace brix {

// Energy transfers to free electrons follow dsigma/dT ~ (1/T^2) (1 - beta^2 T/Tmax + T^2/(2 E^2)) for a
// spin-1/2 projectile of total energy E (ICRU 49, the Bhabha-type close-collision term). A candidate is
// drawn from the 1/T^2 part by inverting its cumulative distribution on [Tmin, Tmax] and accepted with
// the bracket, which never exceeds 1 there (rejection sampling).
std::vector<float> splitDeltaElectronEnergies(uint64_t& rngState, float T, float Edelta, float Tmin, float Tmax,
                                              float M) {
  const float beta = std::sqrt(T * (T + 2 * M)) / (T + M);
  const float beta2 = beta * beta;
  const float E = T + M;
  const float E2 = E * E;
  std::vector<float> out;
  // Without a positive threshold below Tmax there is nothing to sample (and a zero threshold would
  // make zero-energy electrons forever).
  if (!(Tmin > 0) || !(Tmax > Tmin)) return out;
  float R = Edelta;
  for (;;) {
    double te;
    for (;;) {
      const float u1 = myfrand(&rngState);
      const float u2 = myfrand(&rngState);
      te = static_cast<double>(Tmin) * Tmax / (u1 * static_cast<double>(Tmin) + (1.0 - u1) * Tmax);
      const double g = 1.0 - beta2 * te / Tmax + te * te / (2.0 * E2);
      if (g > u2) break;
    }
    if (static_cast<double>(R) > te) {
      const float Te = static_cast<float>(te);
      out.push_back(Te);
      R -= Te;
    } else {
      break;
    }
  }
  if (R >= Tmin) out.push_back(R);
  return out;
}

}  // namespace brix
