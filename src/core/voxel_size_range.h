// The voxel edges the transport can step through. Positions are single-precision numbers: a global
// position in a room of 10 m is resolved to 3e-5 cm (the float spacing at 500 cm), and the navigation moves a
// particle 1e-4 cm past a point where it touches a child region; an in-voxel position, measured from the
// voxel's corner, is resolved to 0.008 cm at 1 km. Below 1 micrometre the energy a track deposits no longer
// matches its path (at 1e-6 cm a 100 MeV proton leaves almost all its energy in the first voxels; below 1e-8 cm
// nothing is scored; at 1e-30 cm the voxel volume is 0 and every dose is NaN); above 1 km the stepper loses
// steps of a charged particle in matter, and near 7e12 cm the voxel volume overflows. Every phantom grid (a
// region's extent over its voxel counts, a CT or map header, the legacy grid, a resampled grid) is held to it.
#pragma once

#include <cmath>
#include <sstream>
#include <string>

namespace brix {

inline constexpr double kMinVoxelSize = 1e-4;  //!< smallest voxel edge [cm] (1 micrometre)
inline constexpr double kMaxVoxelSize = 1e5;   //!< largest voxel edge [cm] (1 km)

//! True for a finite voxel edge h [cm] inside [kMinVoxelSize, kMaxVoxelSize]; an edge computed in single
//! precision (4e-4 cm over 4 voxels is 9.99999e-5) takes the bounds within a relative 1e-6.
inline bool voxelSizeInRange(double h) {
  return std::isfinite(h) && h >= kMinVoxelSize * (1 - 1e-6) && h <= kMaxVoxelSize * (1 + 1e-6);
}

//! The rule, for messages: "a voxel edge must lie from 1e-4 cm (1 micrometre) to 1e5 cm (1 km)".
inline std::string voxelSizeRule() {
  return "a voxel edge must lie from 1e-4 cm (1 micrometre) to 1e5 cm (1 km), the sizes the transport can step "
         "through in single precision";
}

//! The three edges as "[hx,hy,hz] cm" (6 significant digits).
inline std::string voxelSizesText(double hx, double hy, double hz) {
  std::ostringstream t;
  t << "[" << hx << "," << hy << "," << hz << "] cm";
  return t.str();
}

}  // namespace brix
