// Voxel navigation of the device program: voxel element codes, the exit of a straight path from a voxel,
// the step into the next voxel and the grid check. Positions are held inside the current voxel, from its
// lower corner, in the region's axes; the tolerances are the host navigation's, so that both sides put a
// point on the same face.

// Relative tolerance of a position on a voxel face (fraction of the voxel size).
#define VOXEL_FACE_TOL 1e-5f

inline float vcomp(vec3dRT v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

inline void vset(vec3dRT* v, int k, float a) {
  if (k == 0)
    v->x = a;
  else if (k == 1)
    v->y = a;
  else
    v->z = a;
}

// Voxel element code of a position inside a voxel of size hs: per axis 0 inside, 1 on the lower face
// (position / hs below the tolerance), 2 on the upper face (above 1 - tolerance); code 9 a + 3 b + c for
// x, y, z.
inline int proximityCheck(vec3dRT x, vec3dRT hs) {
  int code = 0;
  const int weight[3] = {9, 3, 1};
  for (int k = 0; k < 3; ++k) {
    const float r = vcomp(x, k) / vcomp(hs, k);
    int e = 0;
    if (r < VOXEL_FACE_TOL)
      e = 1;
    else if (r > 1.0f - VOXEL_FACE_TOL)
      e = 2;
    code += weight[k] * e;
  }
  return code;
}

// Exit of the straight path from point p (position x, direction v) through its voxel of size hs, in voxel
// units: faces in the order x lower, x upper, y lower, ..., the first with t > 0 whose hit has the other two
// coordinates on the face (within the tolerance) gives the exit, clamped onto the voxel. 0: found; 1: no
// exit (exit = the point).
inline int findExitOfStraightPath_BOX(const phaseSpace* p, vec3dRT hs, vec3dRT* exit) {
  float f[3], w[3], h[3];
  for (int k = 0; k < 3; ++k) {
    h[k] = vcomp(hs, k);
    f[k] = vcomp(p->x, k) / h[k];
    w[k] = vcomp(p->v, k) / h[k];
  }
  for (int face = 0; face < 6; ++face) {
    const int k = face / 2;
    if (w[k] == 0.0f) continue;
    const float t = (face % 2 == 0) ? -f[k] / w[k] : (1.0f - f[k]) / w[k];
    if (!(t > 0.0f)) continue;
    bool onFace = true;
    for (int j = 0; j < 3 && onFace; ++j) {
      if (j == k) continue;
      const float g = f[j] + t * w[j];
      if (g + VOXEL_FACE_TOL < 0.0f || g - 1.0f > VOXEL_FACE_TOL) onFace = false;
    }
    if (!onFace) continue;
    for (int j = 0; j < 3; ++j) vset(exit, j, clamp(f[j] + t * w[j], 0.0f, 1.0f) * h[j]);
    return 0;
  }
  *exit = p->x;
  return 1;
}

// Steps a point lying on faces of its voxel across the faces its direction leaves through: the index on
// such an axis steps down (lower face, negative direction; 0 wraps to 65535, past the grid) or up (upper
// face, positive direction) and the point moves to the opposite face of the new voxel. On an edge or a
// corner every on-face coordinate is set onto its face. A point inside its voxel (code 0) is unchanged.
inline void moveToNextVoxel_3(phaseSpace* p, vec3dRT hs) {
  const int code = p->idx;
  if (code <= 0 || code > 26) return;
  int e[3] = {code / 9, (code / 3) % 3, code % 3};
  bool crossed[3] = {false, false, false};
  int onFaces = 0;
  ushort idx[3] = {p->currvxl.x, p->currvxl.y, p->currvxl.z};
  for (int k = 0; k < 3; ++k) {
    if (e[k] == 0) continue;
    ++onFaces;
    const float v = vcomp(p->v, k);
    if (e[k] == 1 && v < 0.0f) {
      idx[k] = (ushort)(idx[k] - 1);
      e[k] = 2;
      crossed[k] = true;
    } else if (e[k] == 2 && v > 0.0f) {
      idx[k] = (ushort)(idx[k] + 1);
      e[k] = 1;
      crossed[k] = true;
    }
  }
  p->currvxl.x = idx[0];
  p->currvxl.y = idx[1];
  p->currvxl.z = idx[2];
  p->idx = (char)(9 * e[0] + 3 * e[1] + e[2]);
  for (int k = 0; k < 3; ++k) {
    if (e[k] == 0) continue;
    if (onFaces == 1 && !crossed[k]) continue;
    vset(&p->x, k, e[k] == 1 ? 0.0f : vcomp(hs, k));
  }
}

// 1 when a voxel index lies past the grid nn (indices are unsigned: a step below 0 is past the grid too).
inline int vxlIndexOOB_3(ui3ds v, i3d nn) {
  return (int)v.x >= nn.x || (int)v.y >= nn.y || (int)v.z >= nn.z;
}
