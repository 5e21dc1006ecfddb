#include "radiobiology/rbe_model.h"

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

// Writes the maps whose switch is on among RBE, biological dose and (when all) alpha and beta.
void writeMaps(const RBEModel& m, const std::string& regionID, bool all) {
  Region* r = getRegion(regionID);
  // The manager saves the maps of its own regions: a missing one would leave maps unwritten.
  if (!r) fatalError("cannot write the RBE maps of region " + regionID + ": no region of that name");
  const std::size_t nn = std::size_t(r->nn.x) * r->nn.y * r->nn.z;
  std::vector<float> buf(nn, 0.0f);
  const uint32_t* mask = r->hasScoringMask ? r->scoringMaskIndex : nullptr;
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
