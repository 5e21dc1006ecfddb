// The region tree on the device: the region record as the host lays it out (with its scorer set), and the
// navigation between regions: settling a point in its region and voxel, locating a global point in the
// tree, the geometric step to the voxel exit, a child region or the length limit, and the hand-over of a
// step's end point to the region it reached. The algorithms and tolerances are the host navigation's, in
// single precision, so that a particle crosses the same boundaries on either side. Only box regions are
// stepped; a run with other shapes is refused before it reaches the device.

// One scorer slot of a region (616 bytes, the host's record; addresses are host addresses and unused here).
typedef struct {
  int type;  // -1: empty slot
  int pad0;
  ulong base;
  ulong base_offset;  // element offset of the scorer's first value in the scorer buffer
  ulong nel;
  ulong stride;  // values between scoring locations
  int ncomp;
  int nbuff;
  ulong buffStride;
  int iAccumulator;
  char flags[512];
  uchar outputRequested;
  uchar ijoutputRequested;
  uchar pad1[2];
  int kind;  // 0 dense, 1 masked
  int pad2;
  ulong maskIndex;
  uint NmaskOn;
  uint pad3;
  ulong mask_offset;  // element offset of the scorer's mask in the shared mask array
  uchar scoreij;
  uchar pad4[7];
} Scorer_s;

// The 32 scorer slots of a region and its spectrum settings (19800 bytes).
typedef struct {
  ulong nel;
  int nScorers;
  int activeScorerMask;
  int nCompTot;
  int nbuff;
  Scorer_s scorers[32];
  ulong base;
  ulong base_offset;
  ulong maskIndex;
  uint NmaskOn;
  int spectrumType;  // -1: none
  int spectrumBinScale;  // 0 linear, 1 logarithmic
  float spectrumBinStart;
  float spectrumBinEnd;
  float spectrumBinWidth;
  int spectrumBinNum;
  float spectrumLin2Idx;  // bins per unit
  float spectrumLog2Idx;  // bins per unit of natural logarithm
  int requestedRBE;
} RegionScorerManager_s;

// The region record (20640 bytes, the host's leading part of a region). Per-voxel arrays are found through
// the element offsets into the environment's shared arrays; the layouts through the environment.
typedef struct {
  Box3D bbox;
  AffineMatrix global2bbox_norm;
  AffineMatrix bbox_norm2global;
  AffineMatrix global2bbox;
  AffineMatrix bbox2global;
  AffineMatrix global2local;
  AffineMatrix local2global;
  float maxStepSize;  // [cm]
  i3d nn;
  vec3dRT hs;
  int geomPrimitive;  // 0 box
  int isHomogeneous;
  int pad0;
  ulong rho;
  ulong rho_offset;
  ulong Imat;
  ulong Imat_offset;
  int hasScoringMask;
  int pad1;
  ulong scoringMask_offset;
  ulong scoringMaskIndex;
  RegionScorerManager_s scorerManager;
  int isActive;
  int isLogical;
  int mcsLateralStep;
  int ngeom;
  ulong geometries;
  uchar children[256];
  int nchild;
  uchar ireg;
  uchar parIdx;  // 255: none
  uchar dummy1;
  uchar dummy2;
} Region_s;

#define NO_REGION 255
#define IMAT_VACUUM 0
#define IMAT_BLACKHOLE 1
#define NO_HIT 1e32f                  // [cm] distance meaning "no child ahead"
#define BOUNDARY_PROXIMITY 0.001f     // [cm] a point this close to a region's face is handed to its parent
#define TANGENT_NUDGE 1e-4f           // [cm] move past the contact point of a child touched tangentially
#define CHILD_MATCH_TOL 1e-5          // relative: a chord this close to a child's entry ends on the child

// Phantom whose exit ends tracks when DUMPONPHANTOMEXIT is on (the engine passes the region's index).
#ifndef IREGPHANTOM
#define IREGPHANTOM -1
#endif

inline __global const Region_s* regionOf(__constant BrixEnv_s* env, int ireg) {
  return (__global const Region_s*)env->regions + ireg;
}

// Placement of region ireg in set-up igeom (layouts stored region-major, Nglayout per region).
inline __global const GeometryLayout_s* layoutOf(__constant BrixEnv_s* env, int ireg, int igeom) {
  return (__global const GeometryLayout_s*)env->glayouts + (size_t)ireg * (size_t)env->Nglayout + (size_t)igeom;
}

