// The CT numbers of the program-wide phantom grid (counts, voxel size and corner in core/phantom_grid.h).
#pragma once

#include <cstdint>
#include <limits>

#include "core/voxels.h"

namespace brix {

extern Voxels<short> CTHU;        //!< CT number of every voxel of the phantom grid [HU]; 1x1x1 at start
extern Voxels<short> CTHU_track;  //!< the copy of CTHU kept for the embedding interface [HU]; 1x1x1 at start
//! A CT file was read into CTHU (the CT readers of the phantom grid; the embedding interface loads one so).
//! A run loads its CTs into their regions, never into this grid: there CTHU holds no CT number of the run.
extern bool phantomGridHoldsCT;

//! The CT number can be stored in the phantom grid (a 16-bit signed value).
constexpr bool isValidHU(long hu) {
  return hu >= std::numeric_limits<int16_t>::min() && hu <= std::numeric_limits<int16_t>::max();
}

}  // namespace brix
