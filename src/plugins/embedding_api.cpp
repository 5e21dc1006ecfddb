// The embedding interface: initialisation, resets, run settings, regions, scorers, materials, the legacy
// phantom grid, closing the set-up, beams, particles, plugins and tracking. See brix_embedding.h for the
// codes. A stop inside the engine (initialisation, closing the set-up, the geometry check, a phantom read,
// a map write) returns -2 to the caller instead of ending the caller's process.
#include "plugins/embedding_api.h"  // with the installed C header: a declaration that differs does not compile

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "beam/pencil_beams.h"
#include "beam/primary_lists.h"
#include "core/colors.h"
#include "core/data_manager.h"
#include "core/embedding_state.h"
#include "core/environment.h"
#include "core/fatal_error.h"
#include "core/material_settings.h"
#include "core/path_utils.h"
#include "core/phantom_grid.h"
#include "core/physics_settings.h"
#include "core/primary_counters.h"
#include "core/random.h"
#include "core/random_seeds.h"
#include "core/run_paths.h"
#include "core/thread_locks.h"
#include "core/version.h"
#include "formats/ct_files.h"
#include "formats/map3d.h"
#include "formats/mhd_writer.h"
#include "geometry/affine_transformation.h"
#include "geometry/region.h"
#include "geometry/region_manager.h"
#include "input/global_keywords.h"
#include "input/input_preparation.h"
#include "materials/mat_part_properties.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "output/region_scorer_maps.h"
#include "physics/energy_straggling.h"
#include "physics/mcs.h"
#include "physics/nuclear_inelastic_data.h"
#include "plugins/console_streams.h"
#include "plugins/plugin_manager.h"
#include "setup/random_setup.h"
#include "setup/run_setup.h"
#include "tracking/batch_tracking.h"
#include "setup/stopping_power_import.h"

