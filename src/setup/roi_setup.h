// The region-of-interest set-up: the planning target (PTV) and an organ at risk (OAR) as simple shapes on
// the voxel grid of the region "Phantom", which is the program-wide grid of the ROI label map brix::ROI.
//
// Keywords of the main input (lengths in cm, doses in Gy):
//   roiType  shape of the target: 0 none, 1 box, 2 sphere, 3 cylinder along z
//   roiP1..3 its sizes: box side lengths along x, y, z; sphere radius (P1); cylinder radius (P1) and length (P2)
//   roiOffx..z its centre, measured from the centre of the phantom grid along the phantom's own axes
//   doseLevel the target's planned dose
//   oarType, oarP1..3, oarOffx..z  the same for one organ at risk (oarType 0, the default: none)
//   oarMaxDose the organ's dose limit (required with an organ)
// A voxel belongs to a shape when its centre lies inside it or on its surface.
//
// The target is ROI "PTV" (ID 1, mask bit 1 << 1), the organ ROI "OAR" (ID 2, bit 1 << 2). The set-up fills
// brix::ROI (label bits per voxel, x fastest), brix::Rois, brix::ptvMask, brix::oarMask, and the row maps
// brix::CT2PTVIdx / brix::CT2OARIdx with brix::nptv / brix::noar.
//
// No reader of ROI files exists: the optimise-only mode, the one run that uses regions of interest, stops
// on one ("ROIfname") with a message naming the file, so that a plan is never optimised against ROIs it
// silently did not load; every other run leaves the file unread with a warning.
#pragma once

#include "core/arr3d.h"
#include "core/vec3d.h"

namespace brix {

//! One old-style ROI shape.
struct RoiShape {
  int type = 0;                  //!< 0 none, 1 box, 2 sphere, 3 cylinder along z
  float p[3] = {0, 0, 0};        //!< sizes [cm] (see above)
  float offset[3] = {0, 0, 0};   //!< centre from the grid centre [cm]
};

inline constexpr int kRoiNone = 0;
inline constexpr int kRoiBox = 1;
inline constexpr int kRoiSphere = 2;
inline constexpr int kRoiCylinder = 3;

//! Name of a shape type ("none", "box", "sphere", "cylinder"; "unknown" otherwise).
const char* roiShapeName(int type);

//! Checks the type and the sizes the type needs; a bad shape ends the run (status 1) with a message
//! naming the keywords (prefix "roi" or "oar").
void checkRoiShape(const RoiShape& s, const char* prefix);

//! Sets `bit` in every voxel of labels (grid nn with voxel size hs [cm]) whose centre lies in the shape;
//! returns the number of such voxels.
long long labelRoiShape(Arr3d<int>& labels, const RoiShape& s, int bit, const vec3dRT& hs);

//! The ROI set-up of the run (after the phantom grid is known, before any resampling).
void setupROIs();

}  // namespace brix
