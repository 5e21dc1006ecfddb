// The material set-up's window onto the regions.
//
// The regions belong to the geometry; the material set-up needs only a few of their properties (which
// materials they name, their HU values before re-indexing) and must write material indexes and densities
// into their voxels when the override and reassignHU rules are applied. The region manager implements
// this interface and installs it with setRegionMaterialAccess(); until then the set-up sees no regions.
//
// Before re-indexing, the material-index array of a region that holds HU values holds one HU value per
// voxel (one value when the region is homogeneous); afterwards it holds material indexes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/vec3d.h"

namespace brix {

struct tag_mhd_header;

class RegionMaterialAccess {
 public:
  virtual ~RegionMaterialAccess() = default;

  virtual int numRegions() = 0;
  virtual std::string regionID(int ireg) = 0;
  //! Index of the region with that ID, compared without regard to letter case; -1 when none.
  virtual int findRegion(const std::string& name) = 0;
  virtual bool isHomogeneous(int ireg) = 0;
  //! Material name of a homogeneous region.
  virtual std::string materialName(int ireg) = 0;
  //! Material names of the bill of materials of a voxel-map region (empty for other regions).
  virtual std::vector<std::string> bomMaterialNames(int ireg) = 0;
  //! The region's material-index array holds HU values (CT numbers or HU-named materials).
  virtual bool holdsHU(int ireg) = 0;
  //! Voxel counts of the region's grid.
  virtual i3d voxelCounts(int ireg) = 0;
  //! "" when the MetaImage map at path (its parsed header h) lies on the region's grid (counts, and each
  //! voxel centre inside its own voxel of the region; a writer's default geometry is read on the region's
  //! grid after a warning), else the refusal naming the file, key (the directive that names it) and both grids.
  //! A map whose axis runs against the region's is read reversed along it: reversed[3], when given,
  //! receives those axes (a note says so unless quiet). Without a grid to compare with (a window that knows
  //! no placement) every map fits as it stands.
  virtual std::string mapGridRefusal(int, const std::string&, const char*, const tag_mhd_header&,
                                     bool* reversed = nullptr, bool /*quiet*/ = false) {
    if (reversed != nullptr) reversed[0] = reversed[1] = reversed[2] = false;
    return "";
  }
  //! Number of entries of the material-index and density arrays: 1 when homogeneous, else nx*ny*nz.
  virtual int64_t numValues(int ireg) = 0;
  virtual int16_t* materialIndexes(int ireg) = 0;
  virtual float* densities(int ireg) = 0;
  //! Turns a homogeneous region into a voxel map holding its single material index and density.
  virtual void convertToVoxelMap(int ireg) = 0;
  //! Copies the region's HU values into its CT-number list (before re-indexing).
  virtual void copyImat2CTHU(int ireg) = 0;
  //! HU values named by the imported material maps (bills of materials).
  virtual std::vector<int> HUinBOM() = 0;
  //! HU values become material indexes and densities in every region.
  virtual void reindexMaterials() = 0;
  //! Clamps the legacy whole-grid CT-number array to [lo, hi].
  virtual void clampLegacyCT(short lo, short hi) = 0;
};

//! The installed access (never null: a no-region access until the geometry installs its own).
RegionMaterialAccess& regionMaterialAccess();
//! Installs an access (null restores the no-region access). The caller keeps ownership.
void setRegionMaterialAccess(RegionMaterialAccess* access);

}  // namespace brix
