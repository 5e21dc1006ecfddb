// One transport step: the phase-space points before (A) and after (B) the step with the step's own
// random state, weight, path length, deposits and bookkeeping. A step is owned by the transport loop of
// one tracking thread, which keeps one Step for the whole track; the geometric step (physics/geometry_step.h)
// fills B, its region and the path length, the physics fills energies and flags.
//
// The leading part, up to and including `buffer`, keeps the field order and widths of the device
// program's step record; the CPU adds the UIDs, the density at A, the plugin buffer and the step's
// secondaries.
//
// The step's random stream is the particle's xorshift64 stream (core/random.h): every draw advances
// randState and stores it back. Secondaries get the seed getOneSeed gives, the bitwise complement of the
// next state, so that their streams do not run along their parent's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "core/random.h"
#include "geometry/phase_space_point.h"
#include "records/ray.h"

namespace brix {

//! Step flag bits (the device program uses the same values).
enum StepFlags : int16_t {
  fStepAtRest = 1,           //!< the particle comes to rest in this step
  fStepCont = 2,             //!< continuous step
  fStepDiscr = 4,            //!< discrete interaction
  fFirstStepInVoxel = 8,     //!< starts on a voxel boundary, or first step in a region
  fLastStepInVoxel = 16,     //!< ends on the boundary of its voxel
  fFirstStepInRegion = 32,   //!< starts in a region it has just entered
  fLastStepInRegion = 64,    //!< ends in another region
  fInitialStep = 128,        //!< first step of a track
  fFinalStep = 256,          //!< last step of a track
  fIsGhost = 512,            //!< ghost particle: its track ends (set with fFinalStep)
  fErrorOccurred = 1024,     //!< an error was met during the step
};

//! Flags of the first step of a track: initial, first in region, first in voxel.
inline constexpr int16_t kInitialStepFlags = fInitialStep | fFirstStepInRegion | fFirstStepInVoxel;

//! What point B of a step holds. From advance until the step's end is chosen (while UserHook_stepLimiter
//! and the cross-sections of a continuous step run) B is no point of the track: it still holds A's voxel
//! and in-voxel position with no region. The geometric step then puts B at the step's end in the stepper
//! coordinates of A's region (B.ireg already names a child region the step enters), and the navigation
//! locates it in its own region. The track's start (initWithRay) is located.
enum class PointB : uint8_t {
  NotChosen,     //!< the step's end is not chosen yet
  InRegionOfA,   //!< the step's end, in A's region's voxel and coordinates
  Located,       //!< a point of region B.ireg (its voxel and coordinates)
};

struct Step {
  uint64_t randState = 0;    //!< xorshift64 state of the particle's stream during this track
  tag_phaseSpace A{};        //!< point before the step (stepper coordinates)
  tag_phaseSpace B{};        //!< point after the step (stepper coordinates)
  float nlambda = 0;         //!< remaining mean free paths
  uint16_t jpb = 0;          //!< pencil-beam index (low 16 bits of the particle's)
  uint16_t igeom = 0;        //!< geometry set-up
  float wei = 1;             //!< statistical weight
  float pathLength = 0;      //!< path length of the step [cm]
  float E_loc = 0;           //!< energy deposited locally by ionisation [MeV]
  float E_loc_nonIoniz = 0;  //!< energy deposited locally by non-ionising processes [MeV]
  float E_lost = 0;          //!< energy lost by the particle in the step [MeV]
  int16_t flags = 0;         //!< StepFlags bits
  uint8_t iray = 0;          //!< particle index
  uint8_t generation = 0;    //!< 1 for a primary
  int16_t imatA = 0;         //!< material at A
  int16_t imatB = 0;         //!< material at B
  float buffer[6] = {};      //!< scratch of the spectrum scorer
  // ---- CPU tail ----
  int64_t UID = -1;          //!< particle UID
  int64_t parentUID = -1;    //!< UID of the parent particle
  int64_t ancestorUID = -1;  //!< UID of the primary the particle descends from
  float rho = 0;             //!< mass density at A [g/cm3]
  char pluginBuffer[kPluginBufferBytes] = {};  //!< copied from and back to the particle
  bool pointAFilled = false;  //!< A holds a point of this track (set by advance, cleared by initWithRay)
  //! What B holds (see PointB); the geometric step, the discrete interaction and the navigation set it.
  PointB pointB = PointB::Located;
  //! Particles made by this step (physics, plugins); the transport loop drains it after each step. It
  //! is cleared, not freed, so a thread's step allocates only while the list grows.
  std::vector<Ray> secondaries;

