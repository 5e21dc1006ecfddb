// The five beam-line filter models:
//  - BeamlineFilter: the tabulated beam-line transfer function of protons (filter_P_DASK_BL_F1);
//  - FieldClip: a circular (version 1) or square (version 2) aperture;
//  - RangeShifter: the tabulated range shifter "RS3cmR1" (rangeShifter_RS3cmR1);
//  - RippleFilter: kept as a configurable record; its apply reports that it is not modelled;
//  - WETFilter: a slab of water of a given water-equivalent path length, for protons.
// Parameter strings (whitespace-separated, in order):
//   BeamlineFilter: version (1)
//   FieldClip:      version (1 or 2), aperture [cm] (diameter or side)
//   RangeShifter:   version (1), model name, distance of the exit surface from the isocentre [cm]
//   RippleFilter:   version (1), density, depth [cm], depth amplitude [cm], spacing [cm], orientation [deg]
//   WETFilter:      version (1), WEPL [cm], distance from the source [cm]
// A particle is discarded by setting its kinetic energy to -666 MeV. The tabulated models and the water
// slab draw from a working copy of the particle's random state and write the advanced state back, so two
// filters in a row draw different numbers.
#pragma once

#include <string>

#include "geometry/filter.h"
#include "records/ray.h"

namespace brix {

class BeamlineFilter : public Filter {
 public:
  explicit BeamlineFilter(const char* parameters = nullptr);
  void load(const char* parameters) override;
  void apply(double x, double y, Ray& ray) override;
  int version = 0;
  std::string modelName;
};

class FieldClip : public Filter {
 public:
  explicit FieldClip(const char* parameters = nullptr);
  void load(const char* parameters) override;
  void apply(double x, double y, Ray& ray) override;
  int version = 0;       //!< 1 circular, 2 square
  double aperture = 0;   //!< diameter or side [cm]
};

class RangeShifter : public Filter {
 public:
  explicit RangeShifter(const char* parameters = nullptr);
  void load(const char* parameters) override;
  void apply(double x, double y, Ray& ray) override;
  int version = 0;
  std::string modelName;
  int modelId = -1;  //!< 10 for "RS3cmR1"
};

class RippleFilter : public Filter {
 public:
  explicit RippleFilter(const char* parameters = nullptr);
  void load(const char* parameters) override;
  void apply(double x, double y, Ray& ray) override;
  float density = 0;
  double depth = 0;           //!< [cm]
  double depthAmplitude = 0;  //!< [cm]
  double spacing = 0;         //!< [cm]
  double orientation = 0;     //!< [rad]
  int version = 0;
};

class WETFilter : public Filter {
 public:
  explicit WETFilter(const char* parameters = nullptr);
  void load(const char* parameters) override;
  void apply(double x, double y, Ray& ray) override;
  float WEPL = 0;  //!< water-equivalent path length across the slab [cm]
  int version = 0;
};

//! The tabulated transfer functions. Energies at or above the last row (300 MeV) use the last row, with
//! the energy loss of that row; a particle already discarded is left alone.
void apply_P_DASK_BL_F1(Ray& ray);
void apply_RS3cmR1(Ray& ray);

//! Nuclear removal of a proton over a water path of s cm: the nonelastic mean free paths of the path are
//! taken from the particle's remaining mean free paths; returns 1 when they run out (an interaction),
//! else 0. Other particles have no cross section here: 0, nothing changed.
int checkNuclearInteraction(Ray& ray, float s);

}  // namespace brix
