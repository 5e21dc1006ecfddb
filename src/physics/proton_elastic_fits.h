// Fits of the proton nuclear elastic cross sections on carbon, oxygen and aluminium [mb] at the proton's
// kinetic energy T [MeV], valid from 50 MeV up.
//
// One source for the engine, which evaluates them in single precision and holds each at its 50-MeV value
// below 50 MeV (physics/nuclear_elastic_cross_sections.cpp), and for the nuclear data generator, which
// evaluates them in double precision. Every coefficient converts to the same single-precision number
// whether written as a float or as a double, so both instantiations use the coefficients below unchanged.
// Standard library only: the generator and the GPU tests include this header without the engine.
// (The device program keeps its own copy in gpu/device/physics.cl; tests/gpu compare the two.)
#pragma once

namespace brix {

template <typename Real>
constexpr Real protonCarbonElasticFit(Real T) {
  return Real(0.812051) * T + Real(40956.5) / T - Real(300.711);
}

template <typename Real>
constexpr Real protonOxygenElasticFit(Real T) {
  return Real(1.1840846) * T + Real(56379.3) / T - Real(441.42);
}

template <typename Real>
constexpr Real protonAluminiumElasticFit(Real T) {
  return Real(2.049) * T + Real(94655.1875) / T - Real(756.5172);
}

}  // namespace brix
