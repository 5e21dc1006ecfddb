// A step point as the geometry sees it: position, direction, energy and the region and voxel it is in.
// Before a point is located its x is global; in stepper coordinates x is the position inside voxel
// currvxl of region ireg (0 to the voxel size per axis), v the direction in the region's axes, and idx the
// voxel element code of x (geometry/voxel_tools.h). Shared with the GPU engine (40 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vec3d.h"

namespace brix {

struct tag_phaseSpace {
  vec3dRT x;      //!< position [cm]: global, or inside the voxel in stepper coordinates
  vec3dRT v;      //!< direction
  double T;       //!< kinetic energy [MeV] (not used by the geometry)
  uint8_t ireg;   //!< region UID, 255 none
  int8_t idx;     //!< voxel element code 0..26
  ui3ds currvxl;  //!< voxel index
};
static_assert(sizeof(tag_phaseSpace) == 40 && offsetof(tag_phaseSpace, T) == 24 &&
              offsetof(tag_phaseSpace, ireg) == 32 && offsetof(tag_phaseSpace, idx) == 33 &&
              offsetof(tag_phaseSpace, currvxl) == 34);

}  // namespace brix
