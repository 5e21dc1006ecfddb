/*
 * Generates proton- and carbon-induced nuclear reaction events and packs them into binary
 * libraries with fixed-size records. Masses come from a table of light-nuclide mass excesses, with
 * a Weizsaecker formula beyond it, and they set the binding checks, the separation energies and
 * each event's Q value. AbrasionAblationModel::generate either samples a geometric abrasion or
 * forms one compound nucleus. In abrasion, overlapping nucleons pool into a fireball that decays
 * by phase space, and the spectators then evaporate through the Generator helper. All randomness
 * comes from the model's xorshift state, so a seed fixes the events. buildEventLibrary writes the
 * header and records, checkEventLibrary validates sizes, and readLibraryEvent indexes into the
 * checked bytes.
 */
#include "event_library.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

namespace brix::nucdata {

namespace {

// atomicMass adds this energy per nucleon to the mass excess, so every mass here is an atomic mass
// in MeV.
constexpr double kAmu = 931.494028;  // [MeV]
constexpr double kPi = 3.141592653589793;

// Atomic mass excesses [MeV] of light nuclides (atomic mass evaluation, rounded to 0.1 keV).
const std::map<std::pair<int, int>, double> kMassExcess = {
    {{0, 1}, 8.0713},   {{1, 1}, 7.2890},   {{1, 2}, 13.1357},  {{1, 3}, 14.9498},  {{2, 3}, 14.9312},
    {{2, 4}, 2.4249},   {{2, 5}, 11.2312},  {{2, 6}, 17.5921},  {{2, 8}, 31.5980},  {{3, 5}, 11.6788},
    {{3, 6}, 14.0869},  {{3, 7}, 14.9071},  {{3, 8}, 20.9458},  {{3, 9}, 24.9549},  {{4, 7}, 15.7690},
    {{4, 8}, 4.9416},   {{4, 9}, 11.3484},  {{4, 10}, 12.6074}, {{4, 11}, 20.1771}, {{5, 8}, 22.9215},
    {{5, 9}, 12.4161},  {{5, 10}, 12.0507}, {{5, 11}, 8.6677},  {{5, 12}, 13.3689}, {{6, 9}, 28.9105},
    {{6, 10}, 15.6986}, {{6, 11}, 10.6503}, {{6, 12}, 0.0},     {{6, 13}, 3.1250},  {{6, 14}, 3.0199},
    {{7, 12}, 17.3381}, {{7, 13}, 5.3455},  {{7, 14}, 2.8634},  {{7, 15}, 0.1014},  {{7, 16}, 5.6838},
    {{8, 14}, 8.0074},  {{8, 15}, 2.8556},  {{8, 16}, -4.7370}, {{8, 17}, -0.8088}, {{8, 18}, -0.7828},
    {{9, 17}, 1.9517},  {{9, 18}, 0.8731},  {{9, 19}, -1.4874}, {{10, 18}, 5.3174}, {{10, 19}, 1.7520},
    {{10, 20}, -7.0419}, {{3, 11}, 40.7284}, {{4, 12}, 25.0766}, {{4, 14}, 39.9548}, {{5, 13}, 16.5622},
    {{5, 14}, 23.6640}, {{5, 15}, 28.9720}, {{6, 15}, 9.8731}, {{6, 16}, 13.6941}, {{7, 17}, 7.8710},
    {{8, 13}, 23.1120}, {{2, 7}, 26.0730}, {{3, 10}, 33.0510}, {{4, 6}, 18.3750}, {{6, 8}, 35.0940},
    {{8, 12}, 32.0480}, {{7, 11}, 24.3030}, {{5, 7}, 27.6770}};

// Tabulated nuclides that are not particle-bound: they break up at once.
bool unboundLight(int Z, int A) {
  // These pairs have tabulated masses, but isBoundNucleus reports them unbound, which makes
  // evaporate treat them as forced break-ups.
  static const std::pair<int, int> unbound[] = {{2, 5}, {3, 5}, {4, 8}, {5, 9}, {2, 7}, {3, 10}, {4, 6},
                                                {6, 8}, {8, 12}, {7, 11}, {5, 7}};
  for (const auto& u : unbound)
    if (u.first == Z && u.second == A) return true;
  return false;
}

// Weizsaecker binding energy [MeV] (volume, surface, Coulomb, asymmetry, pairing).
double semfBinding(int Z, int A) {
  // The pairing term is +11.18/sqrt(A) for even-even nuclei, -11.18/sqrt(A) for odd-odd nuclei,
  // and zero for odd A.
  const int N = A - Z;
  double B = 15.75 * A - 17.8 * std::pow(A, 2.0 / 3.0) - 0.711 * Z * (Z - 1) / std::cbrt(A) -
             23.7 * double(A - 2 * Z) * (A - 2 * Z) / A;
  if (Z % 2 == 0 && N % 2 == 0) B += 11.18 / std::sqrt(A);
  if (Z % 2 == 1 && N % 2 == 1) B -= 11.18 / std::sqrt(A);
  return B;
}

double massExcess(int Z, int A) {
  auto it = kMassExcess.find({Z, A});
  if (it != kMassExcess.end()) return it->second;
  // Outside the table, the mass excess is that of Z hydrogen atoms plus N neutrons, minus the
  // formula binding. This keeps fallback masses consistent with the atomic-mass convention of the
  // table.
  return Z * 7.2890 + (A - Z) * 8.0713 - semfBinding(Z, A);
}

struct Vec4 {
  double E, x, y, z;
  // A slightly negative squared mass from rounding is clamped to 0 instead of producing NaN.
  double mass() const { return std::sqrt(std::max(0.0, E * E - x * x - y * y - z * z)); }
  double p() const { return std::sqrt(x * x + y * y + z * z); }
};

Vec4 operator+(const Vec4& a, const Vec4& b) { return {a.E + b.E, a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec4 operator-(const Vec4& a, const Vec4& b) { return {a.E - b.E, a.x - b.x, a.y - b.y, a.z - b.z}; }

// Boost v from the frame moving with velocity beta (in units of c) into the frame where it moves.
Vec4 boost(const Vec4& v, double bx, double by, double bz) {
  // A zero velocity returns the vector unchanged. Callers pass velocities p/E of massive
  // four-vectors, so b2 stays below 1 and g is finite.
  const double b2 = bx * bx + by * by + bz * bz;
  if (b2 <= 0) return v;
  const double g = 1.0 / std::sqrt(1.0 - b2);
  const double bp = bx * v.x + by * v.y + bz * v.z;
  const double g2 = (g - 1.0) / b2;
  return {g * (v.E + bp), v.x + g2 * bp * bx + g * bx * v.E, v.y + g2 * bp * by + g * by * v.E,
          v.z + g2 * bp * bz + g * bz * v.E};
}

// Uses the velocity of frame (momentum over energy). v is given in the rest frame of frame, and
// the result is in the frame where frame has its stated momentum.
Vec4 boostTo(const Vec4& v, const Vec4& frame) { return boost(v, frame.x / frame.E, frame.y / frame.E, frame.z / frame.E); }

// An excited nucleus (or a free particle when excitation is 0) moving with four-momentum P.
struct Piece {
  int Z, A;
  double Ex;  // excitation energy [MeV]
  Vec4 P;
};

struct Ejectile {
  int z, a;
  double g;  // spin multiplicity
};
// Neutron, proton, deuteron, triton, 3He and alpha, with spin multiplicities 2, 2, 3, 2, 2 and 1.
// The array order is the index j shared by the per-channel arrays in evaporate.
const std::array<Ejectile, 6> kEjectiles = {{{0, 1, 2}, {1, 1, 2}, {1, 2, 3}, {1, 3, 2}, {2, 3, 2}, {2, 4, 1}}};

// For A = 12 this gives sqrt(5/3) * (0.82 * 2.289 + 0.58) ≈ 3.17 fm. A single nucleon gets radius
// 0, so it sits exactly at the shift.
double matterRadius(int A) { return A <= 1 ? 0.0 : std::sqrt(5.0 / 3.0) * (0.82 * std::cbrt(A) + 0.58); }  // [fm]

}  // namespace

// For (6, 12) the table excess is 0, so the result is 12 * kAmu.
double atomicMass(int Z, int A) { return A * kAmu + massExcess(Z, A); }

// A nucleus has a model mass if it is tabulated, or if A > 16 with at least one proton and one
// neutron (the formula branch). Untabulated light nuclei have none.
bool hasModelMass(int Z, int A) {
  if (kMassExcess.count({Z, A})) return true;
  return A > 16 && Z >= 1 && Z < A;
}

// Tabulated nuclei are bound unless they are in the unbound list. Untabulated ones with A <= 16,
// or pure proton or neutron systems, are not bound. Heavier ones need positive neutron and proton
// separation energies from the model masses.
bool isBoundNucleus(int Z, int A) {
  if (A < 1 || Z < 0 || Z > A) return false;
  if (kMassExcess.count({Z, A})) return !unboundLight(Z, A);
  if (A <= 16 || Z < 1 || Z == A) return false;
  const double M = atomicMass(Z, A);
  const double Sn = atomicMass(Z, A - 1) + atomicMass(0, 1) - M;
  const double Sp = atomicMass(Z - 1, A - 1) + atomicMass(1, 1) - M;
  return Sn > 0 && Sp > 0;
}

const std::vector<EventLibrarySpec>& eventLibrarySpecs() {
  // The immediately invoked lambda runs once, on the first call.
  static const std::vector<EventLibrarySpec> specs = [] {
    std::vector<EventLibrarySpec> s;
    const std::pair<const char*, std::pair<int, int>> protonTargets[] = {
        {"C12", {12, 6}}, {"N14", {14, 7}}, {"O16", {16, 8}}, {"P31", {31, 15}}, {"S32", {32, 16}}, {"Ca40", {40, 20}}};
    // Each pair holds (A, Z); the library file name is built from the target label.
    for (const auto& [name, az] : protonTargets)
      s.push_back({std::string("libEvents_p_") + name + ".dat", 1, 1, az.first, az.second, 5.f, 300.f, 60, 100});
    const std::pair<const char*, std::pair<int, int>> carbonTargets[] = {
        {"H1", {1, 1}},   {"C12", {12, 6}},  {"N14", {14, 7}},  {"O16", {16, 8}},
        {"P31", {31, 15}}, {"S32", {32, 16}}, {"Ca40", {40, 20}}};
    // These are carbon-12 projectiles (A 12, Z 6) on hydrogen through calcium, each written to its
    // own file.
    for (const auto& [name, az] : carbonTargets)
      s.push_back({std::string("libEvents_C12_") + name + ".dat", 12, 6, az.first, az.second, 60.f, 6000.f, 100, 40});
    return s;
  }();
  return specs;
}

// A zero seed is replaced because an all-zero xorshift state never leaves zero.
AbrasionAblationModel::AbrasionAblationModel(uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}

double AbrasionAblationModel::uniform() {
  // xorshift64* with the top 53 bits; never 0.
  for (;;) {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    uint64_t r = state_ * 0x2545F4914F6CDD1Dull;
    double u = (r >> 11) * (1.0 / 9007199254740992.0);
    // Rejecting 0 keeps log(u) finite in gauss, decayFireball and the evaporation energy sampling.
    if (u > 0) return u;
  }
}

namespace {

// Holds references to the model's random stream and to the event being filled. Every emitted
// fragment and all photon energy accumulate in ev.
struct Generator {
  AbrasionAblationModel& rng;
  NuclearEvent& ev;

  double gauss() {
    double u1 = rng.uniform(), u2 = rng.uniform();
    // Box-Muller transform; only the cosine branch is used, so each call consumes two uniforms.
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * kPi * u2);
  }
  void isotropic(double& x, double& y, double& z) {
    // Drawing cos(theta) uniform in [-1, 1] and phi uniform gives directions uniform on the
    // sphere.
    double c = 2 * rng.uniform() - 1, s = std::sqrt(std::max(0.0, 1 - c * c)), phi = 2 * kPi * rng.uniform();
    x = s * std::cos(phi);
    y = s * std::sin(phi);
    z = c;
  }

  void emitFinal(int Z, int A, const Vec4& P, double Ex) {
    // Residual excitation leaves by photons: the fragment keeps its velocity.
    const double M = atomicMass(Z, A);
    const double Mstar = M + Ex;
    // The ground-state fragment keeps the Lorentz factor of the excited piece. The photons get P.E
    // - gamma * M = gamma * Ex, which is the excitation energy as seen in the lab. With Ex = 0,
    // nothing is added to the photons and Ek = P.E - M.
    const double gamma = P.E / Mstar;
    const double Ek = (gamma - 1.0) * M;
    ev.photons += P.E - gamma * M;
    double px = P.x, py = P.y, pz = P.z, p = P.p();
    EventFragment f{Z, A, static_cast<float>(std::max(0.0, Ek)), 0.f, 0.f, 1.f};
    // A fragment at rest keeps the default direction (0, 0, 1).
    if (p > 0) {
      f.Cx = static_cast<float>(px / p);
      f.Cy = static_cast<float>(py / p);
      f.Cz = static_cast<float>(pz / p);
    }
    ev.fragments.push_back(f);
  }

  // Breaks a piece into free nucleons by phase space; false when its mass does not allow it.
  bool dissolve(const Piece& n) {
    std::vector<int> charges;
    // The first Z nucleons are protons and the rest are neutrons; all have A = 1.
    for (int i = 0; i < n.A; ++i) charges.push_back(i < n.Z ? 1 : 0);
    return decayFireball(charges, n.P);
  }

  // Sequential evaporation of an excited piece, then its final residue.
  void evaporate(Piece n) {
    for (;;) {
      if (n.A <= 1) break;
      // A piece that is not particle-bound breaks up: no barrier, residues that are themselves unbound
      // allowed (they break up in turn).
      const bool forced = !isBoundNucleus(n.Z, n.A);
      const double M = atomicMass(n.Z, n.A);
      std::array<double, 6> weight{}, U{}, Tnuc{}, S{}, B{};
      double total = 0;
      for (size_t j = 0; j < kEjectiles.size(); ++j) {
        const auto& e = kEjectiles[j];
        const int Zr = n.Z - e.z, Ar = n.A - e.a;
        if (Ar < 1 || Zr < 0 || Zr > Ar) continue;
        // A forced break-up only needs a residue with a model mass. A bound piece may emit only
        // toward bound residues.
        if (forced ? !hasModelMass(Zr, Ar) : !isBoundNucleus(Zr, Ar)) continue;
        // S is the separation energy. B is a Coulomb barrier of 1.44 * z * Zr / (1.5 * (Ar^(1/3) +
        // a^(1/3))) MeV, which is zero for neutrons and for forced break-ups.
        S[j] = atomicMass(Zr, Ar) + atomicMass(e.z, e.a) - M;
        B[j] = (e.z && !forced) ? 1.44 * e.z * Zr / (1.5 * (std::cbrt(Ar) + std::cbrt(e.a))) : 0.0;
        U[j] = n.Ex - S[j] - B[j];
        if (U[j] <= 0) continue;
        const double a = Ar / 8.0;  // level density parameter [1/MeV]
        Tnuc[j] = std::sqrt(U[j] / a);
        const double R = std::cbrt(Ar) + std::cbrt(e.a);
        // The Weisskopf-like weight is g * a_ej * R^2 * T^2 * exp(2 * sqrt(a * U)). Subtracting
        // the parent's exponent, which is common to all channels, keeps exp in range without
        // changing the channel ratios.
        weight[j] = e.g * e.a * R * R * (U[j] / a) * std::exp(2.0 * std::sqrt(a * U[j]) - 2.0 * std::sqrt(n.A / 8.0 * n.Ex));
        total += weight[j];
      }
      // When no channel is open, a forced piece tries to dissolve into nucleons. Otherwise, or if
      // dissolving fails, the loop ends and the piece is emitted with its excitation as photons.
      if (total <= 0) {
        if (forced && dissolve(n)) return;
        break;
      }
      double pick = rng.uniform() * total;
      size_t j = 0;
      // Walks the cumulative weights, skipping closed channels. The last index catches a pick left
      // over by rounding.
      while (j + 1 < kEjectiles.size() && (weight[j] <= 0 || pick > weight[j])) {
        pick -= weight[j];
        ++j;
      }
      // If the walk still lands on a closed channel, the largest weight is used; total > 0
      // guarantees that one is open.
      if (weight[j] <= 0) j = std::distance(weight.begin(), std::max_element(weight.begin(), weight.end()));
      const auto& e = kEjectiles[j];
      // Kinetic energy above the barrier: x exp(-x / T), truncated to what the excitation allows.
      double x = -1;
      for (int tries = 0; tries < 100 && !(x >= 0 && x <= U[j]); ++tries)
        x = -Tnuc[j] * std::log(rng.uniform() * rng.uniform());
      // After 100 rejected draws, the energy falls back to a uniform share of U[j].
      if (!(x >= 0 && x <= U[j])) x = U[j] * rng.uniform();
      const double ExRes = U[j] - x;
      const int Zr = n.Z - e.z, Ar = n.A - e.a;
      const double W = n.P.mass();
      const double m1 = atomicMass(e.z, e.a), m2 = atomicMass(Zr, Ar) + ExRes;
      // The Kallen function gives the two-body momentum in the piece's rest frame. A non-positive
      // value sets pstar to 0.
      const double arg = (W * W - (m1 + m2) * (m1 + m2)) * (W * W - (m1 - m2) * (m1 - m2));
      const double pstar = arg > 0 ? std::sqrt(arg) / (2 * W) : 0.0;
      double ux, uy, uz;
      isotropic(ux, uy, uz);
      Vec4 p1{std::sqrt(m1 * m1 + pstar * pstar), pstar * ux, pstar * uy, pstar * uz};
      // The residue takes the rest-frame energy left over and the opposite momentum, so the pair
      // sums to (W, 0) before both are boosted to the lab.
      Vec4 p2{W - p1.E, -p1.x, -p1.y, -p1.z};
      p1 = boostTo(p1, n.P);
      p2 = boostTo(p2, n.P);
      emitFinal(e.z, e.a, p1, 0.0);
      // The residue becomes the piece for the next step, carrying excitation ExRes and momentum
      // p2.
      n = {Zr, Ar, ExRes, p2};
    }
    // The last residue drops its remaining excitation to photons in emitFinal.
    emitFinal(n.Z, n.A, n.P, n.Ex);
  }

  // Decays a fireball of nucleons (charges given) with total four-momentum P by phase space.
  bool decayFireball(const std::vector<int>& charges, const Vec4& P) {
    const size_t n = charges.size();
    std::vector<double> m(n);
    double msum = 0;
    for (size_t i = 0; i < n; ++i) msum += (m[i] = atomicMass(charges[i], 1));
    const double W = P.mass();
    // Fewer than two nucleons, or an invariant mass not above their summed masses, returns false
    // before anything is emitted, so the caller has nothing to roll back.
    if (n < 2 || W <= msum) return false;
    std::vector<std::array<double, 3>> q(n);
    std::array<double, 3> mean{0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
      double ux, uy, uz;
      isotropic(ux, uy, uz);
      // Raw momenta get exponential magnitudes. Subtracting their mean then makes the total
      // rest-frame momentum zero.
      double mag = -std::log(rng.uniform());
      q[i] = {mag * ux, mag * uy, mag * uz};
      for (int k = 0; k < 3; ++k) mean[k] += q[i][k] / n;
    }
    for (auto& v : q)
      for (int k = 0; k < 3; ++k) v[k] -= mean[k];
    auto energy = [&](double s) {
      double E = 0;
      for (size_t i = 0; i < n; ++i)
        E += std::sqrt(m[i] * m[i] + s * s * (q[i][0] * q[i][0] + q[i][1] * q[i][1] + q[i][2] * q[i][2]));
      return E;
    };
    // energy(0) equals msum, which is below W, and energy grows with s, so doubling hi brackets
    // the root and 200 bisections pin the scale that makes the summed energies equal W.
    double lo = 0, hi = 1;
    while (energy(hi) < W) hi *= 2;
    for (int it = 0; it < 200; ++it) {
      double mid = 0.5 * (lo + hi);
      (energy(mid) < W ? lo : hi) = mid;
    }
    const double s = 0.5 * (lo + hi);
    // Put the small rounding remainder of the energy sum into the photons so the balance stays exact.
    double Esum = 0;
    for (size_t i = 0; i < n; ++i) {
      Vec4 v{0, s * q[i][0], s * q[i][1], s * q[i][2]};
      v.E = std::sqrt(m[i] * m[i] + v.x * v.x + v.y * v.y + v.z * v.z);
      Esum += v.E;
      emitFinal(charges[i], 1, boostTo(v, P), 0.0);
    }
    // The rest-frame remainder W - Esum is boosted by gamma = P.E / W before it is added to the
    // photons.
    ev.photons += (W - Esum) * P.E / W;
    return true;
  }

  void compound(int Ap, int Zp, int At, int Zt, const Vec4& Ptot) {
    const int Z = Zp + Zt, A = Ap + At;
    // Excitation is the invariant mass above the ground state of the fused system, clamped at 0.
    const double Ex = Ptot.mass() - atomicMass(Z, A);
    evaporate({Z, A, std::max(0.0, Ex), Ptot});
  }
};

// At 60 MeV per nucleon this gives 30 + 50/e ≈ 48.4 mb.
double sigmaNN(double Eu) { return 30.0 + 50.0 * std::exp(-Eu / 60.0); }  // [mb] averaged pp/np

}  // namespace

// Takes the projectile (Ap, Zp) with kinetic energy T onto a target (At, Zt) at rest. Below 20 MeV
// per nucleon, or when no abrasion attempt succeeds, the event is a compound nucleus. Q is
// computed from the fragments at the end.
NuclearEvent AbrasionAblationModel::generate(int Ap, int Zp, int At, int Zt, double T) {
  NuclearEvent ev;
  ev.projEk = T;
  Generator gen{*this, ev};
  const double Mp = atomicMass(Zp, Ap), Mt = atomicMass(Zt, At);
  // Relativistic momentum from kinetic energy: p^2 = T^2 + 2 * T * Mp, along +z.
  const double pBeam = std::sqrt(T * T + 2 * T * Mp);
  const Vec4 Pbeam{Mp + T, 0, 0, pBeam}, Ptarget{Mt, 0, 0, 0};
  const Vec4 Ptot = Pbeam + Ptarget;
  const double Eu = T / Ap;

  bool done = false;
  if (Eu >= 20.0) {
    // 1 mb = 0.1 fm^2, so pi * d^2 equals sigmaNN. At 48.4 mb this gives 4.84 fm^2, and d ≈ 1.24
    // fm.
    const double d = std::sqrt(sigmaNN(Eu) / 10.0 / kPi);  // [fm]
    const double Rp = matterRadius(Ap), Rt = matterRadius(At);
    int misses = 0;
    for (int attempt = 0; attempt < 50 && !done; ++attempt) {
      // Nucleon transverse positions and charges.
      auto place = [&](int A, int Z, double R, double shift, std::vector<std::array<double, 2>>& xy, std::vector<int>& q) {
        xy.resize(A);
        q.assign(A, 0);
        for (int i = 0; i < A; ++i) {
          double x, y, z;
          // Points are drawn uniformly in the unit sphere, scaled by R, and only their transverse
          // x, y are kept. The projectile is shifted by b along x.
          do {
            x = 2 * uniform() - 1;
            y = 2 * uniform() - 1;
            z = 2 * uniform() - 1;
          } while (x * x + y * y + z * z > 1);
          xy[i] = {R * x + shift, R * y};
        }
        // Each proton lands on a distinct nucleon; indices already marked are redrawn.
        for (int c = 0; c < Z;) {  // Z random nucleons are protons
          int i = static_cast<int>(uniform() * A);
          if (i < A && !q[i]) {
            q[i] = 1;
            ++c;
          }
        }
      };
      std::vector<std::array<double, 2>> xp, xt;
      std::vector<int> qp, qt;
      // sqrt(u) spreads b uniformly over the disc area. Beyond Rp + Rt + d, no nucleon pair can
      // come within d.
      const double b = (Rp + Rt + d) * std::sqrt(uniform());
      place(Ap, Zp, Rp, b, xp, qp);
      place(At, Zt, Rt, 0.0, xt, qt);
      std::vector<char> hitP(Ap, 0), hitT(At, 0);
      bool any = false;
      for (int i = 0; i < Ap; ++i)
        for (int j = 0; j < At; ++j) {
          double dx = xp[i][0] - xt[j][0], dy = xp[i][1] - xt[j][1];
          // A nucleon hit several times is still marked once, so it joins the fireball once.
          if (dx * dx + dy * dy < d * d) {
            hitP[i] = hitT[j] = 1;
            any = true;
          }
        }
      if (!any) {
        // No collision: not a reaction, sample the geometry again (bounded, then the compound nucleus).
        if (++misses < 100000) --attempt;
        continue;
      }
      // The fireball holds one charge per participant nucleon. Spectator charge and mass are
      // tallied separately.
      std::vector<int> fireball;
      int Zps = 0, Aps = 0, Zts = 0, Ats = 0;
      for (int i = 0; i < Ap; ++i) {
        if (hitP[i]) fireball.push_back(qp[i]);
        else {
          ++Aps;
          Zps += qp[i];
        }
      }
      for (int j = 0; j < At; ++j) {
        if (hitT[j]) fireball.push_back(qt[j]);
        else {
          ++Ats;
          Zts += qt[j];
        }
      }
      // Spectators the model has no mass for (beyond the drip lines) dissolve into the fireball; unbound
      // ones with a known mass break up during ablation.
      auto dissolve = [&](int& Zs, int& As) {
        if (As > 1 && !hasModelMass(Zs, As)) {
          for (int i = 0; i < As; ++i) fireball.push_back(i < Zs ? 1 : 0);
          Zs = As = 0;
        }
      };
      dissolve(Zps, Aps);
      dissolve(Zts, Ats);
      // The holes include spectator nucleons that were dissolved into the fireball, so a dissolved
      // spectator has Aps = 0.
      const int holesP = Ap - Aps, holesT = At - Ats;
      // Goldhaber momenta in the spectators' own frames, and excitation per abraded nucleon.
      auto goldhaber = [&](int A, int removed) {
        if (A <= 1 || removed <= 0) return std::array<double, 3>{0, 0, 0};
        // Removing one nucleon from A = 12 gives sigma = 90 * sqrt(11 / 11) = 90 MeV/c per
        // component.
        double sigma = 90.0 * std::sqrt(double(removed) * (A - removed) / (A - 1));
        return std::array<double, 3>{sigma * gen.gauss(), sigma * gen.gauss(), sigma * gen.gauss()};
      };
      const auto qP = goldhaber(Ap, holesP), qT = goldhaber(At, holesT);
      // Excitation: each hole adds a uniform share of 0 to 26.6 MeV (mean 13.3 MeV per abraded nucleon), so
      // single-nucleon removal often leaves a particle-stable residue.
      auto holeEnergy = [&](int holes) {
        double e = 0;
        for (int i = 0; i < holes; ++i) e += 26.6 * uniform();
        return e;
      };
      // Spectators of one nucleon or none get no excitation.
      const double ExP0 = Aps > 1 ? holeEnergy(holesP) : 0.0, ExT0 = Ats > 1 ? holeEnergy(holesT) : 0.0;
      // Full excitation and Goldhaber momentum are tried first, then half, a quarter and none,
      // until the fireball has enough invariant mass to break into its nucleons.
      for (double scale : {1.0, 0.5, 0.25, 0.0}) {
        const double ExP = ExP0 * scale, ExT = ExT0 * scale;
        Vec4 Pps{0, 0, 0, 0}, Pts{0, 0, 0, 0};
        if (Aps > 0) {
          const double M = atomicMass(Zps, Aps) + ExP;
          Vec4 rest{0, qP[0] * scale, qP[1] * scale, qP[2] * scale};
          rest.E = std::sqrt(M * M + rest.x * rest.x + rest.y * rest.y + rest.z * rest.z);
          // The projectile spectator is built in the projectile rest frame and then boosted by the
          // beam velocity along z. The target spectator stays in the lab.
          Pps = boost(rest, 0, 0, pBeam / (Mp + T));
        }
        if (Ats > 0) {
          const double M = atomicMass(Zts, Ats) + ExT;
          Pts = {0, qT[0] * scale, qT[1] * scale, qT[2] * scale};
          Pts.E = std::sqrt(M * M + Pts.x * Pts.x + Pts.y * Pts.y + Pts.z * Pts.z);
        }
        // The fireball takes whatever four-momentum the spectators leave, so energy and momentum
        // stay balanced.
        const Vec4 Pfb = Ptot - Pps - Pts;
        double mfb = 0;
        for (int q : fireball) mfb += atomicMass(q, 1);
        if (Pfb.E <= 0 || Pfb.E * Pfb.E - Pfb.x * Pfb.x - Pfb.y * Pfb.y - Pfb.z * Pfb.z <= mfb * mfb) continue;
        const size_t before = ev.fragments.size();
        const double photonsBefore = ev.photons;
        // A failed decay restores the fragment list and photon total to their values before this
        // scale was tried.
        if (!gen.decayFireball(fireball, Pfb)) {
          ev.fragments.resize(before);
          ev.photons = photonsBefore;
          continue;
        }
        // Spectators are evaporated only after the fireball has decayed successfully.
        if (Aps > 0) gen.evaporate({Zps, Aps, ExP, Pps});
        if (Ats > 0) gen.evaporate({Zts, Ats, ExT, Pts});
        done = true;
        break;
      }
    }
  }
  if (!done) gen.compound(Ap, Zp, At, Zt, Ptot);

  // Q is the initial rest mass minus the summed ground-state fragment masses, which is the energy
  // released into kinetic energy and photons.
  ev.Q = Mp + Mt;
  for (const auto& f : ev.fragments) ev.Q -= atomicMass(f.Z, f.A);
  return ev;
}

// A positive neventbinOverride replaces the spec's events per bin. The same seed and override
// reproduce the same bytes.
std::vector<char> buildEventLibrary(const EventLibrarySpec& spec, uint64_t seed, int neventbinOverride) {
  const int nev = neventbinOverride > 0 ? neventbinOverride : spec.neventbin;
  AbrasionAblationModel model(seed);
  std::vector<NuclearEvent> events;
  events.reserve(size_t(spec.nbin) * nev);
  size_t maxFrag = 1;
  // Bins span 0 to Ekmax, and T is clamped to [Ekmin, Ekmax]. For 300 MeV and 60 bins, w is 5 MeV,
  // so every draw in bin 0 becomes Ekmin.
  const double w = double(spec.Ekmax) / spec.nbin;
  for (int b = 0; b < spec.nbin; ++b)
    for (int k = 0; k < nev; ++k) {
      double T = std::max<double>(spec.Ekmin, (b + model.uniform()) * w);
      T = std::min<double>(T, spec.Ekmax);
      events.push_back(model.generate(spec.projA, spec.projZ, spec.targA, spec.targZ, T));
      maxFrag = std::max(maxFrag, events.back().fragments.size());
    }
  EventLibraryHeader h{spec.projA, spec.projZ, spec.targA, spec.targZ, spec.Ekmin, spec.Ekmax, spec.nbin, nev,
                       static_cast<int32_t>(sizeof(EventRecordHeader) + sizeof(EventFragment) * maxFrag)};
  // The buffer starts zeroed, so unused fragment slots in shorter records stay zero.
  std::vector<char> out(sizeof h + size_t(h.eventSize) * events.size(), 0);
  std::memcpy(out.data(), &h, sizeof h);
  for (size_t i = 0; i < events.size(); ++i) {
    char* rec = out.data() + sizeof h + i * h.eventSize;
    const NuclearEvent& e = events[i];
    EventRecordHeader eh{static_cast<float>(e.projEk), static_cast<float>(e.Q), static_cast<int32_t>(e.fragments.size())};
    std::memcpy(rec, &eh, sizeof eh);
    std::memcpy(rec + sizeof eh, e.fragments.data(), e.fragments.size() * sizeof(EventFragment));
  }
  return out;
}

EventLibraryHeader checkEventLibrary(const std::vector<char>& bytes, const std::string& name) {
  EventLibraryHeader h{};
  // Checks only the sizes and counts implied by the header; the fragment contents are not
  // inspected.
  if (bytes.size() < sizeof h)
    throw std::runtime_error("event library '" + name + "' is shorter than its 36-byte header");
  std::memcpy(&h, bytes.data(), sizeof h);
  if (h.nbin <= 0 || h.neventbin <= 0 || h.eventSize < int32_t(sizeof(EventRecordHeader)))
    throw std::runtime_error("event library '" + name + "': bad header (nbin " + std::to_string(h.nbin) +
                             ", neventbin " + std::to_string(h.neventbin) + ", eventSize " +
                             std::to_string(h.eventSize) + ")");
  // nbin x neventbin stays below 2^62; times the record size it may not fit 64 bits, so the records are
  // compared with the bytes present by division first.
  const uint64_t records = uint64_t(h.nbin) * uint64_t(h.neventbin);
  const uint64_t body = bytes.size() - sizeof h;
  if (records > body / uint64_t(h.eventSize) || records * uint64_t(h.eventSize) != body)
    throw std::runtime_error("event library '" + name + "': file size " + std::to_string(bytes.size()) +
                             " differs from the expected 36 + " + std::to_string(records) + " x " +
                             std::to_string(h.eventSize) + " bytes");
  // Every record's fragment count must be non-negative and fit in eventSize, using a 12-byte
  // record header and 24 bytes per fragment.
  for (int b = 0; b < h.nbin; ++b)
    for (int k = 0; k < h.neventbin; ++k) {
      EventRecordHeader eh;
      std::memcpy(&eh, bytes.data() + 36 + (size_t(b) * h.neventbin + k) * h.eventSize, sizeof eh);
      if (eh.nfrag < 0 || 12 + 24 * int64_t(eh.nfrag) > h.eventSize)
        throw std::runtime_error("event library '" + name + "': bin " + std::to_string(b) + ", event " +
                                 std::to_string(k) + " declares " + std::to_string(eh.nfrag) +
                                 " fragments, more than its record holds");
    }
  return h;
}

// Expects bytes that checkEventLibrary accepted and bin, k inside the header's ranges. Records are
// addressed as 36 + (bin * neventbin + k) * eventSize.
NuclearEvent readLibraryEvent(const std::vector<char>& bytes, int bin, int k) {
  EventLibraryHeader h;
  std::memcpy(&h, bytes.data(), sizeof h);
  const char* rec = bytes.data() + 36 + (size_t(bin) * h.neventbin + k) * h.eventSize;
  EventRecordHeader eh;
  std::memcpy(&eh, rec, sizeof eh);
  NuclearEvent e;
  e.projEk = eh.projEk;
  e.Q = eh.Qvalue;
  e.fragments.resize(eh.nfrag);
  if (eh.nfrag > 0) std::memcpy(e.fragments.data(), rec + sizeof eh, eh.nfrag * sizeof(EventFragment));
  return e;
}

}  // namespace brix::nucdata
