/*
 * Moves a transport step's state to and from particle records, shifts point B into A between
 * steps, converts step and particle points from region coordinates to global ones, and prints a
 * step report. initWithRay starts a track with B located and A not yet filled. Each advance then
 * copies B into A and clears B's region, so the geometric step has to fill B again before the next
 * advance. newRayFromA/B and saveToRay copy the same bookkeeping fields in the other direction.
 * The global conversions look the region up and return the point unchanged when its region is 255
 * or unknown.
 */
#include "records/step.h"

#include <cstring>
#include <iostream>
#include <limits>

#include "geometry/affine_transformation.h"
#include "geometry/region.h"
#include "geometry/region_manager.h"

namespace brix {

namespace {

// ireg is cast to int so that its 8-bit value prints as a number, not as a character.
void printPoint(std::ostream& out, const char* name, const tag_phaseSpace& p) {
  out << "  " << name << ": x " << p.x << " v " << p.v << " T " << p.T << " MeV, region " << int(p.ireg)
      << ", element " << int(p.idx) << ", voxel " << p.currvxl << "\n";
}

// A particle at point p carrying the step's bookkeeping (see newRayFromA).
Ray rayAt(const Step& s, const tag_phaseSpace& p) {
  Ray r = blankRay();
  r.x = p.x;
  r.v = p.v;
  r.T = p.T;
  r.ireg = p.ireg;
  r.currvxl = p.currvxl;
  r.idxin = p.idx;
  r.nlambda = s.nlambda;
  r.iray = s.iray;
  r.igeom = s.igeom;
  r.jpb = s.jpb;
  r.wei = s.wei;
  r.randState = s.randState;
  r.generation = s.generation;
  std::memcpy(r.pluginBuffer, s.pluginBuffer, sizeof r.pluginBuffer);
  // The new particle gets UID -1, and parentUID links it to this step's particle; the ancestor is
  // passed on unchanged.
  r.UID = -1;
  r.parentUID = s.UID;
  r.ancestorUID = s.ancestorUID;
  r.reserved0 = 0;
  r.reserved1 = std::numeric_limits<float>::infinity();
  return r;
}

vec3dRT pointToGlobal(int ireg, int igeom, const ui3ds& vxl, const vec3dRT& x) {
  // Region 255 marks an unlocated point whose coordinates are already global; an unknown region
  // also returns x unchanged.
  if (ireg == 255) return x;
  const Region* R = getRegion(ireg);
  if (!R) return x;
  // The point is first put in the region's local frame for set-up igeom and voxel vxl, then moved
  // by the region's local-to-global transform.
  vec3dRT p = R->localCoords(igeom, vxl, x);
  applyTransformToPoint(R->get_local2global(igeom), p);
  return p;
}

vec3dRT directionToGlobal(int ireg, int igeom, const vec3dRT& v) {
  if (ireg == 255) return v;
  const Region* R = getRegion(ireg);
  if (!R) return v;
  // Directions need no voxel-dependent local coordinates; only the region's local-to-global
  // transform is applied, as a vector.
  vec3dRT d = v;
  applyTransformToVector(R->get_local2global(igeom), d);
  return d;
}

}  // namespace

thread_local Step* tlsStepTakingPushes = nullptr;

void Step::initWithRay(const Ray& ray, uint16_t imat) {
  B.x = ray.x;
  B.v = ray.v;
  B.T = ray.T;
  // ireg and jpb are narrowed to the step's 8- and 16-bit fields by masking; for example, jpb
  // 70000 keeps 70000 & 0xffff = 4464.
  B.ireg = static_cast<uint8_t>(ray.ireg & 0xff);
  B.currvxl = ray.currvxl;
  B.idx = ray.idxin;
  nlambda = ray.nlambda;
  iray = ray.iray;
  generation = ray.generation;
  jpb = static_cast<uint16_t>(ray.jpb & 0xffff);
  igeom = ray.igeom;
  wei = ray.wei;
  randState = ray.randState;
  UID = ray.UID;
  parentUID = ray.parentUID;
  ancestorUID = ray.ancestorUID;
  std::memcpy(pluginBuffer, ray.pluginBuffer, sizeof pluginBuffer);
  imatB = static_cast<int16_t>(imat);
  // pointAFilled false tells the next advance to keep these initial flags instead of recomputing
  // them.
  flags = kInitialStepFlags;
  pointAFilled = false;
  pointB = PointB::Located;
}

void Step::advance() {
  // The first advance of a track keeps the flags initWithRay set: A holds no point of this track yet,
  // so there is no region change to look at.
  if (pointAFilled) {
    // Only fInitialStep survives from the previous flags, and a region change from A to B adds
    // first-in-region and first-in-voxel; for example, flags 128|2 with A.ireg 3 and B.ireg 5
    // become 128|32|8 = 168.
    int16_t f = static_cast<int16_t>(flags & fInitialStep);
    if (A.ireg != B.ireg) f = static_cast<int16_t>(f | fFirstStepInRegion | fFirstStepInVoxel);
    flags = f;
  }
  A = B;
  pointAFilled = true;
  pointB = PointB::NotChosen;
  imatA = imatB;
  // Region 255 and idx -1 mark B as no point of the track; its voxel and position still hold A's
  // until the geometric step sets B.
  B.ireg = 255;
  B.idx = -1;
  pathLength = 0;
  E_loc = 0;
  E_loc_nonIoniz = 0;
  E_lost = 0;
}

void Step::reset() {
  // Unlike advance, reset leaves A, B and pointB as they are, and it clears every flag,
  // fInitialStep included.
  pathLength = 0;
  E_loc = 0;
  E_loc_nonIoniz = 0;
  E_lost = 0;
  flags = 0;
}

Ray Step::newRayFromA() const { return rayAt(*this, A); }
Ray Step::newRayFromB() const { return rayAt(*this, B); }

// Copies point B, the step's end, not A; the ray's jpb is not written here.
void Step::saveToRay(Ray& ray) const {
  ray.x = B.x;
  ray.v = B.v;
  ray.T = B.T;
  ray.ireg = B.ireg;
  ray.currvxl = B.currvxl;
  ray.idxin = B.idx;
  ray.nlambda = nlambda;
  ray.wei = wei;
  ray.randState = randState;
  ray.igeom = igeom;
  ray.iray = iray;
  ray.generation = generation;
  ray.UID = UID;
  ray.parentUID = parentUID;
  ray.ancestorUID = ancestorUID;
  std::memcpy(ray.pluginBuffer, pluginBuffer, sizeof pluginBuffer);
}

// Both points use the step's igeom, and each point is converted with its own region and voxel.
vec3dRT getGlobalPosition_A(const Step& s) { return pointToGlobal(s.A.ireg, s.igeom, s.A.currvxl, s.A.x); }
vec3dRT getGlobalPosition_B(const Step& s) { return pointToGlobal(s.B.ireg, s.igeom, s.B.currvxl, s.B.x); }
vec3dRT getGlobalDirection_A(const Step& s) { return directionToGlobal(s.A.ireg, s.igeom, s.A.v); }
vec3dRT getGlobalDirection_B(const Step& s) { return directionToGlobal(s.B.ireg, s.igeom, s.B.v); }
vec3dRT getGlobalPosition(const RayGPU& r) { return pointToGlobal(r.ireg, r.igeom, r.currvxl, r.x); }
vec3dRT getGlobalDirection(const RayGPU& r) { return directionToGlobal(r.ireg, r.igeom, r.v); }
vec3dRT getGlobalPosition(const Ray& r) { return pointToGlobal(r.ireg, r.igeom, r.currvxl, r.x); }
vec3dRT getGlobalDirection(const Ray& r) { return directionToGlobal(r.ireg, r.igeom, r.v); }

void printStepInfo(const Step& step, std::ostream& out) {
  out << "Step info:\n";
  out << "  particle " << int(step.iray) << ", generation " << int(step.generation) << "\n";
  out << "  UID " << step.UID << ", parentUID " << step.parentUID << ", ancestorUID " << step.ancestorUID
      << "\n";
  // Region, material, voxel and density in this report line all describe point A.
  out << "  region " << int(step.A.ireg) << ", material " << step.imatA << ", voxel " << step.A.currvxl
      << ", density " << step.rho << " g/cm3\n";
  out << "  geometry setup " << step.igeom << ", path length " << step.pathLength << " cm\n";
  printPoint(out, "A", step.A);
  printPoint(out, "B", step.B);
}

void printStepInfo(const Step& step) { printStepInfo(step, std::cout); }

}  // namespace brix
