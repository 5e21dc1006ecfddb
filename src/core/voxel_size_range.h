// The voxel edges the transport can step through. Positions are single-precision numbers: a global
// position 50 cm from the room's origin is resolved to 4e-6 cm (3e-5 cm at 500 cm, the edge of the default
// room), and an in-voxel position, measured from the voxel's corner, to 0.008 cm at 1 km. Measured on
// water: a 100 MeV proton leaves in layers of 1e-5 cm what its stopping power says (within 4 %, at the
// origin and 450 cm from it); in layers of 1e-6 cm it leaves almost all its energy in the first ones, below
// 1e-8 cm nothing is scored, and at 1e-30 cm the voxel volume is 0 and every dose NaN. Above 1 km an
// in-voxel position is coarser than the last steps of a charged particle before it stops; at 1e12 cm the
// stepper fails, and near 7e12 cm the voxel volume overflows. Every grid that is built (a region's extent
// over its voxel counts, a CT or map header, the legacy grid, a resampled grid, a custom region, the
// embedding interface's regions) is held to the range.
#pragma once

#include <cmath>
#include <sstream>
#include <string>

namespace brix {

inline constexpr double kMinVoxelSize = 1e-5;  //!< smallest voxel edge [cm] (0.1 micrometre)
inline constexpr double kMaxVoxelSize = 1e5;   //!< largest voxel edge [cm] (1 km)

//! True for a finite voxel edge h [cm] inside [kMinVoxelSize, kMaxVoxelSize]; an edge computed in single
//! precision (4e-5 cm over 4 voxels may fall just below 1e-5) takes the bounds within a relative 1e-6.
inline bool voxelSizeInRange(double h) {
  return std::isfinite(h) && h >= kMinVoxelSize * (1 - 1e-6) && h <= kMaxVoxelSize * (1 + 1e-6);
}

//! The rule, for messages: "a voxel edge must lie from 1e-5 cm (0.1 micrometre) to 1e5 cm (1 km)".
inline std::string voxelSizeRule() {
  return "a voxel edge must lie from 1e-5 cm (0.1 micrometre) to 1e5 cm (1 km), the sizes the transport can "
         "step through in single precision";
}

//! The three edges as "[hx,hy,hz] cm" (6 significant digits).
inline std::string voxelSizesText(double hx, double hy, double hz) {
  std::ostringstream t;
  t << "[" << hx << "," << hy << "," << hz << "] cm";
  return t.str();
}

}  // namespace brix
