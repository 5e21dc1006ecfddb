// The step callbacks: a plugin's only way to read or change the step its hook received. Each acts on
// that step alone (pushParticle also draws the next particle UID). They trust the step pointer and its
// region indices, as the transport hands them over, and allocate nothing except when the list of
// secondaries grows. What a plugin passes besides the step is checked where it enters: an output buffer that
// is null gets nothing written; a setter refuses a value the transport cannot take (an energy, momentum or
// deposit that is not finite or is negative, a direction that is not finite or has no length, an nlambda
// that is not a number) and leaves the step as it was; pushParticle refuses a particle the run cannot
// transport (callback_refusals.h). Directions are stored as unit vectors, as the transport reads them.
#include <cmath>
#include <cstring>
#include <iostream>

#include "core/colors.h"
#include "core/hook_values.h"
#include "core/physics_settings.h"
#include "core/primary_counters.h"
#include "geometry/affine_transformation.h"
#include "geometry/region.h"
#include "geometry/region_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "plugins/callback_refusals.h"
#include "plugins/callbacks.h"
#include "records/step.h"

namespace brix {

namespace {

constexpr int kLocalFrame = -1;  // frame argument selecting the axes of the region at A

// pushParticle's results beside 0 (the kit's functions forward here, where every check is made).
constexpr int kPushBadEnergy = -1;        // an energy that is negative or not finite
constexpr int kPushBadDirection = -2;     // no direction, one not finite or of no length
constexpr int kPushUnknownCode = -3;      // a PDG code the particle table lacks
constexpr int kPushNotTransported = -4;   // no particle, or one without stopping-power tables in this run
constexpr int kPushNoStep = -5;           // no step whose track it could join (a null step, or a hook without one)

CallbackRefusal refusePositionA{"getPosition_A"};
CallbackRefusal refuseDirectionA{"getDirection_A"};
CallbackRefusal refusePositionB{"getPosition_B"};
CallbackRefusal refuseDirectionB{"getDirection_B"};
CallbackRefusal refuseRegionA{"getRegion_A"};
CallbackRefusal refuseRegionB{"getRegion_B"};
CallbackRefusal refusePush{"pushParticle"};
CallbackRefusal refuseSetDirectionB{"setDirection_B"};
CallbackRefusal refuseSetEnergyB{"setKineticEnergy_B"};
CallbackRefusal refuseSetMomentumB{"setMomentum_B"};
CallbackRefusal refuseSetNlambda{"setNlambda"};
CallbackRefusal refuseSetDeposit{"setLocallyDepositedEnergy"};

// The highest kinetic energy the run's tables span for particle iray [MeV] (infinity before the set-up).
double energyCeiling(int iray) { return static_cast<double>(spManager.highestTableEnergy(iray)); }

// Why an energy is refused that isTransportableEnergy(T, ceiling) refused: negative, not finite, or above
// the tables of particle iray.
std::string energyFault(double T, double ceiling, int iray) {
  std::string text = "the energy " + hookValueText(T) + " MeV is ";
  if (T < 0) return text + "negative";
  if (!std::isfinite(T)) return text + "not finite";
  return text + "above the " + hookValueText(ceiling) + " MeV the run's stopping-power tables reach for " +
         particleManager.idx2name(static_cast<uint8_t>(iray));
}

// The most energy a step can deposit [MeV]: all the particle has, its kinetic energy at A and its rest
// energy. Deposits above it create energy (and near 3e38 overflow the single-precision map sums).
double depositBudget(const Step* s) {
  const double T = s->A.T > s->B.T ? s->A.T : s->B.T;
  return T + static_cast<double>(PData[s->iray].m);
}

// Why a direction is refused (toUnitDirection said no).
std::string directionFault(const vec3dRT& v) {
  const bool finite = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  return "the direction " + hookValueText(v) +
         (finite ? " has no length" : " has a component that is not finite");
}

// A refusal of a value a plugin handed over, naming the plugin library the call came from (caller: the
// callback's return address, inside the plugin).
template <typename Describe>
void refuseFrom(CallbackRefusal& refuse, const void* caller, Describe&& describe) {
  refuse([&] { return describe() + "; the call came from " + pluginLibraryOf(caller); });
}

// The plugin gave a buffer to write into; a null one is refused (nothing is written).
bool outputGiven(CallbackRefusal& refuse, const void* out) {
  if (out != nullptr) return true;
  refuse([] { return std::string("no output buffer (a null pointer); nothing is written"); });
  return false;
}

bool isFinal(const Step* s) { return (s->flags & fFinalStep) != 0; }

// The region in whose voxel and axes B's coordinates stand: B's own once the navigation has located it, A's
// before (the geometric step leaves B in A's stepper coordinates, also when B.ireg already names the child
// region the step enters; before the step's end is chosen B still holds A's point).
int regionOfPointB(const Step* s) { return s->pointB == PointB::Located ? s->B.ireg : s->A.ireg; }

// Region-local position of a point of the step: its voxel and in-voxel position in region ireg.
vec3dRT localPosition(const Step* s, int ireg, const tag_phaseSpace& p) {
  const Region* R = getRegion(ireg);
  return R != nullptr ? R->localCoords(s->igeom, p.currvxl, p.x) : p.x;
}

vec3dRT toGlobalPoint(const Step* s, int ireg, vec3dRT p) {
  if (const Region* R = getRegion(ireg)) applyTransformToPoint(R->get_local2global(s->igeom), p);
  return p;
}
vec3dRT toGlobalVector(const Step* s, int ireg, vec3dRT v) {
  if (const Region* R = getRegion(ireg)) applyTransformToVector(R->get_local2global(s->igeom), v);
  return v;
}
vec3dRT toLocalPoint(const Step* s, int ireg, vec3dRT p) {
  if (const Region* R = getRegion(ireg)) applyTransformToPoint(R->get_global2local(s->igeom), p);
  return p;
}
vec3dRT toLocalVector(const Step* s, int ireg, vec3dRT v) {
  if (const Region* R = getRegion(ireg)) applyTransformToVector(R->get_global2local(s->igeom), v);
  return v;
}

// p = sqrt(T (T + 2m)): 2m in single precision, the product and root in double, narrowed to float.
double momentum(const Step* s, double T) {
  const float m = PData[s->iray].m;
  const float twoM = 2.0f * m;
  return static_cast<double>(static_cast<float>(std::sqrt(T * (T + static_cast<double>(twoM)))));
}

// Linear voxel index of A in 32-bit signed arithmetic.
int32_t voxelIndexA(const Step* s) {
  const Region* R = getRegion(s->A.ireg);
  if (R == nullptr) return 0;
  return (static_cast<int32_t>(s->A.currvxl.z) * R->nn.y + static_cast<int32_t>(s->A.currvxl.y)) * R->nn.x +
         static_cast<int32_t>(s->A.currvxl.x);
}

float densityAtA(const Step* s) {
  const Region* R = getRegion(s->A.ireg);
  return R != nullptr ? R->getRho(static_cast<std::size_t>(voxelIndexA(s))) : 0.0f;
}

// The region's ID: at most 255 characters and always a NUL within the 256 bytes of buf.
void copyRegionId(int ireg, char* buf) {
  const std::string id = getRegionID(static_cast<unsigned char>(ireg));
  const std::size_t n = std::min<std::size_t>(id.size(), kRegionIdBufferSize - 1);
  std::memcpy(buf, id.data(), n);
  buf[n] = '\0';
  buf[kRegionIdBufferSize - 1] = '\0';
}

}  // namespace

extern "C" {

void callback_Step_getPosition_A(Step* s, vec3dRT* out, int frame) {
  if (!outputGiven(refusePositionA, out)) return;
  const vec3dRT p = localPosition(s, s->A.ireg, s->A);
  *out = frame == kLocalFrame ? p : toGlobalPoint(s, s->A.ireg, p);
}

void callback_Step_getDirection_A(Step* s, vec3dRT* out, int frame) {
  if (!outputGiven(refuseDirectionA, out)) return;
  *out = frame == kLocalFrame ? s->A.v : toGlobalVector(s, s->A.ireg, s->A.v);
}

double callback_Step_getKineticEnergy_A(Step* s) { return s->A.T; }
double callback_Step_getMomentum_A(Step* s) { return momentum(s, s->A.T); }

void callback_Step_getPosition_B(Step* s, vec3dRT* out, int frame) {
  if (!outputGiven(refusePositionB, out)) return;
  if (isFinal(s)) return callback_Step_getPosition_A(s, out, frame);
  const int ireg = regionOfPointB(s);
  const vec3dRT g = toGlobalPoint(s, ireg, localPosition(s, ireg, s->B));
  // Both points of a step are reported in the frame of the region where it started.
  *out = frame == kLocalFrame ? toLocalPoint(s, s->A.ireg, g) : g;
}

void callback_Step_getDirection_B(Step* s, vec3dRT* out, int frame) {
  if (!outputGiven(refuseDirectionB, out)) return;
  if (isFinal(s)) return callback_Step_getDirection_A(s, out, frame);
  const vec3dRT g = toGlobalVector(s, regionOfPointB(s), s->B.v);
  *out = frame == kLocalFrame ? toLocalVector(s, s->A.ireg, g) : g;
}

double callback_Step_getKineticEnergy_B(Step* s) { return s->B.T; }
double callback_Step_getMomentum_B(Step* s) { return momentum(s, isFinal(s) ? s->A.T : s->B.T); }

void callback_Step_setDirection_B(Step* s, vec3dRT dir) {
  const void* caller = __builtin_return_address(0);
  const vec3dRT given = dir;
  if (!toUnitDirection(dir)) {
    refuseFrom(refuseSetDirectionB, caller, [&] { return directionFault(given) + "; B keeps its direction"; });
    return;
  }
  vec3dRT v = toLocalVector(s, regionOfPointB(s), dir);
  toUnitDirection(v);  // the rotation keeps the length to rounding
  s->B.v = v;
}

void callback_Step_setKineticEnergy_B(Step* s, double T) {
  const void* caller = __builtin_return_address(0);
  const double ceiling = energyCeiling(s->iray);
  if (!isTransportableEnergy(T, ceiling)) {
    refuseFrom(refuseSetEnergyB, caller, [&] { return energyFault(T, ceiling, s->iray) + "; B keeps its energy"; });
    return;
  }
  s->B.T = T;
}

void callback_Step_setMomentum_B(Step* s, double p) {
  const void* caller = __builtin_return_address(0);
  const float pf = static_cast<float>(p);
  const float m = PData[s->iray].m;
  const float T = std::sqrt(pf * pf + m * m) - m;
  const double ceiling = energyCeiling(s->iray);
  if (!(pf >= 0) || !isTransportableEnergy(T, ceiling)) {
    refuseFrom(refuseSetMomentumB, caller, [&] {
      const char* why = p < 0 ? "negative"
                        : !std::isfinite(pf)
                            ? "not finite"
                            : "too large (its energy lies above the run's stopping-power tables)";
      return "the momentum " + hookValueText(p) + " MeV/c is " + why + "; B keeps its energy";
    });
    return;
  }
  s->B.T = static_cast<double>(T);
}

float callback_Step_getNlambda(Step* s) { return s->nlambda; }
void callback_Step_setNlambda(Step* s, float n) {
  const void* caller = __builtin_return_address(0);
  if (std::isnan(n)) {
    refuseFrom(refuseSetNlambda, caller, [] { return std::string("nlambda is not a number; the step keeps its nlambda"); });
    return;
  }
  s->nlambda = n;
}
float callback_Step_getParticle_m(Step* s) { return PData[s->iray].m; }
float callback_Step_getParticle_Z(Step* s) { return static_cast<float>(PData[s->iray].Z); }
float callback_Step_getParticle_A(Step* s) { return static_cast<float>(PData[s->iray].A); }
int callback_Step_getType(Step* s) { return PData[s->iray].ID; }
int callback_Step_getGeneration(Step* s) { return s->generation; }
float callback_Step_getMassDensity(Step* s) { return densityAtA(s); }
float callback_Step_getRangeStep(Step* s) { return densityAtA(s) * s->pathLength; }
float callback_Step_getStepLength(Step* s) { return s->pathLength; }
int64_t callback_Step_getVxlIdx(Step* s) { return static_cast<int64_t>(voxelIndexA(s)); }
float callback_Step_getRandUnif(Step* s) { return getUnifRndDevF(*s); }
float callback_Step_getRandGauss(Step* s) { return getGaussRndDevF(*s); }
int callback_Step_getPBindex(Step* s) { return s->jpb; }
float callback_Step_getWeight(Step* s) { return s->wei; }
int callback_Step_getUID(Step* s) { return static_cast<int>(static_cast<uint32_t>(s->UID)); }
int callback_Step_getParentUID(Step* s) { return static_cast<int>(static_cast<uint32_t>(s->parentUID)); }
int callback_Step_getAncestorUID(Step* s) { return static_cast<int>(static_cast<uint32_t>(s->ancestorUID)); }
int callback_Step_getPluginBuffSize() { return kPluginBufferBytes; }
void* callback_Step_getPluginBuff(Step* s) { return s->pluginBuffer; }
void callback_Step_extinguishRay(Step* s) { s->flags = static_cast<int16_t>(s->flags | fFinalStep); }
void callback_Step_setLocallyDepositedEnergy(Step* s, float E) {
  const void* caller = __builtin_return_address(0);
  const double budget = depositBudget(s);
  if (!isTransportableEnergy(E, budget)) {
    refuseFrom(refuseSetDeposit, caller, [&] {
      if (!(E >= 0) || !std::isfinite(E))
        return "the energy " + hookValueText(E) + " MeV is " + (E < 0 ? "negative" : "not finite") +
               "; the step keeps its deposit";
      return "the energy " + hookValueText(E) + " MeV is more than the particle has (" + hookValueText(budget) +
             " MeV with its rest energy); the step keeps its deposit";
    });
    return;
  }
  s->E_loc = E;
}
void callback_Step_setLostEnergy(Step* s, float E) { s->E_lost = E; }
int callback_Step_imat_A(Step* s) { return s->imatA; }
int callback_Step_imat_B(Step* s) { return s->imatB; }
void callback_Step_getRegion_A(Step* s, char* buf) {
  if (outputGiven(refuseRegionA, buf)) copyRegionId(s->A.ireg, buf);
}
void callback_Step_getRegion_B(Step* s, char* buf) {
  if (outputGiven(refuseRegionB, buf)) copyRegionId(isFinal(s) ? s->A.ireg : s->B.ireg, buf);
}

int callback_pushParticle(Step* s, int fromB, int type, const vec3dRT* dir, float T) {
  const void* caller = __builtin_return_address(0);
  // The kit's pushParticle functions forward here: every test of the particle is made here, once for the
  // kit and for a plugin calling the pointer itself. Nothing is pushed after a refusal.
  //
  // First whether there is a step to push into at all: the particle joins the track of the step this
  // thread transports; a step that is none of it (null, or kept from another hook or thread) has no track
  // to join, and the particle would be lost or raced. This comes before the particle's own tests, whose
  // tables a hook without a step (UserHook_init) may not have yet.
  if (s == nullptr || s != tlsStepTakingPushes) {
    refuseFrom(refusePush, caller, [&] {
      return std::string(s == nullptr ? "no step to push into (a null pointer)"
                                      : "no step to push into: the step is not being transported (one a hook "
                                        "without a step of a track was handed or kept, or another thread's)") +
             "; a particle is pushed from a hook that holds a step, with that step; the result is -5";
    });
    return kPushNoStep;
  }
  // At B before the step's end is chosen (UserHook_stepLimiter, the cross-section hooks of a continuous
  // step) there is no point to start from: B still holds A's in-voxel position with no region, which the
  // location would read as a global point. A final step that ends where it starts (an absorber) keeps B
  // unchosen: its B is A.
  const bool atB = fromB != 0 || !s->pointAFilled;
  if (atB && s->pointB == PointB::NotChosen && !isFinal(s)) {
    refuseFrom(refusePush, caller, [] {
      return std::string("point B of the step is not chosen yet (the step's end is chosen after "
                         "UserHook_stepLimiter and the cross-section hooks); push at A, or at B from a hook "
                         "that runs once the step is taken; the result is -5");
    });
    return kPushNoStep;
  }
  if (!isTransportableEnergy(T)) {
    refuseFrom(refusePush, caller, [&] {
      return "the energy " + hookValueText(T) + " MeV is " + (T < 0 ? "negative" : "not finite") +
             "; the result is -1";
    });
    return kPushBadEnergy;
  }
  vec3dRT unit = dir != nullptr ? *dir : vec3dRT(0, 0, 0);
  if (dir == nullptr || !toUnitDirection(unit)) {
    refuseFrom(refusePush, caller, [&] {
      return (dir == nullptr ? std::string("no direction (a null pointer)") : directionFault(*dir)) +
             "; the result is -2";
    });
    return kPushBadDirection;
  }
  const uint8_t iray = particleManager.ID2idx(type);
  if (iray == kNoParticle) {
    // A code the particle table does not hold names no particle.
    refuseFrom(refusePush, caller, [&] {
      return "unknown particle code " + std::to_string(type) +
             " (brix -particles lists the codes); the result is -3";
    });
    return kPushUnknownCode;
  }
  // The transport needs the particle's stopping-power table in every material it may enter: a particle
  // without them (the empty row of code 0, or electrons and positrons in a run without their tables) would
  // stop the whole run at its first step.
  if (iray == kNOPARTICLE || (lTracking_dEdx && !spManager.tracksParticle(iray))) {
    refuseFrom(refusePush, caller, [&] {
      return "the particle code " + std::to_string(type) + " (" + particleManager.idx2name(iray) +
             ") names " + (iray == kNOPARTICLE ? "no particle" : "a particle without stopping-power tables in this run") +
             ", which the run cannot transport; the result is -4";
    });
    return kPushNotTransported;
  }
  const double ceiling = energyCeiling(iray);
  if (!isTransportableEnergy(T, ceiling)) {
    refuseFrom(refusePush, caller, [&] { return energyFault(T, ceiling, iray) + "; the result is -1"; });
    return kPushBadEnergy;
  }
  // At A of the first step the initial hooks see the track's start point in B (A is filled as the step
  // begins): a particle pushed there starts where the track starts. Until the navigation has moved B into
  // its own region, B's voxel and coordinates are those of A's region (also when B.ireg names the child
  // region the step enters): the particle starts there, and its location moves it on.
  Ray r = atB && s->pointB != PointB::NotChosen ? s->newRayFromB() : s->newRayFromA();
  r.ireg = atB ? regionOfPointB(s) : s->A.ireg;
  r.iray = iray;
  r.T = static_cast<double>(T);
  r.v = r.ireg == kNoRegion ? unit : toLocalVector(s, r.ireg, unit);
  toUnitDirection(r.v);  // the rotation keeps the length to rounding
  r.randState = getOneSeed(*s);
  const float u = getUnifRndDevF(*s);
  r.nlambda = -std::log(u > 0.0f ? u : 5.421011e-20f);  // u = 0 only from a zero state
  r.generation = static_cast<uint8_t>(s->generation + 1);
  r.UID = static_cast<int64_t>(newRayUID());
  s->secondaries.push_back(r);
  return 0;
}

}  // extern "C"

}  // namespace brix
