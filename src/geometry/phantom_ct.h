// The CT numbers of the program-wide phantom grid (counts, voxel size and corner in core/phantom_grid.h).
#pragma once

#include "geometry/voxels.h"

namespace brix {

extern Voxels<short> CTHU;        //!< CT number of every voxel of the phantom grid [HU]; 1x1x1 at start
extern Voxels<short> CTHU_track;  //!< the copy of CTHU kept for the embedding interface [HU]; 1x1x1 at start

}  // namespace brix