namespace brix {

int (*pPlugin_shareBuffer)(int, void*, std::size_t, std::size_t) = nullptr;
int (*pPlugin_obtainBuffer)(int, void**, std::size_t*, std::size_t*) = nullptr;

namespace {

constexpr int kOutOfRange = -1, kInitFailed = -2, kCTFailed = -10, kFileNotFound = -11, kNotADirectory = -12;
constexpr int kBadFloats = -50, kBadVoxels = -51, kNoSuchRegion = -100, kRegionNameUsed = -101;
constexpr int kRegionListFull = -104, kNoMaterial = -200, kNoScorer = -300, kNotEvaluated = -310;
constexpr int kBadCount = -20, kNullArray = -29, kNoSuchBeam = -500;

Region* regionOf(int uid) {
  if (uid < 0 || uid >= static_cast<int>(regManager.regions.size())) return nullptr;
  return &regManager.regions[static_cast<std::size_t>(uid)];
}

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

void put3(const vec3dRT& v, float* out) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

// While it lives, an engine stop throws StopSignal instead of ending the process.
class StopsReturn {
 public:
  StopsReturn() { setStopHook([](int status) { throw StopSignal{status}; }); }
  ~StopsReturn() { setStopHook(nullptr); }
};

void statusOK() { std::cout << "\t" << greencolor << "[OK]" << normalcolor << "\n"; }

// One physics package of brixInit: its title, its initialisation, then "[OK]" and empty lines, or
// "[ERROR]" and the failure line. A run would halt there; the caller gets the package's code instead.
struct Package {
  const char* title;  //!< the title, with its line end when it has one
  int (*init)();
  const char* failure;
  int emptyLines;  //!< after "[OK]"
};

int initPackage(const Package& p) {
  std::cout << p.title;
  const int r = p.init();
  if (r != 0) {
    std::cout << "\t" << redcolor << "[ERROR]" << normalcolor << "\n" << p.failure << "\n";
    return r;
  }
  statusOK();
  for (int i = 0; i < p.emptyLines; ++i) std::cout << "\n";
  return 0;
}

//! A direction whose three components are all at most this small (in absolute value) is a null vector.
constexpr float kNullDirection = 1e-4f;

PencilBeam* beamOf(int ibeam) {
  if (ibeam < 0 || ibeam >= static_cast<int>(penbeams.size())) return nullptr;
  return &penbeams[static_cast<std::size_t>(ibeam)];
}

bool rayIsConsistent(const float* r) {
  const bool nullDir = std::fabs(r[3]) <= kNullDirection && std::fabs(r[4]) <= kNullDirection &&
                       std::fabs(r[5]) <= kNullDirection;
  return finite3(r) && finite3(r + 3) && std::isfinite(r[6]) && r[6] >= 0 && !nullDir;
}

// A region whose voxel arrays or scorers change after the set-up was closed needs a new lay-out before
// it is tracked (its scorer buffers would no longer match its grid); one that moves needs a new check.
void arraysChanged() { isSetupClosed = isGeometryValidated = false; }
void placementChanged() { isGeometryValidated = false; }

// The map of the scorer in the slot over the region's grid (x fastest); 0 or a code.
int scorerMap(int uid, int slot, std::vector<float>& out) {
  Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  RegionScorerManager& m = R->scorerManager;
  if (slot < 0 || slot >= m.nScorers || m.scorers[slot].type < 0) return kNoScorer;
  const Scorer& asked = m.scorers[slot];
  if (asked.flags[0] == 0) return kNotEvaluated;
  // A dose slot holds nothing of its own: the dose is the region's energy deposit over its mass. A
  // dose-to-water slot with a component holds the deposit water would take; without one it is derived.
  const bool dose = asked.type == doseScorer || asked.type == dose2waterScorer;
  const bool derivedDoseToWater = asked.type == dose2waterScorer && asked.ncomp == 0;
  const int from = asked.type == doseScorer || derivedDoseToWater ? m.findScorer(eDepScorer) : slot;
  if (from < 0) return kNoScorer;
  const Scorer& s = m.scorers[from];
  const uint64_t nvox = uint64_t(R->nn.x) * uint64_t(R->nn.y) * uint64_t(R->nn.z);
  // Buffers laid out for another grid (or not at all) are not this region's map.
  if (s.base == nullptr || (s.kind == 1 ? s.maskIndex == nullptr : s.nel != nvox)) return kNotEvaluated;
  out.assign(static_cast<std::size_t>(nvox), 0.f);
  for (uint64_t j = 0; j < nvox; ++j) {
    const uint32_t loc = s.scoringMaskIndex(static_cast<uint32_t>(j));
    if (loc == 0xFFFFFFFFu) continue;
    out[static_cast<std::size_t>(j)] = static_cast<float>(s.base[uint64_t(loc) * s.stride]);
  }
  if (dose) depositToDose(*R, out.data(), out.size());
  if (derivedDoseToWater) doseToDoseToWater(*R, out.data(), out.size());
  return 0;
}

}  // namespace
}  // namespace brix

using namespace brix;

