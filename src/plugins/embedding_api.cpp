// The embedding interface: initialisation, resets, run settings, regions, scorers, materials, the legacy
// phantom grid, closing the set-up, beams, particles, plugins and tracking. See brix_embedding.h for the
// codes.
//
// A library never ends or crashes its host. Every entry is checked where it is called: before brixInit
// and after brixClose a call is refused; an argument or a call that would lead the engine to one of its
// error stops later (in tracking, on worker threads, where nothing can be undone) is refused first; and a
// stop inside the engine on the calling thread, an allocation failure or any other exception comes back
// as -2 instead of ending the process or crossing the C boundary.
#include "plugins/embedding_api.h"  // with the installed C header: a declaration that differs does not compile

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "beam/pencil_beams.h"
#include "beam/primary_lists.h"
#include "core/colors.h"
#include "core/data_manager.h"
#include "core/embedding_state.h"
#include "core/environment.h"
#include "core/fatal_error.h"
#include "core/finite_maps.h"
#include "core/hook_values.h"
#include "core/input_files.h"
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
#include "core/worker_threads.h"
#include "core/voxel_size_range.h"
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
#include "materials/stop_pow_manager.h"
#include "output/region_scorer_maps.h"
#include "physics/energy_straggling.h"
#include "physics/mcs.h"
#include "physics/nuclear_inelastic_data.h"
#include "plugins/callback_refusals.h"
#include "plugins/console_streams.h"
#include "plugins/plugin_manager.h"
#include "setup/mass_attenuation.h"
#include "setup/mat_columns.h"
#include "setup/random_setup.h"
#include "setup/run_setup.h"
#include "setup/stopping_power_import.h"
#include "tracking/batch_tracking.h"
#include "tracking/step_scoring.h"

namespace brix {

int (*pPlugin_shareBuffer)(int, void*, std::size_t, std::size_t) = nullptr;
int (*pPlugin_obtainBuffer)(int, void**, std::size_t*, std::size_t*) = nullptr;

namespace {

constexpr int kOutOfRange = -1, kEngineStop = -2, kNotReady = -3, kCTFailed = -10, kFileNotFound = -11;
constexpr int kNotADirectory = -12, kBadFloats = -50, kBadVoxels = -51, kFrameIncomplete = -53;
constexpr int kFrameNotOrthogonal = -56, kFrameLeftHanded = -59;
constexpr int kNoSuchRegion = -100, kRegionNameUsed = -101, kRoomOrCycle = -102, kParentFull = -103;
constexpr int kRegionListFull = -104, kNoMaterial = -200;
constexpr int kNoScorer = -300, kNotEvaluated = -310, kBadCount = -20, kNullArray = -29, kNoSuchBeam = -500;
constexpr int kNonFiniteMap = -320;

//! libraryStatus while the engine can be driven (set by brixInit, cleared by brixClose).
constexpr int kEngineReady = 1;

//! The species whose missing nuclear model this engine has already reported (cleared by brixInit).
bool nuclearModelReported[256] = {};

// While one lives on the calling thread, an engine stop on that thread throws StopSignal instead of ending
// the process. A stop on another thread (a tracking worker) goes on as in a run: nothing can unwind it.
// Entries nest (a tracking call closes the set-up): the hook stays until the outermost one ends.
class StopsReturn {
 public:
  StopsReturn() {
    if (depth_++ == 0) {
      owner_ = std::this_thread::get_id();
      setStopHook(&hook);
      setStopsReturnOnThisThread(true);
    }
  }
  ~StopsReturn() {
    if (--depth_ == 0) {
      setStopHook(nullptr);
      setStopsReturnOnThisThread(false);
    }
  }
  StopsReturn(const StopsReturn&) = delete;
  StopsReturn& operator=(const StopsReturn&) = delete;

