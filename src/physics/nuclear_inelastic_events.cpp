/*
 * Turns a nuclear inelastic interaction of a proton or carbon-12 ion at a step's point A into
 * secondary rays and locally deposited energy, dispatched on the projectile species by
 * doDiscreteInteraction_NuclearInelastic. Carbon-12 samples an event from the loaded library of
 * its target, or of the nearest target mass number. A proton uses its target's library from slots
 * 0-5 when one is loaded; otherwise the parametric model draws Poisson numbers of protons and
 * deuterons from the interpolated table parameters and shares the kinetic energy among them one by
 * one. Both paths read the tables and libraries filled at set-up and build secondaries from a
 * template ray of A. With energy loss on, they add products at or below the tracking cutoff to
 * step.E_loc. They mark the step final and ghost, except when a library does not cover the
 * projectile energy.
 */
#include <algorithm>
#include <cstring>
#include <cmath>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/output_switches.h"
#include "core/physics_settings.h"
#include "core/primary_counters.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "physics/nuclear_inelastic.h"
#include "physics/nuclear_inelastic_data.h"
#include "records/step.h"

namespace brix {

namespace {

// Emission model of the proton nonelastic event (names as in the device program, which runs the same
// model): emitted nucleons start at EMINPROT, binding takes BINDENE.
constexpr float EMINPROT = 3.0f;                                     // [MeV]
constexpr float BINDENE = 5.0f;                                      // [MeV]
// Slope coefficients of the emission angle: c0 = 0.1853 + 0.02157 Tm - 5.442e-5 Tm^2 and c1 =
// -2.476 - 4.224 exp(-(Tm - 7.878) / 2.753); the last entry also serves as the energy floor Tm.
constexpr float InelAngC0par[3] = {0.1853f, 0.02157f, -5.442e-5f};   // angular slope, constant part
constexpr float InelAngC1par[4] = {-2.476f, -4.224f, 2.753f, 7.878f};  // angular slope, energy part
// At 250 MeV the formulas give c0 ≈ 2.18 and c1 ≈ -2.476, close to the fixed values used above it.
constexpr float kHighEnergySwitch = 250.0f;  // [MeV] above: fixed slope coefficients
constexpr float kRemainderLimit = 1.0f;      // [MeV] a smaller rest goes to the last particle
constexpr double kTwoPi = 6.283185307179586;

// A secondary made at A: species, energy, direction; seed and mean free paths from the step's stream.
void addSecondary(Step& step, const Ray& templ, uint8_t species, float T, const vec3dRT& dir) {
  // The copy keeps the template's position and other state; the distance to the first interaction
  // is drawn as an exponential number of mean free paths, u = 0 being replaced by 2^-64 so the log
  // stays finite (about 44.4).
  Ray r = templ;
  r.iray = species;
  r.T = T;
  r.v = dir;
  r.generation = static_cast<uint8_t>(step.generation + 1);
  r.randState = getOneSeed(step);
  const float u = getUnifRndDevF(step);
  r.nlambda = -std::log(u > 0.0f ? u : 0x1p-64f);
  r.UID = static_cast<int64_t>(newRayUID());
  step.secondaries.push_back(r);
}

// Unit vector of a x + b y + c z; a zero sum comes back as the zero vector, and NaN components
// pass through because the length test fails.
inline vec3dRT combine(float a, const vec3dRT& x, float b, const vec3dRT& y, float c, const vec3dRT& z) {
  vec3dRT d{a * x.x + b * y.x + c * z.x, a * x.y + b * y.y + c * z.y, a * x.z + b * y.z + c * z.z};
  const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (n > 0) d /= n;
  return d;
}

// Returns 0 when the manager has no parameters for the pair; hasTable is set only when parameters
// exist with a positive spIdx.
inline float trackingCutoff(int imat, int species, bool& hasTable) {
  const MatPartProperties_struct* p = spManager.getTableParams(imat, species);
  hasTable = p != nullptr && p->spIdx > 0;
  return p != nullptr ? p->Tcutoff : 0.0f;
}

}  // namespace

// Key Z * 100 + A selects the particle-table index, e.g. Z = 2, A = 4 gives 204, HELIUM4, and the
// neutron (0, 1) gives 1; every other pair gives kNoParticle, which callers treat as not
// transportable.
uint8_t fragmentSpecies(int Z, int A) {
  const char* name = nullptr;
  switch (Z * 100 + A) {
    case 1: name = "NEUTRON"; break;
    case 101: name = "PROTON"; break;
    case 102: name = "DEUTERON"; break;
    case 103: name = "TRITON"; break;
    case 203: name = "HELIUM3"; break;
    case 204: name = "HELIUM4"; break;
    case 206: name = "HELIUM6"; break;
    case 306: name = "LITHIUM6"; break;
    case 307: name = "LITHIUM7"; break;
    case 308: name = "LITHIUM8"; break;
    case 309: name = "LITHIUM9"; break;
    case 407: name = "BERYLLIUM7"; break;
    case 409: name = "BERYLLIUM9"; break;
    case 410: name = "BERYLLIUM10"; break;
    case 508: name = "BORON8"; break;
    case 509: name = "BORON9"; break;
    case 510: name = "BORON10"; break;
    case 511: name = "BORON11"; break;
    case 609: name = "CARBON9"; break;
    case 610: name = "CARBON10"; break;
    case 611: name = "CARBON11"; break;
    case 612: name = "CARBON12"; break;
    case 816: name = "OXYGEN16"; break;
    default: return kNoParticle;
  }
  return particleManager.name2idx(name);
}

// Multiplies uniform deviates until the product falls to exp(-mean) or below and returns the
// number of factors minus one, a Poisson draw; the number of draws grows with the mean, and a mean
// of 0 or less returns 0 without drawing.
int Poisson(Step& step, float mean) {
  if (mean <= 0.0f) return 0;
  const float L = std::exp(-mean);
  int k = -1;
  float q = 1.0f;
  do {
    q *= getUnifRndDevF(step);
    ++k;
  } while (q > L);
  return k;
}

// Fragment direction cosines are given with z along the projectile; the transverse axes from triad
// are turned by a random azimuth so events have no fixed orientation about the beam.
void sampleEventFromLibrary(Step& step, char* library) {
  myLibHeader h;
  std::memcpy(&h, library, sizeof h);
  const double T = step.A.T;
  // Out of range the step returns unflagged; in range, eventLibraryRecord cannot return null.
  if (T < h.Ekmin || T > h.Ekmax) return;
  const char* rec = eventLibraryRecord(library, T, getUnifRndDevF(step));
  vec3dRT e1, e2;
  triad(step.A.v, e1, e2);
  const float phi = static_cast<float>(kTwoPi * getUnifRndDevF(step));
  const float c = std::cos(phi), s = std::sin(phi);
  const vec3dRT e1r{e1.x * c + e2.x * s, e1.y * c + e2.y * s, e1.z * c + e2.z * s};
  const vec3dRT e2r{e2.x * c - e1.x * s, e2.y * c - e1.y * s, e2.z * c - e1.z * s};
  const Ray templ = step.newRayFromA();
  myLibEventHeader eh;
  std::memcpy(&eh, rec, sizeof eh);
  // An event of the bin may have been made at a higher energy than the projectile's: its products then
  // share the projectile's energy in proportion, so that no event creates energy.
  double sumEk = 0;
  for (int j = 0; j < eh.nfrag; ++j) {
    myLibFrag f;
    std::memcpy(&f, rec + sizeof eh + static_cast<std::size_t>(j) * sizeof(myLibFrag), sizeof f);
    if (!(f.Z == 0 && f.A == 0)) sumEk += f.Ek;
  }
  // Example: T = 100 MeV and non-empty fragments summing to 125 MeV give scale 0.8; sums at or
  // below T keep their energies.
  const float scale = sumEk > T ? static_cast<float>(T / sumEk) : 1.0f;
  for (int j = 0; j < eh.nfrag; ++j) {
    myLibFrag f;
    std::memcpy(&f, rec + sizeof eh + static_cast<std::size_t>(j) * sizeof(myLibFrag), sizeof f);
    if (f.Z == 0 && f.A == 0) continue;
    f.Ek *= scale;  // nothing to transport (the photon balance of the event)
    const uint8_t species = fragmentSpecies(f.Z, f.A);
    const vec3dRT dir = combine(f.Cx, e1r, f.Cy, e2r, f.Cz, step.A.v);
    bool hasTable = false;
    const float cut = species == kNoParticle ? 0.0f : trackingCutoff(step.imatA, species, hasTable);
    // Neutrons, and protons while LETd scoring is on, are always transported, never deposited.
    const bool neverLocal = species == kNEUTRON || (species == kPROTON && lScore_LETd);
    // A fragment the particle table does not know (Z = 7, Z > 8, rare isotopes) cannot be transported: it
    // is a heavy, short-ranged recoil and deposits on the spot when energy loss is on, else it is dropped.
    if (species == kNoParticle) {
      if (lTracking_dEdx) step.E_loc = static_cast<float>(static_cast<double>(step.E_loc) + f.Ek);
      continue;
    }
    // With energy loss on, a known product is deposited when the material has no table for it or
    // its energy does not exceed the cutoff; with energy loss off every known product becomes a
    // secondary.
    if (lTracking_dEdx && !neverLocal && (!hasTable || cut >= f.Ek)) {
      step.E_loc = static_cast<float>(static_cast<double>(step.E_loc) + f.Ek);
    } else {
      addSecondary(step, templ, species, f.Ek, dir);
    }
  }
  step.flags |= fFinalStep | fIsGhost;
}

// A loaded library of the target takes precedence over the parametric model; among slots 0-5 the
// last one matching the UID is chosen.
void nucl_inelastic_pX(Step& step, float& /*Tcutoff*/, int targetUID) {
  int slot = -1;
  for (int s = 0; s < 6; ++s)
    if (kEventLibraryTargetUID[s] == targetUID) slot = s;
  if (slot >= 0 && eventLibraryPointers[slot] != nullptr) {
    sampleEventFromLibrary(step, eventLibraryPointers[slot]);
    return;
  }
  const Ray templ = step.newRayFromA();
  const float T = static_cast<float>(step.A.T);
  float p[kNucColumns];
  getNucParametersForTarget(targetUID, T, p);
  // Means come from table columns 3 and 10; all protons are made before the deuterons.
  const int np = Poisson(step, p[3]);
  const int nd = Poisson(step, p[10]);
  const int N = np + nd;
  if (N > 0) {
    vec3dRT e1, e2;
    triad(step.A.v, e1, e2);
    // Energies below 7.878 MeV use 7.878 MeV in the slope formulas, which keeps the exponent in c1
    // at or below zero.
    const float Tm = std::max(T, InelAngC1par[3]);
    float c0, c1;
    if (T <= kHighEnergySwitch) {
      c0 = InelAngC0par[0] + InelAngC0par[1] * Tm + InelAngC0par[2] * Tm * Tm;
      c1 = InelAngC1par[0] + InelAngC1par[1] * std::exp(-(Tm - InelAngC1par[3]) / InelAngC1par[2]);
    } else {
      c0 = 2.1f;
      c1 = -2.476f;
    }
    float E = T;
    for (int i = 0; i < N; ++i) {
      const uint8_t species = i < np ? kPROTON : kDEUTERON;
      float e;
      // Energy is uniform between EMINPROT and what remains after binding and EMINPROT, widened by
      // a Gaussian of sigma 1.5 MeV; a deuteron is scaled by the energy factor to the power i, i
      // counting the protons before it; draws outside [0, E] repeat.
      do {
        const float u = getUnifRndDevF(step);
        const float g = getGaussRndDevF(step);
        e = EMINPROT + u * (E - BINDENE - EMINPROT) + g * EMINPROT / 2;
        if (species == kDEUTERON) e = static_cast<float>(e * std::pow(static_cast<double>(p[5]), i));
      } while (!(e >= 0.0f && e <= E));
      float Esec;
      // A remainder under 1 MeV goes wholly to this particle and ends the loop: E = 10.5 and e =
      // 9.8 give Esec = 10.5.
      if (E - e < kRemainderLimit) {
        Esec = E;
        E = 0.0f;
      } else {
        Esec = e;
        E -= e;
      }
      const float phi = static_cast<float>(kTwoPi * getUnifRndDevF(step));
      // c1 is negative, so the slope grows with the secondary's share of Tm and emission turns
      // more forward.
      const float slope = c0 * std::exp(-c1 * Esec / Tm);
      const float u2 = getUnifRndDevF(step);
      // Inverse-CDF draw of cosT on [-1, 1] with density proportional to exp(-slope (1 - cosT) /
      // 2): u2 = 0 gives 1, u2 = 1 gives -1; the clamp absorbs rounding.
      float cosT = static_cast<float>(1.0 + 2.0 * std::log(1.0 - (1.0 - std::exp(-slope)) * u2) / slope);
      cosT = std::clamp(cosT, -1.0f, 1.0f);
      const float sinT = std::sqrt(1.0f - cosT * cosT);
      const vec3dRT d = combine(cosT, step.A.v, sinT * std::cos(phi), e1, sinT * std::sin(phi), e2);
      if (std::isnan(d.x) || std::isnan(d.y) || std::isnan(d.z)) {
        std::cout << redcolor << "Error in p-X inelastic interaction: secondary particle velocity versor is " << d
                  << normalcolor << "\n"
                  << "cx,cy,cz " << sinT * std::cos(phi) << "," << sinT * std::sin(phi) << "," << cosT << std::endl;
        endProcess(kExitError, false);
      }
      bool hasTable = false;
      const float cut = trackingCutoff(step.imatA, species, hasTable);
      // Only the cutoff is tested here: missing parameters give cutoff 0, which transports every
      // particle of positive energy.
      if (lTracking_dEdx && cut >= Esec && !(species == kPROTON && lScore_LETd)) {
        step.E_loc = static_cast<float>(static_cast<double>(step.E_loc) + Esec);
      } else {
        addSecondary(step, templ, species, Esec, d);
      }
      // Particles still counted once the energy is used up are not made.
      if (E <= 0.0f) break;
    }
  }
  step.flags |= fFinalStep | fIsGhost;
}

// Carbon-12 libraries are slots 6-12; an exact target match with a loaded library is used first.
int carbonLibrarySlot(int targetUID) {
  for (int s = 6; s < kNumEventLibraries; ++s)
    if (kEventLibraryTargetUID[s] == targetUID && eventLibraryPointers[s] != nullptr) return s;
  // No library of its own (Na, Mg, Cl, K, Fe, ... or a missing file): the loaded library of the nearest
  // target mass number.
  const float A = targetUID == 7701 ? 1.0f : matManager.getElement(targetUID).A;
  // Mass numbers by slot; only entries 6-12 are read here.
  static const float kSlotA[kNumEventLibraries] = {12, 14, 16, 31, 32, 40, 1, 12, 14, 16, 31, 32, 40};
  // Nearest mass number among loaded slots, the lower slot on a tie: A = 23 is 7 from O16 and 8
  // from P31, giving slot 9; -1 when no carbon library is loaded.
  int best = -1;
  for (int s = 6; s < kNumEventLibraries; ++s)
    if (eventLibraryPointers[s] != nullptr && (best < 0 || std::fabs(kSlotA[s] - A) < std::fabs(kSlotA[best] - A)))
      best = s;
  return best;
}

void nucl_inelastic_CX(Step& step, int targetUID) {
  const int slot = carbonLibrarySlot(targetUID);
  // With no carbon library loaded at all the run is ended with an error.
  if (slot < 0) {
    std::cout << "Error: fragmentation of C12 on " << targetUID << " not implemented" << std::endl;
    endProcess(kExitErrorMinusOne, false);
  }
  sampleEventFromLibrary(step, eventLibraryPointers[slot]);
}

// Projectiles other than carbon-12 and protons leave the step unchanged.
void doDiscreteInteraction_NuclearInelastic(Step& step, float& Tcutoff, int targetUID) {
  if (step.iray == kCARBON12) nucl_inelastic_CX(step, targetUID);
  else if (step.iray == kPROTON) nucl_inelastic_pX(step, Tcutoff, targetUID);
}

}  // namespace brix
