// The region record: one box-shaped volume of the geometry with its own frame, pivot and extent, a voxel
// grid over the box, the density and material index of every voxel (one entry for a homogeneous region),
// an optional scoring mask, its scorers and its place in the region tree.
//
// The leading part Region_s (20,640 bytes) is shared byte for byte with the GPU engine and its device
// program; its pointers hold host addresses, the device finds the per-voxel arrays through the _offset
// members (element offsets into the shared arrays of all regions). The host part follows.
//
// Coordinate systems (lengths in cm):
//   global          the Room frame;
//   local           origin O, axes l, u, f (left, up, front = local x, y, z);
//   box             local + pivot*L (componentwise): the box spans [0, L];
//   normalised box  box / L: the box is [0,1]^3 and O sits at pivot;
//   stepper         voxel index currvxl and the position inside that voxel from its low corner.
// Voxel (i, j, k) spans box coordinates [i*hs.x, (i+1)*hs.x] ...; its linear index is i + nx*(j + ny*k).
//
// Per-voxel arrays (rho, Imat, scoringMaskIndex, maskedVoxelIndex) are not owned by the record: copies
// share them. Before the arrays are laid out in the region manager's shared arrays they are heap arrays
// made by newRegionArray; releaseRegionArray frees such an array once and ignores any other pointer (an
// array already released, or a pointer into the shared arrays), so a shared array is never freed twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/box3d.h"
#include "core/vec3d.h"
#include "geometry/affine_transformation.h"
#include "geometry/phase_space_point.h"
#include "geometry/region_scorer_manager.h"