 private:
  static void hook(int status) {
    if (std::this_thread::get_id() == owner_) throw StopSignal{status};
  }
  static inline int depth_ = 0;
  static inline std::thread::id owner_;
};

// Runs the body of an entry; what would end the process or cross the C boundary comes back as -2, with
// its reason in the error sink.
template <class Body>
int shielded(const char* call, Body&& body) {
  try {
    StopsReturn stops;
    return body();
  } catch (const StopSignal&) {
    // The engine has reported the stop; the host goes on.
    brixErr << call << ": stopped by the error above; the engine can still be driven\n" << std::flush;
    return kEngineStop;
  } catch (const std::bad_alloc&) {
    brixErr << call << ": not enough memory; nothing was changed by the part that failed\n" << std::flush;
  } catch (const std::exception& e) {
    brixErr << call << ": " << e.what() << "\n" << std::flush;
  } catch (...) {
    brixErr << call << ": unexpected failure\n" << std::flush;
  }
  return kEngineStop;
}

// What a refusal code means, for a refusal whose call has not said more (the codes of brix_embedding.h).
const char* refusalMeaning(int code) {
  switch (code) {
    case kOutOfRange: return "a value out of range";
    case kEngineStop: return "a failure inside the engine";
    case kNotReady: return "the engine is not initialised (brixInit first, or again after brixClose)";
    case kCTFailed: return "the CT could not be loaded";
    case kFileNotFound: return "file not found, or an empty file name";
    case kNotADirectory: return "not an existing directory";
    case kBadCount: return "a bad count or index range";
    case kNullArray: return "a null array or pointer";
    case kBadFloats: return "a non-finite or out-of-range float component";
    case kBadVoxels: return "a bad voxel count";
    case kNoSuchRegion: return "no such region";
    case kRegionNameUsed: return "the region name is in use";
    case kRoomOrCycle: return "the Room cannot get a parent, and no region can be its own ancestor";
    case kParentFull: return "the parent region holds 256 children already";
    case kRegionListFull: return "the region list is full (at most 255 regions)";
    case kNoMaterial: return "no such material";
    case kNoScorer: return "no scorer in that slot";
    case kNotEvaluated: return "the scorer's buffer has not been evaluated, or has no buffers for the grid yet";
    case kNonFiniteMap: return "the map holds values that are not finite";
    case kNoSuchBeam: return "no such beam";
    default: return "refused";
  }
}

// Writes the reason of a refusal to the error sink, naming the call, and returns its code.
int refuse(const char* call, int code, const std::string& why) {
  brixErr << call << ": " << why << "\n" << std::flush;
  return code;
}

// Characters written to the error sink so far: a refused call that has not said why gets the meaning of
// its code (every refusal names its reason in the error sink).
std::uint64_t errorSinkWritten() { return brixErr.tee().written(); }

void nameRefusal(const char* call, int code, std::uint64_t writtenBefore) {
  if (code < 0 && errorSinkWritten() == writtenBefore)
    refuse(call, code, "refused (" + std::to_string(code) + "): " + refusalMeaning(code));
}

// An entry of the interface: it holds the entry lock for the whole call, with the console routed into the
// sinks (what it prints, an info call's text or a refusal's reason, is in them when it returns); it needs
// an initialised engine: before brixInit and after brixClose it returns idle (the call's own code for "not
// there", or -3) and does nothing.
template <class Body>
int entry(const char* call, int idle, Body&& body) {
  const ConsoleRouting routing;
  if (!routing.held()) return refuseOnWorkerThread(call);
  if (libraryStatus != kEngineReady)
    return refuse(call, idle, "refused (" + std::to_string(idle) + "): " + refusalMeaning(kNotReady));
  const std::uint64_t before = errorSinkWritten();
  const int r = shielded(call, std::forward<Body>(body));
  nameRefusal(call, r, before);
  return r;
}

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

//! A direction or axis whose three components are all at most this small (in absolute value) is a null
//! vector.
constexpr float kNullDirection = 1e-4f;

bool isNullVector(const float* v) {
  return std::fabs(v[0]) <= kNullDirection && std::fabs(v[1]) <= kNullDirection && std::fabs(v[2]) <= kNullDirection;
}

// A voxel size [cm] the transport can step through (core/voxel_size_range.h), as in a run of the program.
bool usableVoxelSize(float L, int n) {
  return voxelSizeInRange(L / static_cast<float>(n));
}

std::string text3(const float* v) {
  std::ostringstream s;
  s << "(" << v[0] << ", " << v[1] << ", " << v[2] << ")";
  return s.str();
}

// The frame arguments of brixSetRegion_FoR and brixSetBeam_FoR: 0, -50 for a non-finite origin or axis,
// -53 for a given axis that is a null vector (it cannot be normalised: the frame would be incomplete).
int checkFrameArguments(const char* call, const float* O, const float* f, const float* u, const float* l) {
  if (O != nullptr && !finite3(O)) return refuse(call, kBadFloats, "the origin " + text3(O) + " is not finite");
  const char* names[] = {"front", "up", "left"};
  const float* axes[] = {f, u, l};
  for (int k = 0; k < 3; ++k) {
    const float* axis = axes[k];
    if (axis == nullptr) continue;
    if (!finite3(axis))
      return refuse(call, kBadFloats, std::string("the ") + names[k] + " axis " + text3(axis) + " is not finite");
    if (isNullVector(axis))
      return refuse(call, kFrameIncomplete, std::string("the ") + names[k] + " axis " + text3(axis) +
                                                " is no direction: every component is at most 1e-4 in size");
  }
  return 0;
}

// The frame set from the arguments, in global axes; 0 or the code of the refusal, with its reason in the
// error sink.
int frameFromArguments(const char* call, const float* O, const float* f, const float* u, const float* l,
                       const Region& in, bool global, FoR& frame) {
  if (const int r = checkFrameArguments(call, O, f, u, l); r != 0) return r;
  switch (frame.set(O, f, u, l)) {
    case 0:
      break;
    case kFrameIncomplete:
      return refuse(call, kFrameIncomplete, "the frame is incomplete: at least two of its axes must be given");
    case kFrameNotOrthogonal:
      return refuse(call, kFrameNotOrthogonal, "the axes given are not orthogonal (within 1e-4 once normalised)");
    case kFrameLeftHanded:
      return refuse(call, kFrameLeftHanded, "the three axes form a left-handed frame: left must be up x front");
    default:
      return refuse(call, kBadFloats, "the frame cannot be built from these axes");
  }
  // Axes normalised in double (FoR::set): any finite axis that is no null vector is a unit vector now.
  for (const float* axis : {frame.f, frame.u, frame.l}) {
    const double n = std::sqrt(double(axis[0]) * axis[0] + double(axis[1]) * axis[1] + double(axis[2]) * axis[2]);
    if (!(std::fabs(n - 1) < 1e-3))
      return refuse(call, kFrameIncomplete, "an axis " + text3(axis) + " could not be made a unit vector");
  }
  if (!global) {
    const AffineMatrix& m = in.local2global;
    applyTransformToPoint(&m, frame.O);
    applyTransformToVector(&m, frame.l);
    applyTransformToVector(&m, frame.u);
    applyTransformToVector(&m, frame.f);
  }
  // A frame region placed far out could still carry the origin past the float range.
  if (!finite3(frame.O) || !finite3(frame.l) || !finite3(frame.u) || !finite3(frame.f))
    return refuse(call, kBadFloats, "the origin " + text3(frame.O) + " lies beyond the float range in global axes");
  return 0;
}

// What a failed geometry check found, from its report: the lines from its last "error" on (the check
// writes the region tree first, then "error" and the findings), at most n, or the last n lines when no
// line says "error"; blank lines left out, each line ending in a line end.
std::string checkFindings(const std::string& report, std::size_t n) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(line);
  std::size_t from = lines.size() > n ? lines.size() - n : 0;
  for (std::size_t k = lines.size(); k-- > 0;)
    if (lines[k].find("error") != std::string::npos) {
      from = k;
      break;
    }
  std::string out;
  for (std::size_t k = from; k < lines.size() && k < from + n; ++k) out += lines[k] + "\n";
  return out.empty() ? std::string("(nothing)\n") : out;
}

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

// A run's energy ceilings (StopPowManager::markTrackedParticles) span the materials its regions hold,
// known when its tables are built; an embedded engine builds its tables before the host gives its regions
// any material, and a region may take any material later. Each particle's ceiling there spans the tables of
// every material (the same tables: 10,072.7 MeV for protons), so that what the host and the plugins hand
// the transport is held to it as in a run.
void spanEveryMaterialInTheCeilings() {
  const int nm = std::min<int>(spManager.nmat, matManager.nmat());
  for (std::size_t j = 0; j < spManager.energyCeiling.size(); ++j) {
    float lowest = 0;
    for (int imat = 0; imat < nm; ++imat) {
      if (spManager.getTableIdx(imat, static_cast<int>(j)) <= 0) continue;  // none, or the empty one
      const SPTable* t = spManager.getTable(imat, static_cast<int>(j));
      if (t != nullptr && t->Emax > 0) lowest = lowest > 0 ? std::min(lowest, t->Emax) : t->Emax;
    }
    if (lowest > 0) spManager.energyCeiling[j] = lowest;
  }
}

// The physics packages for the current material list, each switch on while they are built (a package
// builds nothing while its switch is off, and the caller may switch it on later); the switches are then
// put back as they were. 0, or -2 after a failed package.
int initPhysicsPackages() {
  bool* switches[] = {&lTracking_dEdx, &lTracking_fluc, &lTracking_mcs, &lTracking_nuc_el, &lTracking_nuc_inel};
  bool saved[5];
  for (int i = 0; i < 5; ++i) saved[i] = *switches[i], *switches[i] = true;
  struct PutBack {
    bool** s;
    bool* v;
    ~PutBack() {
      for (int i = 0; i < 5; ++i) *s[i] = v[i];
    }
  } putBack{switches, saved};
  matPartMatrix.resize(static_cast<std::size_t>(Nmat) * static_cast<std::size_t>(Npart));
  const Package packages[] = {
      {"Init Stopping power module:\n", initStoppingPower, "Error in loading Energy Loss and Stopping power package", 2},
      {"Init Energy Fluctuation package:\n", initEnergyStraggling, "Error in loading Energy Fluctuation package", 1},
      {"Init Multiple Coulomb Scattering package: \n", initMCS, "Error in loading MCS package", 1},
      {"Init inelastic nuclear interaction package: ", initInelasticNuclearInteractions,
       "Error in loading inelastic nuclear package", 1}};
  for (const Package& p : packages)
    if (initPackage(p) != 0) return kEngineStop;
  spanEveryMaterialInTheCeilings();
  std::cout << "Init elastic nuclear interaction package: ";
  statusOK();
  std::cout << "\n";
  return 0;
}

// The CT numbers the regions hold, each once, ascending.
std::vector<int> heldCTNumbers() {
  std::set<int> values;
  for (const Region& r : regManager.regions) values.insert(r.CTHU.begin(), r.CTHU.end());
  return {values.begin(), values.end()};
}

// Regions holding a CT whose CT numbers are not yet material indexes get their materials from the
// built-in calibration, as a run's material set-up gives them, and the physics tables are built again
// for the new material list. A CT number the calibration does not cover is refused (-10) before anything
// changes, as a run stops on it.
int resolveCTMaterials() {
  bool pending = false;
  for (const Region& r : regManager.regions) pending = pending || (r.hasHU && !r.CTHU.empty());
  if (!pending) return 0;
  const std::vector<int> hu = heldCTNumbers();
  int lo = 0, hi = 0;
  if (!builtInCalibrationRange(lo, hi)) {
    brixErr << "brixCloseSetup: a region holds a CT, but the data repository has no HU calibration ("
            << kBuiltInHU2MaterialsEntry << "); give the region a material instead\n";
    return kCTFailed;
  }
  for (const Region& r : regManager.regions) {
    if (r.CTHU.empty()) continue;
    const auto [mn, mx] = std::minmax_element(r.CTHU.begin(), r.CTHU.end());
    if (*mn >= lo && *mx <= hi) continue;
    brixErr << "brixCloseSetup: the CT of region '" << r.ID << "' holds CT numbers from " << *mn << " to " << *mx
            << " HU; the built-in HU calibration covers " << lo << " to " << hi
            << " HU only; load a CT whose values lie inside it\n";
    return kCTFailed;
  }
  // The material list changes: until it and its tables are complete the engine cannot be driven.
  libraryStatus = 0;
  setUpEmbeddedMaterials(hu);
  if (const int r = initPhysicsPackages(); r != 0) return r;
  libraryStatus = kEngineReady;
  return 0;
}

// The region list back to the Room alone. The per-voxel arrays of the regions dropped (their densities,
// material indexes and scoring masks while they are not laid out in the shared arrays, as a CT loaded
// since the last lay-out) are released with them: an engine reset for every plan would otherwise keep
// every plan's grids. The fields and saved region lists, copies sharing those arrays, go too.
void dropRegions() {
  for (Region& r : regManager.regions)
    for (const void* p : {static_cast<const void*>(r.rho), static_cast<const void*>(r.Imat),
                          static_cast<const void*>(r.scoringMaskIndex), static_cast<const void*>(r.maskedVoxelIndex)})
      releaseRegionArray(p);
  regManager.fields.clear();
  regManager.regionSlots.clear();
  regManager.fieldSlots.clear();
  regManager.slotSaved.clear();
  regManager.reset();
}

// The set-up of an engine after the data repository was found (steps of brixInit past the file check).
int initEngine(const std::string& dataDir, const std::string& repository) {
  // The engine cannot be driven until this has finished.
  libraryStatus = 0;
  // Run-time data files (the event libraries of ion beams) are looked for under the installation
  // directory, the one that holds the data repository, as the program finds them.
  brixdir = dataDir;
  dataManager.init(repository);
  // Everything is built anew, nothing added to what an earlier initialisation built: the particle table
  // (init appends its species, and every table built per particle would grow with it) and the legacy beam
  // definition that reading the keywords appends to.
  particleManager.reset();
  particleManager.init();
  pbLegacyDefinition.clear();
  pbLegacySources.clear();
  prepareInputFile("");
  readinput();
  primaryList.clear();
  penbeams.clear();
  searchPath.clear();
  initRand();
  installRegionMaterialAccess();
  dropRegions();
  isSetupClosed = isGeometryValidated = false;
  std::fill(std::begin(nuclearModelReported), std::end(nuclearModelReported), false);
  // The warnings said once per engine are said again by a new one.
  resetHookRefusals();
  resetCallbackRefusals();
  setUpEmbeddedMaterials({});
  matManager.activateAllMaterials();
  if (const int r = initPhysicsPackages(); r != 0) return r;
  lTracking_dEdx = lTracking_fluc = lTracking_mcs = lTracking_nuc_el = lTracking_nuc_inel = true;
  libraryStatus = kEngineReady;
  return 0;
}

PencilBeam* beamOf(int ibeam) {
  if (ibeam < 0 || ibeam >= static_cast<int>(penbeams.size())) return nullptr;
  return &penbeams[static_cast<std::size_t>(ibeam)];
}

// The highest kinetic energy the tables reach for particle iray [MeV], as the program and the plugin
// entries refuse above it: past it the transport would go on with the tables' last values
// (spanEveryMaterialInTheCeilings sets it for an embedded engine).
double tableCeiling(uint8_t iray) { return static_cast<double>(spManager.highestTableEnergy(iray)); }

bool rayIsConsistent(const float* r, double ceiling) {
  return finite3(r) && finite3(r + 3) && isTransportableEnergy(r[6], ceiling) && !isNullVector(r + 3);
}

// The particle-table index of a PDG code the engine can track (a stopping-power table in water, as every
// particle it transports has), or kNoParticle with the reason in the error sink. Photons have the empty
// table of the neutral particles but no interaction of their own: they would cross every region and
// deposit nothing, so they are refused as a run refuses a photon beam.
uint8_t trackableParticle(const char* call, int pdg) {
  const uint8_t iray = particleManager.ID2idx(pdg);
  if (iray == kNoParticle) {
    brixErr << call << ": particle code " << pdg << " is not in the particle table; no particle added\n";
    return kNoParticle;
  }
  if (iray == kPHOTON) {
    brixErr << call << ": particle code " << pdg << " (" << particleManager.idx2name(iray)
            << ") cannot be tracked by this engine: no photon interaction is modelled, so photons would cross "
               "every region without depositing anything; no particle added\n";
    return kNoParticle;
  }
  if (spManager.getTable(imat_Water, iray) == nullptr) {
    brixErr << call << ": particle code " << pdg << " (" << particleManager.idx2name(iray)
            << ") cannot be tracked by this engine: it has no stopping-power tables; no particle added\n";
    return kNoParticle;
  }
  return iray;
}

// Particles about to be tracked: every type still trackable with the current materials (a CT may have
// brought new ones), and carbon ions with nuclear reactions on only when an event library for them was
// loaded. 0, or -1 with the reason in the error sink.
int checkTrackable(const std::vector<Ray>& list, std::size_t first, std::size_t last, const char* call) {
  bool seen[256] = {};
  for (std::size_t j = first; j <= last && j < list.size(); ++j) seen[list[j].iray] = true;
  for (int i = 0; i < 256; ++i) {
    if (!seen[i]) continue;
    const int pdg = particleManager.idx2ID(static_cast<uint8_t>(i));
    if (spManager.getTable(imat_Water, i) == nullptr) {
      brixErr << call << ": particle code " << pdg << " cannot be tracked: it has no stopping-power tables\n";
      return kOutOfRange;
    }
  }
  if (seen[kCARBON12] && lTracking_nuc_inel) {
    bool library = false;
    for (int s = 6; s < kNumEventLibraries; ++s) library = library || eventLibraryPointers[s] != nullptr;
    if (!library) {
      brixErr << call << ": carbon ions with nuclear interactions need the carbon event libraries (data/nuc/"
              << kEventLibraryNames[7] << " and the others), found neither under the working directory nor under "
              << (brixdir.empty() ? std::string("the installation directory") : brixdir)
              << "; install them or switch nuclear interactions off\n";
      return kOutOfRange;
    }
  }
  // Ions that nothing nuclear acts on, tracked with nuclear interactions on: said once per species and
  // engine, as a run says it at its set-up.
  std::vector<uint8_t> unreported;
  for (int i = 0; i < 256; ++i)
    if (seen[i] && !nuclearModelReported[i]) unreported.push_back(static_cast<uint8_t>(i));
  for (const uint8_t p : ionsWithoutNuclearModel(unreported)) {
    brixErr << call << ": " << noNuclearModelWarning(p) << "\n" << std::flush;
    nuclearModelReported[p] = true;
  }
  return 0;
}

// A region whose voxel arrays or scorers change after the set-up was closed needs a new lay-out before
// it is tracked (its scorer buffers would no longer match its grid); one that moves needs a new check.
void arraysChanged() { isSetupClosed = isGeometryValidated = false; }
void placementChanged() { isGeometryValidated = false; }

// The slot whose buffers hold the map of the scorer in the slot (a dose slot reads the energy deposit),
// when they are laid out for the region's grid; a code otherwise: -300, or -310 when there are no buffers
// of this grid to evaluate or read (before the region's arrays are laid out by brixCloseSetup or a
// tracking call, or after a change of its voxels), the one answer of the three scorer read-out calls.
int laidOutSource(const Region& R, int slot) {
  const RegionScorerManager& m = R.scorerManager;
  if (slot < 0 || slot >= m.nScorers || m.scorers[slot].type < 0) return kNoScorer;
  const Scorer& asked = m.scorers[slot];
  // A dose slot holds nothing of its own: the dose is the region's energy deposit over its mass. A
  // dose-to-water slot with a component holds the deposit water would take; without one it is derived.
  const bool derivedDoseToWater = asked.type == dose2waterScorer && asked.ncomp == 0;
  const int from = asked.type == doseScorer || derivedDoseToWater ? m.findScorer(eDepScorer) : slot;
  if (from < 0) return kNoScorer;
  const Scorer& s = m.scorers[from];
  const uint64_t nvox = uint64_t(R.nn.x) * uint64_t(R.nn.y) * uint64_t(R.nn.z);
  // Buffers laid out for another grid (or not at all) are not this region's map.
  if (s.base == nullptr || (s.kind == 1 ? s.maskIndex == nullptr : s.nel != nvox)) return kNotEvaluated;
  return from;
}

// The map of the scorer in the slot over the region's grid (x fastest); 0 or a code.
int scorerMap(int uid, int slot, std::vector<float>& out) {
  Region* R = regionOf(uid);
  if (R == nullptr) return kNoSuchRegion;
  const int from = laidOutSource(*R, slot);
  if (from < 0) return from;
  const RegionScorerManager& m = R->scorerManager;
  const Scorer& asked = m.scorers[slot];
  if (asked.flags[0] == 0) return kNotEvaluated;
  const bool dose = asked.type == doseScorer || asked.type == dose2waterScorer;
  const bool derivedDoseToWater = asked.type == dose2waterScorer && asked.ncomp == 0;
  const Scorer& s = m.scorers[from];
  const uint64_t nvox = uint64_t(R->nn.x) * uint64_t(R->nn.y) * uint64_t(R->nn.z);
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

// The lay-out of the region arrays, all or nothing: it is refused before anything changes when the grids
// need more memory than the machine has, and the regions' scorer records are put back when it fails on
// the way (the lay-out sizes them first), so that the scorers read back as before.
int closeTheSetup() {
  regManager.checkGridMemory();
  std::vector<RegionScorerManager> saved;
  saved.reserve(regManager.regions.size());
  for (const Region& r : regManager.regions) saved.push_back(r.scorerManager);
  try {
    if (const int r = regManager.consolidateRegionTree(); r != 0) return r;
    if (const int r = resolveCTMaterials(); r != 0) return r;
    const int r = closeSetup();
    isSetupClosed = r == 0;
    return r;
  } catch (...) {
    for (std::size_t i = 0; i < saved.size() && i < regManager.regions.size(); ++i)
      regManager.regions[i].scorerManager = saved[i];
    throw;
  }
}

void resetAll() {
  primaryList.clear();
  penbeams.clear();
  dropRegions();
  searchPath.clear();
  initRand();
  isSetupClosed = isGeometryValidated = false;
}

// Scores about to be added to: an evaluated LETd map holds ratios, and the steps of this tracking call
// must add to its sums, so that the next evaluation gives the LETd of all the tracking so far.
void reopenEvaluatedScorers() {
  for (Region& r : regManager.regions)
    for (int k = 0; k < r.scorerManager.nScorers; ++k) r.scorerManager.scorers[k].reopen(-1);
}

// Tracks the primary-list entries first..last. The engine tracks each primary in its list entry, which
// ends spent (at rest, or where it left the geometry): the entries are put back as they started, so that
// brixTrackRays can track the same primaries again, after brixTrackBeams as after brixAddRays.
int trackKeepingPrimaries(int first, int last) {
  const auto from = primaryList.begin() + first, to = primaryList.begin() + last + 1;
  const std::vector<Ray> started(from, to);
  reopenEvaluatedScorers();
  const int r = trackRays(first, last);
  std::copy(started.begin(), started.end(), primaryList.begin() + first);
  return r;
}

// The largest tables of an initialised engine, which only tracking reads: the event libraries and the
// stopping-power tables. A closed engine gives them back (brixInit builds them again), so that a host
// that closes the engine keeps none of its memory.
void releaseTrackingTables() {
  for (char*& library : eventLibraryPointers) {
    delete[] library;
    library = nullptr;
  }
  spManager.reset();
}

}  // namespace
}  // namespace brix

