// The layout of the GPU particle record as the GPU engine and the device program must share it.
#pragma once

namespace brix {

//! Prints on standard output the size of RayGPU and the byte offsets of its fields, one per line:
//! "size of structure in bytes : 136", then "   Address of <field, 9 wide> = <offset>" for x, v, T,
//! nlambda, jpb, wei, randState, currvxl, idxin, idxout and idx (the particle-table index).
void checkRayGPUSize();

}  // namespace brix
