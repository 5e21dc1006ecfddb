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
//
// A region without a voxel grid (one voxel on every axis: a foil, a slab, an insert) is crossed from its
// parent; how thin it may be depends on its width. Measured with gold foils in water, 150 MeV protons,
// 20,000 primaries, the foil's dose against that of a 10 um foil of the same width (the fluence times the
// stopping power): 0.2 cm wide, 2 and 3 um foils (and 5 um) score it, 1 um scores 1/1700 of it; 2 cm wide,
// 50 nm scores it (within 7 % over two seeds), 40 nm within 10 %, 35 nm and 30 nm 1/30 to 1/60 of it (or 250
// times it 100 cm from the origin); 4 cm wide, 100 nm scores it, 70 and 50 nm 1/20 and 1/30 of it. A region
// without a grid is therefore at least 2e-6 cm (20 nm) thick and at least 2.5e-6 of its widest edge (50 nm
// for a foil 2 cm wide). Far from the room's origin it must also span about half the resolution of its
// position: 50 nm failed 150 and 200 cm from it, 100 nm 300 and 400 cm from it (positions resolved to 1.5e-5
// and 3e-5 cm, a third of which they are), where 50 nm at 100 cm, 100 nm at 200 cm and 200 nm at 400 cm
// (half to two thirds of it) cross right: a region without a grid is at least half the resolution of its
// farthest corner thick in every geometry set-up (RegionManager::thinRegionPlacementProblem).
#pragma once

#include <cmath>
#include <sstream>
#include <string>

namespace brix {

inline constexpr double kMinVoxelSize = 1e-5;  //!< smallest voxel edge [cm] (0.1 micrometre)
inline constexpr double kMaxVoxelSize = 1e5;   //!< largest voxel edge [cm] (1 km)

inline constexpr double kMinRegionEdge = 2e-6;         //!< smallest edge of a region without a grid [cm]
inline constexpr double kMinRegionEdgeRatio = 2.5e-6;  //!< its smallest edge over its widest, at least
//! Its smallest edge over the single-precision resolution of its farthest corner from the origin, at least.
inline constexpr double kThinRegionResolutionShare = 0.5;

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

//! True for the edges [cm] of a region without a voxel grid that it can be crossed through: finite, at most
//! kMaxVoxelSize, at least kMinRegionEdge and kMinRegionEdgeRatio times the widest (within a relative 1e-6).
inline bool regionEdgesInRange(double Lx, double Ly, double Lz) {
  if (!std::isfinite(Lx) || !std::isfinite(Ly) || !std::isfinite(Lz)) return false;
  const double widest = std::fmax(Lx, std::fmax(Ly, Lz)), least = std::fmin(Lx, std::fmin(Ly, Lz));
  const double floor = std::fmax(kMinRegionEdge, kMinRegionEdgeRatio * widest);
  return least >= floor * (1 - 1e-6) && widest <= kMaxVoxelSize * (1 + 1e-6);
}

//! The rule for a region without a voxel grid, for messages.
inline std::string regionEdgeRule() {
  return "a region without a voxel grid must be at least 2e-6 cm (20 nm) and 2.5e-6 of its widest edge thick "
         "along each axis (5e-6 cm for a foil 2 cm wide), and at most 1e5 cm (1 km): thinner, a particle "
         "does not cross it right in single precision";
}

//! The three edges as "[hx,hy,hz] cm" (6 significant digits).
inline std::string voxelSizesText(double hx, double hy, double hz) {
  std::ostringstream t;
  t << "[" << hx << "," << hy << "," << hz << "] cm";
  return t.str();
}

}  // namespace brix
