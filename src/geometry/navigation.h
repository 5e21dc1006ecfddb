// Moving a particle through the geometry on the CPU: the straight exit from the current voxel, the
// crossing into the next voxel and the nearest child region ahead (the geometric step of a transport step,
// built on these, is physics/geometry_step.h). Point location in the region tree and the move into the next region are
// members of the region manager (geometry/region_manager.h).
//
// A particle is held in stepper coordinates (geometry/phase_space_point.h): region ireg, voxel index
// currvxl, in-voxel position x in [0, h] per axis measured from the voxel's low corner, direction v in
// the region's local axes and voxel element code idx. Only box regions can be stepped through. All
// arithmetic in single precision unless stated. Every function reads the region table of
// brix::regManager, which tracking threads share read-only; each writes only the record passed to it.
#pragma once

#include "core/vec3d.h"
#include "geometry/phase_space_point.h"

namespace brix {

inline constexpr float kNoHit = 1e32f;  //!< distance meaning "no child ahead" [cm]

//! Tolerance of a crossing point on a voxel face, and of the boundary snap [fraction of a voxel / of a box
//! edge]; the single-precision value of 1e-5, the tolerance of the voxel element codes.
inline constexpr float kFaceTol = 1e-5f;

struct Region;

//! Global position and direction of a point given in stepper coordinates of region r in set-up igeom.
void toGlobal(const Region& r, int igeom, const tag_phaseSpace& ps, vec3dRT& pos, vec3dRT& dir);

//! Exit of the straight line from ps.x along ps.v out of the current voxel: 0 and the in-voxel exit point
//! when a face ahead is found; 1 and exit = ps.x when none (zero direction, or a point on a face that
//! points out through it with no other face ahead: a tangent crossing). Faces are tried in the order
//! x low, x high, y low, y high, z low, z high; the first face reached at t > 0 whose crossing point lies
//! on the face within 1e-5 voxel sizes wins.
int findExitOfStraightPath_BOX(int igeom, const tag_phaseSpace& ps, vec3dRT& exit);

//! True exactly when findExitOfStraightPath_BOX finds no exit for ps.
bool isTangentCrossing(int igeom, tag_phaseSpace& ps);

//! For a point on a voxel boundary (element code idx), moves currvxl across every boundary the direction
//! points out of, updates idx and snaps x onto the faces. Grid limits are not checked: an index below 0
//! becomes 65535 and the caller compares the indices with the voxel counts. A code outside 0..26 ends the
//! run (status 1).
void moveToNextVoxel(int igeom, tag_phaseSpace& ps);

//! Distance [cm] along the straight line from the particle to the nearest active child region of its
//! region that the line enters, with that child's UID in nextRegion; kNoHit and 255 when none. Only the
//! direct children are examined; among equal distances the earlier child in the list wins.
float hittingChild(int igeom, const tag_phaseSpace& ps, unsigned char& nextRegion);

}  // namespace brix
