// The geometric step of a transport step on the CPU: the straight move from point A to the voxel exit, the
// step limit or the face of a child region ahead, and the snap of B onto the boundary of an entered child.
// Built on the voxel and child-region queries of geometry/navigation.h; reads the region table of
// brix::regManager and writes only the step passed to it.
#pragma once

#include "records/step.h"

namespace brix {

//! The straight step from A: B.x := the end point (voxel exit, shortened to the region's maxStepSize,
//! maxStep and the distance to a child ahead), pathLength and B.ireg (the child when the step ends on it,
//! B then snapped onto its boundary). Returns the geometric length of the step. B must hold A's voxel
//! index and direction on entry. A non-box region or a voxel without exit ends the run (status 1).
float geometryStep(Step& step, float maxStep);

//! Puts B exactly onto the boundary of region B.ireg and re-expresses it in the stepper coordinates of
//! region A.ireg. Returns 0.
int magneticBoundaryCorrection(Step& step);

}  // namespace brix
