// The particle table: one row of species data per particle index, the names and aliases of the species,
// and the lookups between names, particle codes (PDG numbering) and indexes.
//
// Every particle in flight carries a one-byte index into brix::PData; 255 means "no particle". The rows
// are copied unchanged to the GPU engine and its device program, which number their particle types in
// the same order, so the order of the built-in rows is part of the interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace brix {

//! One species, shared byte for byte with the GPU engine and the device program (there: pdata).
struct pdata_s {
  int32_t ID;       //!< particle code: PDG numbering, nuclei 10LZZZAAAI; 0, 81 and 99 are our own codes
  float m;          //!< rest mass [MeV/c2]
  float mu;         //!< rest mass [u]
  int32_t q;        //!< charge [e]
  int32_t Z;        //!< proton number
  int32_t N;        //!< neutron number A - Z
  int32_t A;        //!< mass number
  float mcsFac0;    //!< multiplier of the multiple-scattering angle width of the species
};
static_assert(sizeof(pdata_s) == 32, "pdata_s is shared with the GPU engine");
static_assert(offsetof(pdata_s, ID) == 0 && offsetof(pdata_s, m) == 4 && offsetof(pdata_s, mu) == 8 &&
                  offsetof(pdata_s, q) == 12 && offsetof(pdata_s, Z) == 16 && offsetof(pdata_s, N) == 20 &&
                  offsetof(pdata_s, A) == 24 && offsetof(pdata_s, mcsFac0) == 28,
              "pdata_s layout is shared with the GPU engine");

//! MeV per unified atomic mass unit, the factor between the two mass columns [MeV/u].
inline constexpr double kParticleMeVPerU = 931.494028;

//! Particle index meaning "no such particle".
inline constexpr uint8_t kNoParticle = 255;

//! Indexes of the built-in species that other subsystems name directly.
enum BuiltinParticle : uint8_t {
  kNOPARTICLE = 0,
  kGEORAY = 1,
  kPROTON = 2,
  kNEUTRON = 3,
  kELECTRON = 4,
  kPOSITRON = 5,
  kPHOTON = 6,
  kDEUTERON = 7,
  kTRITON = 8,
  kHELIUM4 = 9,
  kHELIUM3 = 10,
  kCARBON12 = 26,
  kOXYGEN16 = 27,
  kZORK = 28,
};

extern std::vector<pdata_s> PData;  //!< the particle table; row i is particle index i

//! Names and aliases of the species, index-aligned with brix::PData.
class ParticleManager {
 public:
  std::vector<std::string> names;                 //!< species names ("PROTON")
  std::vector<std::vector<std::string>> aliases;  //!< per species its aliases ("p", "proton", "H1")

  //! Appends the 29 built-in species (a second call appends a second copy), sets brix::Npart and the
  //! scattering factors, and lists the table when the input verbosity is 3 or more.
  void init();
  //! Appends one species. The alias text is split at ';' and each alias trimmed; m = mass_u * 931.494028
  //! (double product of the float mass, stored as float); N = A - Z; mcsFac0 = 1.
  void addParticle(const std::string& name, int ID, float mass_u, int q, int Z, int A,
                   const std::string& aliasText);
  //! mcsFac0 by proton number: 1.36, 1.39, 1.40, 1.41, 1.41 for Z = 2..6, 1.42 above, unchanged below 2.
  void updateMCSrescalingFactors();
  //! Prints the table and its legend on standard output, whatever stream is passed.
  void listAvailableParticles(std::ostream& out);

  //! First row whose name equals name ignoring case or one of whose aliases equals it exactly; 255 if none.
  uint8_t name2idx(const std::string& name) const;
  //! The same row's code; 0 if none.
  int name2ID(const std::string& name) const;
  std::string idx2name(uint8_t idx) const;  //!< "unknown" when out of range
  std::string ID2name(int ID) const;        //!< first row with the code; "unknown" if none
  uint8_t ID2idx(int ID) const;             //!< first row with the code; 255 if none
  int idx2ID(uint8_t idx) const { return PData[idx].ID; }  //!< valid index required
  int numAliases(uint8_t idx) const;                       //!< 0 when out of range
  std::string alias(uint8_t idx, int k) const;             //!< "" when out of range
  //! Empties names, aliases and brix::PData (capacity kept).
  void reset();
};

extern ParticleManager particleManager;  //!< the program's particle table

//! particleManager.idx2name(idx).
std::string getParticleName(uint8_t idx);

//! The beams' particle by name (beamParticleIdx = its particle-table index). A name not in the table ends
//! the run with status 1 after the list of the particles there are.
void setBeamParticle(std::string name);

}  // namespace brix
