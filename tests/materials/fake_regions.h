// Test helper: regions held in plain vectors behind the material set-up's region access.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "input/string_tools.h"
#include "materials/material_manager.h"
#include "materials/region_material_access.h"

namespace brixtest {

// Holds one region for the fake access: a homogeneous region keeps a single entry in imat and rho,
// and a voxel map keeps one entry per voxel.
struct FakeRegion {
  std::string ID;
  bool homogeneous = true;
  std::string material;               // homogeneous region's material name
  std::vector<std::string> bom;       // voxel map: bill of materials
  bool holdsHU = false;
  // Voxel counts per axis; convertToVoxelMap expands the single entry to their product.
  brix::i3d n{1, 1, 1};
  std::vector<int16_t> imat{0};       // HU values before re-indexing
  std::vector<float> rho{0.f};
  std::vector<int16_t> CTHU;          // copy made by copyImat2CTHU
};

class FakeRegions : public brix::RegionMaterialAccess {
 public:
  // Registers the object as the global region access and clears it on destruction. A second live
  // instance replaces the registration, and destroying either one clears it.
  FakeRegions() { brix::setRegionMaterialAccess(this); }
  ~FakeRegions() override { brix::setRegionMaterialAccess(nullptr); }

  //! A CT region holding the given HU values on an nx x ny x nz grid (one value: homogeneous).
  FakeRegion& addCT(const std::string& id, brix::i3d n, std::vector<int16_t> hu) {
    FakeRegion r;
    r.ID = id;
    r.n = n;
    // One HU value makes the region homogeneous and names its material HU followed by the value,
    // for example HU5.
    r.homogeneous = hu.size() == 1;
    r.holdsHU = true;
    r.imat = std::move(hu);
    r.rho.assign(r.imat.size(), 0.f);
    r.material = r.homogeneous ? "HU" + std::to_string(r.imat[0]) : "";
    regions.push_back(r);
    // The reference points into regions and stays valid only until the next add, which may
    // reallocate the vector.
    return regions.back();
  }
  FakeRegion& addHomogeneous(const std::string& id, const std::string& material, brix::i3d n = {2, 2, 1}) {
    FakeRegion r;
    r.ID = id;
    r.material = material;
    r.n = n;
    regions.push_back(r);
    return regions.back();
  }

  int numRegions() override { return static_cast<int>(regions.size()); }
  std::string regionID(int i) override { return regions[static_cast<std::size_t>(i)].ID; }
  // Matching ignores letter case, so a rule naming box finds Box; -1 means no match.
  int findRegion(const std::string& name) override {
    for (std::size_t i = 0; i < regions.size(); ++i)
      if (brix::icompare(regions[i].ID, name)) return static_cast<int>(i);
    return -1;
  }
  bool isHomogeneous(int i) override { return r(i).homogeneous; }
  std::string materialName(int i) override { return r(i).material; }
  std::vector<std::string> bomMaterialNames(int i) override { return r(i).bom; }
  bool holdsHU(int i) override { return r(i).holdsHU; }
  brix::i3d voxelCounts(int i) override { return r(i).n; }
  int64_t numValues(int i) override { return static_cast<int64_t>(r(i).imat.size()); }
  int16_t* materialIndexes(int i) override { return r(i).imat.data(); }
  float* densities(int i) override { return r(i).rho.data(); }
  // Copies the first imat and rho entries into nx*ny*nz voxels and counts each conversion for
  // tests to check.
  void convertToVoxelMap(int i) override {
    FakeRegion& g = r(i);
    const std::size_t n = static_cast<std::size_t>(g.n.x) * g.n.y * g.n.z;
    g.imat.assign(n, g.imat[0]);
    g.rho.assign(n, g.rho[0]);
    g.homogeneous = false;
    ++conversions;
  }
  void copyImat2CTHU(int i) override { r(i).CTHU = r(i).imat; }
  std::vector<int> HUinBOM() override { return bomHU; }
  // Regions without HU take their material's table index by ID. HU regions map each value through
  // its HU link. Every voxel then takes its density from the built table, so this needs
  // buildMatTable first.
  void reindexMaterials() override {
    for (FakeRegion& g : regions) {
      if (!g.holdsHU) {
        const int imat = brix::matManager.matID_to_idx(g.material);
        for (std::size_t k = 0; k < g.imat.size(); ++k) {
          g.imat[k] = static_cast<int16_t>(imat);
          g.rho[k] = brix::matManager.getMat_rho(imat);
        }
        continue;
      }
      for (std::size_t k = 0; k < g.imat.size(); ++k) {
        const int imat = brix::matManager.huLink(g.imat[k]).imat;
        g.imat[k] = static_cast<int16_t>(imat);
        g.rho[k] = brix::matManager.getMat_rho(imat);
      }
    }
    ++reindexCalls;
  }
  void clampLegacyCT(short lo, short hi) override {
    // Only the legacyCT vector is clamped; the regions are left as they are.
    for (int16_t& v : legacyCT) v = std::clamp<int16_t>(v, lo, hi);
  }

  std::vector<FakeRegion> regions;
  std::vector<int> bomHU;
  std::vector<int16_t> legacyCT;
  int conversions = 0;
  int reindexCalls = 0;

 private:
  FakeRegion& r(int i) { return regions[static_cast<std::size_t>(i)]; }
};

}  // namespace brixtest
