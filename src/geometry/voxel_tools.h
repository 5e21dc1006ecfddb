// The small geometric vocabulary of voxel stepping: the 27 voxel elements of an in-voxel position
// (interior, 6 faces, 12 edges, 8 nodes), clamping into a voxel, and straight lines against an oriented
// box. All arithmetic in single precision; lengths in cm.
//
// Voxel element code of an in-voxel position x in a voxel of size h: per axis e = 0 strictly inside,
// 1 on the low face, 2 on the high face; code = 9*ex + 3*ey + ez (0..26), the numbering of the GPU device
// program. Faces: FACE_1 z low, FACE_2 z high, FACE_3 y low, FACE_4 y high, FACE_5 x low, FACE_6 x high;
// edges and nodes are named by their faces, smaller number first.
#pragma once

#include <string>

#include "core/box3d.h"
#include "core/vec3d.h"

namespace brix {

extern const char* const proxyNames[27];  //!< element names indexed by code

//! Name of an element code (valid codes 0..26; diagnostics only).
std::string getVoxelElement(int code);

//! Element code of in-voxel position x for voxel size h: per axis r = x/h, e = 1 if r < 1e-5, 2 if
//! r > 0.99999, else 0 (a NaN ratio gives 0).
int voxelElementCode(const vec3dRT& x, const vec3dRT& h);

//! Clamps an in-voxel position into [0, h] per axis, in place (lower bounds first, then upper).
void clampToVoxel(vec3dRT& p, const vec3dRT& h);

//! Intersections of the line P + t*v with the box: the count (0, 1 or 2) and their parameters l1 <= l2.
//! Unfilled slots keep t = 0, so a single intersection at t gives l1 = min(t, 0), l2 = max(t, 0).
//! Faces are tested axis by axis in the order z, x, y (low face, then high face); a hit on an edge or a
//! corner is accepted by every face that holds it, and the first two accepted hits are kept.
int lineIntersectsBox3D(const vec3dRT& P, const vec3dRT& v, const Box3D& box, float& l1, float& l2);

//! True, with thit the distance (in units of |v|) to the entry point, when the line passes through the box
//! ahead of P: faces belong to the box, so a line running along a face enters it. A start inside the box,
//! a box behind the start, and a line that only touches an edge or a corner (a chord shorter than about
//! 1e-6 of the coordinates involved) are not entries; thit untouched then. A start on the entry face
//! (within that tolerance) enters at distance 0.
bool lineEntersBox3D(const vec3dRT& P, const vec3dRT& v, const Box3D& box, float& thit);

}  // namespace brix
