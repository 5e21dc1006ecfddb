// Fragmentation event libraries: binary files of pre-computed nuclear inelastic events for proton and
// carbon-12 projectiles, drawn from by the transport at each inelastic interaction.
//
// Layout (little-endian, 4-byte fields, no padding): a 36-byte header, then nbin x neventbin records of
// eventSize bytes, bin by bin; bin b holds projectile kinetic energies (total, MeV) from b w to (b + 1) w,
// w = Ekmax / nbin. A record is a 12-byte event header (projEk, Qvalue, nfrag) and nfrag 24-byte fragment
// records (Z, A, Ek [MeV], direction cosines Cx, Cy, Cz in the projectile frame, z along the projectile).
//
// The events come from an abrasion-ablation model of our own; it is approximate and meant to give the
// transport plausible secondaries, not evaluated yields:
//  - abrasion: Monte Carlo Glauber geometry with straight-line trajectories (nucleons placed uniformly in
//    spheres of the matter radius, collision when two nucleons pass closer than sqrt(sigma_NN / pi), sigma_NN
//    falling from about 80 mb at 10 MeV/u to 30 mb at high energy); colliding nucleons form the fireball, the
//    rest the projectile and target spectators;
//  - spectators keep their parent's velocity plus a Goldhaber momentum spread (sigma0 = 90 MeV/c, Goldhaber,
//    Phys. Lett. B 53 (1974) 306) and carry on average 13.3 MeV of excitation per abraded nucleon (Gaimard
//    and Schmidt, Nucl. Phys. A 531 (1991) 709), drawn uniformly from 0 to 26.6 MeV per hole; a spectator beyond the drip lines (no mass known to the model) joins the
//    fireball, an unbound one with a known mass (8Be, 5Li, ...) breaks up during ablation;
//  - the fireball decays into free protons and neutrons by phase space in its rest frame;
//  - below 20 MeV/u, or when the abrasion is energetically forbidden, projectile and target fuse into a
//    compound nucleus instead;
//  - ablation: sequential Weisskopf evaporation of n, p, d, t, 3He and 4He with level density A/8 per MeV and
//    Coulomb barriers with r0 = 1.5 fm; residual excitation goes to photons, which the library does not hold.
// Masses: measured mass excesses for A <= 20 (atomic mass evaluation), the Weizsaecker formula elsewhere.
// Every event conserves charge and mass number exactly; four-momentum is conserved in every step (the
// photons aside), so the fragments' kinetic energies plus the photon energy equal the projectile energy plus
// the event's Q value, which is stored. Fireball coalescence into light clusters and multifragmentation are
// not modelled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brix::nucdata {

struct EventLibraryHeader {
  int32_t projA;
  int32_t projZ;
  int32_t targA;
  int32_t targZ;
  float Ekmin;        //!< lowest accepted projectile kinetic energy [MeV]
  float Ekmax;        //!< highest accepted projectile kinetic energy [MeV]
  int32_t nbin;
  int32_t neventbin;
  int32_t eventSize;  //!< bytes per event record
};
static_assert(sizeof(EventLibraryHeader) == 36, "event library header is 36 bytes");

struct EventFragment {
  int32_t Z;
  int32_t A;
  float Ek;  //!< kinetic energy [MeV]
  float Cx, Cy, Cz;
};
static_assert(sizeof(EventFragment) == 24, "fragment record is 24 bytes");

struct EventRecordHeader {
  float projEk;  //!< projectile kinetic energy [MeV]
  float Qvalue;  //!< ground-state Q value of the event [MeV]
  int32_t nfrag;
};
static_assert(sizeof(EventRecordHeader) == 12, "event header is 12 bytes");

struct NuclearEvent {
  double projEk = 0;   //!< [MeV]
  double Q = 0;        //!< initial minus final ground-state masses [MeV]
  double photons = 0;  //!< energy carried away by de-excitation photons [MeV] (not stored in the library)
  std::vector<EventFragment> fragments;
};

// The 13 libraries the transport looks for, in slot order (p on C12, N14, O16, P31, S32, Ca40; C12 on H1,
// C12, N14, O16, P31, S32, Ca40).
struct EventLibrarySpec {
  std::string fileName;  //!< "libEvents_p_C12.dat", ...
  int projA, projZ, targA, targZ;
  float Ekmin, Ekmax;
  int nbin, neventbin;
};
const std::vector<EventLibrarySpec>& eventLibrarySpecs();

// Ground-state atomic mass [MeV], whether the model knows it, and whether (Z, A) is a particle-bound
// nucleus in the model.
double atomicMass(int Z, int A);
bool hasModelMass(int Z, int A);
bool isBoundNucleus(int Z, int A);

// The abrasion-ablation event generator with its own deterministic random stream.
class AbrasionAblationModel {
 public:
  explicit AbrasionAblationModel(uint64_t seed);
  NuclearEvent generate(int projA, int projZ, int targA, int targZ, double T);
  double uniform();  //!< in (0, 1)

 private:
  uint64_t state_;
};

// The whole library file for one spec (neventbin overridden when > 0, for quick samples).
std::vector<char> buildEventLibrary(const EventLibrarySpec& spec, uint64_t seed, int neventbinOverride = 0);

// Checks a library image as the transport does on loading and beyond: header present, size equal to
// 36 + nbin x neventbin x eventSize, every event's fragment count within its record. Throws
// std::runtime_error naming `name` and the failing bin and event. Returns the header.
EventLibraryHeader checkEventLibrary(const std::vector<char>& bytes, const std::string& name);

// Event k of bin b of a checked library image.
NuclearEvent readLibraryEvent(const std::vector<char>& bytes, int bin, int k);

}  // namespace brix::nucdata