namespace brix {

//! The placement of one region in one geometry set-up (472 bytes, shared with the GPU engine).
struct GeometryLayout_s {
  Box3D bbox;
  AffineMatrix global2bbox_norm;
  AffineMatrix bbox_norm2global;
  AffineMatrix global2bbox;
  AffineMatrix bbox2global;
  AffineMatrix global2local;
  AffineMatrix local2global;
  int32_t isActive;
  vec3dRT hs;  //!< voxel size [cm]
};
static_assert(sizeof(GeometryLayout_s) == 472);
static_assert(offsetof(GeometryLayout_s, global2bbox_norm) == 72 && offsetof(GeometryLayout_s, bbox_norm2global) == 136);
static_assert(offsetof(GeometryLayout_s, global2bbox) == 200 && offsetof(GeometryLayout_s, bbox2global) == 264);
static_assert(offsetof(GeometryLayout_s, global2local) == 328 && offsetof(GeometryLayout_s, local2global) == 392);
static_assert(offsetof(GeometryLayout_s, isActive) == 456 && offsetof(GeometryLayout_s, hs) == 460);

inline constexpr uint8_t kNoRegion = 255;                     //!< region UID meaning "none / outside"
inline constexpr uint64_t kNoScoringMaskOffset = 1234567890;  //!< scoringMask_offset without a mask

//! The leading part of a region (20,640 bytes, 8-byte aligned), copied to the GPU engine.
struct Region_s {
  Box3D bbox;                     //!< own placement
  AffineMatrix global2bbox_norm;  //!< global -> normalised box
  AffineMatrix bbox_norm2global;
  AffineMatrix global2bbox;       //!< global -> box
  AffineMatrix bbox2global;
  AffineMatrix global2local;      //!< global -> local
  AffineMatrix local2global;
  float maxStepSize;              //!< largest step inside the region [cm]
  i3d nn;                         //!< voxels per axis
  vec3dRT hs;                     //!< voxel size [cm]
  int32_t geomPrimitive;          //!< 0 box, 1 cylinder, 2 sphere, 3 custom shape
  int32_t isHomogeneous;          //!< 1: one density and one material index (entry 0) for all voxels
  int32_t pad0;
  float* rho;                     //!< density per voxel [g/cm3]
  uint64_t rho_offset;            //!< element offset of rho in the shared density array
  int16_t* Imat;                  //!< material index per voxel (HU values while hasHU)
  uint64_t Imat_offset;           //!< element offset of Imat in the shared material-index array
  int32_t hasScoringMask;
  int32_t pad1;
  uint64_t scoringMask_offset;    //!< element offset of the mask in the shared mask array
  uint32_t* scoringMaskIndex;     //!< per voxel its rank among the scored voxels; 0xFFFFFFFF = not scored
  RegionScorerManager scorerManager;
  int32_t isActive;               //!< takes part in tracking
  int32_t isLogical;
  int32_t mcsLateralStep;         //!< multiple-scattering lateral displacement on
  int32_t ngeom;                  //!< geometry set-ups (stride of the layout array); -1 before consolidation
  GeometryLayout_s* geometries;   //!< base of the layout array of all regions and set-ups
  uint8_t children[256];          //!< UIDs of the children; empty entries 255
  int32_t nchild;                 //!< number of children
  uint8_t ireg;                   //!< the region's UID (index in the region list)
  uint8_t parIdx;                 //!< UID of the parent; 255 = none
  uint8_t dummy1;
  uint8_t dummy2;
};
static_assert(sizeof(Region_s) == 20640 && alignof(Region_s) == 8);
static_assert(offsetof(Region_s, global2bbox_norm) == 72 && offsetof(Region_s, bbox_norm2global) == 136);
static_assert(offsetof(Region_s, global2bbox) == 200 && offsetof(Region_s, bbox2global) == 264);
static_assert(offsetof(Region_s, global2local) == 328 && offsetof(Region_s, local2global) == 392);
static_assert(offsetof(Region_s, maxStepSize) == 456 && offsetof(Region_s, nn) == 460);
static_assert(offsetof(Region_s, hs) == 472 && offsetof(Region_s, geomPrimitive) == 484);
static_assert(offsetof(Region_s, isHomogeneous) == 488 && offsetof(Region_s, rho) == 496);
static_assert(offsetof(Region_s, rho_offset) == 504 && offsetof(Region_s, Imat) == 512);
static_assert(offsetof(Region_s, Imat_offset) == 520 && offsetof(Region_s, hasScoringMask) == 528);
static_assert(offsetof(Region_s, scoringMask_offset) == 536 && offsetof(Region_s, scoringMaskIndex) == 544);
static_assert(offsetof(Region_s, scorerManager) == 552 && offsetof(Region_s, isActive) == 20352);
static_assert(offsetof(Region_s, isLogical) == 20356 && offsetof(Region_s, mcsLateralStep) == 20360);
static_assert(offsetof(Region_s, ngeom) == 20364 && offsetof(Region_s, geometries) == 20368);
static_assert(offsetof(Region_s, children) == 20376 && offsetof(Region_s, nchild) == 20632);
static_assert(offsetof(Region_s, ireg) == 20636 && offsetof(Region_s, parIdx) == 20637);
static_assert(offsetof(Region_s, dummy1) == 20638 && offsetof(Region_s, dummy2) == 20639);

//! A new region-owned heap array of n elements (zeroed), released by releaseRegionArray.
template <typename T>
T* newRegionArray(std::size_t n);
//! Frees an array made by newRegionArray once; any other pointer (null, already released, shared
//! storage) is left alone. Returns true when it freed the array.
bool releaseRegionArray(const void* p);
//! Frees every array made by newRegionArray and not yet released, for a caller that has dropped every
//! region record (a half-built region of a refused definition included) and starts the geometry afresh.
void releaseAllRegionArrays();

//! A geometry region.
struct Region : Region_s {
  std::string ID = "noregion";     //!< identifier; every lookup by name compares it
  std::string name;                //!< free descriptive name
  std::string type = "Box";        //!< region kind
  std::string material = "vacuum";  //!< material ID of a homogeneous region
  std::vector<int16_t> CTHU;       //!< CT number of every voxel when the region holds a CT [HU]
  bool maxStepSizeLimited = false;  //!< maxStepSize lowered to the program-wide step limit
  bool lWriteDensity = false;
  bool lWriteImat = false;
  bool lWriteLETd_parts = false;
  bool lWriteCTHU = false;
  bool lWriteRSP = false;
  bool lWriteAlphaBetaX = false;
  bool lWriteIJPerPrim = true;
  bool hasHU = false;              //!< Imat holds CT numbers (or an HU material) still to be resolved
  bool lAdaptiveSize = false;      //!< the box adapts to its children
  std::vector<int32_t> bomImat;    //!< codes listed in the bill of materials
  std::vector<std::string> bomMatID;  //!< material IDs of the bill, parallel to bomImat
  std::vector<int32_t> allowOverlapping;  //!< UIDs of regions this region may overlap
  std::vector<float> alphaX;       //!< per-voxel alphaX; empty = program-wide value
  std::vector<float> betaX;        //!< per-voxel betaX; empty = program-wide value
  int32_t* maskedVoxelIndex = nullptr;  //!< per scored voxel, in mask order, its linear voxel index
  // The grid of the file the region's values were read from (CTscan, ImatMap), placed as that file places
  // it: maps made beside such a file (alphaBetaX, scoringMask) may lie on it after the block has moved the
  // region (O, pivot, axes, rescale).
  bool hasFileGrid = false;
  i3d fileGridCounts{0, 0, 0};  //!< voxel counts of that file
  Box3D fileGridBox{};          //!< its box: corner at frame.O, pivot 0, extent L [cm]
  uint64_t sprayState = 0x9E3779B97F4A7C15ull;  //!< xorshift64 state of surface sampling

