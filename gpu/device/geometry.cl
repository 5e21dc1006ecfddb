// Box geometry of the device program: the region placement records as the host lays them out, line-box
// intersections, containment and the location of a global point in a region's voxel grid (the host's
// algorithms in single precision; the entry test in double precision, as the host's).

typedef struct {
  vec3dRT O;
  vec3dRT u1, u2, u3;  // the box's l, u, f axes
} FoR_s;

typedef struct {
  FoR_s frame;
  vec3dRT pivot;  // normalised box coordinates of the point placed at frame.O
  vec3dRT L;      // extent along the three axes [cm]
} Box3D;

// One placement of a region in one geometry set-up (472 bytes, the host's record).
typedef struct {
  Box3D bbox;
  AffineMatrix global2bbox_norm;
  AffineMatrix bbox_norm2global;
  AffineMatrix global2bbox;
  AffineMatrix bbox2global;
  AffineMatrix global2local;
  AffineMatrix local2global;
  int isActive;
  vec3dRT hs;
} GeometryLayout_s;

inline float dot3(vec3dRT a, vec3dRT b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The box's lower corner: O - pivot.x L.x u1 - pivot.y L.y u2 - pivot.z L.z u3.
inline vec3dRT boxCorner(__global const Box3D* b) {
  vec3dRT c = b->frame.O;
  const float a0 = b->pivot.x * b->L.x, a1 = b->pivot.y * b->L.y, a2 = b->pivot.z * b->L.z;
  c.x -= a0 * b->frame.u1.x + a1 * b->frame.u2.x + a2 * b->frame.u3.x;
  c.y -= a0 * b->frame.u1.y + a1 * b->frame.u2.y + a2 * b->frame.u3.y;
  c.z -= a0 * b->frame.u1.z + a1 * b->frame.u2.z + a2 * b->frame.u3.z;
  return c;
}

// Intersections of the line P + t v with the box: faces tried slab by slab in the order z, x, y (lower face
// first; a slab parallel to the line is skipped), a hit counting when the hit point lies in the box (bounds
// included), at most two kept. Returns the count with the distances sorted in l1 <= l2; a missing distance
// counts as 0.
inline int lineIntersectsBox3D(vec3dRT P, vec3dRT v, __global const Box3D* box, float* l1, float* l2) {
  const vec3dRT C = boxCorner(box);
  const vec3dRT d = vec3(P.x - C.x, P.y - C.y, P.z - C.z);
  const float p[3] = {dot3(d, box->frame.u1), dot3(d, box->frame.u2), dot3(d, box->frame.u3)};
  const float w[3] = {dot3(v, box->frame.u1), dot3(v, box->frame.u2), dot3(v, box->frame.u3)};
  const float L[3] = {box->L.x, box->L.y, box->L.z};
  float t[2] = {0.0f, 0.0f};
  int count = 0;
  const int order[3] = {2, 0, 1};
  for (int o = 0; o < 3; ++o) {
    const int a = order[o];
    if (w[a] == 0.0f || count >= 2) continue;
    for (int face = 0; face < 2; ++face) {
      const float plane = face == 0 ? 0.0f : L[a];
      const float ta = (plane - p[a]) / w[a];
      bool accepted = true;
      for (int k = 0; k < 3; ++k) {
        const float c = k == a ? plane : p[k] + ta * w[k];
        if (!(c >= 0.0f && c <= L[k])) accepted = false;
      }
      if (accepted && count < 2) t[count++] = ta;
    }
  }
  *l1 = min(t[0], t[1]);
  *l2 = max(t[0], t[1]);
  return count;
}

// True when the line from P along v enters the box ahead (or at) P, with the entry distance: the slab form in
// double precision; a chord shorter than two tolerances only touches the box, and a start more than one
// tolerance past the entry is inside or beyond it (tolerance 1e-6 of the coordinates involved).
inline bool lineEntersBox3D(vec3dRT P, vec3dRT v, __global const Box3D* box, float* thit) {
  const vec3dRT ax[3] = {box->frame.u1, box->frame.u2, box->frame.u3};
  const double L[3] = {box->L.x, box->L.y, box->L.z};
  const double piv[3] = {box->pivot.x, box->pivot.y, box->pivot.z};
  double C[3] = {box->frame.O.x, box->frame.O.y, box->frame.O.z};
  for (int k = 0; k < 3; ++k) {
    C[0] -= piv[k] * L[k] * (double)ax[k].x;
    C[1] -= piv[k] * L[k] * (double)ax[k].y;
    C[2] -= piv[k] * L[k] * (double)ax[k].z;
  }
  double tmin = -1e300, tmax = 1e300, scale = 1.0;
  for (int k = 0; k < 3; ++k) {
    const double p = ((double)P.x - C[0]) * ax[k].x + ((double)P.y - C[1]) * ax[k].y + ((double)P.z - C[2]) * ax[k].z;
    const double w = (double)v.x * ax[k].x + (double)v.y * ax[k].y + (double)v.z * ax[k].z;
    scale = fmax(scale, fmax(fabs(p), L[k]));
    if (w == 0.0) {
      if (p < 0.0 || p > L[k]) return false;
      continue;
    }
    double t1 = -p / w, t2 = (L[k] - p) / w;
    if (t1 > t2) {
      const double s = t1;
      t1 = t2;
      t2 = s;
    }
    tmin = fmax(tmin, t1);
    tmax = fmin(tmax, t2);
  }
  const double tol = 1e-6 * scale;
  if (!(tmax - tmin > 2 * tol) || tmin < -tol) return false;
  *thit = (float)fmax(tmin, 0.0);
  return true;
}

// True when the global point lies in the placement's box (normalised box coordinates within [0, 1]).
inline bool region_contains(__global const GeometryLayout_s* g, vec3dRT P) {
  const vec3dRT n = applyTransformToPoint(&g->global2bbox_norm, P);
  return n.x >= 0.0f && n.x <= 1.0f && n.y >= 0.0f && n.y <= 1.0f && n.z >= 0.0f && n.z <= 1.0f;
}

// Voxel form of a global point in a region of nn voxels: box coordinates clamped to [0, L]; index
// floor(coordinate / hs), 0 within 1e-4 voxel of the lower face and nn - 1 within 1e-4 of the upper face;
// position inside the voxel clamped to [0, hs]; the element code. Returns 1 (and leaves the point's indices
// as computed) when an index lies past the grid, a placement whose voxel size does not tile its box; the
// caller ends the track with an error.
inline int locateVoxel(__global const GeometryLayout_s* g, i3d nn, vec3dRT P, phaseSpace* ps) {
  const vec3dRT c0 = applyTransformToPoint(&g->global2bbox, P);
  float c[3] = {c0.x, c0.y, c0.z};
  const float L[3] = {g->bbox.L.x, g->bbox.L.y, g->bbox.L.z};
  const float h[3] = {g->hs.x, g->hs.y, g->hs.z};
  const int n[3] = {nn.x, nn.y, nn.z};
  int idx[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = clamp(c[k], 0.0f, L[k]);
    idx[k] = (int)floor(c[k] / h[k]);
    if (fabs(c[k] / h[k]) < 1e-4f) idx[k] = 0;
    // Within the transform's rounding of the far face (a few float steps of L) too: the last voxel.
    if (fabs((c[k] - L[k]) / h[k]) < 1e-4f || fabs(c[k] - L[k]) <= 4.0f * FLT_EPSILON * L[k]) idx[k] = n[k] - 1;
  }
  vec3dRT x;
  for (int k = 0; k < 3; ++k) vset(&x, k, clamp(c[k] - h[k] * (float)idx[k], 0.0f, h[k]));
  ps->x = x;
  ps->currvxl.x = (ushort)idx[0];
  ps->currvxl.y = (ushort)idx[1];
  ps->currvxl.z = (ushort)idx[2];
  ps->idx = (char)proximityCheck(x, g->hs);
  return idx[0] < 0 || idx[1] < 0 || idx[2] < 0 || idx[0] >= n[0] || idx[1] >= n[1] || idx[2] >= n[2];
}