// Linear voxel index x + nx (y + ny z).
inline ulong voxelIndexOf(__global const Region_s* R, ui3ds c) {
  return (ulong)c.x + (ulong)R->nn.x * ((ulong)c.y + (ulong)R->nn.y * (ulong)c.z);
}

inline int regionImat(__constant BrixEnv_s* env, __global const Region_s* R, ulong v) {
  __global const short* imat = (__global const short*)env->ImatAllRegions + R->Imat_offset;
  return imat[R->isHomogeneous ? 0 : v];
}

inline float regionRho(__constant BrixEnv_s* env, __global const Region_s* R, ulong v) {
  __global const float* rho = (__global const float*)env->rhoAllRegions + R->rho_offset;
  return rho[R->isHomogeneous ? 0 : v];
}

inline bool insideGrid(__global const Region_s* R, ui3ds c) {
  return (int)c.x < R->nn.x && (int)c.y < R->nn.y && (int)c.z < R->nn.z;
}

// Local coordinates of a voxel point: hs x index + position inside the voxel - pivot x L, per axis.
inline vec3dRT localCoords(__global const GeometryLayout_s* g, ui3ds c, vec3dRT x) {
  return vec3(x.x + (float)c.x * g->hs.x - g->bbox.pivot.x * g->bbox.L.x,
              x.y + (float)c.y * g->hs.y - g->bbox.pivot.y * g->bbox.L.y,
              x.z + (float)c.z * g->hs.z - g->bbox.pivot.z * g->bbox.L.z);
}

// Voxel form in region ireg -> global position and direction.
inline void makeGlobal(__constant BrixEnv_s* env, int ireg, int igeom, phaseSpace* p) {
  __global const GeometryLayout_s* g = layoutOf(env, ireg, igeom);
  p->x = applyTransformToPoint(&g->local2global, localCoords(g, p->currvxl, p->x));
  p->v = applyTransformToVector(&g->local2global, p->v);
}

// Global point -> voxel form in region uid. Returns 1 when the voxel lies past the grid (a placement whose
// voxels do not tile its box): the caller ends the track with an error.
inline int makeLocal(__constant BrixEnv_s* env, int uid, int igeom, phaseSpace* p) {
  __global const GeometryLayout_s* g = layoutOf(env, uid, igeom);
  p->ireg = (uchar)uid;
  const int oob = locateVoxel(g, regionOf(env, uid)->nn, p->x, p);
  p->v = applyTransformToVector(&g->global2local, p->v);
  return oob;
}

// True when the global point lies within eps [cm] of one of the faces of the placement's box.
inline bool region_closeToBoundary(__global const GeometryLayout_s* g, vec3dRT P, float eps) {
  const vec3dRT c = applyTransformToPoint(&g->global2bbox, P);
  return fabs(c.x) <= eps || fabs(c.x - g->bbox.L.x) <= eps || fabs(c.y) <= eps || fabs(c.y - g->bbox.L.y) <= eps ||
         fabs(c.z) <= eps || fabs(c.z - g->bbox.L.z) <= eps;
}

// Region of a global point: the deepest active region containing it, searched from `trial` (255: the
// world) with `exclude` skipped among the first level of children; a point the trial region does not
// contain is searched again from the world (same exclusion). 255: outside the world.
inline uchar locatePoint(__constant BrixEnv_s* env, int igeom, vec3dRT P, uchar trial, uchar exclude) {
  int s = trial == NO_REGION ? 0 : trial;
  int ex = exclude;
  for (int guard = 0; guard < 1024; ++guard) {
    __global const Region_s* S = regionOf(env, s);
    int next = -1;
    for (int i = 0; i < S->nchild && next < 0; ++i) {
      const int c = S->children[i];
      __global const GeometryLayout_s* gc = layoutOf(env, c, igeom);
      if (gc->isActive && c != ex && region_contains(gc, P)) next = c;
    }
    if (next >= 0) {
      s = next;
      ex = NO_REGION;
      continue;
    }
    if (region_contains(layoutOf(env, s, igeom), P)) return (uchar)s;
    if (s == 0) return NO_REGION;
    s = 0;
  }
  return NO_REGION;
}

