#include "physics/geometry_step.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "geometry/affine_transformation.h"
#include "geometry/navigation.h"
#include "geometry/region_manager.h"

namespace brix {

namespace {

inline const Region& reg(int ireg) { return regManager.regions[static_cast<std::size_t>(ireg)]; }

}  // namespace

float geometryStep(Step& step, float maxStep) {
  const int igeom = step.igeom;
  const Region& R = reg(step.A.ireg);
  float limit = R.maxStepSize < maxStep ? R.maxStepSize : maxStep;
  unsigned char nextRegion = kNoRegion;
  float dChild = kNoHit;
  if (R.nchild > 0) {
    dChild = hittingChild(igeom, step.A, nextRegion);
    if (limit > dChild) limit = dChild;
  }
  if (R.geomPrimitive != 0) {
    if (R.geomPrimitive == 1)
      std::cerr << "geometryStep: cylinder not yet implemented\n";
    else if (R.geomPrimitive == 2)
      std::cerr << "geometryStep: sphere not yet implemented\n";
    else
      std::cerr << "geometryStep: unknown geomPrimitive\n";
    std::cerr << std::flush;
    endProcess(kExitError, true);
  }
  if (findExitOfStraightPath_BOX(igeom, step.A, step.B.x) == 1) {
    std::cerr << "UID and ancestorUID: " << step.UID << " " << step.ancestorUID << "\n" << std::flush;
    std::cout << redcolor << "ciao at " << "src/geometryStep" << ":" << 459 << normalcolor << "\n";
    printStepInfo(step);
    std::cout << std::flush;
    endProcess(kExitError, true);
  }
  vec3dRT d;
  for (int k = 0; k < 3; ++k) d[k] = step.B.x[k] - step.A.x[k];
  float chord = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (chord > limit) {
    for (int k = 0; k < 3; ++k) step.B.x[k] = step.A.x[k] + d[k] * limit / chord;
    chord = limit;
  }
  step.pathLength = chord;
  // The step reaches the child when it ends on the child's face; a step that starts on the face of a
  // child it enters (dChild 0) enters it with no length, or the particle would stand there step after step.
  if (double(dChild) * 1e-5 >= std::fabs(double(chord) - double(dChild))) {
    step.B.ireg = nextRegion;
    step.pathLength = dChild;
  } else {
    step.B.ireg = step.A.ireg;
  }
  if (step.B.ireg == nextRegion && nextRegion != kNoRegion) magneticBoundaryCorrection(step);
  step.pointB = PointB::InRegionOfA;  // the step's end, in A's stepper coordinates until the navigation
  return chord;
}

int magneticBoundaryCorrection(Step& step) {
  const int igeom = step.igeom;
  const Region& RA = reg(step.A.ireg);
  const Region& RB = reg(step.B.ireg);
  vec3dRT pos, dir;
  toGlobal(RA, igeom, step.B, pos, dir);
  applyTransformToPoint(RB.get_global2bbox_norm(igeom), pos);
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(pos[k]) < kFaceTol)
      pos[k] = 0;
    else if (std::fabs(pos[k] - 1) < kFaceTol)
      pos[k] = 1;
  }
  applyTransformToPoint(RB.get_bbox_norm2global(igeom), pos);
  step.B.x = pos;
  step.B.v = dir;
  RA.locateVoxel(igeom, step.B);  // B.ireg keeps the entered region
  applyTransformToVector(RA.get_global2local(igeom), step.B.v);
  return 0;
}

}  // namespace brix
