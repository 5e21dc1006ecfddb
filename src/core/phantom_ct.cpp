/*
 * Defines the phantom-grid CT volumes, each 1x1x1 at start, and the CT-loaded flag.
 */
#include "core/phantom_ct.h"

namespace brix {

Voxels<short> CTHU(1, 1, 1);
Voxels<short> CTHU_track(1, 1, 1);
bool phantomGridHoldsCT = false;

}  // namespace brix
