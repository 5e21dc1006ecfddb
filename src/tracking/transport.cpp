#include "tracking/transport.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>

#include "core/colors.h"
#include "core/debug_settings.h"
#include "core/fatal_error.h"
#include "core/hook_values.h"
#include "core/material_settings.h"
#include "core/plugin_hooks.h"
#include "core/thread_locks.h"
#include "geometry/affine_transformation.h"
#include "geometry/navigation.h"
#include "geometry/region_manager.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "records/step.h"
#include "tracking/batch_tracking.h"
#include "tracking/step_scoring.h"
#include "tracking/tracking_debug.h"

namespace brix {

std::atomic<std::uint64_t> numTracksCutAtStepCap{0};
std::atomic<std::uint64_t> tracksCutAtStepCap[kNumStepCapCauses] = {};
std::atomic<double> energyDepositedAtStepCap[kNumStepCapCauses] = {};
std::atomic<const void*> stepCapLimitingHook[kNumStepCapCauses] = {};
std::atomic<double> primaryEnergyTracked{0};
std::atomic<double> ledgerEscaped{0};
std::atomic<double> ledgerNotTransported{0};
std::atomic<double> ledgerMinEventBalance{0};

void noteEventBalance(double e) {
  ledgerNotTransported.fetch_add(e, std::memory_order_relaxed);
  double m = ledgerMinEventBalance.load(std::memory_order_relaxed);
  while (e < m && !ledgerMinEventBalance.compare_exchange_weak(m, e, std::memory_order_relaxed)) {
  }
}

namespace {

// Factors of the distance to the voxel centre tried when a point on a face is pushed inside.
constexpr float kInsideFactors[] = {5e-8f, 1e-7f, 2e-7f, 5e-7f, 1e-6f, 2e-6f, 5e-6f, 1e-5f,
                                    2e-5f, 5e-5f, 1e-4f, 2e-4f, 5e-4f, 1e-3f, 2e-3f, 5e-3f,
                                    1e-2f, 2e-2f, 5e-2f, 0.1f,  0.2f,  0.5f,  1.0f};

// Distance a particle moves past the point where it touched a child region tangentially [cm].
constexpr float kTangentNudge = 1e-4f;

inline Region& region(int uid) { return regManager.regions[std::size_t(uid)]; }

// Set by traceRay for the particle it tracks: the navigation prints its trace lines (tracking_debug.h).
thread_local bool tlsTraceNavigation = false;

bool insideGrid(const Region& R, const ui3ds& c) {
  return int(c.x) < R.nn.x && int(c.y) < R.nn.y && int(c.z) < R.nn.z;
}

// Stepper coordinates of region uid -> global position and direction.
void makeGlobal(int uid, int igeom, tag_phaseSpace& p) {
  const Region& R = region(uid);
  vec3dRT pos = R.localCoords(igeom, p.currvxl, p.x);
  const AffineMatrix* l2g = R.get_local2global(igeom);
  applyTransformToPoint(l2g, pos);
  applyTransformToVector(l2g, p.v);
  p.x = pos;
}

// Global point -> stepper coordinates of region uid (voxel, in-voxel position, element code, direction).
void makeLocal(int uid, int igeom, tag_phaseSpace& p) {
  const Region& R = region(uid);
  p.ireg = static_cast<uint8_t>(uid);
  R.locateVoxel(igeom, p);
  applyTransformToVector(R.get_global2local(igeom), p.v);
}

// Into region uid from a global point, strictly inside a voxel, then stepped across any face it sits on.
void enterRegion(int uid, int igeom, tag_phaseSpace& p, bool trace = false) {
  makeLocal(uid, igeom, p);
  forceSmallStepInsideCurrentVoxel(igeom, p);
  if (trace) traceStepperFrame("new reg stepper FoR: ", p);
  resetStepperLogic(igeom, p);
  if (trace) traceStepperFrame("new reg stepper FoR after reset: ", p);
}

// The entered-region part of the navigation: B, still in r's coordinates, into the child c it reached;
// a crossing into nothing or a tangent crossing is undone (B back in r).
void enterChild(Step& step, int r) {
  const int igeom = step.igeom;
  tag_phaseSpace& B = step.B;
  const int c = B.ireg;
  const bool trace = tlsTraceNavigation;
  const tag_phaseSpace copy1 = B;
  if (trace) traceEnteringRegion(B, r, c);
  makeGlobal(r, igeom, B);
  if (trace) {
    traceGlobalFrame("global FoR: ", B);
    std::cout << "new reg idx " << c << "\n";
  }
  if (c != kNoRegion) enterRegion(c, igeom, B, trace);
  if (c == kNoRegion || B.ireg == kNoRegion || B.ireg == r || isTangentCrossing(igeom, B)) {
    if (trace) traceCrossingUndone(step);
    B = copy1;
    B.ireg = static_cast<uint8_t>(r);
    B.idx = 0;
    return;
  }
  const tag_phaseSpace copy2 = B;
  makeGlobal(B.ireg, igeom, B);
  const unsigned char d = regManager.locatePoint(igeom, B.x, static_cast<unsigned char>(B.ireg),
                                                 static_cast<unsigned char>(B.ireg));
  if (trace) traceDeeperSearch(copy2.ireg, d);
  if (d == copy2.ireg || d == r || d == kNoRegion) {
    B = copy2;
    return;
  }
  enterRegion(d, igeom, B);
  if (B.ireg == kNoRegion) B = copy2;
}

// A particle leaving the phantom's grid (B global): one line of the phantom-exit dump, PDG code, global
// position [cm], global direction and kinetic energy [MeV]; its track ends with this step, its energy
// counted as carried out.
void writePhantomExit(Step& step) {
  const tag_phaseSpace& B = step.B;
  pthread_mutex_lock(&cout_mutex);
  fdumprays << particleManager.idx2ID(step.iray) << " " << B.x.x << " " << B.x.y << " " << B.x.z << " " << B.v.x << " "
            << B.v.y << " " << B.v.z << " " << B.T << "\n";
  pthread_mutex_unlock(&cout_mutex);
  ledgerEscaped.fetch_add(step.wei * B.T, std::memory_order_relaxed);
  step.flags |= fFinalStep;
}

// Navigation after a step that did not end the track: B into its voxel and region. Region 255 (outside)
// anywhere ends the track at the last point inside the region it was leaving.
void navigate(Step& step) {
  const int igeom = step.igeom;
  const int r = step.A.ireg;
  tag_phaseSpace& B = step.B;
  step.pointB = PointB::Located;  // every way out below leaves B in its own region's coordinates
  if (B.ireg == r) {
    const tag_phaseSpace copy1 = B;
    moveToNextVoxel(igeom, B);
    if (insideGrid(region(r), B.currvxl)) return;
    const bool trace = tlsTraceNavigation;
    if (r == 0) {  // leaving the world
      step.flags |= fFinalStep;
      B = copy1;
      if (trace) traceOutOfWorld(B);
      ledgerEscaped.fetch_add(step.wei * B.T, std::memory_order_relaxed);
      return;
    }
    // Leaving r: indices that stepped below 0 sit on the lower face of voxel 0.
    const Region& R = region(r);
    if (B.currvxl.x >= R.nn.x && B.currvxl.x > 32767) { B.currvxl.x = 0; B.x.x = 0; }
    if (B.currvxl.y >= R.nn.y && B.currvxl.y > 32767) { B.currvxl.y = 0; B.x.y = 0; }
    if (B.currvxl.z >= R.nn.z && B.currvxl.z > 32767) { B.currvxl.z = 0; B.x.z = 0; }
    if (trace) traceLeavingRegion(B);
    makeGlobal(r, igeom, B);
    const bool dumped = lDumpOnPhantomExit != 0 && lDumpOnPhantomExit == r;
    if (dumped) writePhantomExit(step);
    if (trace) traceBeforeLocate(B, r);
    const unsigned char next = regManager.moveToNextRegion(igeom, B.x, static_cast<unsigned char>(r));
    if (next != kNoRegion) {
      if (trace) {
        traceNextRegion(r, next, igeom);
        traceGlobalFrame("global pos/dir wrt regB ", B);
      }
      enterRegion(next, igeom, B, trace);
    }
    if (next == kNoRegion || B.ireg == kNoRegion) {  // outside: the track ends where it left r
      step.flags |= fFinalStep;
      B = copy1;
      if (trace) traceOutOfWorld(B);
      if (!dumped) ledgerEscaped.fetch_add(step.wei * B.T, std::memory_order_relaxed);
    }
    return;
  }
  // B entered region c, still in r's stepper coordinates.
  enterChild(step, r);
  if (B.ireg == r) {
    // The crossing was undone: the particle stays in r. It moves a hair past the contact point, so that
    // the next step does not meet the same touching child at distance zero again (and again).
    const vec3dRT& h = *region(r).get_hs(igeom);
    for (int k = 0; k < 3; ++k) B.x[k] = std::clamp(B.x[k] + kTangentNudge * B.v[k], 0.f, h[k]);
    B.idx = static_cast<int8_t>(proximityCheck(igeom, B));
  }
}

// The cause a track cut at the step cap is counted under: the first of the plugin hooks (step limit,
// cross-section, polar angle) that shaped at least half of its steps, else the engine's own limits.
// shaped: the track's steps per kind of hook.
StepCapCause stepCapCause(const uint64_t (&shaped)[kNumStepShapingHooks]) {
  constexpr StepCapCause byKind[kNumStepShapingHooks] = {kCutByPluginStepLimit, kCutByPluginCrossSection,
                                                         kCutByPluginScattering};
  for (int k = 0; k < kNumStepShapingHooks; ++k)
    if (2 * shaped[k] >= uint64_t(kMaxStepsPerTrack)) return byKind[k];
  return kCutByEngineLimits;
}

// A track that reached the step cap: its remaining energy is deposited where it stands, scored as one
// more step of zero length, and the cut is counted with its cause (the first one of the run is reported).
// shaped: the steps of the track that each kind of plugin hook shaped.
void depositAtStepCap(Step& step, const uint64_t (&shaped)[kNumStepShapingHooks]) {
  step.advance();
  step.B = step.A;
  step.pointB = PointB::Located;
  step.secondaries.clear();
  step.E_loc = float(step.A.T);
  step.B.T = 0;
  step.flags = static_cast<int16_t>(step.flags | fFinalStep | fStepAtRest);
  fireScorers(step);
  const int cause = stepCapCause(shaped);
  const char* hookName = stepCapHookName(static_cast<StepCapCause>(cause));
  const void* fn = nullptr;
  if (hookName != nullptr) {
    const int kind = cause == kCutByPluginStepLimit      ? kShapedByStepLimiter
                     : cause == kCutByPluginCrossSection ? kShapedByAttenuation
                                                         : kShapedByScattering;
    fn = tlsStepShaping.hook[kind];
    hookName = stepShapingHookName(static_cast<StepShapingHook>(kind), fn);
    const void* none = nullptr;
    stepCapLimitingHook[cause].compare_exchange_strong(none, fn);
  }
  tracksCutAtStepCap[cause].fetch_add(1, std::memory_order_relaxed);
  energyDepositedAtStepCap[cause].fetch_add(double(step.wei) * step.A.T, std::memory_order_relaxed);
  if (numTracksCutAtStepCap.fetch_add(1) == 0) {
    std::string by;
    if (hookName != nullptr) {
      const char* how = cause == kCutByPluginStepLimit      ? "as short as the step limit of"
                        : cause == kCutByPluginCrossSection ? "shortened by the cross-section of"
                                                            : "turned back by the scattering angle of";
      by = std::string("; most of its steps were ") + how + " plugin hook " + hookName + " (" +
           pluginLibraryOf(fn) + ")";
    }
    const std::string line = std::string(orangecolor) + "Warning: a track reached " +
                             std::to_string(kMaxStepsPerTrack) +
                             " steps and was cut there, its remaining energy deposited on the spot (UID " +
                             std::to_string(step.UID) + by +
                             "); cut tracks are counted for the end of the run" + normalcolor + "\n";
    writeConsoleLines(std::cerr, line);
  }
}

}  // namespace

const char* stepCapHookName(StepCapCause cause) {
  switch (cause) {
    case kCutByPluginStepLimit:
      return "UserHook_stepLimiter";
    case kCutByPluginCrossSection:
      return "UserHook_Mass_Attenuation";
    case kCutByPluginScattering:
      return "UserHook_mcs_theta";
    default:
      return nullptr;
  }
}

void resetStepCapCounts() {
  numTracksCutAtStepCap.store(0);
  for (int c = 0; c < kNumStepCapCauses; ++c) {
    tracksCutAtStepCap[c].store(0);
    energyDepositedAtStepCap[c].store(0);
  }
  for (auto& h : stepCapLimitingHook) h.store(nullptr);
  primaryEnergyTracked.store(0);
}

void addTracksCutAtStepCap(StepCapCause cause, std::uint64_t tracks, double energy) {
  if (tracks == 0) return;
  tracksCutAtStepCap[cause].fetch_add(tracks, std::memory_order_relaxed);
  energyDepositedAtStepCap[cause].fetch_add(energy, std::memory_order_relaxed);
  numTracksCutAtStepCap.fetch_add(tracks);
}

const MatPartProperties_struct& requireStoppingPowerRow(int imat, int ipart) {
  if (!spManager.getTable(imat, ipart)) {
    std::cerr << redcolor << "\nError: stopping power table not found!\n\tmaterial: " << matManager.getMat_ID(imat)
              << "\n\tparticle: " << particleManager.idx2name(static_cast<uint8_t>(ipart)) << "\n\n"
              << normalcolor << std::flush;
    endProcess(kExitError, true);
  }
  return matPartMatrix[std::size_t(imat) * std::size_t(Npart) + std::size_t(ipart)];
}

float nonZeroUniform(Step& step) {
  const float u = getUnifRndDevF(step);
  return u > 0 ? u : 5.421011e-20f;
}

void forceSmallStepInsideCurrentVoxel(int igeom, tag_phaseSpace& p) {
  if (proximityCheck(igeom, p) == 0) return;
  const vec3dRT& h = *region(p.ireg).get_hs(igeom);
  const vec3dRT x0 = p.x;
  vec3dRT d;
  for (int k = 0; k < 3; ++k) d[k] = 0.5f * h[k] - x0[k];
  for (float f : kInsideFactors) {
    for (int k = 0; k < 3; ++k) p.x[k] = x0[k] + f * d[k];
    if (proximityCheck(igeom, p) == 0) break;
  }
}

void resetStepperLogic(int igeom, tag_phaseSpace& p) {
  // The regions the point has left on the way (bit r of the set: region r). The location counts a box's
  // faces as its own, so a point on the faces of two regions that its path leaves both (an edge they
  // share) would be handed from one to the other for ever.
  uint64_t left[4] = {0, 0, 0, 0};
  for (int guard = 0; guard < 256; ++guard) {
    const tag_phaseSpace saved = p;
    const int u = p.ireg;
    if (u != kNoRegion) {
      // A located point, also one just located from the world down, is settled on its faces: one that
      // its path leaves goes on into the next voxel or region, or the step from it would find no exit.
      p.idx = static_cast<int8_t>(proximityCheck(igeom, p));
      moveToNextVoxel(igeom, p);
      if (insideGrid(region(u), p.currvxl)) return;
      p = saved;
      makeGlobal(u, igeom, p);
      if (u == 0) {  // out through the world's face: outside every region
        p.ireg = kNoRegion;
        return;
      }
      left[u >> 6] |= uint64_t(1) << (u & 63);
    }
    const unsigned char start = u == kNoRegion ? kNoRegion : region(u).parIdx;
    const unsigned char excluded = u == kNoRegion ? kNoRegion : static_cast<unsigned char>(u);
    const unsigned char found = regManager.locatePoint(igeom, p.x, start, excluded);
    p.ireg = found;
    if (found == kNoRegion) return;
    makeLocal(found, igeom, p);
    if (left[found >> 6] & (uint64_t(1) << (found & 63))) {
      // Back in a region it left: it enters this one as the navigation enters a region, strictly inside
      // a voxel, and leaves it by the next step.
      forceSmallStepInsideCurrentVoxel(igeom, p);
      p.idx = static_cast<int8_t>(proximityCheck(igeom, p));
      return;
    }
  }
}

void resetStepperLogicInA(Step& step) { resetStepperLogic(step.igeom, step.A); }
void resetStepperLogicInB(Step& step) { resetStepperLogic(step.igeom, step.B); }

void resetRayStepperLogic(Ray& ray) {
  tag_phaseSpace p{ray.x, ray.v, ray.T, static_cast<uint8_t>(ray.ireg), ray.idxin, ray.currvxl};
  resetStepperLogic(ray.igeom, p);
  ray.x = p.x;
  ray.v = p.v;
  ray.ireg = p.ireg;
  ray.idxin = p.idx;
  ray.currvxl = p.currvxl;
}

void closeFinalStep(Step& step) {
  for (auto* h : pluginHooks.UserHook_step_final) h(&step);
}

namespace {

// The particles the step's physics made or its hooks pushed join the thread's list, in the order made;
// the step's list is emptied (kept allocated) for the next step.
inline void collectSecondaries(Step& step, std::list<Ray>& particles) {
  if (step.secondaries.empty()) return;
  particles.insert(particles.end(), step.secondaries.begin(), step.secondaries.end());
  step.secondaries.clear();
}

}  // namespace

void traceRay(Ray& ray, std::list<Ray>& particles) {
  if (ray.ireg == kNoRegion) {  // not in any region: nothing to transport
    ray.T = kRayFinishedT;
    return;
  }
  const Region& R0 = region(ray.ireg);
  const int16_t imat0 = R0.getImat(voxelIndex(R0, ray.currvxl));
  if (imat0 == imat_BlackHole) return;
  beginTrackDebug(ray);  // zero-state check, notice line, trace, track files (tracking_debug.h)

  thread_local Step step;
  {
    uint64_t s = ray.randState;
    const float u = myfrand(&s);
    ray.randState = s;
    ray.nlambda = -std::log(u > 0 ? u : 5.421011e-20f);
  }
  step.initWithRay(ray, static_cast<uint16_t>(imat0));
  step.secondaries.clear();
  if (step.secondaries.capacity() < 100) step.secondaries.reserve(100);
  // The step takes what plugins push from its hooks until the track ends. Every hook that holds the step
  // is followed by a collection of the step's list (the initial hooks' with the step's own particles), so
  // that the list is empty whenever a step begins: nothing pushed is dropped.
  const StepTakingPushes pushesJoinThisTrack(step);
  const MasterPlugin& hooks = pluginHooks;
  const bool traced = isTracedUID(ray.UID);
  tlsTraceNavigation = traced;
  const bool debugAidsOn = lplotray || traced;
  StepShapingCounts shapedAtStart;
  for (int k = 0; k < kNumStepShapingHooks; ++k) shapedAtStart.steps[k] = tlsStepShaping.steps[k];

  for (int n = 0;; ++n) {
    if (step.flags & fInitialStep)
      for (auto* h : hooks.UserHook_step_initial) h(&step);
    if (traced) traceStage(step, TraceStage::BeforeAdvance, n);
    step.advance();
    if (traced) traceStage(step, TraceStage::AfterAdvance, n);
    takeStep(step);
    if (traced) traceStage(step, TraceStage::AfterTakeStep, n);
    collectSecondaries(step, particles);
    if (!(step.flags & fFinalStep)) navigate(step);
    if (traced) traceStage(step, TraceStage::AfterNavigation, n);
    if (step.A.ireg != step.B.ireg) step.flags |= fLastStepInRegion | fLastStepInVoxel;
    if (step.A.idx != 0) step.flags |= fFirstStepInVoxel;
    if (step.B.idx != 0) step.flags |= fLastStepInVoxel;
    if (!hooks.UserHook_step_aft.empty()) {
      for (auto* h : hooks.UserHook_step_aft) h(&step);
      collectSecondaries(step, particles);
    }
    fireScorers(step);
    if (step.wei * step.E_loc > 0 && !hooks.UserHook_Edep_Scorer.empty()) {
      for (auto* h : hooks.UserHook_Edep_Scorer) h(&step, step.wei * step.E_loc);
      collectSecondaries(step, particles);
    }
    if (step.B.ireg != step.A.ireg && step.B.ireg != kNoRegion &&
        !hooks.UserHook_region_boundary_crossing.empty()) {
      for (auto* h : hooks.UserHook_region_boundary_crossing) h(&step);
      collectSecondaries(step, particles);
    }
    if (debugAidsOn) stepDebug(step, n);
    if (step.flags & fFinalStep) {
      if (lplotray) endTrackDebug(step);
      closeFinalStep(step);
      collectSecondaries(step, particles);
      ray.T = kRayFinishedT;
      return;
    }
    step.flags = static_cast<int16_t>(step.flags & ~fInitialStep);
    if (n == kMaxStepsPerTrack - 1) {
      uint64_t shaped[kNumStepShapingHooks];
      for (int k = 0; k < kNumStepShapingHooks; ++k) shaped[k] = tlsStepShaping.steps[k] - shapedAtStart.steps[k];
      depositAtStepCap(step, shaped);
      ray.T = kRayFinishedT;
      return;
    }
  }
}

}  // namespace brix
