/*
 * Builds, once per run, a lookup of the total discrete-process mass attenuation for every
 * (material, particle) couple on one logarithmic energy grid, and finds ions that no discrete
 * process acts on. precomputeMAC takes the grid from energyGrid and sweeps each couple with
 * attenuationOnGrid, which probes computeTotalMacroscopicXsec. It stores the results in MACtables,
 * in the flat MACTAB and in each couple's matPartMatrix row. ionsWithoutNuclearModel reuses the
 * same sweep but only tests for all-zero results.
 */
#include "setup/mass_attenuation.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "core/material_settings.h"
#include "core/path_utils.h"
#include "core/physics_settings.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "materials/mat_part_properties.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "records/step.h"
#include "tracking/discrete_interactions.h"

namespace brix {

namespace {

std::vector<float> energyGrid() {
  std::vector<float> E;
  for (int c = 0;; ++c) {
    // There are 50 points per decade starting at 0.01 MeV: c = 50 gives 10^(1 - 2) = 0.1 MeV and c
    // = 100 gives 1 MeV.
    const float e = std::pow(10.f, float(c) * 0.02f - 2.f);
    E.push_back(e);
    // The test comes after the push, so the last entry is the first energy at or above 10000 MeV.
    if (e >= 10000.f) break;
  }
  return E;
}

// The total mass attenuation [cm2/g] of one (material, particle) couple at every energy of E, written into
// values (sized like E); true when it is 0 at all of them.
bool attenuationOnGrid(int imat, int ipart, const std::vector<float>& E, std::vector<float>& values) {
  // Only the particle, the material and the kinetic energy are set on the probe; the rest of the
  // step keeps its default values.
  Step probe;
  probe.iray = static_cast<uint8_t>(ipart);
  probe.imatA = static_cast<int16_t>(imat);
  values.resize(E.size());
  bool zero = true;
  for (std::size_t k = 0; k < E.size(); ++k) {
    probe.A.T = E[k];
    values[k] = computeTotalMacroscopicXsec(probe);
    // The comparison is exact, so any non-zero value, however small, makes the couple need its own
    // table.
    zero = zero && values[k] == 0;
  }
  return zero;
}

void writeDiagnostics() {
  std::ofstream out(joinPath(outputDir, "MAC.txt"), std::ios::trunc);
  if (!out) return;
  out << "# MAC tables\n# E (MeV)";
  // Columns start at table 2, so the shared zero table is not written; table k is headed
  // "Table(k-1)".
  for (std::size_t k = 2; k < MACtables.size(); ++k) out << " Table" << k - 1;
  out << "\n";
  for (std::size_t c = 0; c < MACtables[0].size(); ++c) {
    out << MACtables[0][c] << " ";
    for (std::size_t k = 2; k < MACtables.size(); ++k) out << MACtables[k][c] << " ";
    out << "\n";
  }
}

}  // namespace

void precomputeMAC() {
  const std::vector<float> E = energyGrid();
  MACtables.clear();
  MACtables.push_back(E);
  // Table 1 is all zeros and is shared by every couple whose sweep gives 0 everywhere.
  MACtables.emplace_back(E.size(), 0.f);
  imat_Water = matManager.findMat("Water");
  const float Tmin = E.front(), Tmax = E.back();
  // This is the index scale of the log grid: with 301 points from 0.01 to 10000 MeV, 300/ln(1e6) ≈
  // 21.7, so T = 1 MeV maps to ln(100)·21.7 ≈ 100, the grid point of 1 MeV.
  const float log2idx = float(E.size() - 1) / std::log(Tmax / Tmin);
  for (int imat = 0; imat < Nmat; ++imat) {
    for (int ipart = 0; ipart < Npart; ++ipart) {
      // Rows are material-major, so couple (imat, ipart) sits at imat·Npart + ipart.
      MatPartProperties_struct& row = matPartMatrix[std::size_t(imat) * std::size_t(Npart) + std::size_t(ipart)];
      std::vector<float> values;
      const bool zero = attenuationOnGrid(imat, ipart, E, values);
      row.macTmin = Tmin;
      row.macTmax = Tmax;
      row.macLog2Idx = log2idx;
      if (zero) {
        row.macIdx = 1;
      } else {
        MACtables.push_back(std::move(values));
        // Non-zero couples get tables 2, 3, ... in material-major order, the same order
        // writeDiagnostics uses.
        row.macIdx = static_cast<int32_t>(MACtables.size() - 1);
      }
    }
  }
  if (Verbose[kVerbosityPhysics] > 4) writeDiagnostics();
  std::size_t npmax = 0;
  for (const auto& t : MACtables) npmax = std::max(npmax, t.size());
  mactab_npmax = static_cast<int>(npmax);
  mactab_nlut = static_cast<int>(MACtables.size());
  // Each table is padded to npmax entries with its own last value, so row j of MACTAB starts at
  // j·npmax.
  MACTAB.assign(npmax * MACtables.size(), 0.f);
  for (std::size_t j = 0; j < MACtables.size(); ++j)
    for (std::size_t c = 0; c < npmax; ++c)
      MACTAB[j * npmax + c] = c < MACtables[j].size() ? MACtables[j][c] : MACtables[j].back();
}

std::vector<uint8_t> ionsWithoutNuclearModel(const std::vector<uint8_t>& particles) {
  std::vector<uint8_t> found;
  if (!lTracking_nuc_el && !lTracking_nuc_inel) return found;
  const std::vector<float> E = energyGrid();
  std::vector<float> values;
  // The array is indexed by the uint8_t species, so 256 entries cover every value and a repeated
  // species is tested only once.
  bool seen[256] = {};
  for (const uint8_t ipart : particles) {
    if (seen[ipart]) continue;
    seen[ipart] = true;
    // Geometric rays, leptons, photons and neutrons are no ion beams; protons and carbon-12 have models.
    if (ipart == kPROTON || ipart == kCARBON12 || ipart >= PData.size() || ipart >= Npart || PData[ipart].Z < 1)
      continue;
    bool zero = true;
    // The scan stops at the first material with a non-zero value; when Nmat is 0 the species stays
    // reported.
    for (int imat = 0; imat < Nmat && zero; ++imat) zero = attenuationOnGrid(imat, ipart, E, values);
    if (zero) found.push_back(ipart);
  }
  return found;
}

std::string noNuclearModelWarning(uint8_t particle) {
  return "Warning: " + particleManager.idx2name(particle) +
         " beams have no nuclear interaction model (only protons and carbon-12 ions have one): none of their "
         "ions is lost to nuclear reactions and no fragments are made, so the Bragg peak stands higher against "
         "the plateau than in a real beam";
}

}  // namespace brix