using namespace brix;

extern "C" {

int brix_Version(char* buf) {
  const EntryLock lock(embeddingCallLock());
  if (buf == nullptr) {
    if (lock.held()) refuse("brix_Version", kNullArray, "refused (-29): " + std::string(refusalMeaning(kNullArray)));
    return kNullArray;
  }
  const std::string v = getVersion();
  std::memset(buf, 0, 255);
  std::memcpy(buf, v.data(), std::min<std::size_t>(v.size(), 254));
  return 0;
}

int brixInit(const char* dataDir) {
  if (onWorkerThread()) return refuseOnWorkerThread("brixInit");
  ConsoleRouting routing;
  pthreads_max_num = 1;
  disableOutputColoring();
  // A null directory is the installation the environment names, as the program finds it.
  const char* given = dataDir != nullptr ? dataDir : std::getenv("BRIXDIR");
  if (given == nullptr) {
    std::cerr << "Error: brixInit was given no installation directory and BRIXDIR is not set; set BRIXDIR to "
                 "the brix installation (the folder holding libBrix.data) or pass the folder to brixInit\n";
    return kFileNotFound;
  }
  if (given[0] == '\0') {
    std::cerr << "Error: brixInit was given an empty installation directory name; pass the folder holding "
                 "libBrix.data (or NULL for the one BRIXDIR names)\n";
    return kFileNotFound;
  }
  const std::string dir = given;
  const std::string path = joinPath(dir, "libBrix.data");
  if (!file_exists(path)) {
    std::cerr << "Error: could not find data file at " << path << "\n";
    return kFileNotFound;
  }
  const int r = shielded("brixInit", [&] { return initEngine(dir, path); });
  if (r != 0) libraryStatus = 0;  // half set up: refused until an initialisation succeeds
  return r;
}

int brixResetAll() {
  ConsoleRouting routing;
  return entry("brixResetAll", kNotReady, [] {
    resetAll();
    return 0;
  });
}

// The engine is reset, gives back its tracking tables and can no longer be driven until brixInit is called
// again; plugins stay loaded.
int brixClose() {
  ConsoleRouting routing;
  return entry("brixClose", kNotReady, [] {
    resetAll();
    libraryStatus = 0;
    releaseTrackingTables();
    return 0;
  });
}
int brixResetRays() {
  return entry("brixResetRays", kNotReady, [] {
    primaryList.clear();
    return 0;
  });
}
int brixResetBeams() {
  return entry("brixResetBeams", kNotReady, [] {
    penbeams.clear();
    return 0;
  });
}
int brixResetRegions() {
  return entry("brixResetRegions", kNotReady, [] {
    dropRegions();
    arraysChanged();  // the arrays laid out were those of the regions just dropped
    return 0;
  });
}
int brixResetSearchpath() {
  return entry("brixResetSearchpath", kNotReady, [] {
    searchPath.clear();
    return 0;
  });
}

int brixActivateEloss(int on) { return entry("brixActivateEloss", kNotReady, [=] { return lTracking_dEdx = on != 0, 0; }); }
int brixActivateFluc(int on) { return entry("brixActivateFluc", kNotReady, [=] { return lTracking_fluc = on != 0, 0; }); }
int brixActivateMCS(int on) { return entry("brixActivateMCS", kNotReady, [=] { return lTracking_mcs = on != 0, 0; }); }
int brixActivateNuclear(int on) {
  return entry("brixActivateNuclear", kNotReady, [=] { return lTracking_nuc_el = lTracking_nuc_inel = on != 0, 0; });
}
int brixActivateNuclearElastic(int on) {
  return entry("brixActivateNuclearElastic", kNotReady, [=] { return lTracking_nuc_el = on != 0, 0; });
}
int brixActivateNuclearInelastic(int on) {
  return entry("brixActivateNuclearInelastic", kNotReady, [=] { return lTracking_nuc_inel = on != 0, 0; });
}

int brixAddSearchPath(const char* dir) {
  return entry("brixAddSearchPath", kNotReady,
               [=] { return dir != nullptr && addSearchPathDirectory(dir) == 0 ? 0 : kNotADirectory; });
}
int brixGetPThreads() {
  const EntryLock lock(embeddingCallLock());
  return pthreads_max_num;
}
int brixSetPThreads(int n) {
  return entry("brixSetPThreads", kNotReady, [=] {
    if (n < 1 || n > 64) return kOutOfRange;
    pthreads_max_num = n;
    return 0;
  });
}
int brixGetRandSeedRoot(unsigned long* out) {
  return entry("brixGetRandSeedRoot", kNotReady, [=] {
    if (out == nullptr) return kNullArray;
    *out = static_cast<unsigned long>(randSeedRoot);
    return 0;
  });
}
// Its seed line goes to the output sink, as every message of the engine does: not to the host's console.
int brixSetRandSeedRoot(unsigned long seed) {
  ConsoleRouting routing;
  return entry("brixSetRandSeedRoot", kNotReady, [=] {
    std::cout << seed << "\n";
    randSeedRoot = seed;
    initRand();
    return 0;
  });
}

// ---- regions ----

// Used by the plugin callbacks of a program run too: never refused (0 regions before brixInit).
int brix_NumRegions() {
  const EntryLock lock(embeddingCallLock());
  return static_cast<int>(regManager.regions.size());
}

int brixRegion_index(const char* name) {
  return entry("brixRegion_index", kNoSuchRegion, [=] {
    const unsigned char uid = getRegionIdx(name != nullptr ? name : "");
    return uid == 255 ? kNoSuchRegion : uid;
  });
}

int brixRegion_info(int uid) {
  return entry("brixRegion_info", kNoSuchRegion, [=] {
    const Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    R->info(std::cout);
    return 0;
  });
}

int brixAddRegion(const char* name) {
  return entry("brixAddRegion", kNotReady, [=] {
    if (name == nullptr) return refuse("brixAddRegion", kNullArray, "no name given (a null pointer)");
    if (const int used = getRegionIdx(name); used != 255)
      return refuse("brixAddRegion", kRegionNameUsed,
                    std::string("region '") + name + "' refused: region " + std::to_string(used) + " is named '" +
                        regManager.regions[static_cast<std::size_t>(used)].ID + "' (names compare case-insensitively)");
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
    return static_cast<int>(getRegionIdx(name));
  });
}

int brixGetRegion_extent(int uid, float* L) {
  return entry("brixGetRegion_extent", kNoSuchRegion, [=] {
    const Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    if (L == nullptr) return kNullArray;
    put3(R->bbox.L, L);
    return 0;
  });
}
int brixSetRegion_extent(int uid, const float* L) {
  return entry("brixSetRegion_extent", kNoSuchRegion, [=] {
    Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    if (L == nullptr) return kNullArray;
    if (!finite3(L) || !(L[0] > 0 && L[1] > 0 && L[2] > 0))
      return refuse("brixSetRegion_extent", kBadFloats,
                    "the extent " + text3(L) + " cm is refused: each component must be finite and above 0");
    if (!usableVoxelSize(L[0], R->nn.x) || !usableVoxelSize(L[1], R->nn.y) || !usableVoxelSize(L[2], R->nn.z))
      return refuse("brixSetRegion_extent", kBadFloats,
                    "the extent " + text3(L) + " cm over " + std::to_string(R->nn.x) + " x " + std::to_string(R->nn.y) +
                        " x " + std::to_string(R->nn.z) + " voxels is refused: " + voxelSizeRule());
    R->setExtent(vec3dRT(L[0], L[1], L[2]));
    R->updateTransformations();
    placementChanged();
    return 0;
  });
}
int brixGetRegion_origin(int uid, float* O) {
  return entry("brixGetRegion_origin", kNoSuchRegion, [=] {
    const Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    if (O == nullptr) return kNullArray;
    put3(R->bbox.frame.O, O);
    return 0;
  });
}
int brixSetRegion_origin(int uid, const float* O) {
  return entry("brixSetRegion_origin", kNoSuchRegion, [=] {
    Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    if (O == nullptr) return kNullArray;
    if (!finite3(O)) return refuse("brixSetRegion_origin", kBadFloats, "the origin " + text3(O) + " is not finite");
    R->bbox.frame.O = vec3dRT(O[0], O[1], O[2]);
    R->updateTransformations();
    placementChanged();
    return 0;
  });
}
int brixGetRegion_voxels(int uid, int* n) {
  return entry("brixGetRegion_voxels", kNoSuchRegion, [=] {
    const Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    if (n == nullptr) return kNullArray;
    n[0] = R->nn.x;
    n[1] = R->nn.y;
    n[2] = R->nn.z;
    return 0;
  });
}
int brixSetRegion_voxels(int uid, const int* n) {
  return entry("brixSetRegion_voxels", kNoSuchRegion, [=] {
    Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    if (n == nullptr) return kNullArray;
    const std::string counts = std::to_string(n[0]) + " x " + std::to_string(n[1]) + " x " + std::to_string(n[2]);
    if (n[0] < 1 || n[1] < 1 || n[2] < 1)
      return refuse("brixSetRegion_voxels", kBadVoxels,
                    "the voxel counts " + counts + " are refused: each must be 1 or more");
    if (!usableVoxelSize(R->bbox.L.x, n[0]) || !usableVoxelSize(R->bbox.L.y, n[1]) ||
        !usableVoxelSize(R->bbox.L.z, n[2])) {
      const float L[3] = {R->bbox.L.x, R->bbox.L.y, R->bbox.L.z};
      return refuse("brixSetRegion_voxels", kBadVoxels,
                    "the voxel counts " + counts + " over the extent " + text3(L) +
                        " cm are refused: " + voxelSizeRule());
    }
    // A region holding one value per voxel (a CT) keeps its grid: new counts would leave its arrays sized
    // for the old one. Loading another CT gives it another grid.
    const bool sameGrid = n[0] == R->nn.x && n[1] == R->nn.y && n[2] == R->nn.z;
    if (!sameGrid && (R->isHomogeneous == 0 || R->hasScoringMask != 0 || !R->CTHU.empty())) {
      brixErr << "brixSetRegion_voxels: region '" << R->ID << "' holds a voxel map of " << R->nn.x << " x "
              << R->nn.y << " x " << R->nn.z
              << " values; its voxel counts cannot change (load another CT to change its grid)\n";
      return kBadVoxels;
    }
    R->setVoxels(n[0], n[1], n[2]);
    R->updateTransformations();
    arraysChanged();
    return 0;
  });
}
int brixGetRegion_pivot(int uid, float* p) {
  return entry("brixGetRegion_pivot", kNoSuchRegion, [=] {
    const Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    if (p == nullptr) return kNullArray;
    put3(R->bbox.pivot, p);
    return 0;
  });
}
int brixSetRegion_pivot(int uid, const float* p) {
  return entry("brixSetRegion_pivot", kNoSuchRegion, [=] {
    Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    if (p == nullptr) return kNullArray;
    for (int k = 0; k < 3; ++k)
      if (!(p[k] >= 0 && p[k] <= 1))
        return refuse("brixSetRegion_pivot", kBadFloats,
                      "the pivot " + text3(p) + " is refused: each component is a fraction of the side, from 0 to 1");
    R->bbox.pivot = vec3dRT(p[0], p[1], p[2]);
    R->updateTransformations();
    placementChanged();
    return 0;
  });
}

int brixSetRegion_FoR(int uid, const float* O, const float* f, const float* u, const float* l, int frameUid) {
  return entry("brixSetRegion_FoR", kNoSuchRegion, [=] {
    Region* R = regionOf(uid);
    const Region* F = regionOf(frameUid);
    if (R == nullptr || F == nullptr) return kNoSuchRegion;
    FoR frame;
    if (const int r = frameFromArguments("brixSetRegion_FoR", O, f, u, l, *F, frameUid == 0, frame); r != 0)
      return r;
    R->bbox.frame.O = vec3dRT(frame.O[0], frame.O[1], frame.O[2]);
    R->bbox.frame.l = vec3dRT(frame.l[0], frame.l[1], frame.l[2]);
    R->bbox.frame.u = vec3dRT(frame.u[0], frame.u[1], frame.u[2]);
    R->bbox.frame.f = vec3dRT(frame.f[0], frame.f[1], frame.f[2]);
    R->updateTransformations();
    placementChanged();
    return 0;
  });
}

int brixGetRegion_FoR(int uid, float* O, float* f, float* u, float* l, int frameUid) {
  return entry("brixGetRegion_FoR", kNoSuchRegion, [=] {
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
  });
}

int brixGetRegion_active(int uid) {
  return entry("brixGetRegion_active", kNoSuchRegion, [=] {
    const Region* R = regionOf(uid);
    return R == nullptr ? kNoSuchRegion : (R->isActive != 0 ? 1 : 0);
  });
}
int brixSetRegion_active(int uid, int active) {
  return entry("brixSetRegion_active", kNoSuchRegion, [=] {
    Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    R->isActive = active;
    placementChanged();
    return 0;
  });
}
int brixGetRegion_parent(int uid) {
  return entry("brixGetRegion_parent", kNoSuchRegion, [=] {
    const Region* R = regionOf(uid);
    return R == nullptr ? kNoSuchRegion : R->getParent();
  });
}
int brixSetRegion_parent(int uid, int parentUid) {
  return entry("brixSetRegion_parent", kNoSuchRegion, [=] {
    Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    const int r = R->setParent(parentUid);
    if (r == 0) placementChanged();
    const std::string which = "region " + std::to_string(uid) + " ('" + R->ID + "')";
    if (r == kNoSuchRegion)
      return refuse("brixSetRegion_parent", r, "the parent UID " + std::to_string(parentUid) + " names no region");
    if (r == kRoomOrCycle && uid == 0) return refuse("brixSetRegion_parent", r, "the Room cannot get a parent");
    if (r == kRoomOrCycle)
      return refuse("brixSetRegion_parent", r,
                    which + " cannot take region " + std::to_string(parentUid) +
                        " as its parent: that region is the region itself or lies inside it, and the tree would close "
                        "into a loop");
    if (r == kParentFull)
      return refuse("brixSetRegion_parent", r, "region " + std::to_string(parentUid) + " holds 256 children already");
    return r;
  });
}
int brixSetRegion_material(int uid, int imat) {
  return entry("brixSetRegion_material", kNoSuchRegion, [=] {
    Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    if (imat < 0 || imat >= matManager.nmat() || R->setMaterial(imat) != 0)
      return refuse("brixSetRegion_material", kOutOfRange,
                    "material index " + std::to_string(imat) + " names no material (0 to " +
                        std::to_string(matManager.nmat() - 1) + "; brixMaterial_index finds one by name)");
    // The region holds the material's index now, not CT numbers (nor an HU value still to resolve).
    R->hasHU = false;
    R->CTHU.clear();
    arraysChanged();
    return 0;
  });
}
int brixLoadRegion_CTscan(int uid, const char* path) {
  return entry("brixLoadRegion_CTscan", kNoSuchRegion, [=] {
    Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    if (path == nullptr || path[0] == '\0')
      return refuse("brixLoadRegion_CTscan", kFileNotFound, "no CT file named (a null or empty name)");
    if (dir_exists(path))
      return refuse("brixLoadRegion_CTscan", kFileNotFound,
                    std::string("'") + path + "' is a folder, not a CT file; the region is unchanged");
    if (!file_exists(path))
      return refuse("brixLoadRegion_CTscan", kFileNotFound,
                    std::string("cannot read the CT file '") + path + "'; the region is unchanged");
    // A refused file changes nothing: the loader reads the whole grid before it touches the region, and a
    // grid the reader refuses with a stop (no voxels, no usable spacing) comes back here as a stop. The CT
    // numbers get their materials when the set-up is closed (brixCloseSetup).
    int r = 0;
    try {
      r = regManager.loadCTintoRegion(*R, path);
    } catch (const StopSignal&) {
      r = kCTFailed;
    }
    if (r != 0)
      return refuse("brixLoadRegion_CTscan", kCTFailed,
                    std::string("the CT file '") + path + "' was refused (see above); the region is unchanged");
    arraysChanged();
    return 0;
  });
}
int brixAddScorer(int uid, int type) {
  return entry("brixAddScorer", kNoSuchRegion, [=] {
    Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    // The activation and ionization-detail packages are set up from the input of a run: an embedded
    // engine has neither, and tracking would stop on their scorers.
    if ((type == activationScorer && activationScoreMatFn == nullptr) ||
        (type == ionizationDetailScorer && ionizationDetailScoreFn == nullptr)) {
      brixErr << "brixAddScorer: the " << scorerNames[type] << " package is not set up in this engine\n";
      return kOutOfRange;
    }
    // A spectrum's quantity and bins come from the spectraScorer block of a run's input, which an
    // embedded engine does not read: its map would stay all zero.
    if (type == spectraScorer) {
      brixErr << "brixAddScorer: a SPECTRA scorer needs the quantity and bins of a spectraScorer input block, "
                 "which an embedded engine has not; no scorer added\n";
      return kOutOfRange;
    }
    if (type < 0 || type > ionizationDetailScorer || type == alphaBetaScorer)
      return refuse("brixAddScorer", kOutOfRange,
                    "scorer type " + std::to_string(type) +
                        (type == alphaBetaScorer ? " (alpha/beta) is set up by the RBE models of a run's input"
                                                 : " is not one of the types 0 to 10"));
    const int before = R->scorerManager.nScorers;
    const int slot = R->addScorer(type);
    if (R->scorerManager.nScorers != before) arraysChanged();
    return slot;
  });
}

// ---- scorers ----

int brixScorer_reset(int uid, int slot) {
  return entry("brixScorer_reset", kNoSuchRegion, [=] {
    Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    if (slot < 0 || slot >= R->scorerManager.nScorers || R->scorerManager.scorers[slot].type < 0) return kNoScorer;
    R->scorerManager.scorers[slot].reset(-1, -1);
    return 0;
  });
}
int brixScorer_evaluate(int uid, int slot) {
  return entry("brixScorer_evaluate", kNoSuchRegion, [=] {
    Region* R = regionOf(uid);
    if (R == nullptr) return kNoSuchRegion;
    if (const int from = laidOutSource(*R, slot); from < 0) return from;
    R->scorerManager.scorers[slot].evaluate(-1);
    return 0;
  });
}
int brixScorer_save(int uid, int slot, const char* path) {
  ConsoleRouting routing;
  return entry("brixScorer_save", kNoSuchRegion, [=] {
    std::vector<float> map;
    if (const int r = scorerMap(uid, slot, map); r != 0) return r;
    // An empty name would write the hidden file ".mhd" (the writer adds the extension).
    if (path == nullptr || path[0] == '\0') return kFileNotFound;
    const Region& R = *regionOf(uid);
    // A folder that is not there is named here, before the writer would stop on it.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!folder.empty() && !dir_exists(folder))
      return refuse("brixScorer_save", kEngineStop,
                    std::string("cannot write '") + path + "': the folder '" + folder +
                        "' does not exist; nothing written");
    takeNonFiniteMapFaults();  // the faults of this call alone; the writer names them in the error sink
    write_mhd<float>(path, map.data(), R.nn, R.bbox, nullptr);
    return takeNonFiniteMapFaults().empty() ? 0 : kNonFiniteMap;
  });
}
int brixGetScorer_buffer(int uid, int slot, float* values) {
  ConsoleRouting routing;
  return entry("brixGetScorer_buffer", kNoSuchRegion, [=] {
    std::vector<float> map;
    if (const int r = scorerMap(uid, slot, map); r != 0) return r;
    if (values == nullptr) return kNullArray;
    std::memcpy(values, map.data(), map.size() * sizeof(float));
    // The last guard of a program run (core/finite_maps.h): a map holding NaN or inf is handed over as it
    // stands, but the read fails.
    const Region& R = *regionOf(uid);
    const NonFiniteScan bad = scanNonFinite(map.data(), map.size(), 1, nullptr);
    if (bad.voxels == 0) return 0;
    std::cerr << "brixGetScorer_buffer: "
              << nonFiniteMapText("of scorer slot " + std::to_string(slot) + " of region " + R.ID, bad, R.nn)
              << "\n";
    return kNonFiniteMap;
  });
}

// ---- materials ----

// Used by the plugin callbacks of a program run too: never refused (0 materials before brixInit).
int brix_NumMaterials() {
  const EntryLock lock(embeddingCallLock());
  return matManager.nmat();
}
int brixMaterial_index(const char* name) {
  return entry("brixMaterial_index", kNoMaterial, [=] {
    const int i = getMaterialIdx(name != nullptr ? name : "");
    return i < 0 ? kNoMaterial : i;
  });
}
int brixMaterial_info(int imat) {
  return entry("brixMaterial_info", kNoMaterial, [=] {
    if (imat < 0 || imat >= matManager.nmat()) return kNoMaterial;
    matManager.materials[static_cast<std::size_t>(imat)].info(std::cout);
    return 0;
  });
}

// ---- legacy phantom grid ----

int brixLoadPhantom_m3d(const char* path) {
  ConsoleRouting routing;
  return entry("brixLoadPhantom_m3d", kNotReady, [=] {
    isSetupClosed = false;
    if (path == nullptr)
      return refuse("brixLoadPhantom_m3d", static_cast<int>(map3dCannotOpen), "no file named (a null pointer)");
    const std::uint64_t said = errorSinkWritten();
    const int r = readCT_bin_10(path);  // a grid the reader refuses (dimensions, spacing) stops: -2
    if (r > 0 && errorSinkWritten() == said)
      refuse("brixLoadPhantom_m3d", r, std::string("the map3d file '") + path + "' could not be read (code " +
                                           std::to_string(r) + ")");
    return r;
  });
}
int brixGetPhantom_offset(float* corner) {
  ConsoleRouting routing;
  return entry("brixGetPhantom_offset", kNotReady, [=] {
    if (corner == nullptr) return kNullArray;
    corner[0] = xmin;
    corner[1] = ymin;
    corner[2] = zmin;
    return 0;
  });
}
int brixSetPhantom_offset(const float* corner) {
  ConsoleRouting routing;
  return entry("brixSetPhantom_offset", kNotReady, [=] {
    if (corner == nullptr) return kNullArray;
    if (!finite3(corner)) return kBadFloats;
    xmin = corner[0];
    ymin = corner[1];
    zmin = corner[2];
    isGeometryValidated = false;
    return 0;
  });
}

// ---- closing the set-up ----

int brixCloseSetup() {
  ConsoleRouting routing;
  return entry("brixCloseSetup", kNotReady, [] { return isSetupClosed ? 0 : closeTheSetup(); });
}

int brixValidateGeometry() {
  ConsoleRouting routing;
  return entry("brixValidateGeometry", kNotReady, [] {
    if (isGeometryValidated) return 0;
    // The check writes its findings to standard output (the output sink): a copy is kept, so that a
    // failed check names its reason in the error sink as well.
    std::ostringstream report;
    teebuf both(std::cout.rdbuf(), report.rdbuf());
    int r = 0;
    {
      const stream_redirector copy(std::cout, &both);
      r = validateGeometry();
    }
    if (r != 0) {
      brixErr << "brixValidateGeometry: the geometry check failed (" << r << "); what it found:\n"
              << checkFindings(report.str(), 12) << std::flush;
      return r;
    }
    // A region without a voxel grid thinner than the float resolution where it lies is not crossed right
    // (a 100 nm foil 300 cm from the origin scored 1e5 times its dose): refused as the program refuses it.
    if (const std::string why = regManager.thinRegionPlacementProblem(); !why.empty()) {
      brixErr << "brixValidateGeometry: the geometry check failed (1): " << why << "\n" << std::flush;
      return 1;
    }
    isGeometryValidated = true;
    return 0;
  });
}

// ---- beams and particles ----

int addRays(int pdg, int nrays, const float* rays, int ibeam) {
  return entry("addRays", kNotReady, [=] {
    if (rays == nullptr) return kNullArray;
    if (nrays < 0) return kBadCount;
    PencilBeam* beam = nullptr;
    if (ibeam >= 0 && (beam = beamOf(ibeam)) == nullptr)
      return refuse("addRays", kNoSuchBeam,
                    "beam " + std::to_string(ibeam) + " does not exist (" + std::to_string(penbeams.size()) +
                        " beams; a negative index adds to the primary list); no particle added");
    const uint8_t iray = trackableParticle("addRays", pdg);
    if (iray == kNoParticle) return kOutOfRange;
    // Every particle is checked before any is added: what brixCheckRays reports is refused whole.
    const double ceiling = tableCeiling(iray);
    for (int j = 0; j < nrays; ++j) {
      const float* p = rays + 7 * static_cast<std::ptrdiff_t>(j);
      if (rayIsConsistent(p, ceiling)) continue;
      if (finite3(p) && finite3(p + 3) && !isNullVector(p + 3) && std::isfinite(p[6]) && p[6] > ceiling)
        return refuse("addRays", kBadFloats,
                      "particle " + std::to_string(j) + " has the energy " + hookValueText(p[6]) + " MeV, above the " +
                          hookValueText(ceiling) + " MeV the stopping-power tables reach for " +
                          particleManager.idx2name(iray) + "; no particle added");
      brixErr << "addRays: particle " << j << " has a non-finite position, a null or non-finite direction, or a "
              << "negative or non-finite energy (" << p[0] << " " << p[1] << " " << p[2] << "; " << p[3] << " "
              << p[4] << " " << p[5] << "; " << p[6] << " MeV); no particle added\n";
      return kBadFloats;
    }
    std::vector<Ray>& list = beam != nullptr ? beam->rays : primaryList;
    list.reserve(list.size() + static_cast<std::size_t>(nrays));  // may fail: nothing added then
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
      // The engine moves particles along unit vectors: a direction of another length would stretch
      // every step.
      const double norm = std::sqrt(double(p[3]) * p[3] + double(p[4]) * p[4] + double(p[5]) * p[5]);
      r.v = vec3dRT(float(p[3] / norm), float(p[4] / norm), float(p[5] / norm));
      r.nlambda = -std::log(u);
      r.jpb = beam != nullptr ? static_cast<uint32_t>(ibeam) : 0xFFFFFFFFu;
      r.currvxl = ui3ds{0, 0, 0};
      r.idxin = r.idxout = -1;
      r.iray = iray;
      r.generation = 1;
      r.UID = static_cast<int64_t>(newRayUID());
      r.reserved1 = std::numeric_limits<float>::infinity();
      list.push_back(r);
    }
    randSeedAddRays = state;
    return 0;
  });
}

