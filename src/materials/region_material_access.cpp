/*
 * Provides the region access used by the material code. A fallback implementation answers as if
 * there were no regions: empty names, zero counts, null arrays and conversions that do nothing. It
 * stays in use until setRegionMaterialAccess installs another, and regionMaterialAccess returns
 * whichever is current.
 */
#include "materials/region_material_access.h"

namespace brix {

namespace {

// No regions: what the material set-up sees before the geometry installs its access.
class NoRegions final : public RegionMaterialAccess {
 public:
  int numRegions() override { return 0; }
  std::string regionID(int) override { return ""; }
  int findRegion(const std::string&) override { return -1; }
  bool isHomogeneous(int) override { return true; }
  std::string materialName(int) override { return ""; }
  std::vector<std::string> bomMaterialNames(int) override { return {}; }
  bool holdsHU(int) override { return false; }
  i3d voxelCounts(int) override { return i3d{0, 0, 0}; }
  int64_t numValues(int) override { return 0; }
  int16_t* materialIndexes(int) override { return nullptr; }
  float* densities(int) override { return nullptr; }
  void convertToVoxelMap(int) override {}
  void copyImat2CTHU(int) override {}
  std::vector<int> HUinBOM() override { return {}; }
  void reindexMaterials() override {}
  void clampLegacyCT(short, short) override {}
};

NoRegions noRegions;
// Starts at the static fallback, so regionMaterialAccess never dereferences null.
RegionMaterialAccess* installed = &noRegions;

}  // namespace

RegionMaterialAccess& regionMaterialAccess() { return *installed; }

// Null restores the fallback. The installed object is not deleted here, so it must outlive its
// use.
void setRegionMaterialAccess(RegionMaterialAccess* access) { installed = access ? access : &noRegions; }

}  // namespace brix
