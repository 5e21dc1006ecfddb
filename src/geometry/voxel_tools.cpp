#include "geometry/voxel_tools.h"

#include <algorithm>
#include <cmath>

namespace brix {

const char* const proxyNames[27] = {
    "INSIDE",   "FACE_1",   "FACE_2",   "FACE_3",   "EDGE_13",  "EDGE_23",  "FACE_4",   "EDGE_14",  "EDGE_24",
    "FACE_5",   "EDGE_15",  "EDGE_25",  "EDGE_35",  "NODE_135", "NODE_235", "EDGE_45",  "NODE_145", "NODE_245",
    "FACE_6",   "EDGE_16",  "EDGE_26",  "EDGE_36",  "NODE_136", "NODE_236", "EDGE_46",  "NODE_146", "NODE_246"};

std::string getVoxelElement(int code) { return proxyNames[code]; }

int voxelElementCode(const vec3dRT& x, const vec3dRT& h) {
  int code = 0;
  const int weight[3] = {9, 3, 1};
  for (int k = 0; k < 3; ++k) {
    const float r = x[k] / h[k];
    int e = 0;
    if (r < 1e-5f)
      e = 1;
    else if (r > 0.99999f)
      e = 2;
    code += weight[k] * e;
  }
  return code;
}

void clampToVoxel(vec3dRT& p, const vec3dRT& h) {
  for (int k = 0; k < 3; ++k)
    if (p[k] / h[k] < 0) p[k] = 0;
  for (int k = 0; k < 3; ++k)
    if (p[k] / h[k] > 1) p[k] = h[k];
}

namespace {
// Tolerance of a line touching a box, relative to the size of the coordinates involved (start point in
// box coordinates, box extent): well above the rounding of single-precision positions (6e-8 relative),
// so rounding cannot make a touch look like an entry.
constexpr double kTouchTolerance = 1e-6;
}  // namespace

int lineIntersectsBox3D(const vec3dRT& P, const vec3dRT& v, const Box3D& box, float& l1, float& l2) {
  const FoR_s& F = box.frame;
  const vec3dRT& L = box.L;
  vec3dRT C = F.O;
  for (int k = 0; k < 3; ++k) {
    C.x -= box.pivot[k] * L[k] * (k == 0 ? F.l.x : (k == 1 ? F.u.x : F.f.x));
    C.y -= box.pivot[k] * L[k] * (k == 0 ? F.l.y : (k == 1 ? F.u.y : F.f.y));
    C.z -= box.pivot[k] * L[k] * (k == 0 ? F.l.z : (k == 1 ? F.u.z : F.f.z));
  }
  const vec3dRT d(P.x - C.x, P.y - C.y, P.z - C.z);
  const vec3dRT p(dot(d, F.l), dot(d, F.u), dot(d, F.f));
  const vec3dRT w(dot(v, F.l), dot(v, F.u), dot(v, F.f));
  float t[2] = {0, 0};
  int count = 0;
  const int order[3] = {2, 0, 1};
  for (int a : order) {
    if (w[a] == 0 || count >= 2) continue;
    for (int face = 0; face < 2; ++face) {
      const float plane = face == 0 ? 0.f : L[a];
      const float ta = (plane - p[a]) / w[a];
      bool accepted = true;
      for (int k = 0; k < 3; ++k) {
        const float c = k == a ? plane : p[k] + ta * w[k];
        if (!(c >= 0 && c <= L[k])) accepted = false;
      }
      if (accepted && count < 2) t[count++] = ta;
    }
  }
  if (t[0] > t[1]) {
    const float s = t[0];
    t[0] = t[1];
    t[1] = s;
  }
  l1 = t[0];
  l2 = t[1];
  return count;
}

bool lineEntersBox3D(const vec3dRT& P, const vec3dRT& v, const Box3D& box, float& thit) {
  // Slab form in double precision, in the box's own coordinates: the line is inside the box for t in
  // [tmin, tmax]. The face-by-face hits above cannot tell a line that only touches an edge or a corner
  // from one that passes through it, and they can lose the entry face to rounding at an edge (a line
  // entering through an edge was reported entering at its exit); both made a particle step onto a box it
  // never entered, again at every step, or fly through a box it did cross.
  const FoR_s& F = box.frame;
  const vec3dRT& L = box.L;
  const vec3dRT axes[3] = {F.l, F.u, F.f};
  double C[3] = {F.O.x, F.O.y, F.O.z};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) C[i] -= double(box.pivot[k]) * double(L[k]) * double(axes[k][i]);
  double tmin = -1e300, tmax = 1e300, scale = 1;
  for (int k = 0; k < 3; ++k) {
    double p = 0, w = 0;
    for (int i = 0; i < 3; ++i) {
      p += (double(P[i]) - C[i]) * double(axes[k][i]);
      w += double(v[i]) * double(axes[k][i]);
    }
    scale = std::max({scale, std::fabs(p), double(L[k])});
    if (w == 0) {
      if (p < 0 || p > double(L[k])) return false;  // parallel to the slab and outside it (faces belong to it)
      continue;
    }
    double t1 = -p / w, t2 = (double(L[k]) - p) / w;
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
  }
  const double tol = kTouchTolerance * scale;
  // A chord shorter than two tolerances only touches the box (an edge, a corner, a grazed face); a start
  // more than one tolerance past the entry is inside the box or past it. A particle that has just left the
  // box is therefore never sent back into it.
  if (!(tmax - tmin > 2 * tol) || tmin < -tol) return false;
  thit = float(std::max(tmin, 0.0));
  return true;
}

}  // namespace brix
