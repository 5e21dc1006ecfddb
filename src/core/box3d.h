// The oriented box: the placement record of a region and of its copies per geometry set-up, shared byte
// for byte with the GPU engine and its device program.
//
// A frame is an origin O and three unit axes left, up, front (l, u, f; the frame's x, y, z; also named
// u1, u2, u3). A box is a frame, a pivot (normalised box coordinates, 0..1 per axis, of the box point placed
// at O) and an extent L along l, u, f. Its minimum corner is O - sum_k pivot_k*L_k*axis_k and it spans
// L_k along axis k from there. Lengths in cm.
#pragma once

#include <cstddef>

#include "core/vec3d.h"

namespace brix {

//! A frame of reference: origin and three unit axes (device record FoR_s).
struct FoR_s {
  vec3dRT O;  //!< origin [cm]
  union {
    vec3dRT l;  //!< left axis (x)
    vec3dRT u1;
  };
  union {
    vec3dRT u;  //!< up axis (y)
    vec3dRT u2;
  };
  union {
    vec3dRT f;  //!< front axis (z)
    vec3dRT u3;
  };
};

//! An oriented box (device record Box3D, alias BBox).
struct Box3D {
  FoR_s frame;    //!< origin and axes
  vec3dRT pivot;  //!< normalised box coordinates of the point placed at frame.O
  vec3dRT L;      //!< extent along l, u, f [cm]
};
using BBox = Box3D;

static_assert(sizeof(FoR_s) == 48 && offsetof(FoR_s, l) == 12 && offsetof(FoR_s, u) == 24 &&
              offsetof(FoR_s, f) == 36);
static_assert(sizeof(Box3D) == 72 && offsetof(Box3D, pivot) == 48 && offsetof(Box3D, L) == 60);

}  // namespace brix
