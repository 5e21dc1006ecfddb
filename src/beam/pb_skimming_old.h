// The older ROI-driven skimmer and its domain-entry and tracing helpers. It derives each field's scanning
// window from the target volume (the PTV's ROI bits in brix::ROIskim) and the beam energies from the
// machine energy table (brix::machine), on the program-wide voxel grid (brix::x, brix::y, brix::z,
// brix::rho). The spot-grid skimmer replaced it in the run; it stays callable for plans driven by a
// machine table.
//
// The tracing helpers walk a straight line through the whole grid, voxel by voxel, summing the
// water-equivalent depth (chord length times density); a voxel of the target sits at the depth of its
// midpoint along the line.
#pragma once

#include "beam/pencil_beam.h"
#include "core/box3d.h"
#include "records/ray.h"

namespace brix {

//! Skims every field: scanning window from the PTV, energies from the machine table; appends the beams to
//! brix::penbeams. A field without pencil-beam master, or an empty machine table, is an error stop.
void pbskimming_old();
//! Grows the scanning rectangle (pbscan_*) of field ifield around the voxels whose ROIskim value shares a
//! bit with mask, widens it by one voxel and clips it to the scan-grid window.
void getScanningRectangle(int ifield, int mask);

//! Moves the record to where its line enters the grid box and sets its voxel; false (unchanged) when the
//! line misses the box or the box lies behind the start (also for a start inside the box).
bool enterDomain_new(Ray& ray);
//! As enterDomain_new, accepting one crossing; prints the crossings and writes "bbox.txt" and "line.txt".
bool enterDomain_new_debug(Ray& ray);
//! True when the position lies in the grid box (bounds included); then sets the voxel too.
bool isInsideDomain(Ray& ray);
//! The voxel index of the record's position (a point on the high face goes into the last voxel).
void findEntryVoxel(Ray& ray);
//! As findEntryVoxel, printing the voxel found and its x bounds.
void findEntryVoxel_debug(Ray& ray);
//! lineIntersectsBox3D, printing the count and both parameters.
int lineIntersects3DCartVoxel_debug(const vec3dRT& P, const vec3dRT& v, const Box3D& box, float& l1, float& l2);
//! The grid's box in the room.
Box3D gridBox();

//! Walks the line from the record's voxel through the grid and widens [minDepth, maxDepth] [g/cm2] with
//! the depth of every voxel whose ROIskim value shares a bit with mask.
void tracePB_minmaxRange(Ray& ray, double& minDepth, double& maxDepth, int mask);
//! Walks the line and appends to brix::penbeams one copy of pb per machine row whose Bragg peak lies
//! nearest a target voxel's depth (each row once, in the order met); counts the target voxels met in
//! brix::npblinepb.
void tracePB(const PencilBeam& pb, Ray& ray, int mask);

//! "PTVShadow%02d.txt" per field: every target voxel's centre projected on the field's left and up axes.
void castPTVShadow();
//! "ControlPoints%02d.txt" per field: each of its beams' P and P projected on left and up.
void writeControlPoints();
//! Stable sort of brix::penbeams by machine row, highest first.
void sortPB();
bool comparePBreverseEnIdx(const PencilBeam& a, const PencilBeam& b);

}  // namespace brix