  //! Starts a track from a particle: B takes its point, the step its bookkeeping, imatB = imat, flags =
  //! initial | first in region | first in voxel. A, imatA, rho, buffer and the energies are left alone.
  void initWithRay(const Ray& ray, uint16_t imat);
  //! The end of the last step becomes the start of the next (see step.cpp for the order of things).
  void advance();
  //! Zeroes the path length, the three energies and the flags.
  void reset();
  //! A new particle at point A or B carrying the step's bookkeeping; UID -1, parent = this particle.
  Ray newRayFromA() const;
  Ray newRayFromB() const;
  //! Writes the step's current state back into a particle record (point B, weight, stream, UIDs, plugin
  //! buffer) so that the particle can be stored and resumed.
  void saveToRay(Ray& ray) const;
};

//! The step of this thread's track, which takes the particles plugins push from its hooks; null between
//! tracks and on threads that track nothing. The transport opens it for each track (StepTakingPushes): a
//! push made with another step (one a hook without a step kept, or another thread's) finds no track to
//! join and is refused, never lost or raced into a list another thread drains.
extern thread_local Step* tlsStepTakingPushes;

//! Opens step to pushes for this thread, for the scope's length (the previous one returns at its end).
class StepTakingPushes {
 public:
  explicit StepTakingPushes(Step& step) : saved(tlsStepTakingPushes) { tlsStepTakingPushes = &step; }
  ~StepTakingPushes() { tlsStepTakingPushes = saved; }
  StepTakingPushes(const StepTakingPushes&) = delete;
  StepTakingPushes& operator=(const StepTakingPushes&) = delete;

 private:
  Step* saved;
};

static_assert(offsetof(Step, A) == 8 && offsetof(Step, B) == 48 && offsetof(Step, nlambda) == 88 &&
              offsetof(Step, jpb) == 92 && offsetof(Step, igeom) == 94 && offsetof(Step, wei) == 96 &&
              offsetof(Step, pathLength) == 100 && offsetof(Step, E_loc) == 104 &&
              offsetof(Step, E_loc_nonIoniz) == 108 && offsetof(Step, E_lost) == 112 &&
              offsetof(Step, flags) == 116 && offsetof(Step, iray) == 118 && offsetof(Step, generation) == 119 &&
              offsetof(Step, imatA) == 120 && offsetof(Step, imatB) == 122 && offsetof(Step, buffer) == 124 &&
              offsetof(Step, UID) == 152);

// ---- the step's random stream ----

//! Advances the stream and returns a uniform float in [0, 1] (exactly 1 is possible; 0 only from the
//! zero state).
inline float getUnifRndDevF(Step& s) { return myfrand(&s.randState); }
//! Advances the stream and returns the new state.
inline uint64_t getUnifRndDevL(Step& s) { return mylrand(&s.randState); }
//! Advances the stream and returns the low 32 bits of the new state.
inline int getUnifRndDevI(Step& s) { return myirand(&s.randState); }
//! One standard normal deviate (polar method, the second of the accepted pair; nothing is cached).
inline float getOneGaussRndDevF(Step& s) {
  float a, b;
  polarGaussPairF(&s.randState, a, b);
  return b;
}
//! The same draw under the name the plugin callbacks and the nuclear models use.
inline float getGaussRndDevF(Step& s) { return getOneGaussRndDevF(s); }
//! Both deviates of one polar draw.
inline void getTwoGaussRndDevF(Step& s, float& a, float& b) { polarGaussPairF(&s.randState, a, b); }
//! Seed of a secondary made in this step: the complement of the next state.
inline uint64_t getOneSeed(Step& s) { return ~mylrand(&s.randState); }

// ---- step points in global coordinates (region of UID ireg, set-up igeom) ----
vec3dRT getGlobalPosition_A(const Step& step);
vec3dRT getGlobalPosition_B(const Step& step);
vec3dRT getGlobalDirection_A(const Step& step);
vec3dRT getGlobalDirection_B(const Step& step);
//! The same conversions for a particle record; an unlocated particle (ireg 255) is already global.
vec3dRT getGlobalPosition(const RayGPU& ray);
vec3dRT getGlobalDirection(const RayGPU& ray);
vec3dRT getGlobalPosition(const Ray& ray);
vec3dRT getGlobalDirection(const Ray& ray);

//! Writes the "Step info:" report of a step (particle, identifiers, region, material, voxel, density,
//! points A and B) to standard output.
void printStepInfo(const Step& step);
//! The same report on the given stream.
void printStepInfo(const Step& step, std::ostream& out);

}  // namespace brix