int brixAddBeam(int tag) {
  return entry("brixAddBeam", kNotReady, [=] {
    PencilBeam b;
    b.PBID = static_cast<int32_t>(penbeams.size());
    b.pbtag = tag & 0xFFFF;
    penbeams.push_back(b);
    isGeometryValidated = false;
    return static_cast<int>(b.PBID);
  });
}
int brix_NumBeams() {
  const EntryLock lock(embeddingCallLock());
  return libraryStatus == kEngineReady ? static_cast<int>(penbeams.size()) : 0;
}

int brixSetBeam_particle(int ibeam, int pdg) {
  return entry("brixSetBeam_particle", kNoSuchBeam, [=] {
    PencilBeam* b = beamOf(ibeam);
    if (b == nullptr) return kNoSuchBeam;
    const uint8_t iray = trackableParticle("brixSetBeam_particle", pdg);
    if (iray == kNoParticle) return kOutOfRange;
    b->particle = iray;
    return 0;
  });
}
int brixGetBeam_particle(int ibeam, int* out) {
  return entry("brixGetBeam_particle", kNoSuchBeam, [=] {
    const PencilBeam* b = beamOf(ibeam);
    if (b == nullptr) return kNoSuchBeam;
    if (out == nullptr) return kNullArray;
    *out = b->particle;
    return 0;
  });
}