  Region();
  Region(const Region& o);
  Region& operator=(const Region& o);
  Region& operator=(Region&& o) noexcept;
  ~Region() = default;

  // ---- placement ----
  //! Recomputes the six matrices from bbox.
  void updateTransformations();
  //! O := T(O) as a point; each axis := T(axis) as a direction, normalised. Matrices not recomputed.
  void applyTransform(const AffineTransformation& T);
  AffineTransformation getGlobalToLocal() const;
  AffineTransformation getLocalToGlobal() const;
  //! nn := counts; hs := L/nn. Matrices not recomputed.
  void setVoxels(const i3d& n);
  void setVoxels(int nx, int ny, int nz) { setVoxels(i3d{nx, ny, nz}); }
  //! L := extent; hs := L/nn. Matrices not recomputed.
  void setExtent(const vec3dRT& L);
  //! Global position of the box corner of normalised coordinates (0,0,0) in the own frame.
  vec3dRT getOffset() const;
  //! Global centre of voxel (0,0,0) in the own frame.
  vec3dRT getFirstVoxelCentre() const;

  // ---- per-set-up accessors (valid after the set-ups are consolidated) ----
  const GeometryLayout_s& layout(int igeom) const { return geometries[ireg * ngeom + igeom]; }
  const FoR_s* get_frame(int igeom) const { return &layout(igeom).bbox.frame; }
  const Box3D* get_bbox(int igeom) const { return &layout(igeom).bbox; }
  const vec3dRT* get_hs(int igeom) const { return &layout(igeom).hs; }
  const AffineMatrix* get_global2bbox_norm(int igeom) const { return &layout(igeom).global2bbox_norm; }
  const AffineMatrix* get_bbox_norm2global(int igeom) const { return &layout(igeom).bbox_norm2global; }
  const AffineMatrix* get_global2local(int igeom) const { return &layout(igeom).global2local; }
  const AffineMatrix* get_local2global(int igeom) const { return &layout(igeom).local2global; }
  bool get_isActive(int igeom) const { return layout(igeom).isActive != 0; }

  //! The eight corners of the set-up's box in global coordinates, in normalised-box order (0,0,0),
  //! (1,0,0), (1,1,0), (0,1,0), (0,0,1), (1,0,1), (1,1,1), (0,1,1).
  void getBBoxVertices(int igeom, vec3dRT v[8]) const;
  //! The same for the own box.
  void getOwnBBoxVertices(vec3dRT v[8]) const;
  //! Local coordinates of in-voxel position p in voxel ivox: p + ivox*hs - pivot*L (set-up igeom).
  vec3dRT localCoords(int igeom, const ui3ds& ivox, const vec3dRT& p) const;

  // ---- containment (closed box: normalised coordinates in [0,1]) ----
  bool contains(int igeom, const vec3dRT& p) const;
  int contains(int igeom, const vec3dRT* p, int n) const;
  int contains(int igeom, const std::vector<vec3dRT>& p) const;
  bool contains(int igeom, const Region& other) const;
  int contains(const vec3dRT* p, int n) const;
  int contains(const std::vector<vec3dRT>& p) const;
  bool contains(const Region& other) const;
  //! p within eps of a face plane of the set-up's box (box coordinates 0 or L on some axis).
  bool closeToBoundary(int igeom, const vec3dRT& p, float eps) const;

