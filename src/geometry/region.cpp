/*
 * Implements the region record: a box placed by a frame (origin O and left, up and front axes), an
 * extent L and a pivot, holding a grid of nn voxels of size hs, with per-set-up copies of the
 * placement reached through igeom. Each change of frame, extent or pivot must be followed by
 * updateTransformations, because containment, voxel location and surface sampling read only the
 * stored matrices. The per-voxel arrays rho and Imat come from a registry of live heap arrays.
 * Record copies share those pointers, and the registry lets each array be freed once. Parent and
 * child links are region UIDs, resolved through getRegion.
 */
#include "geometry/region.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <unordered_map>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/random.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "geometry/voxel_tools.h"
#include "materials/material_manager.h"

namespace brix {

// ---- region-owned heap arrays ----

namespace {
// Arrays made by newRegionArray and not yet released, with their deleters (set-up only, main thread).
// Arrays still live when the registry goes at the program's end (region records that were dropped while
// copies still pointed at their arrays) are freed then, so that none is lost.
using ArrayDeleter = void (*)(const void*);
// The destructor runs when the registry is destroyed at program end and frees every array that is
// still listed.
struct LiveRegionArrays : std::unordered_map<const void*, ArrayDeleter> {
  ~LiveRegionArrays() {
    for (const auto& [p, del] : *this) del(p);
  }
};
LiveRegionArrays& liveRegionArrays() {
  static LiveRegionArrays live;
  return live;
}
template <typename T>
void deleteArray(const void* p) {
  delete[] static_cast<const T*>(p);
}
}  // namespace

template <typename T>
T* newRegionArray(std::size_t n) {
  // A request for zero elements still allocates one, so the pointer is never null. The trailing ()
  // zero-initialises the elements.
  T* p = new T[n == 0 ? 1 : n]();
  // Each live allocation has its own address, so a pointer is entered in the registry only once.
  liveRegionArrays()[p] = &deleteArray<T>;
  return p;
}
template float* newRegionArray<float>(std::size_t);
template int16_t* newRegionArray<int16_t>(std::size_t);
template uint32_t* newRegionArray<uint32_t>(std::size_t);
template int32_t* newRegionArray<int32_t>(std::size_t);

// Returns false for null and for a pointer that is not listed, for example one already released
// through another record that shares it. An array shared by several copies is therefore freed at
// most once.
bool releaseRegionArray(const void* p) {
  if (!p) return false;
  auto& live = liveRegionArrays();
  auto it = live.find(p);
  if (it == live.end()) return false;
  ArrayDeleter del = it->second;
  live.erase(it);
  del(p);
  return true;
}

// Swaps every entry into a local registry, whose destructor frees them on return and leaves the
// global registry empty. Any region still holding one of these pointers must not use it
// afterwards.
void releaseAllRegionArrays() {
  LiveRegionArrays released;
  released.swap(liveRegionArrays());
}

// ---- construction and copy ----

Region::Region() : Region_s() {
  // The default is a unit box centred on the origin (pivot 0.5), aligned with the global axes and
  // holding one voxel, with one-element zeroed material and density arrays.
  bbox.frame.O = vec3dRT(0, 0, 0);
  bbox.frame.l = vec3dRT(1, 0, 0);
  bbox.frame.u = vec3dRT(0, 1, 0);
  bbox.frame.f = vec3dRT(0, 0, 1);
  bbox.pivot = vec3dRT(0.5f, 0.5f, 0.5f);
  bbox.L = vec3dRT(1, 1, 1);
  maxStepSize = 10;
  nn = i3d{1, 1, 1};
  hs = vec3dRT(1, 1, 1);
  geomPrimitive = 0;
  isHomogeneous = 1;
  rho = newRegionArray<float>(1);
  rho_offset = 0;
  Imat = newRegionArray<int16_t>(1);
  Imat_offset = 0;
  hasScoringMask = 0;
  scoringMask_offset = kNoScoringMaskOffset;
  scoringMaskIndex = nullptr;
  scorerManager = RegionScorerManager();
  isActive = 1;
  isLogical = 0;
  mcsLateralStep = 1;
  ngeom = -1;
  geometries = nullptr;
  // Fills every byte of children with kNoRegion, so each empty child slot reads as "no region".
  std::memset(children, kNoRegion, sizeof(children));
  nchild = 0;
  ireg = kNoRegion;
  parIdx = kNoRegion;
  dummy1 = dummy2 = 0;
  // Builds the matrices for the default placement, so a fresh region can be located and tested at
  // once.
  updateTransformations();
}

// Copies the members that sit outside Region_s. The Region_s part is copied member by member by
// the caller, so the copy shares rho, Imat and the other array pointers with o.
void Region::copyHostPart(const Region& o) {
  ID = o.ID;
  name = o.name;
  type = o.type;
  material = o.material;
  CTHU = o.CTHU;
  maxStepSizeLimited = o.maxStepSizeLimited;
  lWriteDensity = o.lWriteDensity;
  lWriteImat = o.lWriteImat;
  lWriteLETd_parts = o.lWriteLETd_parts;
  lWriteCTHU = o.lWriteCTHU;
  lWriteRSP = o.lWriteRSP;
  lWriteAlphaBetaX = o.lWriteAlphaBetaX;
  lWriteIJPerPrim = o.lWriteIJPerPrim;
  hasHU = o.hasHU;
  lAdaptiveSize = o.lAdaptiveSize;
  bomImat = o.bomImat;
  bomMatID = o.bomMatID;
  allowOverlapping = o.allowOverlapping;
  alphaX = o.alphaX;
  betaX = o.betaX;
  maskedVoxelIndex = o.maskedVoxelIndex;
  hasFileGrid = o.hasFileGrid;
  fileGridCounts = o.fileGridCounts;
  fileGridBox = o.fileGridBox;
  sprayState = o.sprayState;
}

Region::Region(const Region& o) : Region_s(static_cast<const Region_s&>(o)) { copyHostPart(o); }

Region& Region::operator=(const Region& o) {
  if (this == &o) return *this;
  static_cast<Region_s&>(*this) = static_cast<const Region_s&>(o);
  copyHostPart(o);
  return *this;
}

// Region_s is copied, not moved, so after the move the source still points at the same arrays as
// the target. Only the string and container members are moved.
Region& Region::operator=(Region&& o) noexcept {
  if (this == &o) return *this;
  static_cast<Region_s&>(*this) = static_cast<const Region_s&>(o);
  ID = std::move(o.ID);
  name = std::move(o.name);
  type = std::move(o.type);
  material = std::move(o.material);
  CTHU = std::move(o.CTHU);
  maxStepSizeLimited = o.maxStepSizeLimited;
  lWriteDensity = o.lWriteDensity;
  lWriteImat = o.lWriteImat;
  lWriteLETd_parts = o.lWriteLETd_parts;
  lWriteCTHU = o.lWriteCTHU;
  lWriteRSP = o.lWriteRSP;
  lWriteAlphaBetaX = o.lWriteAlphaBetaX;
  lWriteIJPerPrim = o.lWriteIJPerPrim;
  hasHU = o.hasHU;
  lAdaptiveSize = o.lAdaptiveSize;
  bomImat = std::move(o.bomImat);
  bomMatID = std::move(o.bomMatID);
  allowOverlapping = std::move(o.allowOverlapping);
  alphaX = std::move(o.alphaX);
  betaX = std::move(o.betaX);
  maskedVoxelIndex = o.maskedVoxelIndex;
  hasFileGrid = o.hasFileGrid;
  fileGridCounts = o.fileGridCounts;
  fileGridBox = o.fileGridBox;
  sprayState = o.sprayState;
  return *this;
}

// ---- placement ----

void Region::updateTransformations() {
  // Each matrix is a composition in T. A translate or rescale call adds its step after those
  // already recorded, and forward() and backward() give the composite and its inverse.
  const FoR_s& F = bbox.frame;
  const vec3dRT& L = bbox.L;
  const vec3dRT& P = bbox.pivot;
  const float l[3] = {F.l.x, F.l.y, F.l.z}, u[3] = {F.u.x, F.u.y, F.u.z}, f[3] = {F.f.x, F.f.y, F.f.z};
  AffineTransformation T;
  // global2local moves O to the origin and projects onto l, u and f, so local coordinates are
  // measured from O along the region's axes.
  T.translate(-F.O.x, -F.O.y, -F.O.z);
  T.changeOfBasis(l, u, f);
  global2local = T.forward();
  local2global = T.backward();
  // Adding pivot*L puts the box's low corner at 0. For example, with L = (10,10,10) and pivot 0.5,
  // the point O becomes (5,5,5) in bbox coordinates.
  T.translate(P.x * L.x, P.y * L.y, P.z * L.z);
  global2bbox = T.forward();
  bbox2global = T.backward();
  // Restarts from the identity. In normalised coordinates the box spans [0,1] on each axis: with
  // pivot 0.5, O maps to (0.5,0.5,0.5).
  T.eye();
  T.translate(-F.O.x, -F.O.y, -F.O.z);
  T.changeOfBasis(l, u, f);
  T.rescale(1 / L.x, 1 / L.y, 1 / L.z);
  T.translate(P.x, P.y, P.z);
  global2bbox_norm = T.forward();
  bbox_norm2global = T.backward();
}

// Moves O and turns the axes, then renormalises the axes to unit length. L and pivot stay as they
// are, and the matrices are not rebuilt, so the caller must call updateTransformations.
void Region::applyTransform(const AffineTransformation& T) {
  T.applyToPoint(bbox.frame.O);
  for (vec3dRT* a : {&bbox.frame.l, &bbox.frame.u, &bbox.frame.f}) {
    T.applyToVector(*a);
    *a = versor(*a);
  }
}

// Both matrices are taken from the stored pair instead of being recomputed, so the result is only
// as current as the last updateTransformations.
AffineTransformation Region::getGlobalToLocal() const {
  AffineTransformation T;
  std::memcpy(T.M, global2local.mat, sizeof(T.M));
  std::memcpy(T.Minv, local2global.mat, sizeof(T.Minv));
  return T;
}

AffineTransformation Region::getLocalToGlobal() const { return getGlobalToLocal().inverse(); }

// For example, L.x = 30 with nn.x = 60 gives hs.x = 0.5.
void Region::setVoxels(const i3d& n) {
  nn = n;
  hs = vec3dRT(bbox.L.x / float(nn.x), bbox.L.y / float(nn.y), bbox.L.z / float(nn.z));
}

// The voxel counts are kept, so the voxels grow or shrink with the box.
void Region::setExtent(const vec3dRT& L) {
  bbox.L = L;
  hs = vec3dRT(L.x / float(nn.x), L.y / float(nn.y), L.z / float(nn.z));
}

namespace {

// O + sum_k (c_k - pivot_k) * L_k * axis_k for the box b.
vec3dRT boxPoint(const Box3D& b, float c0, float c1, float c2) {
  // c holds box fractions on each axis. With pivot 0.5, c = 0 gives O - L/2 along every axis, and
  // c = 1 gives O + L/2.
  const float c[3] = {c0, c1, c2};
  const vec3dRT* ax[3] = {&b.frame.l, &b.frame.u, &b.frame.f};
  vec3dRT p = b.frame.O;
  for (int k = 0; k < 3; ++k) {
    const float s = (c[k] - b.pivot[k]) * b.L[k];
    p.x += s * ax[k]->x;
    p.y += s * ax[k]->y;
    p.z += s * ax[k]->z;
  }
  return p;
}

void boxVertices(const Box3D& b, vec3dRT v[8]) {
  // The corners of the face at front-fraction 0 are listed in order around that face, then the
  // same four at fraction 1.
  static const float corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (int n = 0; n < 8; ++n) v[n] = boxPoint(b, corners[n][0], corners[n][1], corners[n][2]);
}

bool insideNormalised(const AffineMatrix* m, vec3dRT p) {
  applyTransformToPoint(m, p);
  // Both bounds are inclusive, so a point on a face counts as inside.
  return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1 && p.z >= 0 && p.z <= 1;
}

}  // namespace

// This is the box's low corner in global coordinates.
vec3dRT Region::getOffset() const { return boxPoint(bbox, 0, 0, 0); }

vec3dRT Region::getFirstVoxelCentre() const {
  const vec3dRT* ax[3] = {&bbox.frame.l, &bbox.frame.u, &bbox.frame.f};
  vec3dRT p = bbox.frame.O;
  for (int k = 0; k < 3; ++k) {
    // The first voxel's centre lies hs/2 in from the low corner along each axis. For example, L =
    // 10, pivot 0.5 and hs = 1 give an offset of -4.5 from O.
    const float s = hs[k] / 2 - bbox.pivot[k] * bbox.L[k];
    p.x += s * ax[k]->x;
    p.y += s * ax[k]->y;
    p.z += s * ax[k]->z;
  }
  return p;
}

void Region::getBBoxVertices(int igeom, vec3dRT v[8]) const { boxVertices(*get_bbox(igeom), v); }
void Region::getOwnBBoxVertices(vec3dRT v[8]) const { boxVertices(bbox, v); }

vec3dRT Region::localCoords(int igeom, const ui3ds& ivox, const vec3dRT& p) const {
  const Box3D& b = *get_bbox(igeom);
  const vec3dRT& h = *get_hs(igeom);
  vec3dRT r;
  // The in-voxel position plus ivox*h gives the coordinate from the low corner, and subtracting
  // pivot*L measures it from O. For example, p = 0.3, ivox = 2, h = 1, pivot*L = 5 gives -2.7.
  for (int k = 0; k < 3; ++k) r[k] = p[k] + float(ivox[k]) * h[k] - b.pivot[k] * b.L[k];
  return r;
}

// ---- containment ----

bool Region::contains(int igeom, const vec3dRT& p) const { return insideNormalised(get_global2bbox_norm(igeom), p); }

int Region::contains(int igeom, const vec3dRT* p, int n) const {
  int count = 0;
  for (int i = 0; i < n; ++i) count += contains(igeom, p[i]) ? 1 : 0;
  return count;
}

int Region::contains(int igeom, const std::vector<vec3dRT>& p) const {
  return contains(igeom, p.data(), static_cast<int>(p.size()));
}

// The box is convex, so it lies inside exactly when all eight vertices do. Both boxes use their
// placement in set-up igeom.
bool Region::contains(int igeom, const Region& other) const {
  vec3dRT v[8];
  other.getBBoxVertices(igeom, v);
  for (const vec3dRT& c : v)
    if (!contains(igeom, c)) return false;
  return true;
}

int Region::contains(const vec3dRT* p, int n) const {
  if (n < 1) return 0;
  int count = 0;
  for (int i = 0; i < n; ++i) count += insideNormalised(&global2bbox_norm, p[i]) ? 1 : 0;
  return count;
}

int Region::contains(const std::vector<vec3dRT>& p) const { return contains(p.data(), static_cast<int>(p.size())); }

// Uses the regions' own placement rather than the set-up layouts, so it is valid before
// consolidateGeometrySetups has run.
bool Region::contains(const Region& other) const {
  vec3dRT v[8];
  other.getOwnBBoxVertices(v);
  for (const vec3dRT& c : v)
    if (!insideNormalised(&global2bbox_norm, c)) return false;
  return true;
}

bool Region::closeToBoundary(int igeom, const vec3dRT& p, float eps) const {
  const GeometryLayout_s& g = layout(igeom);
  vec3dRT c = p;
  // In bbox coordinates the faces are the planes 0 and L on each axis. The test looks at the
  // distance to each plane only, so a point outside the box but near the extension of a face also
  // counts.
  applyTransformToPoint(&g.global2bbox, c);
  for (int k = 0; k < 3; ++k)
    if (std::fabs(c[k]) <= eps || std::fabs(c[k] - g.bbox.L[k]) <= eps) return true;
  return false;
}

// ---- voxel location ----

int proximityCheck(int igeom, const tag_phaseSpace& ps) {
  const Region* r = getRegion(ps.ireg);
  return voxelElementCode(ps.x, *r->get_hs(igeom));
}

void Region::locateVoxel(int igeom, tag_phaseSpace& ps) const {
  const GeometryLayout_s& g = layout(igeom);
  const vec3dRT& L = g.bbox.L;
  const vec3dRT& h = g.hs;
  vec3dRT c = ps.x;
  // The point is first clamped into the box, so a location slightly outside it, from rounding,
  // lands in the nearest boundary voxel.
  applyTransformToPoint(&g.global2bbox, c);
  for (int k = 0; k < 3; ++k) {
    if (c[k] < 0) c[k] = 0;
    if (c[k] > L[k]) c[k] = L[k];
  }
  int idx[3];
  for (int k = 0; k < 3; ++k) idx[k] = static_cast<int>(std::floor(c[k] / h[k]));
  for (int k = 0; k < 3; ++k)
    if (std::fabs(c[k] / h[k]) < 1e-4f) idx[k] = 0;
  // On the far face, or within 1e-4 voxel of it, or within the rounding of the transform there (a few float
  // steps of L: on a fine grid that is more than 1e-4 voxel, and c / h rounds up to nn): the last voxel.
  for (int k = 0; k < 3; ++k)
    if (std::fabs((c[k] - L[k]) / h[k]) < 1e-4f || std::fabs(c[k] - L[k]) <= 4.0f * FLT_EPSILON * L[k])
      idx[k] = nn[k] - 1;
  // Once the far-face snap has run, each index lies in 0..nn-1, which the check below confirms.
  ps.currvxl.set(static_cast<uint16_t>(idx[0]), static_cast<uint16_t>(idx[1]), static_cast<uint16_t>(idx[2]));
  vec3dRT p;
  for (int k = 0; k < 3; ++k) {
    // This is the position inside the voxel, clamped to [0,h]. For example, c = 2.5 and h = 1 give
    // voxel 2 and in-voxel 0.5.
    p[k] = c[k] - h[k] * float(ps.currvxl[k]);
    if (p[k] < 0) p[k] = 0;
    if (p[k] > h[k]) p[k] = h[k];
  }
  ps.x = p;
  ps.idx = static_cast<int8_t>(voxelElementCode(p, h));
  // An index at or beyond nn on any axis ends the run after the state has been printed.
  if (ps.currvxl.x < nn.x && ps.currvxl.y < nn.y && ps.currvxl.z < nn.z) return;
  const int mode = vec3dRT::outMode;
  std::cout << redcolor << "Error: index out of bounds in region locateVoxel\n";
  std::cout << "currvxl " << ps.currvxl << "\n";
  std::cout << "nn " << nn << "\n";
  std::cout << "stepper coords " << ps.x << " " << ps.currvxl << "\n";
  std::cout << "idx " << int(ps.idx) << "\n" << normalcolor << std::flush;
  (void)mode;
  endProcess(kExitError, true);
}

// ---- material and density ----

void Region::makeSingleValueArrays() {
  // Frees the current arrays through the registry and allocates one-element arrays; nn is left
  // unchanged.
  releaseRegionArray(Imat);
  releaseRegionArray(rho);
  Imat = newRegionArray<int16_t>(1);
  rho = newRegionArray<float>(1);
}

int Region::setMaterial(int imat) {
  Material* m = getMaterial(imat);
  // An unknown material index returns -1 and leaves the region untouched.
  if (!m) return -1;
  material = m->ID;
  makeSingleValueArrays();
  Imat[0] = static_cast<int16_t>(imat);
  rho[0] = m->rho;
  isHomogeneous = 1;
  // hasHU is set when the material carries a CT number.
  hasHU = m->HU != kNoHU;
  return 0;
}

void Region::copyImat2CTHU() {
  // Fills CTHU with Imat values: the single value for a homogeneous region, otherwise one per
  // voxel, which needs Imat to hold nn.x*nn.y*nn.z entries.
  const std::size_t n = static_cast<std::size_t>(nn.x) * nn.y * nn.z;
  CTHU.resize(n);
  for (std::size_t i = 0; i < n; ++i) CTHU[i] = isHomogeneous ? Imat[0] : Imat[i];
}

// ---- surface sampling ----

void Region::spraySurface(int igeom, std::vector<vec3dRT>& pts, uint64_t& state) const {
  // A negative igeom selects the region's own placement instead of a set-up layout.
  const AffineMatrix* m = igeom < 0 ? &bbox_norm2global : get_bbox_norm2global(igeom);
  for (vec3dRT& p : pts) {
    const float a = myfrand(&state);
    const float b = myfrand(&state);
    const int face = static_cast<int>(5 * myfrand(&state) + 0.5f);
    vec3dRT n;
    switch (face) {
      // The random pair (a, b) places the point on the chosen face of the normalised box, and the
      // matrix carries it to global coordinates.
      case 0: n = vec3dRT(0, a, b); break;
      case 1: n = vec3dRT(1, a, b); break;
      case 2: n = vec3dRT(a, 0, b); break;
      case 3: n = vec3dRT(a, 1, b); break;
      case 4: n = vec3dRT(a, b, 0); break;
      default: n = vec3dRT(a, b, 1); break;
    }
    applyTransformToPoint(m, n);
    p = n;
  }
}

// Draws from the member state, so successive calls continue one sequence and sample different
// points.
void Region::spraySurface(int igeom, std::vector<vec3dRT>& pts) { spraySurface(igeom, pts, sprayState); }

// ---- region tree ----

int Region::setParent(int uid) {
  Region* parent = getRegion(uid);
  // Returns -100 when the parent is unknown, -102 for the Room or a loop, -103 when the parent
  // already lists more than 255 children, and 0 on success.
  if (!parent) return -100;
  if (ireg == 0) return -102;
  // A region under itself or under one of its descendants closes the tree into a loop, which every walk
  // of the tree would follow for ever. The walk up is bounded: the chain may already hold a loop.
  int up = parent->ireg;
  // For example, putting region 3 under region 5 when 5's parent is 3: the walk starts at 5, then
  // reaches 3, which equals ireg, and the call returns -102.
  for (int depth = 0; up != kNoRegion && depth <= 256; ++depth) {
    if (up == ireg) return -102;
    const Region* p = getRegion(up);
    up = p ? p->parIdx : kNoRegion;
  }
  if (parent->nchild > 255) return -103;
  // Listed under two parents the region would be counted twice and the tree found broken.
  if (Region* old = parIdx != kNoRegion ? getRegion(parIdx) : nullptr) {
    int k = 0;
    while (k < old->nchild && old->children[k] != ireg) ++k;
    if (k < old->nchild) {
      for (; k + 1 < old->nchild; ++k) old->children[k] = old->children[k + 1];
      // The later children move down one place to close the gap, and the freed last slot is set
      // back to kNoRegion.
      old->children[--old->nchild] = kNoRegion;
    }
  }
  parent->children[parent->nchild] = ireg;
  parent->nchild++;
  parIdx = parent->ireg;
  return 0;
}

int Region::countDescendants() const {
  // The count covers every level below. For example, two children, one of which has three
  // children, gives 5.
  if (nchild <= 0) return nchild;
  int n = nchild;
  for (int i = 0; i < nchild; ++i) {
    const Region* c = getRegion(children[i]);
    if (c) n += c->countDescendants();
  }
  return n;
}

void Region::pprint_tree(std::string prefix, bool last) const {
  std::cout << prefix;
  // The prefix grows by a vertical bar for a child that has siblings still to print, and by blanks
  // after the last, so that deeper lines line up under their branch.
  prefix += last ? "    " : "\u2502\u00a0\u00a0 ";
  std::cout << (last ? "\u2514\u2500\u2500 " : "\u251c\u2500\u2500 ") << ID << "\n";
  for (int i = 0; i < nchild; ++i) {
    const Region* c = getRegion(children[i]);
    if (c) c->pprint_tree(prefix, i == nchild - 1);
  }
}

void Region::adaptToChildren() {
  if (nchild == 0) return;
  // Collects the bounds of the active children's vertices along this region's own local axes, so
  // the frame's orientation is kept.
  float mn[3] = {1e32f, 1e32f, 1e32f}, mx[3] = {-1e32f, -1e32f, -1e32f};
  bool any = false;
  for (int i = 0; i < nchild; ++i) {
    const Region* c = getRegion(children[i]);
    if (!c || c->isActive == 0) continue;
    any = true;
    vec3dRT v[8];
    c->getOwnBBoxVertices(v);
    for (vec3dRT p : v) {
      applyTransformToPoint(&global2local, p);
      for (int k = 0; k < 3; ++k) {
        mn[k] = std::min(mn[k], p[k]);
        mx[k] = std::max(mx[k], p[k]);
      }
    }
  }
  // With no active child there is nothing to span: the box keeps its size.
  if (!any) return;
  // The pivot is mapped to global coordinates, which gives O, and then to local, which gives 0.
  // The new pivot is therefore -mn/L, and O stays fixed. For example, children spanning x from -2
  // to 6 give L = 8 and pivot 0.25.
  for (int k = 0; k < 3; ++k) bbox.L[k] = mx[k] - mn[k];
  vec3dRT p = bbox.pivot;
  applyTransformToPoint(&bbox_norm2global, p);
  applyTransformToPoint(&global2local, p);
  for (int k = 0; k < 3; ++k) bbox.pivot[k] = (p[k] - mn[k]) / bbox.L[k];
  updateTransformations();
  bool allInside = true;
  for (int i = 0; i < nchild; ++i) {
    const Region* c = getRegion(children[i]);
    if (c && c->isActive != 0 && !contains(*c)) allInside = false;
  }
  // When rounding leaves a child vertex outside, L grows by a factor of 1.00001 while pivot*L is
  // kept and 21*2^-22 of L is added below O. The box therefore widens on both sides. This is done
  // once.
  if (!allInside) {
    for (int k = 0; k < 3; ++k) {
      bbox.L[k] = bbox.L[k] * 1.00001f;
      bbox.pivot[k] = bbox.pivot[k] / 1.00001f + 21.f * 0x1p-22f;
    }
    updateTransformations();
  }
  // The voxel size follows the new extent, with the same voxel counts.
  hs = vec3dRT(bbox.L.x / float(nn.x), bbox.L.y / float(nn.y), bbox.L.z / float(nn.z));
}

}  // namespace brix