int brixSetBeam_FoR(int ibeam, const float* O, const float* f, const float* u, const float* l, int frameUid) {
  return entry("brixSetBeam_FoR", kNoSuchBeam, [=] {
    PencilBeam* b = beamOf(ibeam);
    if (b == nullptr) return kNoSuchBeam;
    const Region* F = regionOf(frameUid);
    if (F == nullptr) return kNoSuchRegion;
    FoR frame;
    if (const int r = frameFromArguments("brixSetBeam_FoR", O, f, u, l, *F, frameUid == 0, frame); r != 0)
      return r;
    b->frame = frame;
    isGeometryValidated = false;
    return 0;
  });
}
int brixGetBeam_FoR(int ibeam, float* O, float* f, float* u, float* l, int frameUid) {
  return entry("brixGetBeam_FoR", kNoSuchBeam, [=] {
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
  });
}

int brixCheckRays(int pdg, int nrays, const float* rays) {
  ConsoleRouting routing;
  return entry("brixCheckRays", kNotReady, [=] {
    if (rays == nullptr) {
      std::cerr << "error: brixCheckRays: NULL pointer supplied\n";
      return kNullArray;
    }
    if (nrays < 0) {
      std::cerr << "error: brixCheckRays: nrays is negative\n";
      return kBadCount;
    }
    const uint8_t iray = trackableParticle("brixCheckRays", pdg);
    if (iray == kNoParticle) return kOutOfRange;
    const double ceiling = tableCeiling(iray);
    std::cout << "checking supplied rays:\n";
    for (int j = 0; j < nrays; ++j) {
      const float* p = rays + 7 * static_cast<std::ptrdiff_t>(j);
      if (rayIsConsistent(p, ceiling)) continue;
      std::cerr << "error: brixCheckRays: rays[" << j << "] has inconsistencies:\n";
      std::cerr << "position    x: " << p[0] << " " << p[1] << " " << p[2] << "\n";
      std::cerr << "direction   v: " << p[3] << " " << p[4] << " " << p[5]
                << (isNullVector(p + 3) ? " <== null vector???" : "") << "\n";
      std::cerr << "kin. energy T: " << p[6];
      if (std::isfinite(p[6]) && p[6] > ceiling)
        std::cerr << " <== above the " << ceiling << " MeV the stopping-power tables reach for "
                  << particleManager.idx2name(iray);
      std::cerr << "\n";
      return 1;
    }
    std::cout << "everything is ok\n\n";
    return 0;
  });
}

