/*
 * Builds the particle table and the lookups on it. init appends the built-in species in a fixed
 * order through addParticle, which keeps names, aliases and brix::PData index-aligned. It then
 * sets the scattering factors and may print the listing. The lookups translate between names or
 * aliases, codes and one-byte indexes, with 255 meaning no match. setBeamParticle uses the name
 * lookup to pick the beam species, or ends the run after printing the listing.
 */
#include "materials/particle_table.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/material_settings.h"
#include "core/txt_table_layout_manager.h"
#include "core/verbosity.h"
#include "input/string_tools.h"

namespace brix {

std::vector<pdata_s> PData;

namespace {

constexpr int kInputSection = 7;  // index of the input section in brix::Verbose

// One built-in species as written below; its aliases are a single ';'-separated string that
// addParticle splits.
struct BuiltinRow {
  const char* name;
  const char* aliases;
  int ID;
  float mu;  // [u]
  int q, Z, A;
};

// The built-in species in index order. Masses in u are the nuclear (bare) masses for the ions.
const BuiltinRow kBuiltinRows[] = {
    {"NOPARTICLE", "Noparticle", 0, 0.f, 0, 0, 0},
    {"GEORAY", "Georay", 99, 0.f, 0, 0, 0},
    {"PROTON", "p ; proton ; H1", 2212, 1.00727f, 1, 1, 1},
    {"NEUTRON", "n ; neutron", 2112, 1.008665f, 0, 0, 1},
    {"ELECTRON", "e- ; electron ; beta-", 11, 0.0005485799f, -1, 0, 0},
    {"POSITRON", "e+ ; positron ; beta+", -11, 0.0005485799f, 1, 0, 0},
    {"PHOTON", "photon ; gamma", 22, 0.f, 0, 0, 0},
    {"DEUTERON", "D ; H2", 1000010020, 2.0141017f, 1, 1, 2},
    {"TRITON", "T ; H3", 1000010030, 3.0160491f, 1, 1, 3},
    {"HELIUM4", "alpha ; He4", 1000020040, 4.002603f, 2, 2, 4},
    {"HELIUM3", "He3", 1000020030, 3.0160294f, 2, 2, 3},
    {"HELIUM6", "He6", 1000020060, 6.018889f, 2, 2, 6},
    {"LITHIUM6", "Li6", 1000030060, 6.015123f, 3, 3, 6},
    {"LITHIUM7", "Li7", 1000030070, 7.0160046f, 3, 3, 7},
    {"LITHIUM8", "Li8", 1000030080, 8.022488f, 3, 3, 8},
    {"LITHIUM9", "Li9", 1000030090, 9.02679f, 3, 3, 9},
    {"BERYLLIUM7", "Be7", 1000040070, 7.0169296f, 4, 4, 7},
    {"BERYLLIUM9", "Be9", 1000040090, 9.012182f, 4, 4, 9},
    {"BERYLLIUM10", "Be10", 1000040100, 10.013534f, 4, 4, 10},
    {"BORON8", "B8", 1000050080, 8.024608f, 5, 5, 8},
    {"BORON9", "B9", 1000050090, 9.0133295f, 5, 5, 9},
    {"BORON10", "B10", 1000050100, 10.012937f, 5, 5, 10},
    {"BORON11", "B11", 1000050110, 11.009305f, 5, 5, 11},
    {"CARBON9", "C9", 1000060090, 9.031036f, 6, 6, 9},
    {"CARBON10", "C10", 1000060100, 10.016853f, 6, 6, 10},
    {"CARBON11", "C11", 1000060110, 11.011434f, 6, 6, 11},
    {"CARBON12", "C12", 1000060120, 12.f, 6, 6, 12},
    {"OXYGEN16", "O16", 1000080160, 15.994915f, 8, 8, 16},
    {"ZORK", "Zork", 81, 0.f, 0, 0, 0},
};

}  // namespace

void ParticleManager::addParticle(const std::string& name, int ID, float mass_u, int q, int Z, int A,
                                  const std::string& aliasText) {
  // These pushes belong together: a species' name, its alias list and its PData row share one
  // index.
  names.push_back(name);
  std::vector<std::string> list;
  for (const std::string& piece : strtokens(aliasText, ";")) {
    std::string a = trim(piece);
    if (!a.empty()) list.push_back(a);
  }
  aliases.push_back(list);
  pdata_s row{};
  row.ID = ID;
  // The mass is widened to double before scaling: 1.00727 u times 931.494028 gives about 938.27
  // MeV/c2, which is then stored as float.
  row.m = static_cast<float>(static_cast<double>(mass_u) * kParticleMeVPerU);
  row.mu = mass_u;
  row.q = q;
  row.Z = Z;
  // Deuteron A 2, Z 1 gives N 1.
  row.N = A - Z;
  row.A = A;
  // This neutral default is kept for Z below 2; updateMCSrescalingFactors replaces it for heavier
  // species.
  row.mcsFac0 = 1.f;
  PData.push_back(row);
}

void ParticleManager::updateMCSrescalingFactors() {
  // The array is indexed by Z - 2: helium (Z 2) reads entry 0 and carbon (Z 6) entry 4, while
  // oxygen (Z 8) takes the branch for Z above 6.
  static const float kByZ[5] = {1.36f, 1.39f, 1.40f, 1.41f, 1.41f};  // Z = 2 .. 6
  for (pdata_s& p : PData) {
    if (p.Z >= 2 && p.Z <= 6)
      p.mcsFac0 = kByZ[p.Z - 2];
    else if (p.Z > 6)
      p.mcsFac0 = 1.42f;
  }
}

void ParticleManager::init() {
  for (const BuiltinRow& r : kBuiltinRows) addParticle(r.name, r.ID, r.mu, r.q, r.Z, r.A, r.aliases);
  // Npart counts every row now in PData, including NOPARTICLE at index 0.
  Npart = static_cast<int>(PData.size());
  updateMCSrescalingFactors();
  if (Verbose[kInputSection] >= 3) listAvailableParticles(std::cout);
}

void ParticleManager::listAvailableParticles(std::ostream&) {
  std::ostream& out = std::cout;  // the listing always goes to standard output
  // Index 0 is not listed, so the table has Npart - 1 rows and row j - 1 shows species j; max
  // keeps the count at zero for an empty table.
  const int nrows = std::max(0, Npart - 1);
  TxtTableLayoutManager t(nrows, 7);
  // An empty normalcolor means the program prints without color codes, so the table drops them
  // too.
  if (normalcolor[0] == '\0') t.useColors = 0;
  t.setColumnHeaders({"ID", "q", "Z", "A", "m (amu)", "m (MeV/c^2)", "aliases"});
  // The loop is also bounded by PData.size(), so an Npart larger than the table cannot read past
  // it.
  for (int j = 1; j < Npart && j < static_cast<int>(PData.size()); ++j) {
    const pdata_s& p = PData[static_cast<std::size_t>(j)];
    if (p.ID == 88) continue;
    const int row = j - 1;
    t.set(row, -1, names[static_cast<std::size_t>(j)]);
    t.setColor(row, -1, "green");
    t.set(row, 0, p.ID);
    t.set(row, 1, p.q);
    t.set(row, 2, p.Z);
    t.set(row, 3, p.A);
    // The mass in u is recomputed from the stored MeV value, so it can differ from mu in the last
    // float digits.
    t.set(row, 4, static_cast<double>(p.m) / kParticleMeVPerU);
    t.set(row, 5, p.m);
    t.set(row, 6, join(aliases[static_cast<std::size_t>(j)], ", "));
  }
  // Each column is set to its longest cell text plus two characters of padding.
  for (int q = 0; q < t.nCols; ++q) {
    std::size_t w = 0;
    for (int p = 0; p < t.nRows; ++p)
      w = std::max(w, t.cellText[static_cast<std::size_t>(p)][static_cast<std::size_t>(q)].size());
    t.columnWidth[static_cast<std::size_t>(q)] = static_cast<int>(w) + 2;
  }
  t.print(out, 0);
  out << "\n";
  const std::string rule(80, '-');
  out << rule << "\n";
  const char* legend[5][2] = {{"ID:\t", "particle numeric identifier (PDG code)"},
                              {"q:\t", "particle electric charge in elementary charge units"},
                              {"Z:\t", "proton number of an ion (num of protons)"},
                              {"A:\t", "mass number of an ion (protons + neutrons)"},
                              {"m:\t", "particle mass in amu and in MeV/c^2 units"}};
  for (auto& l : legend) out << greencolor << l[0] << normalcolor << l[1] << "\n";
  out << rule << "\n";
}

uint8_t ParticleManager::name2idx(const std::string& name) const {
  for (std::size_t j = 0; j < names.size(); ++j) {
    // Names compare ignoring case but aliases must match exactly: "proton" finds PROTON by name,
    // and "D" finds DEUTERON while "d" finds nothing.
    if (icompare(names[j], name)) return static_cast<uint8_t>(j);
    for (const std::string& a : aliases[j])
      if (a == name) return static_cast<uint8_t>(j);
  }
  return kNoParticle;
}

int ParticleManager::name2ID(const std::string& name) const {
  const uint8_t i = name2idx(name);
  // An unknown name gives 0, the same code as the NOPARTICLE row.
  return i == kNoParticle ? 0 : PData[i].ID;
}

std::string ParticleManager::idx2name(uint8_t idx) const {
  return idx < names.size() ? names[idx] : std::string("unknown");
}

std::string ParticleManager::ID2name(int ID) const {
  const uint8_t i = ID2idx(ID);
  return i == kNoParticle ? std::string("unknown") : idx2name(i);
}

uint8_t ParticleManager::ID2idx(int ID) const {
  // The loop stops before index 255, so a found row can never be mistaken for kNoParticle.
  for (std::size_t j = 0; j < PData.size() && j < kNoParticle; ++j)
    if (PData[j].ID == ID) return static_cast<uint8_t>(j);
  return kNoParticle;
}

int ParticleManager::numAliases(uint8_t idx) const {
  return idx < aliases.size() ? static_cast<int>(aliases[idx].size()) : 0;
}

std::string ParticleManager::alias(uint8_t idx, int k) const {
  if (idx >= aliases.size() || k < 0 || k >= static_cast<int>(aliases[idx].size())) return "";
  return aliases[idx][static_cast<std::size_t>(k)];
}

// After this, init must run again before any lookup or PData index is used.
void ParticleManager::reset() {
  names.clear();
  aliases.clear();
  PData.clear();
}

std::string getParticleName(uint8_t idx) { return particleManager.idx2name(idx); }

void setBeamParticle(std::string name) {
  const uint8_t idx = particleManager.name2idx(name);
  // 255 is kNoParticle, the value name2idx returns when nothing matches.
  if (idx != 255) {
    beamParticleIdx = idx;
    return;
  }
  const std::string rule(72, '+');
  // The flushes keep the two streams in order, so the listing on standard output appears between
  // the two rules on standard error.
  std::cout.flush();
  std::cerr << "\n" << rule << "\n";
  particleManager.listAvailableParticles(std::cerr);  // the table itself goes to standard output
  std::cout.flush();
  std::cerr << "\n" << rule << "\n";
  std::cerr << redcolor << "Error: particle \"" << name << "\" not found\ncheck list above for allowed particles\n"
            << normalcolor;
  std::cerr.flush();
  // Ends the run; beamParticleIdx keeps its earlier value.
  haltWithError();
}

}  // namespace brix
