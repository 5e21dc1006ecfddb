#include "geometry/navigation.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "geometry/affine_transformation.h"
#include "geometry/region_manager.h"
#include "geometry/voxel_tools.h"

namespace brix {

void toGlobal(const Region& r, int igeom, const tag_phaseSpace& ps, vec3dRT& pos, vec3dRT& dir) {
  pos = r.localCoords(igeom, ps.currvxl, ps.x);
  const AffineMatrix* l2g = r.get_local2global(igeom);
  applyTransformToPoint(l2g, pos);
  dir = ps.v;
  applyTransformToVector(l2g, dir);
}

namespace {

inline const Region& reg(int ireg) { return regManager.regions[static_cast<std::size_t>(ireg)]; }

// The exit through one face of the unit box (k: axis; lower: the face at 0, else the face at 1) for the
// normalised position f and direction w, when the ray leaves through it: false when the face is behind the
// ray, parallel to it, or when the crossing point lies off the face (beyond the tolerance).
inline bool exitThroughFace(const float* f, const float* w, const vec3dRT& h, int k, bool lower, vec3dRT& exit) {
  // t > 0 needs numerator and w of one strict sign: the faces behind the ray (or along it) are passed
  // over without the division.
  const float num = lower ? -f[k] : 1 - f[k];
  if (!((num > 0 && w[k] > 0) || (num < 0 && w[k] < 0))) return false;
  const float t = num / w[k];
  if (!(t > 0)) return false;
  const int j1 = k == 0 ? 1 : 0, j2 = k == 2 ? 1 : 2;
  const float g1 = f[j1] + t * w[j1], g2 = f[j2] + t * w[j2];
  if (g1 + kFaceTol < 0 || g1 - 1 > kFaceTol || g2 + kFaceTol < 0 || g2 - 1 > kFaceTol) return false;
  for (int j = 0; j < 3; ++j) {
    float g = f[j] + t * w[j];
    if (g < 0) g = 0;
    if (g > 1) g = 1;
    exit[j] = g * h[j];
  }
  return true;
}

}  // namespace

int findExitOfStraightPath_BOX(int igeom, const tag_phaseSpace& ps, vec3dRT& exit) {
  const vec3dRT& h = *reg(ps.ireg).get_hs(igeom);
  const float f[3] = {ps.x.x / h.x, ps.x.y / h.y, ps.x.z / h.z};
  const float w[3] = {ps.v.x / h.x, ps.v.y / h.y, ps.v.z / h.z};
  // The faces in a fixed order (x low, x high, y low, ...): the first that takes the ray is its exit.
  if (exitThroughFace(f, w, h, 0, true, exit) || exitThroughFace(f, w, h, 0, false, exit) ||
      exitThroughFace(f, w, h, 1, true, exit) || exitThroughFace(f, w, h, 1, false, exit) ||
      exitThroughFace(f, w, h, 2, true, exit) || exitThroughFace(f, w, h, 2, false, exit))
    return 0;
  exit = ps.x;
  return 1;
}

bool isTangentCrossing(int igeom, tag_phaseSpace& ps) {
  vec3dRT exit;
  return findExitOfStraightPath_BOX(igeom, ps, exit) == 1;
}

void moveToNextVoxel(int igeom, tag_phaseSpace& ps) {
  const int code = ps.idx;
  if (code < 0 || code > 26) {
    std::cerr << "Element not handled yet: " << code << "\n" << std::flush;
    endProcess(kExitError, true);
  }
  if (code == 0) return;
  const vec3dRT& h = *reg(ps.ireg).get_hs(igeom);
  // The code's three base-3 digits, x first (0 inside, 1 on the low face, 2 on the high face).
  static constexpr int8_t kDigits[27][3] = {
      {0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 1, 0}, {0, 1, 1}, {0, 1, 2}, {0, 2, 0}, {0, 2, 1}, {0, 2, 2},
      {1, 0, 0}, {1, 0, 1}, {1, 0, 2}, {1, 1, 0}, {1, 1, 1}, {1, 1, 2}, {1, 2, 0}, {1, 2, 1}, {1, 2, 2},
      {2, 0, 0}, {2, 0, 1}, {2, 0, 2}, {2, 1, 0}, {2, 1, 1}, {2, 1, 2}, {2, 2, 0}, {2, 2, 1}, {2, 2, 2}};
  int e[3] = {kDigits[code][0], kDigits[code][1], kDigits[code][2]};
  bool crossed[3] = {false, false, false};
  int onFaces = 0;
  for (int k = 0; k < 3; ++k) {
    if (e[k] == 0) continue;
    ++onFaces;
    uint16_t& idx = (k == 0) ? ps.currvxl.x : (k == 1 ? ps.currvxl.y : ps.currvxl.z);
    if (e[k] == 1 && ps.v[k] < 0) {
      --idx;  // 0 wraps to 65535: outside the grid
      e[k] = 2;
      crossed[k] = true;
    } else if (e[k] == 2 && ps.v[k] > 0) {
      ++idx;
      e[k] = 1;
      crossed[k] = true;
    }
  }
  ps.idx = static_cast<int8_t>(9 * e[0] + 3 * e[1] + e[2]);
  for (int k = 0; k < 3; ++k) {
    if (e[k] == 0) continue;
    // A face keeps its coordinate unless crossed; on an edge or a node every on-face coordinate is set.
    if (onFaces == 1 && !crossed[k]) continue;
    ps.x[k] = (e[k] == 1) ? 0.f : h[k];
  }
}

float hittingChild(int igeom, const tag_phaseSpace& ps, unsigned char& nextRegion) {
  const Region& R = reg(ps.ireg);
  nextRegion = kNoRegion;
  vec3dRT P, v;
  toGlobal(R, igeom, ps, P, v);
  if (R.nchild == 0) return kNoHit;
  float tmin = kNoHit;
  for (int i = 0; i < R.nchild; ++i) {
    const Region& C = reg(R.children[i]);
    if (!C.get_isActive(igeom)) continue;
    float d;
    if (lineEntersBox3D(P, v, *C.get_bbox(igeom), d) && tmin > d) {
      tmin = d;
      nextRegion = R.children[i];
    }
  }
  return tmin;
}

// ---- point location in the region tree ----

unsigned char RegionManager::locatePoint(int igeom, vec3dRT p, unsigned char trial, unsigned char exclude) {
  if (igeom < 0) {
    std::cout << "Error: some parts still need fixing: locatePoint called with igeom<0\n" << std::flush;
    endProcess(kExitError, true);
  }
  const unsigned char s = (trial == kNoRegion) ? 0 : trial;
  const Region& S = regions[s];
  for (int i = 0; i < S.nchild; ++i) {
    const unsigned char c = S.children[i];
    const Region& C = regions[c];
    if (C.get_isActive(igeom) && c != exclude && C.contains(igeom, p)) return locatePoint(igeom, p, c, kNoRegion);
  }
  if (S.contains(igeom, p)) return s;
  if (s == 0) return kNoRegion;
  return locatePoint(igeom, p, 0, exclude);
}

unsigned char RegionManager::moveToNextRegion(int igeom, vec3dRT p, unsigned char oldRegion) {
  if (oldRegion == 0) return kNoRegion;
  unsigned char current = oldRegion;
  unsigned char parent;
  for (;;) {
    parent = regions[current].parIdx;
    // A region outside the tree hangs from the Room.
    if (parent == kNoRegion) parent = 0;
    if (!regions[parent].closeToBoundary(igeom, p, 0.001f)) break;
    if (parent == 0) return kNoRegion;
    current = parent;
  }
  return locatePoint(igeom, p, parent, current);
}

}  // namespace brix