  // ---- voxel location ----
  //! Global position of ps -> stepper coordinates of this region in set-up igeom (x, currvxl, idx). An
  //! index outside the grid is reported and ends the run (status 1).
  void locateVoxel(int igeom, tag_phaseSpace& ps) const;

  // ---- material and density ----
  float getRho(std::size_t ivox) const { return isHomogeneous ? rho[0] : rho[ivox]; }
  int16_t getImat(std::size_t ivox) const { return isHomogeneous ? Imat[0] : Imat[ivox]; }
  //! Homogeneous material imat of the registry: 0, or -1 (nothing changed) when it does not exist.
  int setMaterial(int imat);
  //! CTHU := the values of Imat, one per voxel (the single value repeated when homogeneous).
  void copyImat2CTHU();
  //! Gives the region new one-entry density and material arrays (the old ones released).
  void makeSingleValueArrays();

  // ---- scorers and per-region results (region_results.cpp) ----
  //! Adds the scorer of a quantity (dose and dose to water bring an energy-deposit scorer first; LETd has
  //! two components, spectra the set's bin count, dose to water none until the set-up gives it one) and
  //! returns its slot; an existing scorer of the type is reused. -1 for type 4 or a type outside 0..10.
  int addScorer(int type);
  //! Scorer slot i, null when i is not a slot in use.
  Scorer* getScorer(int i);
  //! Lowest slot of that type, -1 when none.
  int findScorerIndex(int type) const;
  //! True unless the region has a scoring mask that marks the voxel not scored.
  bool shouldScoreVoxel(unsigned ivox) const {
    return hasScoringMask == 0 || scoringMaskIndex[ivox] != 0xFFFFFFFFu;
  }
  //! Per-voxel dose [Gy] from the accumulated energy deposit: 0; -300 without an energy-deposit scorer;
  //! the accumulator's code when it has no values (out stays zero).
  int getDose(std::vector<double>& out, int unused = 0);
  //! Per-voxel dose-averaged LET: 0; -300 without an LETd scorer.
  int getLETd(std::vector<double>& out, int unused = 0);
  //! Component icomp of the alpha/beta scorer per voxel: 0; -300 without such a scorer; -1 for a
  //! component the scorer does not have.
  int getAlphaBeta(std::vector<double>& out, int icomp, int unused = 0);
  //! Per-voxel alphaX: the region's map, or alphaX everywhere without one. Returns 0.
  int getAlphaX(std::vector<float>& out, float alphaX, float betaX);
  //! Per-voxel betaX: the region's map, or betaX everywhere without one. Returns 0.
  int getBetaX(std::vector<float>& out, float alphaX, float betaX);

  // ---- surface sampling ----
  //! Overwrites every element of pts with a random point on the box surface, in global coordinates;
  //! igeom < 0 uses the own box. Advances sprayState (callers serialise calls on one region).
  void spraySurface(int igeom, std::vector<vec3dRT>& pts);
  //! The same drawing from the given state instead of sprayState.
  void spraySurface(int igeom, std::vector<vec3dRT>& pts, uint64_t& state) const;

  // ---- region tree ----
  int getParent() const { return parIdx; }
  //! Links this region under region uid: 0; -100 no such region; -102 this is the Room, or uid is this
  //! region or one of its descendants (the tree would close into a loop); -103 the parent already has 256
  //! children. A region that had a parent leaves that parent's list of children first.
  int setParent(int uid);
  int countDescendants() const;
  //! Prints the subtree with box-drawing branches.
  void pprint_tree(std::string prefix, bool last) const;
  //! Resizes the box to span its active children in its own frame (O and axes kept).
  void adaptToChildren();

  // ---- report ----
  void info(std::ostream& out) const;

 private:
  void copyHostPart(const Region& o);
};

//! Element code of the in-voxel position of ps in its region's voxel (set-up igeom).
int proximityCheck(int igeom, const tag_phaseSpace& ps);

//! The region's own placement as a one-set-up layout record (bounding box, matrices, voxel size, active).
GeometryLayout_s layoutOf(const Region& r);

}  // namespace brix