// Region a point leaving `old` enters: climbing from its parent while the point lies within
// BOUNDARY_PROXIMITY of the parent's faces (the world's faces: outside), then located from there.
inline uchar moveToNextRegion(__constant BrixEnv_s* env, int igeom, vec3dRT P, uchar old) {
  if (old == 0) return NO_REGION;
  int current = old, parent;
  for (int guard = 0; guard < 256; ++guard) {
    parent = regionOf(env, current)->parIdx;
    if (parent == NO_REGION) parent = 0;  // a region outside the tree hangs from the world
    if (!region_closeToBoundary(layoutOf(env, parent, igeom), P, BOUNDARY_PROXIMITY)) break;
    if (parent == 0) return NO_REGION;
    current = parent;
  }
  return locatePoint(env, igeom, P, (uchar)parent, (uchar)current);
}

// Moves a point lying on faces of its voxel a little towards the voxel centre: the first of growing
// fractions of the way that leaves it inside (the centre when none does). The element code is left for the
// caller to settle.
__constant float insideFractions[23] = {5e-8f, 1e-7f, 2e-7f, 5e-7f, 1e-6f, 2e-6f, 5e-6f, 1e-5f, 2e-5f, 5e-5f, 1e-4f, 2e-4f,
                                        5e-4f, 1e-3f, 2e-3f, 5e-3f, 1e-2f, 2e-2f, 5e-2f, 0.1f,  0.2f,  0.5f,  1.0f};

inline void forceSmallStepInsideCurrentVoxel(vec3dRT hs, phaseSpace* p) {
  if (proximityCheck(p->x, hs) == 0) return;
  const vec3dRT x0 = p->x;
  const vec3dRT d = vec3(0.5f * hs.x - x0.x, 0.5f * hs.y - x0.y, 0.5f * hs.z - x0.z);
  for (int k = 0; k < 23; ++k) {
    const float f = insideFractions[k];
    p->x = vec3(x0.x + f * d.x, x0.y + f * d.y, x0.z + f * d.z);
    if (proximityCheck(p->x, hs) == 0) break;
  }
}

// Settles a point's region and voxel: a point on faces of its voxel steps across them; one that leaves
// its region's grid is located again in the tree from the region's parent (the region excluded), and a
// point with no region (255) from the world, then settled the same way (a point on a face its path leaves
// would otherwise start a step with no exit). Leaving the world's grid leaves the point outside (255,
// global). A point that comes back into a region it has left (an edge of two regions its path leaves
// both) stays there, strictly inside its voxel, as an entered region takes it. Returns 1 when a located
// voxel lies past its grid.
inline int resetStepperLogic_3(__constant BrixEnv_s* env, int igeom, phaseSpace* p) {
  ulong left[4] = {0, 0, 0, 0};  // regions the point has left (bit r: region r)
  for (int guard = 0; guard < 256; ++guard) {
    const phaseSpace saved = *p;
    const int u = p->ireg;
    if (u != NO_REGION) {
      __global const Region_s* R = regionOf(env, u);
      p->idx = (char)proximityCheck(p->x, layoutOf(env, u, igeom)->hs);
      moveToNextVoxel_3(p, layoutOf(env, u, igeom)->hs);
      if (insideGrid(R, p->currvxl)) return 0;
      *p = saved;
      makeGlobal(env, u, igeom, p);
      if (u == 0) {
        p->ireg = NO_REGION;
        return 0;
      }
      left[u >> 6] |= (ulong)1 << (u & 63);
    }
    const uchar start = u == NO_REGION ? NO_REGION : regionOf(env, u)->parIdx;
    const uchar excluded = (uchar)u;
    const uchar found = locatePoint(env, igeom, p->x, start, excluded);
    p->ireg = found;
    if (found == NO_REGION) return 0;
    if (makeLocal(env, found, igeom, p)) return 1;
    if (left[found >> 6] & ((ulong)1 << (found & 63))) {
      const vec3dRT hs = layoutOf(env, found, igeom)->hs;
      forceSmallStepInsideCurrentVoxel(hs, p);
      p->idx = (char)proximityCheck(p->x, hs);
      return 0;
    }
  }
  return 0;
}

// Distance [cm] along the straight path of point p (voxel form in its region) to the nearest active child
// box it enters, and that child (NO_HIT and 255 when none).
inline float hittingChild(__constant BrixEnv_s* env, int igeom, const phaseSpace* p, uchar* next) {
  __global const Region_s* R = regionOf(env, p->ireg);
  *next = NO_REGION;
  if (R->nchild == 0) return NO_HIT;
  phaseSpace q = *p;
  makeGlobal(env, p->ireg, igeom, &q);
  float tmin = NO_HIT;
  for (int i = 0; i < R->nchild; ++i) {
    const int c = R->children[i];
    __global const GeometryLayout_s* gc = layoutOf(env, c, igeom);
    if (!gc->isActive) continue;
    float d;
    if (lineEntersBox3D(q.x, q.v, &gc->bbox, &d) && tmin > d) {
      tmin = d;
      *next = (uchar)c;
    }
  }
  return tmin;
}

