#include "beam/user_source.h"

#include <pthread.h>

#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>

#include "beam/delivery_manager.h"
#include "beam/pencil_beams.h"
#include "beam/primary_lists.h"
#include "beam/primary_sampling.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "core/hook_values.h"
#include "core/primary_counters.h"
#include "core/random.h"
#include "core/random_seeds.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "geometry/affine_transformation.h"
#include "geometry/region.h"
#include "geometry/region_manager.h"
#include "core/physics_settings.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"

namespace brix {

namespace {

int primaryCountWarnings = 0;  // shown at most five times per run

void traceElement(const DeliveryPhaseElement& e) {
  std::cout << "igeom jpb nprim " << e.igeom << " " << e.isource << " " << e.nqueued << "\n";
}

// A face of the field's box, as the plugin gives it in the field's frame, may miss the box by a rounding
// once taken to the room and back: within this fraction of the box's side a point counts as on the face.
constexpr float kFaceRounding = 1e-6f;

// Whether a point of the field frame lies in the field's box of set-up igeom, faces included (as a region
// holds its faces): the box is [-pivot L, (1 - pivot) L] along each axis of that frame.
bool inFieldBox(const Region& F, int igeom, const vec3dRT& p) {
  const Box3D& b = *F.get_bbox(igeom);
  for (int k = 0; k < 3; ++k) {
    const float low = -b.pivot[k] * b.L[k], high = (1.0f - b.pivot[k]) * b.L[k], tol = kFaceRounding * b.L[k];
    if (!(p[k] >= low - tol && p[k] <= high + tol)) return false;
  }
  return true;
}

}  // namespace

std::string particleFault(const PhaseSpaceParticle& p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
    return "the position " + hookValueText(vec3dRT(p.x, p.y, p.z)) + " cm has a component that is not finite";
  vec3dRT v(p.vx, p.vy, p.vz);
  if (!toUnitDirection(v)) {
    const bool finite = std::isfinite(p.vx) && std::isfinite(p.vy) && std::isfinite(p.vz);
    return "the direction " + hookValueText(vec3dRT(p.vx, p.vy, p.vz)) +
           (finite ? " has no length" : " has a component that is not finite");
  }
  if (!(p.E > 0) || !std::isfinite(p.E))
    return "the energy " + hookValueText(p.E) + " MeV is " +
           (std::isfinite(p.E) ? "not above 0" : "not finite");
  if (!(p.generation > 0)) return "the generation " + std::to_string(p.generation) + " is not above 0";
  return "";
}

std::string particleTrackingFault(const PhaseSpaceParticle& p) {
  // The particle: one the engine knows and can carry through every material of the run, at an energy its
  // stopping-power tables reach.
  const uint8_t iray = particleManager.ID2idx(p.PID);
  if (iray == kNoParticle)
    return "the particle code " + std::to_string(p.PID) +
           " is not one the engine knows (brix -particles lists the codes)";
  if (iray == kNOPARTICLE)
    return "the particle code " + std::to_string(p.PID) + " names no particle, which the run cannot transport";
  if (lTracking_dEdx && !spManager.tracked.empty() && !spManager.tracksParticle(iray))
    return "the particle code " + std::to_string(p.PID) + " (" + particleManager.idx2name(iray) +
           ") names a particle without stopping-power tables in this run, which it cannot transport";
  const float ceiling = spManager.highestTableEnergy(iray);
  if (p.E > ceiling)
    return "the energy " + hookValueText(p.E) + " MeV is above the " + hookValueText(ceiling) +
           " MeV the run's stopping-power tables reach for " + particleManager.idx2name(iray);
  return "";
}

bool particleSanityCheck(const PhaseSpaceParticle& p) {
  const bool bad = !particleFault(p).empty();
  if (bad) std::cerr << redcolor << "user supplied particle has inconsistent or wrong values: please check!\n";
  return bad;
}

void writeParticleInfo(const PhaseSpaceParticle& p) {
  std::cout << "(x,y,z)=(" << p.x << "," << p.y << "," << p.z << "); "
            << "(vx,vy,vz)=(" << p.vx << "," << p.vy << "," << p.vz << "); "
            << "E=" << p.E << "; "
            << "PID=" << p.PID << "; "
            << "gen=" << p.generation << "; "
            << "UIDs=(" << p.UID << "," << p.parentID << "," << p.ancestorID << ")";
}

void addPBParticlesToPrimaryList(int igeom, int jpb, int n, PhaseSpaceParticle* list) {
  PencilBeam& b = penbeams_all[jpb];
  const int fieldIdx = getRegionIdx(b.fieldID);
  const Region* F = fieldIdx == 255 ? nullptr : getRegion(fieldIdx);
  uint64_t s = randSeedPB;
  for (int k = 0; k < n; ++k) {
    const PhaseSpaceParticle& p = list[k];
    Ray r = blankRay();
    r.idxout = -1;
    r.x = vec3dRT(p.x, p.y, p.z);
    // Any finite direction of non-zero length is the source's (particleFault): scaled by its largest
    // component first, so that neither a huge nor a tiny one loses its length in single precision.
    vec3dRT v(p.vx, p.vy, p.vz);
    toUnitDirection(v);
    r.T = p.E;
    r.iray = particleManager.ID2idx(p.PID);
    if (r.iray == kNoParticle) {
      unknownPIDs.insert(p.PID);
      r.T = kRayFinishedT;
    }
    s = xorshift64(s);
    r.randState = xorshift64(~s);
    const float u = static_cast<float>(r.randState) * 0x1p-64f;
    r.nlambda = -std::log(u > 0 ? u : FLT_MIN);
    if (F) {
      applyTransformToPoint(F->get_local2global(igeom), r.x);
      applyTransformToVector(F->get_local2global(igeom), v);
    }
    r.v = v;
    r.jpb = static_cast<uint32_t>(jpb);
    r.igeom = static_cast<uint16_t>(igeom);
    const vec3dRT inField(p.x, p.y, p.z);
    unsigned char ireg = regManager.locatePoint(igeom, r.x, static_cast<unsigned char>(fieldIdx), 255);
    // A point on the field's face that the way to the room put a rounding outside it starts in the field.
    if (F && ireg != fieldIdx && !F->contains(igeom, r.x) && inFieldBox(*F, igeom, inField))
      ireg = static_cast<unsigned char>(fieldIdx);
    r.ireg = ireg;
    r.currvxl = ui3ds{0, 0, 0};
    r.idxin = -1;
    if (ireg != fieldIdx) {
      r.T = kRayFinishedT;
      pthread_mutex_t& m = ivoxel_scoring_mutex[beamMutexIndex(b.pbtag)];
      pthread_mutex_lock(&m);
      ++b.numOOB;
      pthread_mutex_unlock(&m);
    }
    if (r.T >= 0) {
      const Region* R = getRegion(ireg);
      tag_phaseSpace ps{};
      ps.x = r.x;
      ps.v = r.v;
      ps.ireg = ireg;
      R->locateVoxel(igeom, ps);
      r.x = ps.x;
      r.currvxl = ps.currvxl;
      r.idxin = ps.idx;
      vec3dRT d = r.v;
      applyTransformToVector(R->get_global2local(igeom), d);
      toUnitDirection(d);  // the rotation keeps the length to rounding
      r.v = d;
    }
    r.wei = b.N / float(b.nprim);
    r.generation = static_cast<uint8_t>(p.generation & 0xff);
    r.UID = int64_t(p.UID);
    r.parentUID = int64_t(p.parentID);
    r.ancestorUID = int64_t(p.ancestorID);
    // The source names its particles: the run's counter moves past them, so that no secondary made later
    // takes a UID that one of them carries.
    takeRayUIDsUpTo(p.UID);
    r.reserved0 = 0;
    r.reserved1 = std::numeric_limits<float>::infinity();
    if (numGPUDevAvail == 0)
      primaryList.push_back(r);
    else
      primaryListGPU->push_back(toRayGPU(r));
  }
  randSeedPB = s;
}

void fillPrimListUsingUserSource() {
  const int v = userSourceHooks.verbose.empty() ? 0 : userSourceHooks.verbose[0]();
  const bool trace = v >= 3;
  if (trace) {
    std::cout << "fill the particle batch using user source -->\n";
    for (const DeliveryPhaseElement* e : batchPhaseElements) traceElement(*e);
  }
  if (userSourceHooks.getParticles.empty()) {
    std::cerr << redcolor << "error: UserHook_Source_getParticles not found in the plugin " << normalcolor << "\n";
    endProcess(kExitError, true);
  }
  uint64_t requested = 0;
  for (const DeliveryPhaseElement* e : batchPhaseElements) requested += e->nqueued;
  nprimbatch = static_cast<int>(requested);
  if (numGPUDevAvail == 0) {
    primaryList.clear();
    primaryList.reserve(requested + requested / 2);
  } else {
    primaryListGPU->clear();
    primaryListGPU->reserve(requested + requested / 2);
  }
  uint64_t total = 0, primaries = 0, others = 0;
  for (const DeliveryPhaseElement* e : batchPhaseElements) {
    if (trace) traceElement(*e);
    int n = 0;
    PhaseSpaceParticle* list = nullptr;
    userSourceHooks.getParticles[0](e->isource, static_cast<int>(e->nqueued), &n, &list);
    if (!list) n = 0;
    const PencilBeam& beam = penbeams_all[std::size_t(e->isource)];
    if (n > 0 && beam.nprim <= 0)
      // Each particle weighs N / nprim: a beam of no primaries gives its particles no weight to carry.
      stopOnHookValue("UserHook_Source_getParticles", userSourceHooks.getParticles[0],
                      "handed over " + std::to_string(n) + " particles for pencil beam " +
                          std::to_string(e->isource) + ", which asks for " + std::to_string(beam.nprim) +
                          " primaries: a particle weighs N / nprim (" + hookValueText(beam.N) + " / " +
                          std::to_string(beam.nprim) + "), which is no weight; fix the source");
    uint64_t prim = 0, oth = 0;
    for (int k = 0; k < n; ++k) {
      std::string fault = particleFault(list[k]);
      if (fault.empty()) fault = particleTrackingFault(list[k]);
      if (!fault.empty()) {
        std::cerr << redcolor << "user supplied particle has inconsistent or wrong values: please check!\n";
        std::cout << redcolor;
        if (!trace) traceElement(*e);
        std::cout << k << " : ";
        writeParticleInfo(list[k]);
        std::cout << "\n" << normalcolor << std::flush;
        // A particle the transport cannot take has no sound stand-in: the source is wrong.
        stopOnHookValue("UserHook_Source_getParticles", userSourceHooks.getParticles[0],
                        "particle " + std::to_string(k) + " of pencil beam " + std::to_string(e->isource) +
                            ": " + fault + "; fix the source");
      }
      if (v >= 5) {
        std::cout << k << " : ";
        writeParticleInfo(list[k]);
        std::cout << "\n";
      }
      (list[k].generation == 1 ? prim : oth) += 1;
    }
    if (v >= 5)
      std::cout << "we've got " << n << " particles, of which:\n"
                << "\tprimary particles = " << prim << "\n"
                << "\tsecondary and other particles = " << oth << "\n";
    if (prim != e->nqueued && primaryCountWarnings < 5) {
      std::cerr << orangecolor << "WARNING: UserHook_Source_getParticles: \n"
                << "num of requested primary particles: " << e->nqueued << "\n"
                << "num of obtained  primary particles: " << prim << normalcolor << "\n";
      ++primaryCountWarnings;
    }
    userSourceNumPrimRequested += e->nqueued;
    addPBParticlesToPrimaryList(e->igeom, e->isource, n, list);
    total += uint64_t(n);
    primaries += prim;
    others += oth;
  }
  const std::size_t size = numGPUDevAvail == 0 ? primaryList.size() : primaryListGPU->size();
  if (trace)
    std::cout << "tot num of particles: " << total << "\n"
              << "tot num of primaries: " << primaries << "\n"
              << "tot num of others   : " << others << "\n";
  if (Verbose[kVerbosityDelivery] >= 3) std::cout << "Num of particles for this batch: " << total << "\n";
  if (v >= 5) std::cout << "Num of particles enqueued to the tracking kernel: " << size << "\n";
  if (total != size) {
    std::cerr << redcolor << "error: something went wrong in adding particles\n"
              << "please check correctness of particles generated by user source" << normalcolor << "\n";
    endProcess(kExitError, true);
  }
  nprimbatch = static_cast<int>(total);
  if (!unknownPIDs.empty()) {
    std::cerr << redcolor << "error: these particle codes were not recognised\n";
    for (int pid : unknownPIDs) std::cerr << pid << " ";
    std::cerr << "\nplease check known codes using 'brix -particles' command" << normalcolor << "\n";
    endProcess(kExitError, true);
  }
  if (trace) std::cout << "fill the particle batch using user source <--\n";
}

}  // namespace brix
