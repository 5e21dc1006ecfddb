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
#include "records/step.h"
#include "tracking/discrete_interactions.h"

namespace brix {

namespace {

std::vector<float> energyGrid() {
  std::vector<float> E;
  for (int c = 0;; ++c) {
    const float e = std::pow(10.f, float(c) * 0.02f - 2.f);
    E.push_back(e);
    if (e >= 10000.f) break;
  }
  return E;
}

void writeDiagnostics() {
  std::ofstream out(joinPath(outputDir, "MAC.txt"), std::ios::trunc);
  if (!out) return;
  out << "# MAC tables\n# E (MeV)";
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
  MACtables.emplace_back(E.size(), 0.f);
  imat_Water = matManager.findMat("Water");
  const float Tmin = E.front(), Tmax = E.back();
  const float log2idx = float(E.size() - 1) / std::log(Tmax / Tmin);
  for (int imat = 0; imat < Nmat; ++imat) {
    for (int ipart = 0; ipart < Npart; ++ipart) {
      MatPartProperties_struct& row = matPartMatrix[std::size_t(imat) * std::size_t(Npart) + std::size_t(ipart)];
      Step probe;
      probe.iray = static_cast<uint8_t>(ipart);
      probe.imatA = static_cast<int16_t>(imat);
      std::vector<float> values(E.size());
      bool zero = true;
      for (std::size_t k = 0; k < E.size(); ++k) {
        probe.A.T = E[k];
        values[k] = computeTotalMacroscopicXsec(probe);
        zero = zero && values[k] == 0;
      }
      row.macTmin = Tmin;
      row.macTmax = Tmax;
      row.macLog2Idx = log2idx;
      if (zero) {
        row.macIdx = 1;
      } else {
        MACtables.push_back(std::move(values));
        row.macIdx = static_cast<int32_t>(MACtables.size() - 1);
      }
    }
  }
  if (Verbose[kVerbosityPhysics] > 4) writeDiagnostics();
  std::size_t npmax = 0;
  for (const auto& t : MACtables) npmax = std::max(npmax, t.size());
  mactab_npmax = static_cast<int>(npmax);
  mactab_nlut = static_cast<int>(MACtables.size());
  MACTAB.assign(npmax * MACtables.size(), 0.f);
  for (std::size_t j = 0; j < MACtables.size(); ++j)
    for (std::size_t c = 0; c < npmax; ++c)
      MACTAB[j * npmax + c] = c < MACtables[j].size() ? MACtables[j][c] : MACtables[j].back();
}

}  // namespace brix
