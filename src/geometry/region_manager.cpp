/*
 * Keeps the global list of regions and the checks run on it: lookups by name or index, activation
 * directives, copying, the parent/child tree, encapsulation and sibling-overlap tests, and a check
 * for thin regions placed far from the origin. A region's position in regManager.regions serves as
 * its UID: lookups return that position, and copies are appended with the next one. kNoRegion
 * stands for "no region". consolidateRegionTree builds the room's child list from each region's
 * parIdx, so parIdx must be set first, for example by setDefaultHierarchy. The material set-up
 * reaches the regions only through the object that installRegionMaterialAccess hands over.
 */
#include "geometry/region_manager.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/phantom_ct.h"
#include "core/verbosity.h"
#include "core/voxel_size_range.h"
#include "input/string_tools.h"
#include "materials/region_material_access.h"

namespace brix {

// The single instance that every free function here and the material access object read and
// change.
RegionManager regManager;

// ---- lookups ----

Region* getRegion(const std::string& name) {
  // Names compare case-insensitively through icompare, and the first match wins if two regions
  // share a name.
  for (Region& r : regManager.regions)
    if (icompare(r.ID, name)) return &r;
  return nullptr;
}

Region* getRegion(const char* name) { return getRegion(std::string(name)); }

// The position is narrowed to unsigned char; info refuses lists longer than kMaxRegions, which
// keeps positions within that range.
unsigned char getRegionIdx(const std::string& name) {
  for (std::size_t i = 0; i < regManager.regions.size(); ++i)
    if (icompare(regManager.regions[i].ID, name)) return static_cast<unsigned char>(i);
  return kNoRegion;
}

std::string getRegionID(unsigned char uid) {
  if (uid == kNoRegion) return "INVALIDREGION";
  // Any uid other than kNoRegion is used directly as an index, so it must be below regions.size().
  return regManager.regions[uid].ID;
}

// ---- report and tree ----

namespace {

void printLine80(char c, std::ostream& out) { out << std::string(80, c) << "\n"; }

// The refusal of a region list longer than UIDs allow (UID 255 means "no region").
[[noreturn]] void tooManyRegions(std::size_t count) {
  std::cerr << redcolor << "Number of requested regions: " << count << "\n"
            << "Max number of available regions: " << kMaxRegions << "\n"
            << "Please, reduce number of requested regions.\n"
            << normalcolor << std::flush;
  haltWithError();
}

}  // namespace

void RegionManager::info() {
  // The listing is printed only when Verbose[1] is set, but the region-count limit below is
  // checked at every verbosity.
  if (Verbose[1] != 0) {
    std::cout << "\n" << magentacolor << "Regions:" << normalcolor << "\n";
    for (const Region& r : regions) {
      r.info(std::cout);
      printLine80('-', std::cout);
    }
  }
  if (regions.size() > static_cast<std::size_t>(kMaxRegions)) tooManyRegions(regions.size());
}

void RegionManager::setDefaultHierarchy() {
  // Region 0 (the room) gets no parent and every other region becomes a direct child of the room,
  // replacing any parent set before.
  for (Region& r : regions) r.parIdx = r.ireg == 0 ? kNoRegion : 0;
}

int RegionManager::consolidateRegionTree() {
  std::cout << "Consolidate region tree:\n\tnum regions = " << regions.size() << "\n";
  // regions[0] is taken as the room, the root of the tree, so it must have no parent.
  Region& room = regions[0];
  if (room.parIdx != kNoRegion) {
    std::cerr << "Region cannot have parent\n" << std::flush;
    endProcess(kExitError, true);
  }
  // Each region whose parent is the room is added to the room's children once; already-listed
  // children are skipped. The room is skipped because its parIdx is kNoRegion.
  for (Region& r : regions) {
    if (r.parIdx != 0) continue;
    bool listed = false;
    for (int i = 0; i < room.nchild; ++i)
      if (room.children[i] == r.ireg) listed = true;
    if (listed) continue;
    // The child list holds at most 255 entries; one more returns -103 without building the rest of
    // the tree.
    if (room.nchild >= 255) return -103;
    room.children[room.nchild++] = r.ireg;
  }
  for (const Region& r : regions) {
    std::cout << "region " << r.ID << " has " << r.nchild << " children\n";
    for (int i = 0; i < r.nchild; ++i) {
      const Region* c = getRegion(r.children[i]);
      // When the child lookup yields null, the name is printed through getRegionID instead.
      std::cout << "\t" << (c ? c->ID : getRegionID(r.children[i])) << "\n";
    }
    std::cout << "\n";
  }
  const int descendants = room.countDescendants();
  std::cout << "Room has " << descendants << " descendants\n";
  // The tree is whole when the room's descendants plus the room itself equal the number of
  // regions. For example, 5 regions with 4 descendants pass; a region whose parent chain never
  // reaches the room makes the count short and ends the process.
  if (static_cast<int>(regions.size()) == descendants + 1) {
    std::cout << "\n.\n";
    room.pprint_tree("", true);
    std::cout << "\n";
    return 0;
  }
  std::cerr << "Error: region tree is broken down: bailing out!\n" << std::flush;
  endProcess(kExitError, true);
}

std::string RegionManager::thinRegionPlacementProblem() const {
  // Starts at 1 to skip the room. For each active set-up, it finds the largest absolute vertex
  // coordinate of the bounding box and the float spacing at that magnitude. It reports the first
  // region whose smallest get_hs component is below kThinRegionResolutionShare of that spacing,
  // and returns an empty string when none is found.
  for (std::size_t u = 1; u < regions.size(); ++u) {
    const Region& r = regions[u];
    if (r.nn.x != 1 || r.nn.y != 1 || r.nn.z != 1 || !r.geometries) continue;  // a grid, or not laid out
    for (int g = 0; g < r.ngeom; ++g) {
      if (!r.get_isActive(g)) continue;
      vec3dRT v[8];
      r.getBBoxVertices(g, v);
      float far = 0;
      for (const vec3dRT& p : v) far = std::max({far, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
      const vec3dRT& h = *r.get_hs(g);
      const double thinnest = std::min({h.x, h.y, h.z});
      // Stepping toward 2*far+1 always steps upward, even when far is 0. For far = 100 cm, which
      // lies between 64 and 128, the step is 2^-17 cm, about 7.6e-6 cm.
      const double resolution = double(std::nextafter(far, 2 * far + 1)) - far;  // [cm]
      // A non-finite far value gives no meaningful spacing, so that set-up is skipped.
      if (!std::isfinite(far) || thinnest >= kThinRegionResolutionShare * resolution) continue;
      std::ostringstream t;
      t << "region " << r.ID << ", a region without a voxel grid " << thinnest << " cm thin, reaches " << far
        << " cm from the room's origin in geometry set-up " << g << ", where single-precision positions are "
        << "resolved to " << resolution
        << " cm: a particle does not cross it right there (it must be at least " << kThinRegionResolutionShare
        << " of that resolution thick, " << kThinRegionResolutionShare * resolution
        << " cm). Place the set-up nearer the room's origin, or make the region thicker.";
      return t.str();
    }
  }
  return "";
}

void RegionManager::checkAdaptiveRegions() {
  // Adaptive regions are resized in list order, one call per region.
  for (Region& r : regions)
    if (r.lAdaptiveSize) r.adaptToChildren();
}

bool RegionManager::checkRegionEncapsulation(Region& region) {
  // Depth-first: a child's own subtree is checked before the child is tested against this region.
  // Inactive or unresolved children are skipped together with their subtrees. The first failure
  // prints a message and returns false.
  for (int i = 0; i < region.nchild; ++i) {
    Region* c = getRegion(region.children[i]);
    if (!c || c->isActive == 0) continue;
    if (c->nchild > 0 && !checkRegionEncapsulation(*c)) return false;
    if (!region.contains(*c)) {
      std::cerr << redcolor << "region " << region.ID << " is not completely encapsulating its child region "
                << c->ID << "\n";
      return false;
    }
  }
  return true;
}

bool RegionManager::checkRegionEncapsulation(int igeom, Region& region) {
  // Same walk as the overload above, but activity and containment are taken from set-up igeom.
  for (int i = 0; i < region.nchild; ++i) {
    Region* c = getRegion(region.children[i]);
    if (!c || !c->get_isActive(igeom)) continue;
    if (c->nchild > 0 && !checkRegionEncapsulation(igeom, *c)) return false;
    if (!region.contains(igeom, *c)) {
      std::cerr << redcolor << "region " << region.ID << " is not completely encapsulating its child region "
                << c->ID << "\n";
      return false;
    }
  }
  return true;
}

namespace {

bool allowsOverlap(const Region& j, const Region& k) {
  // Only j's list is consulted, so the reverse ordered pair (k, j) is skipped only if k lists j.
  for (int32_t uid : j.allowOverlapping)
    if (uid == k.ireg) return true;
  return false;
}

// Relative pull of the points of the touch test toward the centre of their region's box: far above single
// precision, far below any overlap a user means.
constexpr float kTouchPull = 1e-4f;

// The points pulled toward the centre c by kTouchPull of their distance to it. Points of k that lie on j's
// surface (k only touches j) leave j when pulled into k; points truly inside j stay.
std::vector<vec3dRT> pulledInward(const std::vector<vec3dRT>& pts, const vec3dRT& c) {
  std::vector<vec3dRT> out(pts);
  for (vec3dRT& p : out)
    for (int a = 0; a < 3; ++a) p[a] = p[a] - kTouchPull * (p[a] - c[a]);
  return out;
}

vec3dRT centreOf(const vec3dRT v[8]) {
  vec3dRT c(0, 0, 0);
  for (int i = 0; i < 8; ++i)
    for (int a = 0; a < 3; ++a) c[a] += v[i][a] / 8;
  return c;
}

void reportOverlap(const Region& j, const Region& k, int n, bool touchOnly) {
  std::cout << redcolor << "error\nphysical regions at the same hierarchy level cannot overlap or contain each other\n"
            << "\"" << j.ID << "\"";
  // Touching takes precedence. Otherwise, n of 8 or more contained probe points is reported as an
  // intersection, and fewer as a partial overlap.
  if (touchOnly)
    std::cout << " and \"" << k.ID << "\" touch: they share boundary points (a face, an edge or a corner) but do not "
              << "overlap;\nsibling regions may not share boundary points unless allowed: if they are meant to touch, "
              << "add the directive allowOverlapping: " << j.ID << ", " << k.ID << " to the input";
  else if (n >= 8)
    std::cout << " intersects \"" << k.ID << "\"";
  else
    std::cout << " and \"" << k.ID << "\" are partially overlapping (if that is meant, add the directive "
              << "allowOverlapping: " << j.ID << ", " << k.ID << " to the input)";
  std::cout << normalcolor << "\n";
}

}  // namespace

int RegionManager::checkOverlapping(Region& region, int depth) {
  // Prints this level of the tree, then tests every ordered pair of distinct active children. k's
  // own bounding-box corners are tried first, then its sprayed surface points if no corner lies
  // inside j. The first hit is reported and returns 1; otherwise the children's subtrees are
  // checked recursively.
  std::cout << std::string(static_cast<std::size_t>(depth), '\t') << region.ID << " = ";
  if (region.nchild == 0) {
    std::cout << "is a leaf\n";
    return 0;
  }
  std::cout << "[ ";
  for (int i = 0; i < region.nchild; ++i) std::cout << getRegionID(region.children[i]) << " ";
  std::cout << "]\n";
  // Buffer for the 300 surface points that spraySurface fills.
  std::vector<vec3dRT> pts(300);
  for (int a = 0; a < region.nchild; ++a) {
    Region* j = getRegion(region.children[a]);
    for (int b = 0; b < region.nchild; ++b) {
      if (a == b) continue;
      Region* k = getRegion(region.children[b]);
      if (!j || !k || j->isActive == 0 || k->isActive == 0 || allowsOverlap(*j, *k)) continue;
      std::cout << "checking " << j->ID << " vs " << k->ID << "\n";
      vec3dRT v[8];
      k->getOwnBBoxVertices(v);
      std::vector<vec3dRT> probe(v, v + 8);
      int n = j->contains(v, 8);
      if (n == 0) {
        // Here spraySurface is passed -1 where the per-set-up version passes igeom.
        k->spraySurface(-1, pts);
        probe = pts;
        n = j->contains(pts);
      }
      if (n > 0) {
        // The probes are pulled toward the centre of k's bounding box, even when they are sprayed
        // points. If none stays inside j, the pair only touches.
        reportOverlap(*j, *k, n, j->contains(pulledInward(probe, centreOf(v))) == 0);
        return 1;
      }
    }
  }
  for (int i = 0; i < region.nchild; ++i) {
    Region* c = getRegion(region.children[i]);
    if (c && checkOverlapping(*c, depth + 1) == 1) return 1;
  }
  return 0;
}

int RegionManager::checkOverlapping(int igeom, Region& region, int depth) {
  // Same search as the overload above, for set-up igeom, without the tree printout.
  if (region.nchild == 0) return 0;
  std::vector<vec3dRT> pts(300);
  for (int a = 0; a < region.nchild; ++a) {
    Region* j = getRegion(region.children[a]);
    for (int b = 0; b < region.nchild; ++b) {
      if (a == b) continue;
      Region* k = getRegion(region.children[b]);
      if (!j || !k || !j->get_isActive(igeom) || !k->get_isActive(igeom) || allowsOverlap(*j, *k)) continue;
      vec3dRT v[8];
      k->getBBoxVertices(igeom, v);
      std::vector<vec3dRT> probe(v, v + 8);
      int n = j->contains(igeom, v, 8);
      if (n == 0) {
        // Each check samples from its own copy of the state, so parallel checks of several set-ups never
        // race on the region's sampling state.
        uint64_t state = k->sprayState ^ (0x9E3779B97F4A7C15ull * static_cast<uint64_t>(igeom + 1));
        // The XOR can produce zero, so the state is kept nonzero.
        if (state == 0) state = 1;
        k->spraySurface(igeom, pts, state);
        probe = pts;
        n = j->contains(igeom, pts);
      }
      if (n > 0) {
        reportOverlap(*j, *k, n, j->contains(igeom, pulledInward(probe, centreOf(v))) == 0);
        return 1;
      }
    }
  }
  for (int i = 0; i < region.nchild; ++i) {
    Region* c = getRegion(region.children[i]);
    if (c && checkOverlapping(igeom, *c, depth + 1) == 1) return 1;
  }
  return 0;
}

// ---- directives ----

int RegionManager::activate(std::string name) {
  // "all" is matched exactly and case-sensitively, while region names compare case-insensitively.
  // The return value is 1 when nothing matched.
  int matched = 0;
  for (Region& r : regions)
    if (name == "all" || icompare(r.ID, name)) {
      r.isActive = 1;
      ++matched;
    }
  return matched ? 0 : 1;
}

int RegionManager::deactivate(std::string name) {
  int matched = 0;
  for (Region& r : regions)
    if (name == "all" || icompare(r.ID, name)) {
      r.isActive = 0;
      ++matched;
    }
  // The room stays active after any deactivation, even after "all".
  if (!regions.empty()) regions[0].isActive = 1;
  return matched ? 0 : 1;
}

int RegionManager::copyRegion(std::string newName, std::string srcName) {
  // Returns -101 if the new name is already taken (compared case-insensitively) and throws -100 if
  // the source does not exist.
  for (const Region& r : regions)
    if (icompare(r.ID, newName)) return -101;
  const Region* src = nullptr;
  for (const Region& r : regions)
    if (icompare(r.ID, srcName)) {
      src = &r;
      break;
    }
  if (!src) throw -100;
  // size()+1 is the count the copy would produce.
  if (regions.size() >= static_cast<std::size_t>(kMaxRegions)) tooManyRegions(regions.size() + 1);
  Region copy(*src);
  copy.ID = newName;
  // The copy keeps every other field of the source, including parIdx and children, and takes the
  // next position as its UID.
  copy.ireg = static_cast<uint8_t>(regions.size());
  regions.push_back(std::move(copy));
  return 0;
}

void RegionManager::refreshFields() {
  // Each field whose ID exactly matches a region's ID (case-sensitive, unlike the lookups) has its
  // Region base overwritten by that region.
  for (Field& f : fields)
    for (const Region& r : regions)
      if (r.ID == f.ID) static_cast<Region&>(f) = r;
}

// ---- the material set-up's window onto the regions ----

namespace {

// The ireg values passed in are used directly as indexes into regManager.regions, so they must lie
// in 0 to numRegions()-1.
class RegionManagerMaterialAccess : public RegionMaterialAccess {
 public:
  int numRegions() override { return static_cast<int>(regManager.regions.size()); }
  std::string regionID(int ireg) override { return reg(ireg).ID; }
  int findRegion(const std::string& name) override {
    const unsigned char i = getRegionIdx(name);
    // Turns kNoRegion into -1 for the caller.
    return i == kNoRegion ? -1 : i;
  }
  bool isHomogeneous(int ireg) override { return reg(ireg).isHomogeneous != 0; }
  std::string materialName(int ireg) override { return reg(ireg).material; }
  std::vector<std::string> bomMaterialNames(int ireg) override { return reg(ireg).bomMatID; }
  bool holdsHU(int ireg) override { return reg(ireg).hasHU; }
  i3d voxelCounts(int ireg) override { return reg(ireg).nn; }
  std::string mapGridRefusal(int ireg, const std::string& path, const char* key, const tag_mhd_header& h,
                             bool* reversed, bool quiet) override {
    return metaImageGridRefusal(reg(ireg), path, key, h, reversed, quiet);
  }
  int64_t numValues(int ireg) override {
    const Region& r = reg(ireg);
    // A homogeneous region holds one value; otherwise there is one value per voxel.
    return r.isHomogeneous ? 1 : int64_t(r.nn.x) * r.nn.y * r.nn.z;
  }
  int16_t* materialIndexes(int ireg) override { return reg(ireg).Imat; }
  float* densities(int ireg) override { return reg(ireg).rho; }
  // Spreads the single material and density over all voxels: for nn = 2x3x4, that gives 24 copies
  // of Imat[0] and rho[0]. The old arrays are released only after copying, and regions that are
  // already voxel maps are left unchanged.
  void convertToVoxelMap(int ireg) override {
    Region& r = reg(ireg);
    if (!r.isHomogeneous) return;
    const std::size_t n = static_cast<std::size_t>(r.nn.x) * r.nn.y * r.nn.z;
    int16_t* imat = newRegionArray<int16_t>(n);
    float* rho = newRegionArray<float>(n);
    for (std::size_t i = 0; i < n; ++i) {
      imat[i] = r.Imat[0];
      rho[i] = r.rho[0];
    }
    releaseRegionArray(r.Imat);
    releaseRegionArray(r.rho);
    r.Imat = imat;
    r.rho = rho;
    r.isHomogeneous = 0;
  }
  void copyImat2CTHU(int ireg) override { reg(ireg).copyImat2CTHU(); }
  std::vector<int> HUinBOM() override { return std::vector<int>(regManager.HUinBOM.begin(), regManager.HUinBOM.end()); }
  void reindexMaterials() override { regManager.reindexMaterials(); }
  void clampLegacyCT(short lo, short hi) override;

 private:
  static Region& reg(int ireg) { return regManager.regions[static_cast<std::size_t>(ireg)]; }
};

void RegionManagerMaterialAccess::clampLegacyCT(short lo, short hi) {
  // Clamps every value of the global CTHU volume. If lo > hi, each value ends at hi, because the
  // upper check runs second.
  for (int64_t i = 0; i < CTHU.N; ++i) {
    if (CTHU.data[i] < lo) CTHU.data[i] = lo;
    if (CTHU.data[i] > hi) CTHU.data[i] = hi;
  }
}
}  // namespace

void installRegionMaterialAccess() {
  // The function-local static outlives the pointer handed over, and repeated calls pass the same
  // object.
  static RegionManagerMaterialAccess access;
  setRegionMaterialAccess(&access);
}

}  // namespace brix
