// Loading of the region list at set-up: the Room, the default phantom and the input's region blocks; the
// legacy phantom keys for inputs without a phantom block; the one-voxel phantom of the discrete-interaction
// test mode.
#pragma once

#include "input/parsed_block.h"

namespace brix {

extern bool regPhantomDefined;  //!< the input defines a region "Phantom" (or the test phantom was set up)

//! Resets the region manager, adds the default phantom and imports every "region" block of input (the
//! main input by default), in input order.
void loadRegions(ParsedBlock* input = nullptr);
//! Applies the legacy keys (grid counts, extent, corner, CT file, phantom material, water phantom, room HU)
//! to the region "Phantom"; called when the input defines no phantom.
void checkQuickAndDirtyGeometryInput();
//! Reshapes the phantom into a one-voxel 1 cm cube for the discrete-interaction test mode.
void setInput_Test_dint();

}  // namespace brix