// A step's end on the face of the child it entered: B in the child's normalised box coordinates, faces
// within the voxel-face tolerance snapped onto the face, then back into voxel form in A's region (B keeps
// the child as its region). Returns 1 when the voxel lies past A's grid.
inline int magneticBoundaryCorrection(StepGPU* s, __constant BrixEnv_s* env) {
  const int igeom = s->igeom;
  phaseSpace q = s->B;
  makeGlobal(env, s->A.ireg, igeom, &q);
  __global const GeometryLayout_s* gb = layoutOf(env, s->B.ireg, igeom);
  vec3dRT n = applyTransformToPoint(&gb->global2bbox_norm, q.x);
  float c[3] = {n.x, n.y, n.z};
  for (int k = 0; k < 3; ++k) {
    if (fabs(c[k]) < VOXEL_FACE_TOL)
      c[k] = 0.0f;
    else if (fabs(c[k] - 1.0f) < VOXEL_FACE_TOL)
      c[k] = 1.0f;
  }
  const vec3dRT P = applyTransformToPoint(&gb->bbox_norm2global, vec3(c[0], c[1], c[2]));
  __global const GeometryLayout_s* ga = layoutOf(env, s->A.ireg, igeom);
  const uchar entered = s->B.ireg;
  const int oob = locateVoxel(ga, regionOf(env, s->A.ireg)->nn, P, &s->B);
  s->B.ireg = entered;
  s->B.v = applyTransformToVector(&ga->global2local, q.v);
  return oob;
}

// The geometric step from A: to the exit of A's voxel, shortened to dlmax, the region's largest step and the
// entry of a child; a chord ending on a child's entry (within CHILD_MATCH_TOL) ends in that child. Sets B's
// position and region and the path length; returns the chord. A region that is not a box, or a voxel with
// no exit, is a geometry error: the track ends (fErrorOccurred, fIsGhost).
inline float geometryStep(StepGPU* s, __constant BrixEnv_s* env, float dlmax) {
  const int igeom = s->igeom;
  __global const Region_s* R = regionOf(env, s->A.ireg);
  float limit = min(R->maxStepSize, dlmax);
  uchar next = NO_REGION;
  float dChild = NO_HIT;
  if (R->nchild > 0) {
    dChild = hittingChild(env, igeom, &s->A, &next);
    limit = min(limit, dChild);
  }
  const vec3dRT hs = layoutOf(env, s->A.ireg, igeom)->hs;
  if (R->geomPrimitive != BOX || findExitOfStraightPath_BOX(&s->A, hs, &s->B.x) == 1) {
    s->flags |= fErrorOccurred | fIsGhost;
    s->B = s->A;
    s->pathLength = 0.0f;
    return 0.0f;
  }
  const vec3dRT d = vec3(s->B.x.x - s->A.x.x, s->B.x.y - s->A.x.y, s->B.x.z - s->A.x.z);
  float chord = sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (chord > limit) {
    s->B.x = vec3(s->A.x.x + d.x * limit / chord, s->A.x.y + d.y * limit / chord, s->A.x.z + d.z * limit / chord);
    chord = limit;
  }
  s->pathLength = chord;
  // On the face of a child it enters (dChild 0) the step enters it with no length, as on the host.
  if ((double)dChild * CHILD_MATCH_TOL >= fabs((double)chord - (double)dChild)) {
    s->B.ireg = next;
    s->pathLength = dChild;
  } else {
    s->B.ireg = s->A.ireg;
  }
  if (s->B.ireg == next && next != NO_REGION && magneticBoundaryCorrection(s, env))
    s->flags |= fErrorOccurred | fIsGhost;
  return chord;
}

// Into region uid from a global point: voxel form, off the voxel's faces, settled. Returns 1 on a voxel
// past the grid.
inline int enterRegion(__constant BrixEnv_s* env, int uid, int igeom, phaseSpace* p) {
  if (makeLocal(env, uid, igeom, p)) return 1;
  forceSmallStepInsideCurrentVoxel(layoutOf(env, uid, igeom)->hs, p);
  return resetStepperLogic_3(env, igeom, p);
}

