// The HU-to-material calibration, the choice of active materials, the flat material table and the
// override and reassignHU rules.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/material_settings.h"
#include "core/path_utils.h"
#include "core/phantom_grid.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "formats/mhd_reader.h"
#include "input/string_tools.h"
#include "materials/material_manager.h"
#include "materials/region_material_access.h"

namespace brix {

namespace {

constexpr int kVerboseMaterials = 4;
constexpr int kVerboseInput = 7;

}  // namespace

// ---- calibration ----------------------------------------------------------------------------------------

int MaterialManager::consolidateHU2Mat() {
  if (HUlinks.size() != static_cast<std::size_t>(kNumHULinks)) HUlinks.resize(kNumHULinks);
  std::vector<int> huMats;
  // Collects, in list order, the index of every material with an HU. Each must have a strictly
  // larger HU than the one before, so HUs -1000, 0, 0 stop the run at the second 0.
  for (std::size_t i = 0; i < materials.size(); ++i) {
    const Material& mat = materials[i];
    if (mat.HU == kNoHU) continue;
    if (!huMats.empty()) {
      const int previous = materials[static_cast<std::size_t>(huMats.back())].HU;
      if (mat.HU <= previous) {
        const Material& before = materials[static_cast<std::size_t>(huMats.back())];
        std::cerr << redcolor << "Error: HU materials should be defined in ascending order\n"
                  << "HU " << mat.HU << " is defined after HU " << previous << "\n";
        // The location line is printed only when the later material records where it was defined;
        // an earlier material without that record is reported as built-in.
        if (!mat.definedAt.empty())
          std::cerr << "(HU " << mat.HU << " at " << mat.definedAt << ", HU " << previous << " at "
                    << (before.definedAt.empty() ? std::string("a built-in") : before.definedAt) << ")\n";
        std::cerr << normalcolor << std::endl;
        haltWithError();
      }
    }
    huMats.push_back(static_cast<int>(i));
  }
  // Without any HU material there is nothing to calibrate against, so the run stops.
  if (huMats.empty()) {
    std::cerr << redcolor
              << "Error: this simulation needs a calibration table HU2Mat, but no information on HU materials "
                 "was found.\n"
              << "Please supply an HU2Mat table or switch on the flag lUseInternalHU2Mat to try using the "
                 "internal calibration table.\n"
              << normalcolor;
    haltWithError();
  }
  const int huLow = materials[static_cast<std::size_t>(huMats.front())].HU;
  const int huHigh = materials[static_cast<std::size_t>(huMats.back())].HU;
  if (Verbose[kVerboseMaterials] >= 4)
    std::cout << "Defined HU range = [" << huLow << "," << huHigh << "]" << std::endl;

  // The common composition: every element of any HU material, in ascending UID.
  std::set<int> uids;
  for (int i : huMats)
    for (const Element& e : materials[static_cast<std::size_t>(i)].composition) uids.insert(e.UID);
  std::vector<Element> common;
  for (int uid : uids) common.push_back(getElement(uid));

  // Each HU material is rebuilt on the common list. Mass fractions are copied by UID, absent
  // elements get 0, and number fractions are recomputed, so every HU material then lists the same
  // elements in the same order.
  for (int i : huMats) {
    Material& mat = materials[static_cast<std::size_t>(i)];
    mat.validateComposition(compositionTolerance);
    std::vector<Element> composition = common;
    for (Element& e : composition) {
      e.w = 0.f;
      for (const Element& old : mat.composition)
        if (old.UID == e.UID) {
          e.w = old.w;
          break;
        }
    }
    mat.composition = std::move(composition);
    mat.numberFractionFromMassFraction();
    mat.validateComposition(compositionTolerance);
  }

  // map[h - huLow]: material index of HU h, -1 none.
  std::vector<int> map(static_cast<std::size_t>(huHigh - huLow + 1), -1);
  // Only pairs of neighbouring HU materials fill the map; each pair sets its two ends and every HU
  // strictly between them.
  if (huMats.size() > 1) {
    for (std::size_t k = 0; k + 1 < huMats.size(); ++k) {
      // Copies: appending below moves the list.
      Material a = materials[static_cast<std::size_t>(huMats[k])];
      Material b = materials[static_cast<std::size_t>(huMats[k + 1])];
      map[static_cast<std::size_t>(a.HU - huLow)] = huMats[k];
      map[static_cast<std::size_t>(b.HU - huLow)] = huMats[k + 1];
      // Each missing HU gets a new material blended at t = (h - a.HU) / (b.HU - a.HU), so HU 25
      // between neighbours at 0 and 100 gives t = 0.25. The new material takes the next UID from
      // uidBaseHUMat.
      for (int h = a.HU + 1; h < b.HU; ++h) {
        const float t = static_cast<float>(h - a.HU) / static_cast<float>(b.HU - a.HU);
        Material mat;
        mat.getMaterialByLinearInterpolation(a, b, t);
        mat.HU = h;
        mat.UID = uidBaseHUMat++;
        mat.ID = HU_to_String(h);
        map[static_cast<std::size_t>(h - huLow)] = nmat();
        materials.push_back(std::move(mat));
        HUlink& link = huLink(h);
        link.UID = materials.back().UID;
        link.flags |= kHUDefined;
      }
    }
  }
  writeHU2MaterialsFile(map, huLow, common);
  return 0;
}

void MaterialManager::writeHU2MaterialsFile(const std::vector<int>& map, int huLow,
                                            const std::vector<Element>& common) {
  // The file is truncated on every run, and any failure to open it stops the run.
  const std::string path = joinPath(outputDir, "hu2materials.txt");
  std::ofstream out(path, std::ios::trunc);
  if (!out) {
    std::cerr << redcolor << "Error: cannot write the HU calibration file " << path << normalcolor << std::endl;
    haltWithError();
  }
  // The columns are HU, density, RMSP times density and Lrad, then one mass-fraction column per
  // common element in ascending UID.
  out << "# HU rho RSP Lrad ";
  for (const Element& e : common) out << e.symbol << " ";
  out << "\n";
  // Writes one line per HU of the range in ascending order, so a line's position gives its HU; an
  // HU without a material gets an empty line.
  for (std::size_t k = 0; k < map.size(); ++k) {
    const int imat = map[k];
    if (imat > 0) {
      const Material& mat = materials[static_cast<std::size_t>(imat)];
      out << huLow + static_cast<int>(k) << " " << mat.rho << " " << mat.RMSP * mat.rho << " " << mat.Lrad << " ";
      for (const Element& e : common) {
        float w = 0.f;
        for (const Element& own : mat.composition)
          if (own.UID == e.UID) {
            w = own.w;
            break;
          }
        // Mass fractions are written in percent, for example 0.101 as 10.1, and elements a
        // material lacks are written as 0.
        out << w * 100.f << " ";
      }
    }
    out << "\n";
  }
  // Closing flushes the buffer, so this second check catches write failures that the first one
  // could not see.
  out.close();
  if (!out) {
    std::cerr << redcolor << "Error: cannot write the HU calibration file " << path << normalcolor << std::endl;
    haltWithError();
  }
}

// ---- active materials -----------------------------------------------------------------------------------

namespace {

// Marks the material a region or rule needs. Stops the run when the name is unknown, or when it is known
// only by its long name (the voxel indexing and the rules resolve IDs and HU names only).
void markNeeded(MaterialManager& mm, const std::string& name, const std::string& who) {
  const int imat = mm.findMat(name);
  if (imat < 0) {
    std::cerr << redcolor << "error: material not found\n"
              << who << " needs material \"" << name << "\" which is not defined\n"
              << normalcolor;
    haltWithError();
  }
  if (mm.matID_to_idx(name) < 0) {
    std::cerr << redcolor << "error: " << who << " names material \"" << name
              << "\" by its long name; use its ID \"" << mm.materials[static_cast<std::size_t>(imat)].ID
              << "\"\n"
              << normalcolor;
    haltWithError();
  }
  mm.materials[static_cast<std::size_t>(imat)].isActive = true;
}

void markFirstWithUID(MaterialManager& mm, int uid) {
  const int imat = mm.matUID_to_idx(uid);
  if (imat >= 0) mm.materials[static_cast<std::size_t>(imat)].isActive = true;
}

}  // namespace

void MaterialManager::determineActiveMaterials() {
  RegionMaterialAccess& regions = regionMaterialAccess();
  for (int ireg = 0; ireg < regions.numRegions(); ++ireg) {
    const std::string who = "region " + regions.regionID(ireg);
    if (regions.isHomogeneous(ireg)) {
      // A homogeneous CT region is known by its (possibly clamped) HU value, not by the name it was
      // given before clamping.
      std::string name = regions.materialName(ireg);
      // Only a region holding HU values replaces the name with the HU string of its first value;
      // other homogeneous regions keep their stored name.
      const int16_t* values = regions.holdsHU(ireg) ? regions.materialIndexes(ireg) : nullptr;
      if (values) name = HU_to_String(values[0]);
      markNeeded(*this, name, who);
    } else {
      for (const std::string& name : regions.bomMaterialNames(ireg)) markNeeded(*this, name, who);
    }
  }
  // Each rule names its region at position 0 and its material at position 1; a shorter rule makes
  // at() throw std::out_of_range.
  for (const auto& rule : overrideDirectives)
    markNeeded(*this, rule.at(1), "overriding rule for region " + rule.at(0));
  for (const auto& rule : reassignHUDirectives)
    markNeeded(*this, rule.at(1), "reassignment rule for region " + rule.at(0));
  // Without a room HU, UID 1 (Vacuum among the built-ins) is kept; a water phantom without its own
  // HU keeps UID 3 (Water).
  if (roomHU == kNoHU) markFirstWithUID(*this, 1);
  if (phantomHU == kNoHU && lWaterPhantom) markFirstWithUID(*this, 3);
  // Each in-use HU link keeps the first material with its UID, and any in-use link at all keeps
  // Water (UID 3) as well.
  bool anyLink = false;
  for (const HUlink& link : HUlinks) {
    if (!(link.flags & kHUInUse)) continue;
    anyLink = true;
    for (Material& mat : materials)
      if (mat.UID == link.UID) {
        mat.isActive = true;
        break;
      }
  }
  if (anyLink) markFirstWithUID(*this, 3);

  // Order-preserving removal: the kept materials keep their relative order (Vacuum, BlackHole first).
  std::erase_if(materials, [](const Material& m) { return !m.isActive; });
  for (Material& mat : materials) mat.numEl = static_cast<int32_t>(mat.composition.size());
  if (Verbose[kVerboseMaterials] >= 4) std::cout << "Num of active materials: " << materials.size() << std::endl;

  // An element stays only if some kept material contains it; the element list is filtered in place
  // and keeps its order.
  for (Element& e : elements)
    for (const Material& mat : materials)
      for (const Element& c : mat.composition)
        if (c.UID == e.UID) e.isActive = true;
  std::erase_if(elements, [](const Element& e) { return !e.isActive; });
  if (Verbose[kVerboseMaterials] >= 4) std::cout << "Num of active elements: " << elements.size() << std::endl;
}

void MaterialManager::computeCRC() {
  for (Material& mat : materials) mat.computeCRC();
}

// ---- flat table -----------------------------------------------------------------------------------------

void MaterialManager::buildMatTable() {
  // E is the element count after filtering, so every row has room for that many composition
  // entries even when a material has fewer; the unused slots stay 0.
  const int E = nel();
  matTableHeaderWords = 10;
  matTableElementWords = kElementWords;
  // The stride is in bytes: ten header words plus six per element, e.g. 4 * (10 + 6 * 5) = 160
  // bytes for five elements.
  matTableStride = 4 * (matTableHeaderWords + matTableElementWords * E);
  const std::size_t rowWords = static_cast<std::size_t>(matTableStride / 4);
  matTable.assign(materials.size() * rowWords, 0.f);
  for (std::size_t imat = 0; imat < materials.size(); ++imat) {
    const Material& mat = materials[imat];
    float* row = matTable.data() + imat * rowWords;
    // memcpy copies raw bits, so UID and numEl keep their integer bit patterns in float slots and
    // must be read back as integers.
    std::memcpy(row + 0, &mat.UID, 4);
    std::memcpy(row + 1, &mat.type, 4);
    std::memcpy(row + 2, &mat.Ipot, 4);
    std::memcpy(row + 3, &mat.rho, 4);
    std::memcpy(row + 4, &mat.Lrad, 4);
    std::memcpy(row + 5, &mat.Zmean, 4);
    std::memcpy(row + 6, &mat.Amean, 4);
    std::memcpy(row + 7, &mat.ZoverA, 4);
    std::memcpy(row + 8, &mat.RMSP, 4);
    std::memcpy(row + 9, &mat.numEl, 4);
    // numEl may be stale; never write past the composition or the row.
    const int n = std::min({static_cast<int>(mat.numEl), static_cast<int>(mat.composition.size()), E});
    // Element i starts at word 10 + 6i of its row and carries UID, Z, A, m, x and w, in that
    // order.
    for (int i = 0; i < n; ++i)
      std::memcpy(row + matTableHeaderWords + matTableElementWords * i, &mat.composition[static_cast<std::size_t>(i)],
                  4 * kElementWords);
  }

  const int nm = nmat();
  int p = 0;
  // Resolves each in-use link to the index of the material with its UID. The search starts at the
  // last hit and wraps around, so with ten materials and a last hit at 7 it tries 7, 8, 9, 0
  // onwards. A UID that is not found stops the run.
  for (HUlink& link : HUlinks) {
    if (!(link.flags & kHUInUse)) continue;
    int found = -1;
    for (int k = 0; k < nm; ++k) {
      const int i = (p + k) % nm;
      if (materials[static_cast<std::size_t>(i)].UID == link.UID) {
        found = i;
        break;
      }
    }
    if (found < 0) {
      std::cerr << "HU to imat: index not found!!!!!" << std::endl;
      haltWithError();
    }
    link.imat = found;
    p = found;
  }
  imat_Water = matUID_to_idx(3);
  imat_Air = matUID_to_idx(4);
}

// ---- override and reassignHU rules ----------------------------------------------------------------------

namespace {

int regionOfRule(const std::vector<std::string>& rule, const char* kind) {
  const int ireg = regionMaterialAccess().findRegion(rule.at(0));
  if (ireg < 0) {
    std::cerr << redcolor << "Error in " << kind << " rule: region " << rule.at(0) << " not found" << normalcolor
              << std::endl;
    haltWithError();
  }
  return ireg;
}

}  // namespace

void MaterialManager::applyOverrideDirectives() {
  RegionMaterialAccess& regions = regionMaterialAccess();
  for (const auto& rule : overrideDirectives) {
    if (Verbose[kVerboseInput] >= 5) std::cout << "processing override: " << join(rule, " | ") << std::endl;
    const int ireg = regionOfRule(rule, "override");
    if (regions.isHomogeneous(ireg)) regions.convertToVoxelMap(ireg);
    std::string path = rule.at(3);
    // Position 3 holds the mask path; a relative path is read from the input directory.
    if (isRelativePath(path)) path = joinPath(inputDir, path);
    const i3d n = regions.voxelCounts(ireg);
    // The voxel count is formed in 64 bits, since a grid of 2048 voxels per side already exceeds
    // the 32-bit range.
    const int64_t nvox = static_cast<int64_t>(n.x) * n.y * n.z;
    tag_mhd_header header;
    std::vector<short> mask;
    if (read_mhd_header(path, header) != 0 || get_mhd_data(header, mask) != 0) {
      std::cerr << "error in reading data from file: " << path << std::endl;
      haltWithError();
    }
    // A mask whose axis runs against the region's is read reversed along it, as its rule's check found.
    bool reversed[3] = {false, false, false};
    // The axes are reversed only when the grid check returns an empty message.
    if (regions.mapGridRefusal(ireg, path, "override", header, reversed, true).empty())
      reverseGridAxes(mask, header.dims, reversed);
    // Both the mask and the region must hold exactly one value per voxel, or the run stops.
    if (static_cast<int64_t>(mask.size()) != nvox || regions.numValues(ireg) != nvox) {
      std::cerr << redcolor << "Error: override mask " << path << " holds " << mask.size()
                << " values, region " << rule.at(0) << " has " << nvox << " voxels" << normalcolor << std::endl;
      haltWithError();
    }
    const int imat = matID_to_idx(rule.at(1));
    if (imat < 0) {
      std::cerr << "error: material " << rule.at(1) << " not defined!" << std::endl;
      haltWithError();
    }
    const float density = tableFloat(imat, 3);
    const bool inside = rule.at(2) == "inside";
    int16_t* imats = regions.materialIndexes(ireg);
    float* rhos = regions.densities(ireg);
    for (int64_t k = 0; k < nvox; ++k) {
      const short m = mask[static_cast<std::size_t>(k)];
      // With "inside" at position 2, the material goes to voxels whose mask is positive; with any
      // other word, to voxels whose mask is 0. Negative mask values match neither.
      if ((inside && m > 0) || (!inside && m == 0)) {
        imats[k] = static_cast<int16_t>(imat);
        rhos[k] = density;
        materials[static_cast<std::size_t>(imat)].isUsed = true;
      }
    }
  }
}

void MaterialManager::applyReassignHUDirectives() {
  RegionMaterialAccess& regions = regionMaterialAccess();
  for (const auto& rule : reassignHUDirectives) {
    if (Verbose[kVerboseInput] >= 5) std::cout << "processing reassignHU: " << join(rule, " | ") << std::endl;
    long huMin = 0, huMax = 0;
    // Positions 2 and 3 are the inclusive HU limits and must both parse as integers; this is
    // checked before the region lookup.
    if (!isInteger(rule.at(2), &huMin) || !isInteger(rule.at(3), &huMax)) {
      std::cerr << redcolor << "Error in reassignHU rule: HU limits " << rule.at(2) << " " << rule.at(3)
                << " are not integers" << normalcolor << std::endl;
      haltWithError();
    }
    const int ireg = regionOfRule(rule, "reassignHU");
    const int imat = matID_to_idx(rule.at(1));
    if (imat < 0) {
      std::cerr << "error: material " << rule.at(1) << " not defined!" << std::endl;
      haltWithError();
    }
    const float density = tableFloat(imat, 3);
    const int64_t n = regions.isHomogeneous(ireg) ? 1 : regions.numValues(ireg);
    int16_t* imats = regions.materialIndexes(ireg);
    float* rhos = regions.densities(ireg);
    for (int64_t k = 0; k < n; ++k) {
      const int current = imats[k];
      if (current < 0 || current >= nmat()) continue;
      const int hu = materials[static_cast<std::size_t>(current)].HU;
      // Only the current material's HU is tested, so limits -100 and 100 take a voxel whose
      // material has HU 40. Later rules see earlier results, since each rule rewrites the arrays
      // in place.
      if (hu >= huMin && hu <= huMax) {
        imats[k] = static_cast<int16_t>(imat);
        rhos[k] = density;
        materials[static_cast<std::size_t>(imat)].isUsed = true;
      }
    }
  }
}

}  // namespace brix
