// Primaries handed over by a user-source plugin in place of the beam model, and the plugin hooks that
// the beam model calls. The plugin host fills the hook lists when it builds its master hook table (the
// source hooks from the first loaded plugin only, the energy hook from every plugin in load order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace brix {

struct PBinfo;
struct Step;

//! One particle a user source hands over, in the frame of its pencil beam's field (48 bytes; crosses
//! the plugin interface).
struct PhaseSpaceParticle {
  float x, y, z;        //!< position [cm]
  float vx, vy, vz;     //!< direction (need not be unit length)
  float E;              //!< kinetic energy [MeV]
  int32_t PID;          //!< particle code (PDG numbering of the particle table)
  int32_t generation;   //!< 1 for a primary
  uint32_t UID;         //!< particle identifier
  uint32_t parentID;    //!< parent's identifier
  uint32_t ancestorID;  //!< ancestor's identifier
};
static_assert(sizeof(PhaseSpaceParticle) == 48 && offsetof(PhaseSpaceParticle, E) == 24 &&
              offsetof(PhaseSpaceParticle, PID) == 28 && offsetof(PhaseSpaceParticle, ancestorID) == 44);

//! The hooks of the beam model's plugin seams.
struct UserSourceHooks {
  std::vector<int (*)(int*, PBinfo**)> getPBinfo;  //!< (count, records): the beams of the source
  std::vector<int (*)()> verbose;                  //!< the plugin's verbosity
  //! (jpb, requested, count, list): the particles of one pencil beam
  std::vector<int (*)(int, int, int*, PhaseSpaceParticle**)> getParticles;
  std::vector<float (*)(Step*)> Edistrib;          //!< energy of a primary about to be sampled
};
extern UserSourceHooks userSourceHooks;

extern std::set<int> unknownPIDs;  //!< particle codes the particle table did not know, over the run

//! Fills the current primary list from the user source for the elements of the batch; errors end the run.
void fillPrimListUsingUserSource();
//! Appends n particles of pencil beam jpb in set-up igeom to the current list.
void addPBParticlesToPrimaryList(int igeom, int jpb, int n, PhaseSpaceParticle* list);
//! What makes the particle unusable, or "" for a good one: a position or direction that is not finite, a
//! direction of no length, an energy that is not finite or not above 0, a generation not above 0.
std::string particleFault(const PhaseSpaceParticle& p);
//! Why the run cannot track the particle, or "" when it can: a code the engine does not know, code 0, a
//! particle without stopping-power tables in this run, an energy above its tables (from the run's set-up on).
std::string particleTrackingFault(const PhaseSpaceParticle& p);
//! True (after a message) when the particle is unusable (particleFault).
bool particleSanityCheck(const PhaseSpaceParticle& p);
//! Prints the particle on standard output without a line end.
void writeParticleInfo(const PhaseSpaceParticle& p);

}  // namespace brix
