#include "radiobiology/rbe_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "formats/mhd_writer.h"
#include "geometry/region_manager.h"
#include "input/parsed_block.h"
#include "output/region_map_files.h"

namespace brix {

std::vector<double> RBEModel::Dose;
std::vector<float> RBEModel::AlphaX;
std::vector<float> RBEModel::BetaX;

bool isPlainOutputName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\") == std::string::npos &&
         name.find("..") == std::string::npos;
}

std::string rbeMapPath(const std::string& regionID, const std::string& tag, const std::string& name) {
  const std::string file = regionID + tag + name;
  if (!isPlainOutputName(regionID) || !isPlainOutputName(name)) {
    std::cout.flush();
    std::cerr << redcolor << "Error: the RBE map name '" << file
              << "' would leave the output directory (a path separator or '..' in the region ID or model "
                 "name); rename the region"
              << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
  return joinPath(outputDir, "RBE", file);
}

void RBEModel::init(const char*) {}
void RBEModel::info() {}
void RBEModel::calculate() {}
void RBEModel::scoreEnergyDeposition(int, float, float, int) {}

namespace {

constexpr uint32_t kNotScored = 0xFFFFFFFFu;  //!< scoring-mask entry of a voxel the region does not score

// Stops the run when a result the run writes is no finite single-precision number in a scored voxel: the
// model's parameters or the tissue's photon alphaX and betaX lie where its formula overflows (a parameter
// of 1e30, a lambda of 0 or below in a divisor or an exponent, an alphaX of 1e-30 whose ratio to betaX
// enters squared). The map would otherwise hold inf or NaN where the patient is; the maps written before
// (dose, LETd) stay.
void refuseNonFiniteResults(const RBEModel& m, const Region& r, const uint32_t* mask, std::size_t nn,
                            bool all) {
  auto at = [](const auto& v, std::size_t i) { return i < v.size() ? double(v[i]) : 0.0; };
  for (std::size_t i = 0; i < nn; ++i) {
    if (mask != nullptr && mask[i] == kNotScored) continue;
    const double dose = at(RBEModel::Dose, i);
    const struct {
      const char* what;
      bool written;
      double value;
    } results[] = {{"RBE", lRBE_write_RBE, at(m.RBE, i)},
                   {"biological dose", lRBE_write_DoseBio, at(m.RBE, i) * dose},
                   {"alpha", all && lRBE_write_Alpha, at(m.alpha, i)},
                   {"beta", all && lRBE_write_Beta, at(m.beta, i)}};
    for (const auto& [what, written, value] : results) {
      if (!written || std::isfinite(static_cast<float>(value))) continue;
      const std::size_t nx = std::size_t(std::max(r.nn.x, 1)), ny = std::size_t(std::max(r.nn.y, 1));
      std::cout.flush();
      std::cerr << redcolor << "Error: the RBE model " << m.name << " gives the " << what << " " << value
                << " in voxel [" << i % nx << "," << (i / nx) % ny << "," << i / (nx * ny) << "] of region "
                << r.ID << " (dose " << dose << " Gy, photon alphaX " << at(RBEModel::AlphaX, i) << " per Gy, betaX "
                << at(RBEModel::BetaX, i) << " per Gy2): no finite single-precision number, so its maps would hold "
                << "inf or NaN. The model's parameters (its RBE_" << m.name << " keys, or its table) or the tissue's "
                << "alphaX and betaX (RBE_alphaX, RBE_betaX or the region's alphaBetaX maps) lie where its formula "
                << "overflows: give values of the range the model was fitted in" << normalcolor << "\n"
                << std::flush;
      haltWithError();
    }
  }
}

// Writes the maps whose switch is on among RBE, biological dose and (when all) alpha and beta.
void writeMaps(const RBEModel& m, const std::string& regionID, bool all) {
  Region* r = getRegion(regionID);
  // The manager saves the maps of its own regions: a missing one would leave maps unwritten.
  if (!r) fatalError("cannot write the RBE maps of region " + regionID + ": no region of that name");
  const std::size_t nn = std::size_t(r->nn.x) * r->nn.y * r->nn.z;
  std::vector<float> buf(nn, 0.0f);
  const uint32_t* mask = r->hasScoringMask ? r->scoringMaskIndex : nullptr;
  refuseNonFiniteResults(m, *r, mask, nn, all);
  auto write = [&](const char* tag, auto value) {
    for (std::size_t i = 0; i < nn; ++i) buf[i] = static_cast<float>(value(i));
    const std::string path = rbeMapPath(regionID, tag, m.name);
    write_mhd<float>(path, buf.data(), r->nn, r->bbox, mask);
    if (lOutput_m3d) writeRegionMap3d(path + ".m3d", buf, *r, mask);
  };
  auto at = [](const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; };
  if (lRBE_write_RBE) write(".RBE_", [&](std::size_t i) { return at(m.RBE, i); });
  if (lRBE_write_DoseBio)
    write(".DoseBio_", [&](std::size_t i) { return at(m.RBE, i) * at(RBEModel::Dose, i); });
  if (!all) return;
  if (lRBE_write_Alpha) write(".alpha_", [&](std::size_t i) { return at(m.alpha, i); });
  if (lRBE_write_Beta) write(".beta_", [&](std::size_t i) { return at(m.beta, i); });
}

}  // namespace

void RBEModel::save(std::string regionID) {
  writeMaps(*this, regionID, true);
}

RBE_Constant::RBE_Constant(float v) : value(v) {
  name = "Constant";
}

void RBE_Constant::init(const char*) {
  const int code = gBRIX.getParam("RBE_Constant", value, 1.0f, 0);
  if (code != 0) fatalError(code);
}

void RBE_Constant::info() {
  std::cout << "RBE model: " << name << "\n";
  std::cout << "constant value: " << value << "\n";
}

void RBE_Constant::calculate() {
  RBE.resize(Dose.size());
  for (std::size_t i = 0; i < Dose.size(); ++i) RBE[i] = Dose[i] > 0 ? value : 0.0;
}

void RBE_Constant::save(std::string regionID) {
  writeMaps(*this, regionID, false);
}

}  // namespace brix