// True when the straight path of p finds no exit from its voxel (the point only touches the region).
inline bool isTangentCrossing(__constant BrixEnv_s* env, int igeom, const phaseSpace* p) {
  vec3dRT exit;
  return findExitOfStraightPath_BOX(p, layoutOf(env, p->ireg, igeom)->hs, &exit) == 1;
}

// B reached child c of A's region r (B still in r's voxel form): B into the child, then into the deepest
// region holding it. A crossing into nothing, back into r, or only touching the child is undone: B stays in
// r at its point, moved a hair along its path so the next step does not meet the same contact again.
inline void enterChild(StepGPU* s, __constant BrixEnv_s* env, int r) {
  const int igeom = s->igeom;
  const int c = s->B.ireg;
  const phaseSpace copy1 = s->B;
  phaseSpace* B = &s->B;
  makeGlobal(env, r, igeom, B);
  if (c != NO_REGION && enterRegion(env, c, igeom, B)) {
    s->flags |= fErrorOccurred | fIsGhost;
    return;
  }
  if (c == NO_REGION || B->ireg == NO_REGION || B->ireg == r || isTangentCrossing(env, igeom, B)) {
    *B = copy1;
    B->ireg = (uchar)r;
    const vec3dRT h = layoutOf(env, r, igeom)->hs;
    B->x = vec3(clamp(B->x.x + TANGENT_NUDGE * B->v.x, 0.0f, h.x), clamp(B->x.y + TANGENT_NUDGE * B->v.y, 0.0f, h.y),
                clamp(B->x.z + TANGENT_NUDGE * B->v.z, 0.0f, h.z));
    B->idx = (char)proximityCheck(B->x, h);
    return;
  }
  const phaseSpace copy2 = *B;
  makeGlobal(env, B->ireg, igeom, B);
  const uchar d = locatePoint(env, igeom, B->x, copy2.ireg, copy2.ireg);
  if (d == copy2.ireg || d == r || d == NO_REGION) {
    *B = copy2;
    return;
  }
  if (enterRegion(env, d, igeom, B)) {
    s->flags |= fErrorOccurred | fIsGhost;
    return;
  }
  if (B->ireg == NO_REGION) *B = copy2;
}

// Navigation after a step that did not end the track: B into its next voxel, or into the region it
// reached. Leaving the world, or a region into nothing, ends the track at the last point inside (a final
// step, as the host's); with DUMPONPHANTOMEXIT the exit of the phantom ends it too.
inline void regionNavigation(StepGPU* s, __constant BrixEnv_s* env) {
  if (s->flags & (fIsGhost | fFinalStep)) return;
  const int igeom = s->igeom;
  const int r = s->A.ireg;
  phaseSpace* B = &s->B;
  if (B->ireg != r) {
    enterChild(s, env, r);
    return;
  }
  const phaseSpace copy1 = *B;
  __global const Region_s* R = regionOf(env, r);
  moveToNextVoxel_3(B, layoutOf(env, r, igeom)->hs);
  if (insideGrid(R, B->currvxl)) return;
  if (r == 0) {
    s->flags |= fFinalStep;
    *B = copy1;
    return;
  }
  if (B->currvxl.x >= R->nn.x && B->currvxl.x > 32767) {
    B->currvxl.x = 0;
    B->x.x = 0.0f;
  }
  if (B->currvxl.y >= R->nn.y && B->currvxl.y > 32767) {
    B->currvxl.y = 0;
    B->x.y = 0.0f;
  }
  if (B->currvxl.z >= R->nn.z && B->currvxl.z > 32767) {
    B->currvxl.z = 0;
    B->x.z = 0.0f;
  }
  makeGlobal(env, r, igeom, B);
  if (DUMPONPHANTOMEXIT && r == IREGPHANTOM) {  // B stays in global form (no region) for the dump
    B->ireg = NO_REGION;
    s->flags |= fFinalStep;
    return;
  }
  const uchar next = moveToNextRegion(env, igeom, B->x, (uchar)r);
  if (next != NO_REGION && enterRegion(env, next, igeom, B)) {
    s->flags |= fErrorOccurred | fIsGhost;
    return;
  }
  if (next == NO_REGION || B->ireg == NO_REGION) {
    s->flags |= fFinalStep;
    *B = copy1;
  }
}