int brixAddRays(int pdg, int nrays, const float* rays) { return addRays(pdg, nrays, rays, -1); }
int brixAddBeam_rays(int ibeam, int pdg, int nrays, const float* rays) {
  return entry("brixAddBeam_rays", kNoSuchBeam, [=] {
    if (beamOf(ibeam) == nullptr) return kNoSuchBeam;
    return addRays(pdg, nrays, rays, ibeam);
  });
}
int brixSetBeam_rays(int ibeam, int pdg, int nrays, const float* rays) {
  return entry("brixSetBeam_rays", kNoSuchBeam, [=] {
    PencilBeam* b = beamOf(ibeam);
    if (b == nullptr) return kNoSuchBeam;
    b->rays.clear();
    return addRays(pdg, nrays, rays, ibeam);
  });
}
int brixGetNumRays() {
  const EntryLock lock(embeddingCallLock());
  return libraryStatus == kEngineReady ? static_cast<int>(primaryList.size()) : 0;
}
int brixGetBeam_numRays(int ibeam) {
  return entry("brixGetBeam_numRays", kNoSuchBeam, [=] {
    const PencilBeam* b = beamOf(ibeam);
    if (b == nullptr) return kNoSuchBeam;
    return b->rays.empty() ? b->nprim : static_cast<int>(b->rays.size());
  });
}
int brixSetBeam_numRays(int ibeam, int n) {
  return entry("brixSetBeam_numRays", kNoSuchBeam, [=] {
    PencilBeam* b = beamOf(ibeam);
    if (b == nullptr) return kNoSuchBeam;
    if (n < 0) return kBadCount;
    b->rays.clear();
    b->nprim = n;
    return n;
  });
}

