#include "output/region_property_maps.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "formats/mhd_writer.h"
#include "geometry/region_manager.h"
#include "materials/material_manager.h"
#include "materials/stop_pow_manager.h"
#include "output/region_map_files.h"

namespace brix {

namespace {

// The map's path in the folder "region", its folder created.
std::string preparePath(const Region& r, const std::string& suffix) {
  const std::string path = joinPath(outputDir, "region", r.ID + suffix);
  if (makeParentDir(path) != 0) fatalError("cannot create the folder of the region map " + path);
  return path;
}

// The alpha/beta maps are written as MetaImage whatever lOutput_mhd says, and as map3d too when that is on.
void writeMap(const Region& r, const std::string& path, const std::vector<float>& values) {
  write_mhd<float>(path, values.data(), r.nn, r.bbox, nullptr);
  if (lOutput_m3d) writeRegionMap3d(path + ".m3d", values, r, nullptr);
}

// Density, material index, CT number and RSP maps: value(j) for every voxel j, in the map formats that are on.
template <typename F>
void writeVoxelMap(const Region& r, const std::string& suffix, F value) {
  std::vector<float> v(voxelCount(r.nn), 0.f);
  const std::string path = preparePath(r, suffix);
  for (std::size_t j = 0; j < v.size(); ++j) v[j] = value(j);
  writeRegionMapFiles(path, v, r, nullptr);
}

// A map3d file holds the voxel size and the grid's corner but no axes: the CT or material map of a region
// whose axes are turned reads back through CTscan or ImatMap along the room's axes, another geometry. The
// MetaImage map holds the axes; the run says which file to read back, once for the map.
void warnMap3dHoldsNoAxes(const Region& r, const char* key, const char* readBy, const std::string& suffix) {
  const FoR_s& f = r.bbox.frame;
  const bool identity = f.l.x == 1 && f.l.y == 0 && f.l.z == 0 && f.u.x == 0 && f.u.y == 1 && f.u.z == 0 &&
                        f.f.x == 0 && f.f.y == 0 && f.f.z == 1;
  if (!lOutput_m3d || identity) return;
  const std::string path = joinPath(outputDir, "region", r.ID + suffix);
  std::cout.flush();
  std::cerr << orangecolor << "Warning: " << key << " of region " << r.ID << ": the map3d file " << path
            << ".m3d holds no axes, and the region's axes are turned: " << readBy
            << " would read it back along the room's axes, in another place. Read back the MetaImage map "
            << path << ".mhd, which holds them" << (lOutput_mhd ? "" : " (written with lOutput_mhd = true)")
            << normalcolor << "\n"
            << std::flush;
}

}  // namespace

void writeRegionDensity(Region* region) {
  const Region& r = *region;
  writeVoxelMap(r, ".rho", [&](std::size_t j) { return r.getRho(j); });
}

void writeRegionImat(Region* region) {
  const Region& r = *region;
  writeVoxelMap(r, ".Imat", [&](std::size_t j) { return static_cast<float>(r.getImat(j)); });
  if (lOutput_mhd || lOutput_m3d) writeRegionImatBOM(r);
  warnMap3dHoldsNoAxes(r, "lWriteImat", "ImatMap", ".Imat");
}

std::string bomMaterialName(int imat) {
  std::string word;
  for (char c : matManager.getMat_ID(imat))
    if (!std::isspace(static_cast<unsigned char>(c))) word += c;
  return word;
}

void writeRegionImatBOM(const Region& r) {
  std::set<int> used;
  const std::size_t n = r.isHomogeneous ? 1 : voxelCount(r.nn);
  for (std::size_t j = 0; j < n; ++j) used.insert(r.getImat(j));
  const std::string path = preparePath(r, ".Imat.bom.txt");
  AtomicFile file(path);
  std::ostream& out = file.stream();
  out << "# Bill of materials of the material-index map " << r.ID << ".Imat (.mhd, .m3d) of region " << r.ID
      << ": material index, material.\n# Read back with  ImatMap = [" << r.ID << ".Imat.mhd, " << r.ID
      << ".Imat.bom.txt]  (or the .m3d map); a material of a material: block needs the same block there.\n";
  std::string unresolved;
  for (int imat : used) {
    const std::string name = bomMaterialName(imat);
    out << imat << " " << name << "\n";
    // A name that another material of this run answers to first would read back as that material.
    if (name.empty() || matManager.matID_to_idx(name) != imat)
      unresolved +=
          (unresolved.empty() ? "" : ", ") + std::to_string(imat) + " (" + matManager.getMat_ID(imat) + ")";
  }
  if (!file.ok() || !file.commit()) fatalError("cannot write the bill of materials " + path);
  if (!unresolved.empty()) {
    std::cout.flush();
    std::cerr << orangecolor << "Warning: lWriteImat of region " << r.ID << ": the bill of materials " << path
              << " names material indices " << unresolved
              << " by names that another material of this run answers to first; ImatMap would read those "
                 "voxels back as that material"
              << normalcolor << "\n"
              << std::flush;
  }
}

void writeRegionHU(Region* region) {
  const Region& r = *region;
  if (r.CTHU.empty()) return;
  // A CT list shorter than the grid leaves the remaining voxels 0.
  writeVoxelMap(r, ".CTHU", [&](std::size_t j) { return j < r.CTHU.size() ? static_cast<float>(r.CTHU[j]) : 0.f; });
  warnMap3dHoldsNoAxes(r, "lWriteCTHU", "CTscan", ".CTHU");
}

void writeRegionRSP(Region* region) {
  // Every voxel has a material, and every material a stopping power relative to water: CT or material map,
  // or one material for the whole region.
  const Region& r = *region;
  writeVoxelMap(r, ".RSP", [&](std::size_t j) { return spManager.relativeStoppingPower(r.getImat(j)); });
}

void writeRegionAlphaBetaX(Region* region) {
  const Region& r = *region;
  if (r.alphaX.empty()) {
    std::cout << "Warning: alpha and beta for photons requested for this region but not defined! --> no output\n";
    return;
  }
  const std::size_t n = voxelCount(r.nn);
  std::vector<float> v(n, 0.f);
  std::copy_n(r.alphaX.begin(), std::min(n, r.alphaX.size()), v.begin());
  writeMap(r, preparePath(r, ".AlphaX"), v);
  if (r.betaX.empty()) return;
  std::fill(v.begin(), v.end(), 0.f);
  std::copy_n(r.betaX.begin(), std::min(n, r.betaX.size()), v.begin());
  writeMap(r, preparePath(r, ".BetaX"), v);
}

void writeRegionMaps() {
  for (Region& r : regManager.regions) {
    if (r.lWriteDensity) writeRegionDensity(&r);
    if (r.lWriteImat) writeRegionImat(&r);
    if (r.lWriteCTHU && r.CTHU.empty()) {
      std::cout.flush();
      std::cerr << orangecolor << "Warning: lWriteCTHU of region " << r.ID
                << " writes no map: the region holds no CT numbers (it is not read from a CT); lWriteImat writes "
                   "its material indices, lWriteDensity its densities."
                << normalcolor << "\n"
                << std::flush;
    }
    if (r.lWriteCTHU) writeRegionHU(&r);
    if (r.lWriteRSP) writeRegionRSP(&r);
    if (r.lWriteAlphaBetaX) writeRegionAlphaBetaX(&r);
  }
}

}  // namespace brix
