// Geometry set-ups, their checks, and the save slots of the region list.
//
// While set-ups are recorded, glayouts is set-up-major (set-up g, region u at g*R + u, R regions); after
// consolidateGeometrySetups it is region-major (u*S + g, S set-ups), the order of Region::layout.
#include <cmath>
#include <iostream>
#include <vector>

#include "core/colors.h"
#include "geometry/region_manager.h"
#include "input/string_tools.h"

namespace brix {

namespace {

// |a - b| in single precision.
float distance(const vec3dRT& a, const vec3dRT& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Orientation and origin of the Room's frame; prints the failure on the error stream. With printO the
// origin failure adds the offending origin.
int checkRoomFrame(const FoR_s& fr, bool printO) {
  const float dl = distance(fr.l, vec3dRT{1, 0, 0});
  const float du = distance(fr.u, vec3dRT{0, 1, 0});
  const float df = distance(fr.f, vec3dRT{0, 0, 1});
  if (!(dl == 0) || !(du == 0) || !(df == 0)) {
    std::cerr << redcolor << "error\nit is not possible to change room orientation" << normalcolor << "\n";
    std::cerr << redcolor << "[left,up,front] vectors must be the standard orthonormal basis [e1,e2,e3]"
              << normalcolor << "\n";
    return 1;
  }
  if (distance(fr.O, vec3dRT{0, 0, 0}) > 0) {
    std::cerr << redcolor << "error\nit is not possible to change room origin" << normalcolor << "\n";
    std::cerr << redcolor << "origin must be [0,0,0]" << normalcolor << "\n";
    if (printO) std::cerr << fr.O << "\n";
    return 1;
  }
  return 0;
}

void reportNotInRoom(const Region& r) {
  std::cout << redcolor << "error\nroom region must contain all other regions\nregion \"" << r.ID
            << "\" is not inside room" << normalcolor << "\n";
}

// Regions besides the Room allowed by the count check.
constexpr int kMaxSubRegions = 256;

}  // namespace

// Copies the region's current placement, bounding box and matrices into a layout record. Later
// changes to the region do not reach records already taken.
GeometryLayout_s layoutOf(const Region& r) {
  GeometryLayout_s g;
  g.bbox = r.bbox;
  g.global2bbox_norm = r.global2bbox_norm;
  g.bbox_norm2global = r.bbox_norm2global;
  g.global2bbox = r.global2bbox;
  g.bbox2global = r.bbox2global;
  g.global2local = r.global2local;
  g.local2global = r.local2global;
  g.isActive = r.isActive;
  g.hs = r.hs;
  return g;
}

void RegionManager::addGeometrySetup() {
  // Each call appends one block of layouts, one per region in list order. The region list must
  // keep its size and order between calls, or the index g*R + u would mix set-ups.
  for (const Region& r : regions) glayouts.push_back(layoutOf(r));
}

int RegionManager::consolidateGeometrySetups() {
  const std::size_t R = regions.size();
  const std::size_t S = R ? glayouts.size() / R : 0;
  // The permutation reads from a copy because rewriting glayouts in place would overwrite entries
  // not yet read. For example, with R = 2 and S = 3, [g0u0, g0u1, g1u0, g1u1, g2u0, g2u1] becomes
  // [u0g0, u0g1, u0g2, u1g0, u1g1, u1g2].
  const std::vector<GeometryLayout_s> copy = glayouts;
  for (std::size_t u = 0; u < R; ++u)
    for (std::size_t g = 0; g < S; ++g) glayouts[u * S + g] = copy[g * R + u];
  for (Region& r : regions) {
    r.ngeom = static_cast<int32_t>(S);
    // Every region gets the start of the whole array and finds its block through its index and S.
    // glayouts must not grow after this, or these pointers dangle.
    r.geometries = glayouts.data();
  }
  return 0;
}

// Tests the regions' own placement. Checks run in a fixed order (Room frame, Room containing every
// other region, encapsulation, overlap, count), and the first failure returns 1.
int RegionManager::checkGeometry() {
  std::cout << "Geometry check: ";
  refreshFields();
  Region& room = regions[0];
  if (checkRoomFrame(room.bbox.frame, false)) return 1;
  for (std::size_t i = 1; i < regions.size(); ++i) {
    if (!room.contains(regions[i])) {
      reportNotInRoom(regions[i]);
      return 1;
    }
  }
  if (!checkRegionEncapsulation(room)) return 1;
  if (checkOverlapping(room, 0) == 1) return 1;
  // With kMaxSubRegions = 256, 257 regions pass and 258 fail. The count is checked last, so a list
  // that is too long is still tested for placement first.
  if (static_cast<int>(regions.size()) - 1 <= kMaxSubRegions) {
    std::cout << greencolor << "passed" << normalcolor << "\n";
    return 0;
  }
  std::cout << redcolor << "error\n"
            << "too many sub-regions: max num allowed is " << kMaxSubRegions << normalcolor << "\n";
  return 1;
}

// Runs the same checks as checkGeometry, against the layouts of set-up igeom, and prints the
// Room's origin on an origin failure. It prints nothing when every check passes.
int RegionManager::checkGeometrySetup(int igeom) {
  Region& room = regions[0];
  if (checkRoomFrame(*room.get_frame(igeom), true)) return 1;
  for (std::size_t i = 1; i < regions.size(); ++i) {
    if (!room.contains(igeom, regions[i])) {
      reportNotInRoom(regions[i]);
      return 1;
    }
  }
  if (!checkRegionEncapsulation(igeom, room)) return 1;
  if (checkOverlapping(igeom, room, 0) == 1) return 1;
  if (static_cast<int>(regions.size()) - 1 <= kMaxSubRegions) return 0;
  std::cout << redcolor << "error\n"
            << "too many sub-regions: max num allowed is " << kMaxSubRegions << normalcolor << "\n";
  return 1;
}

void RegionManager::saveRegions(int slot) {
  // Adaptive regions are resized before the slot is checked, in list order, each to its children's
  // boxes as they are at that moment. A rejected save has therefore still resized them.
  for (Region& r : regions)
    if (r.lAdaptiveSize) r.adaptToChildren();
  if (slot < 0 || slot >= static_cast<int>(regionSlots.size())) {
    std::cerr << redcolor << "Cannot save regions: slot index " << slot << " is outside 0 to "
              << getNumSavingSlots() << normalcolor << "\n";
    return;
  }
  // The saved records share their heap arrays with the live ones, because Region_s is copied
  // member by member.
  regionSlots[slot] = regions;
  fieldSlots[slot] = fields;
  slotSaved[slot] = true;
}

int RegionManager::restoreRegion(int slot, std::string name) {
  if (slot < 0 || slot >= static_cast<int>(slotSaved.size()) || !slotSaved[slot]) {
    std::cerr << redcolor << "Requested slot has not been saved before. Slot index: " << slot << normalcolor
              << "\n";
    return 1;
  }
  // Only the exact string "all" selects everything. Any other name selects the regions and fields
  // whose ID matches it under icompare, in both lists.
  const bool all = (name == "all");
  bool restored = false;
  const std::vector<Region>& savedRegions = regionSlots[slot];
  // Regions added after the save have no counterpart in the slot and are left as they are.
  for (std::size_t j = 0; j < regions.size() && j < savedRegions.size(); ++j) {
    Region& r = regions[j];
    if (!all && !icompare(r.ID, name)) continue;
    const int32_t wasActive = r.isActive;
    r = savedRegions[j];
    // The current active flag survives the restore, reduced to 0 or 1: a value of 5 becomes 1.
    r.isActive = wasActive != 0 ? 1 : 0;
    restored = true;
  }
  const std::vector<Field>& savedFields = fieldSlots[slot];
  for (std::size_t j = 0; j < fields.size() && j < savedFields.size(); ++j) {
    Field& f = fields[j];
    if (!all && !icompare(f.ID, name)) continue;
    const int32_t wasActive = f.isActive;
    // The Region part and the field's own members are copied separately. The filter pointers are
    // copied, not the filters they point to.
    static_cast<Region&>(f) = static_cast<const Region&>(savedFields[j]);
    f.numericID = savedFields[j].numericID;
    f.filterObjects = savedFields[j].filterObjects;
    f.filterNames = savedFields[j].filterNames;
    f.isActive = wasActive != 0 ? 1 : 0;
    restored = true;
  }
  // Returns 1 when nothing matched, for example a name that is neither a region nor a field.
  return restored ? 0 : 1;
}

}  // namespace brix