// ---- tracking ----

int brixTrackRays(int first, int last) {
  ConsoleRouting routing;
  return entry("brixTrackRays", kBadCount, [=]() mutable {
    const int n = static_cast<int>(primaryList.size());
    if (last == -1) last = n - 1;
    if (first < 0 || first > last || last > n - 1) return kBadCount;
    if (const int r = brixCloseSetup(); r != 0) return r;
    if (const int r = brixValidateGeometry(); r != 0) return r;
    if (const int r = checkTrackable(primaryList, std::size_t(first), std::size_t(last), "brixTrackRays"); r != 0)
      return r;
    return trackKeepingPrimaries(first, last);
  });
}

int brixTrackBeams(int first, int last) {
  ConsoleRouting routing;
  return entry("brixTrackBeams", kNoSuchBeam, [=]() mutable {
    const int nbeams = brix_NumBeams();
    if (first < 0 || first >= nbeams) return kNoSuchBeam;
    if (last == -1) last = nbeams - 1;
    if (last < first || last > nbeams - 1) return kBadCount;
    if (const int r = brixCloseSetup(); r != 0) return r;
    if (const int r = brixValidateGeometry(); r != 0) return r;
    std::size_t count = 0;
    for (const PencilBeam& b : penbeams)
      if (b.PBID >= first && b.PBID <= last) count += b.rays.size();
    std::vector<Ray> primaries;
    primaries.reserve(count);
    for (const PencilBeam& b : penbeams) {
      if (b.PBID < first || b.PBID > last) continue;
      AffineTransformation toFrame;
      toFrame.changeFoR(b.frame.O, b.frame.l, b.frame.u, b.frame.f);
      const AffineTransformation toGlobal = toFrame.inverse();
      for (Ray r : b.rays) {
        toGlobal.applyToPoint(r.x);
        toGlobal.applyToVector(r.v);
        primaries.push_back(r);
      }
    }
    if (!primaries.empty())
      if (const int r = checkTrackable(primaries, 0, primaries.size() - 1, "brixTrackBeams"); r != 0) return r;
    primaryList.swap(primaries);
    std::cout << "num beams: " << nbeams << "\n";
    std::cout << "num primaries: " << primaryList.size() << "\n";
    if (primaryList.empty()) return 0;
    return trackKeepingPrimaries(0, static_cast<int>(primaryList.size()) - 1);
  });
}