extern "C" {

int brix_Version(char* buf) {
  const std::string v = getVersion();
  std::memset(buf, 0, 255);
  std::memcpy(buf, v.data(), std::min<std::size_t>(v.size(), 254));
  return 0;
}

int brixInit(const char* dataDir) {
  ConsoleRouting routing;
  pthreads_max_num = 1;
  disableOutputColoring();
  const std::string path = joinPath(dataDir != nullptr ? dataDir : "", "libBrix.data");
  if (!file_exists(path)) {
    std::cerr << "Error: could not find data file at " << path << "\n";
    return kFileNotFound;
  }
  try {
    StopsReturn stops;
    dataManager.init(path);
    particleManager.init();
    prepareInputFile("");
    readinput();
    brixResetAll();
    isSetupClosed = isGeometryValidated = false;
    regManager.reset();
    matManager.init();
    matManager.activateAllMaterials();
    Nmat = matManager.nmat();
    matPartMatrix.resize(static_cast<std::size_t>(Nmat) * static_cast<std::size_t>(Npart));
    matManager.buildMatTable();
    regManager.reindexMaterials();
    lTracking_dEdx = lTracking_fluc = lTracking_mcs = lTracking_nuc_el = lTracking_nuc_inel = true;
    const Package packages[] = {
        {"Init Stopping power module:\n", initStoppingPower, "Error in loading Energy Loss and Stopping power package", 2},
        {"Init Energy Fluctuation package:\n", initEnergyStraggling, "Error in loading Energy Fluctuation package", 1},
        {"Init Multiple Coulomb Scattering package: \n", initMCS, "Error in loading MCS package", 1},
        {"Init inelastic nuclear interaction package: ", initInelasticNuclearInteractions,
         "Error in loading inelastic nuclear package", 1}};
    for (const Package& p : packages)
      if (initPackage(p) != 0) return kInitFailed;
    std::cout << "Init elastic nuclear interaction package: ";
    statusOK();
    std::cout << "\n";
  } catch (const StopSignal&) {
    return kInitFailed;
  }
  return 0;
}

int brixResetAll() {
  ConsoleRouting routing;
  brixResetRays();
  brixResetBeams();
  brixResetRegions();
  brixResetSearchpath();
  initRand();
  isSetupClosed = isGeometryValidated = false;
  return 0;
}

int brixClose() { return brixResetAll(); }
int brixResetRays() {
  primaryList.clear();
  return 0;
}
int brixResetBeams() {
  penbeams.clear();
  return 0;
}
int brixResetRegions() {
  regManager.reset();
  return 0;
}
int brixResetSearchpath() {
  searchPath.clear();
  return 0;
}

int brixActivateEloss(int on) { return lTracking_dEdx = on != 0, 0; }
int brixActivateFluc(int on) { return lTracking_fluc = on != 0, 0; }
int brixActivateMCS(int on) { return lTracking_mcs = on != 0, 0; }
int brixActivateNuclear(int on) { return lTracking_nuc_el = lTracking_nuc_inel = on != 0, 0; }
int brixActivateNuclearElastic(int on) { return lTracking_nuc_el = on != 0, 0; }
int brixActivateNuclearInelastic(int on) { return lTracking_nuc_inel = on != 0, 0; }

int brixAddSearchPath(const char* dir) {
  return dir != nullptr && addSearchPathDirectory(dir) == 0 ? 0 : kNotADirectory;
}
int brixGetPThreads() { return pthreads_max_num; }
int brixSetPThreads(int n) {
  if (n < 1 || n > 64) return kOutOfRange;
  pthreads_max_num = n;
  return 0;
}
int brixGetRandSeedRoot(unsigned long* out) {
  *out = static_cast<unsigned long>(randSeedRoot);
  return 0;
}
int brixSetRandSeedRoot(unsigned long seed) {
  std::cout << seed << "\n";
  randSeedRoot = seed;
  initRand();
  return 0;
}

// ---- regions ----

int brix_NumRegions() { return static_cast<int>(regManager.regions.size()); }

int brixRegion_index(const char* name) {
  const unsigned char uid = getRegionIdx(name != nullptr ? name : "");
  return uid == 255 ? kNoSuchRegion : uid;
}

int brixRegion_info(int uid) {
  const Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  R->info(std::cout);
  return 0;
}

int brixAddRegion(const char* name) {
  if (name == nullptr) return kRegionNameUsed;
  if (brixRegion_index(name) != kNoSuchRegion) return kRegionNameUsed;
  if (brix_NumRegions() >= brix::kMaxRegions) {
    brixErr << "brixAddRegion: region '" << name << "' refused: the region list holds at most " << brix::kMaxRegions
              << " regions\n";
    return kRegionListFull;
  }
  Region r;
  r.ID = r.name = name;
  r.ireg = static_cast<uint8_t>(regManager.regions.size());
  r.updateTransformations();
  regManager.regions.push_back(r);
  regManager.regions.back().setParent(0);
  arraysChanged();
  return brixRegion_index(name);
}

int brixGetRegion_extent(int uid, float* L) {
  const Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  put3(R->bbox.L, L);
  return 0;
}
int brixSetRegion_extent(int uid, const float* L) {
  Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  if (!finite3(L) || !(L[0] > 0 && L[1] > 0 && L[2] > 0)) return kBadFloats;
  R->setExtent(vec3dRT(L[0], L[1], L[2]));
  R->updateTransformations();
  placementChanged();
  return 0;
}
int brixGetRegion_origin(int uid, float* O) {
  const Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  put3(R->bbox.frame.O, O);
  return 0;
}
int brixSetRegion_origin(int uid, const float* O) {
  Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  if (!finite3(O)) return kBadFloats;
  R->bbox.frame.O = vec3dRT(O[0], O[1], O[2]);
  R->updateTransformations();
  placementChanged();
  return 0;
}
int brixGetRegion_voxels(int uid, int* n) {
  const Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  n[0] = R->nn.x;
  n[1] = R->nn.y;
  n[2] = R->nn.z;
  return 0;
}
int brixSetRegion_voxels(int uid, const int* n) {
  Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  if (n[0] < 1 || n[1] < 1 || n[2] < 1) return kBadVoxels;
  // A region holding one value per voxel (a CT) keeps its grid: new counts would leave its arrays sized
  // for the old one. Loading another CT gives it another grid.
  const bool sameGrid = n[0] == R->nn.x && n[1] == R->nn.y && n[2] == R->nn.z;
  if (!sameGrid && (R->isHomogeneous == 0 || R->hasScoringMask != 0)) {
    brixErr << "brixSetRegion_voxels: region '" << R->ID << "' holds a voxel map of " << R->nn.x << " x " << R->nn.y
            << " x " << R->nn.z << " values; its voxel counts cannot change (load another CT to change its grid)\n";
    return kBadVoxels;
  }
  R->setVoxels(n[0], n[1], n[2]);
  R->updateTransformations();
  arraysChanged();
  return 0;
}
int brixGetRegion_pivot(int uid, float* p) {
  const Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  put3(R->bbox.pivot, p);
  return 0;
}
int brixSetRegion_pivot(int uid, const float* p) {
  Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  for (int k = 0; k < 3; ++k)
    if (!(p[k] >= 0 && p[k] <= 1)) return kBadFloats;
  R->bbox.pivot = vec3dRT(p[0], p[1], p[2]);
  R->updateTransformations();
  placementChanged();
  return 0;
}

int brixSetRegion_FoR(int uid, const float* O, const float* f, const float* u, const float* l, int frameUid) {
  Region* R = regionOf(uid);
  const Region* F = regionOf(frameUid);
  if (R == nullptr || F == nullptr) return kNoSuchRegion;
  FoR frame;
  const int r = frame.set(O, f, u, l);
  if (r != 0) return r;
  vec3dRT o(frame.O[0], frame.O[1], frame.O[2]), ll(frame.l[0], frame.l[1], frame.l[2]),
      uu(frame.u[0], frame.u[1], frame.u[2]), ff(frame.f[0], frame.f[1], frame.f[2]);
  if (frameUid != 0) {
    const AffineMatrix& m = F->local2global;
    applyTransformToPoint(&m, o);
    applyTransformToVector(&m, ll);
    applyTransformToVector(&m, uu);
    applyTransformToVector(&m, ff);
  }
  R->bbox.frame.O = o;
  R->bbox.frame.l = ll;
  R->bbox.frame.u = uu;
  R->bbox.frame.f = ff;
  R->updateTransformations();
  isGeometryValidated = false;
  return 0;
}

int brixGetRegion_FoR(int uid, float* O, float* f, float* u, float* l, int frameUid) {
  const Region* R = regionOf(uid);
  const Region* F = regionOf(frameUid);
  if (R == nullptr || F == nullptr) return kNoSuchRegion;
  vec3dRT o = R->bbox.frame.O, ll = R->bbox.frame.l, uu = R->bbox.frame.u, ff = R->bbox.frame.f;
  if (frameUid != 0) {
    const AffineMatrix& m = F->global2local;
    applyTransformToPoint(&m, o);
    applyTransformToVector(&m, ll);
    applyTransformToVector(&m, uu);
    applyTransformToVector(&m, ff);
  }
  if (O != nullptr) put3(o, O);
  if (f != nullptr) put3(ff, f);
  if (u != nullptr) put3(uu, u);
  if (l != nullptr) put3(ll, l);
  return 0;
}

int brixGetRegion_active(int uid) {
  const Region* R = regionOf(uid);
  return R == nullptr ? kNoSuchRegion : (R->isActive != 0 ? 1 : 0);
}
int brixSetRegion_active(int uid, int active) {
  Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  R->isActive = active;
  placementChanged();
  return 0;
}
int brixGetRegion_parent(int uid) {
  const Region* R = regionOf(uid);
  return R == nullptr ? kNoSuchRegion : R->getParent();
}
int brixSetRegion_parent(int uid, int parentUid) {
  Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  const int r = R->setParent(parentUid);
  if (r == 0) placementChanged();
  return r;
}
int brixSetRegion_material(int uid, int imat) {
  Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  if (R->setMaterial(imat) != 0) return kOutOfRange;
  arraysChanged();
  return 0;
}
int brixLoadRegion_CTscan(int uid, const char* path) {
  Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  if (path == nullptr || !file_exists(path)) return kFileNotFound;
  // A refused file changes nothing: the loader reads the whole grid before it touches the region, and a
  // grid the reader refuses with a stop (no voxels, no usable spacing) comes back here as a code.
  int r = 0;
  try {
    StopsReturn stops;
    r = regManager.loadCTintoRegion(*R, path);
  } catch (const StopSignal&) {
    r = kCTFailed;
  }
  if (r != 0) return kCTFailed;
  arraysChanged();
  return 0;
}
int brixAddScorer(int uid, int type) {
  Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  const int before = R->scorerManager.nScorers;
  const int slot = R->addScorer(type);
  if (R->scorerManager.nScorers != before) arraysChanged();
  return slot;
}

// ---- scorers ----

int brixScorer_reset(int uid, int slot) {
  Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  if (slot < 0 || slot >= R->scorerManager.nScorers || R->scorerManager.scorers[slot].type < 0) return kNoScorer;
  R->scorerManager.scorers[slot].reset(-1, -1);
  return 0;
}
int brixScorer_evaluate(int uid, int slot) {
  Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  if (slot < 0 || slot >= R->scorerManager.nScorers || R->scorerManager.scorers[slot].type < 0) return kNoScorer;
  R->scorerManager.scorers[slot].evaluate(-1);
  return 0;
}
int brixScorer_save(int uid, int slot, const char* path) {
  ConsoleRouting routing;
  std::vector<float> map;
  if (const int r = scorerMap(uid, slot, map); r != 0) return r;
  if (path == nullptr) return kFileNotFound;
  const Region& R = *regionOf(uid);
  try {
    StopsReturn stops;
    write_mhd<float>(path, map.data(), R.nn, R.bbox, nullptr);
  } catch (const StopSignal&) {
    return kInitFailed;
  }
  return 0;
}
int brixGetScorer_buffer(int uid, int slot, float* values) {
  std::vector<float> map;
  if (const int r = scorerMap(uid, slot, map); r != 0) return r;
  std::memcpy(values, map.data(), map.size() * sizeof(float));
  return 0;
}

// ---- materials ----

int brix_NumMaterials() { return matManager.nmat(); }
int brixMaterial_index(const char* name) {
  const int i = getMaterialIdx(name != nullptr ? name : "");
  return i < 0 ? kNoMaterial : i;
}
int brixMaterial_info(int imat) {
  if (imat < 0 || imat >= matManager.nmat()) return kNoMaterial;
  matManager.materials[static_cast<std::size_t>(imat)].info(std::cout);
  return 0;
}

// ---- legacy phantom grid ----

int brixLoadPhantom_m3d(const char* path) {
  ConsoleRouting routing;
  isSetupClosed = false;
  if (path == nullptr) return map3dCannotOpen;
  try {
    StopsReturn stops;
    return readCT_bin_10(path);
  } catch (const StopSignal&) {
    return kInitFailed;  // a grid the reader refuses (dimensions, spacing)
  }
}
int brixGetPhantom_offset(float* corner) {
  ConsoleRouting routing;
  corner[0] = xmin;
  corner[1] = ymin;
  corner[2] = zmin;
  return 0;
}
int brixSetPhantom_offset(const float* corner) {
  ConsoleRouting routing;
  xmin = corner[0];
  ymin = corner[1];
  zmin = corner[2];
  isGeometryValidated = false;
  return 0;
}

// ---- closing the set-up ----

int brixCloseSetup() {
  ConsoleRouting routing;
  if (isSetupClosed) return 0;
  try {
    StopsReturn stops;
    if (const int r = regManager.consolidateRegionTree(); r != 0) return r;
    const int r = closeSetup();
    isSetupClosed = r == 0;
    return r;
  } catch (const StopSignal&) {
    return kInitFailed;
  }
}

int brixValidateGeometry() {
  ConsoleRouting routing;
  if (isGeometryValidated) return 0;
  try {
    StopsReturn stops;
    const int r = validateGeometry();
    isGeometryValidated = r == 0;
    return r;
  } catch (const StopSignal&) {
    return kInitFailed;
  }
}

// ---- beams and particles ----

int addRays(int pdg, int nrays, const float* rays, int ibeam) {
  if (rays == nullptr) return kNullArray;
  if (nrays < 0) return kBadCount;
  PencilBeam* beam = nullptr;
  if (ibeam >= 0 && (beam = beamOf(ibeam)) == nullptr) return kNoSuchBeam;
  const int iray = particleManager.ID2idx(pdg);
  if (iray == kNoParticle) {
    brixErr << "addRays: particle code " << pdg << " is not in the particle table; no particle added\n";
    return kOutOfRange;
  }
  std::vector<Ray>& list = beam != nullptr ? beam->rays : primaryList;
  list.reserve(list.size() + static_cast<std::size_t>(nrays));
  uint64_t state = randSeedAddRays;
  for (int j = 0; j < nrays; ++j) {
    const float* p = rays + 7 * static_cast<std::ptrdiff_t>(j);
    const uint64_t s1 = xorshift64(state);
    const float u = static_cast<float>(s1) * 0x1p-64f;
    const uint64_t s2 = xorshift64(s1);
    state = s2;
    Ray r = blankRay();
    r.randState = ~s2;
    r.T = static_cast<double>(p[6]);
    r.x = vec3dRT(p[0], p[1], p[2]);
    r.v = vec3dRT(p[3], p[4], p[5]);
    r.nlambda = -std::log(u);
    r.jpb = beam != nullptr ? static_cast<uint32_t>(ibeam) : 0xFFFFFFFFu;
    r.currvxl = ui3ds{0, 0, 0};
    r.idxin = r.idxout = -1;
    r.iray = static_cast<uint8_t>(iray);
    r.generation = 1;
    r.UID = static_cast<int64_t>(newRayUID());
    r.reserved1 = std::numeric_limits<float>::infinity();
    list.push_back(r);
  }
  randSeedAddRays = state;
  return 0;
}

int brixAddBeam(int tag) {
  PencilBeam b;
  b.PBID = static_cast<int32_t>(penbeams.size());
  b.pbtag = tag & 0xFFFF;
  penbeams.push_back(b);
  isGeometryValidated = false;
  return b.PBID;
}
int brix_NumBeams() { return static_cast<int>(penbeams.size()); }

int brixSetBeam_particle(int ibeam, int pdg) {
  PencilBeam* b = beamOf(ibeam);
  if (b == nullptr) return kNoSuchBeam;
  const int iray = particleManager.ID2idx(pdg);
  if (iray == kNoParticle) return kOutOfRange;
  b->particle = static_cast<uint8_t>(iray);
  return 0;
}
int brixGetBeam_particle(int ibeam, int* out) {
  const PencilBeam* b = beamOf(ibeam);
  if (b == nullptr) return kNoSuchBeam;
  *out = b->particle;
  return 0;
}

int brixSetBeam_FoR(int ibeam, const float* O, const float* f, const float* u, const float* l, int frameUid) {
  PencilBeam* b = beamOf(ibeam);
  if (b == nullptr) return kNoSuchBeam;
  const Region* F = regionOf(frameUid);
  if (F == nullptr) return kNoSuchRegion;
  FoR frame;
  if (const int r = frame.set(O, f, u, l); r != 0) return r;
  if (frameUid != 0) {
    const AffineMatrix& m = F->local2global;
    applyTransformToPoint(&m, frame.O);
    applyTransformToVector(&m, frame.l);
    applyTransformToVector(&m, frame.u);
    applyTransformToVector(&m, frame.f);
  }
  b->frame = frame;
  isGeometryValidated = false;
  return 0;
}
int brixGetBeam_FoR(int ibeam, float* O, float* f, float* u, float* l, int frameUid) {
  const PencilBeam* b = beamOf(ibeam);
  if (b == nullptr) return kNoSuchBeam;
  const Region* F = regionOf(frameUid);
  if (F == nullptr) return kNoSuchRegion;
  FoR frame = b->frame;
  if (frameUid != 0) {
    const AffineMatrix& m = F->global2local;
    applyTransformToPoint(&m, frame.O);
    applyTransformToVector(&m, frame.l);
    applyTransformToVector(&m, frame.u);
    applyTransformToVector(&m, frame.f);
  }
  if (O != nullptr) std::memcpy(O, frame.O, sizeof frame.O);
  if (f != nullptr) std::memcpy(f, frame.f, sizeof frame.f);
  if (u != nullptr) std::memcpy(u, frame.u, sizeof frame.u);
  if (l != nullptr) std::memcpy(l, frame.l, sizeof frame.l);
  return 0;
}

int brixCheckRays(int pdg, int nrays, const float* rays) {
  (void)pdg;
  ConsoleRouting routing;
  if (rays == nullptr) {
    std::cerr << "error: brixCheckRays: NULL pointer supplied\n";
    return kNullArray;
  }
  if (nrays < 0) {
    std::cerr << "error: brixCheckRays: nrays is negative\n";
    return kBadCount;
  }
  std::cout << "checking supplied rays:\n";
  for (int j = 0; j < nrays; ++j) {
    const float* p = rays + 7 * static_cast<std::ptrdiff_t>(j);
    if (rayIsConsistent(p)) continue;
    const bool nullDir = std::fabs(p[3]) <= kNullDirection && std::fabs(p[4]) <= kNullDirection &&
                         std::fabs(p[5]) <= kNullDirection;
    std::cerr << "error: brixCheckRays: rays[" << j << "] has inconsistencies:\n";
    std::cerr << "position    x: " << p[0] << " " << p[1] << " " << p[2] << "\n";
    std::cerr << "direction   v: " << p[3] << " " << p[4] << " " << p[5] << (nullDir ? " <== null vector???" : "")
              << "\n";
    std::cerr << "kin. energy T: " << p[6] << "\n";
    return 1;
  }
  std::cout << "everything is ok\n\n";
  return 0;
}

int brixAddRays(int pdg, int nrays, const float* rays) { return addRays(pdg, nrays, rays, -1); }
int brixAddBeam_rays(int ibeam, int pdg, int nrays, const float* rays) {
  if (beamOf(ibeam) == nullptr) return kNoSuchBeam;
  return addRays(pdg, nrays, rays, ibeam);
}
int brixSetBeam_rays(int ibeam, int pdg, int nrays, const float* rays) {
  PencilBeam* b = beamOf(ibeam);
  if (b == nullptr) return kNoSuchBeam;
  b->rays.clear();
  return addRays(pdg, nrays, rays, ibeam);
}
int brixGetNumRays() { return static_cast<int>(primaryList.size()); }
int brixGetBeam_numRays(int ibeam) {
  const PencilBeam* b = beamOf(ibeam);
  if (b == nullptr) return kNoSuchBeam;
  return b->rays.empty() ? b->nprim : static_cast<int>(b->rays.size());
}
int brixSetBeam_numRays(int ibeam, int n) {
  PencilBeam* b = beamOf(ibeam);
  if (b == nullptr) return kNoSuchBeam;
  b->rays.clear();
  b->nprim = n;
  return n;
}

// ---- tracking ----

int brixTrackRays(int first, int last) {
  ConsoleRouting routing;
  const int n = static_cast<int>(primaryList.size());
  if (last == -1) last = n - 1;
  if (first < 0 || first > last || last > n - 1) return kBadCount;
  if (const int r = brixCloseSetup(); r != 0) return r;
  if (const int r = brixValidateGeometry(); r != 0) return r;
  // The engine tracks each primary in its list entry, which ends at rest: the entries are put back as
  // they were handed in, so that a later call can track the same primaries again.
  const auto from = primaryList.begin() + first, to = primaryList.begin() + last + 1;
  const std::vector<Ray> handedIn(from, to);
  const int r = trackRays(first, last);
  std::copy(handedIn.begin(), handedIn.end(), primaryList.begin() + first);
  return r;
}

int brixTrackBeams(int first, int last) {
  ConsoleRouting routing;
  const int nbeams = brix_NumBeams();
  if (first < 0 || first >= nbeams) return kNoSuchBeam;
  if (last == -1) last = nbeams - 1;
  if (last < first || last > nbeams - 1) return kBadCount;
  if (const int r = brixCloseSetup(); r != 0) return r;
  if (const int r = brixValidateGeometry(); r != 0) return r;
  primaryList.clear();
  std::size_t count = 0;
  for (const PencilBeam& b : penbeams)
    if (b.PBID >= first && b.PBID <= last) count += b.rays.size();
  primaryList.reserve(count);
  for (const PencilBeam& b : penbeams) {
    if (b.PBID < first || b.PBID > last) continue;
    AffineTransformation toFrame;
    toFrame.changeFoR(b.frame.O, b.frame.l, b.frame.u, b.frame.f);
    const AffineTransformation toGlobal = toFrame.inverse();
    for (Ray r : b.rays) {
      toGlobal.applyToPoint(r.x);
      toGlobal.applyToVector(r.v);
      primaryList.push_back(r);
    }
  }
  std::cout << "num beams: " << nbeams << "\n";
  std::cout << "num primaries: " << primaryList.size() << "\n";
  if (primaryList.empty()) return 0;
  return trackRays(0, static_cast<int>(primaryList.size()) - 1);
}

// ---- plugins ----

int brixLoadPlugin() {
  ConsoleRouting routing;
  return pluginManager.loadPlugins();
}
int brixPlugin_init() {
  ConsoleRouting routing;
  return pluginManager.initPlugins();
}
// The plugins are closed once: the table is marked closed, so that the engine's own stop does not run
// their close hooks a second time.
int brixPlugin_close() {
  ConsoleRouting routing;
  pluginManager.closePlugins();
  return 1;
}
int brixPluginShareBuffer(int id, void* buffer, size_t count, size_t size) {
  ConsoleRouting routing;
  return pPlugin_shareBuffer != nullptr ? pPlugin_shareBuffer(id, buffer, count, size) : 1;
}
int brixPluginObtainBuffer(int id, void** buffer, size_t* count, size_t* size) {
  ConsoleRouting routing;
  return pPlugin_obtainBuffer != nullptr ? pPlugin_obtainBuffer(id, buffer, count, size) : 1;
}

}  // extern "C"