// ---- plugins ----

int brixLoadPlugin() {
  ConsoleRouting routing;
  return entry("brixLoadPlugin", kNotReady, [] { return pluginManager.loadPlugins(); });
}
int brixPlugin_init() {
  ConsoleRouting routing;
  return entry("brixPlugin_init", kNotReady, [] { return pluginManager.initPlugins(); });
}
// The plugins are closed once: the table is marked closed, so that the engine's own stop does not run
// their close hooks a second time.
int brixPlugin_close() {
  ConsoleRouting routing;
  return entry("brixPlugin_close", kNotReady, [] {
    pluginManager.closePlugins();
    return 1;
  });
}
int brixPluginShareBuffer(int id, void* buffer, size_t count, size_t size) {
  ConsoleRouting routing;
  return entry("brixPluginShareBuffer", kNotReady,
               [=] { return pPlugin_shareBuffer != nullptr ? pPlugin_shareBuffer(id, buffer, count, size) : 1; });
}
int brixPluginObtainBuffer(int id, void** buffer, size_t* count, size_t* size) {
  ConsoleRouting routing;
  return entry("brixPluginObtainBuffer", kNotReady,
               [=] { return pPlugin_obtainBuffer != nullptr ? pPlugin_obtainBuffer(id, buffer, count, size) : 1; });
}

}  // extern "C"
