#include "output/region_scorer_maps.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/input_files.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/phantom_grid.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "formats/mhd_writer.h"
#include "geometry/region_manager.h"
#include "materials/material_manager.h"
#include "output/multichannel_writer.h"
#include "output/region_map_files.h"
#include "output/scorer_accumulator.h"
#include "physics/activation_manager.h"
#include "physics/ionization_detail_manager.h"

namespace brix {

namespace {

// MeV -> J (1.602176462e-13) times g -> kg (1000): a deposit in MeV per gram is a dose of this many Gy.
constexpr double kMeVPerGramToGy = 1.602176462e-10;

// One region's pass: its folder, geometry and the console report.
struct RegionPass {
  Region& r;
  std::string folder;
  uint64_t nvox;
  float V;  // voxel volume [cm3], single precision
  bool isPhantom;
  bool report;

  std::string mapPath(const std::string& name) const { return joinPath(folder, r.ID + "." + name); }

  void write(const std::string& name, const std::vector<float>& values) const {
    writeRegionMapFiles(mapPath(name), values, r, r.hasScoringMask ? r.scoringMaskIndex : nullptr);
  }

  // "<green>ID<text> min,max<tail><normal>" at delivery verbosity 5 or more.
  void range(const std::string& text, const std::vector<float>& v, std::size_t n, const std::string& tail) const {
    if (!report) return;
    std::cout << greencolor << r.ID << text;
    if (n > 0) {
      const auto mm = std::minmax_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
      std::cout << *mm.first << "," << *mm.second;
    } else {
      std::cout << "(empty)";
    }
    std::cout << tail << "\n" << normalcolor;
  }
};

// Refills a program-wide grid with the region's nvox values (as doubles). The grid is sized afresh, so it
// holds zeroes: only the voxels with a value are written, and the pages of the voxels the beam never
// reached take no memory.
void refillGrid(Arr3d<double>& grid, const Region& r, const std::vector<float>& values) {
  grid.resize(r.nn.x, r.nn.y, r.nn.z);
  for (int64_t j = 0; j < grid.N; ++j) {
    const float v = values[static_cast<std::size_t>(j)];
    if (v != 0.f) grid.data[j] = static_cast<double>(v);
  }
}

void edepAndDose(const RegionPass& p, std::vector<float>& buf, bool doseNeeded, bool doseWanted,
                 bool doseToWaterWanted, bool edepWanted) {
  Region& r = p.r;
  const std::size_t n = static_cast<std::size_t>(p.nvox);
  if (p.report) {
    float total = 0;
    for (std::size_t j = 0; j < n; ++j) total += buf[j];
    std::cout << greencolor << r.ID << "\tTotal Edep = " << total << " MeV\n" << normalcolor;
  }
  if (edepWanted) p.write("Edep", buf);
  if (p.isPhantom) refillGrid(Edep, r, buf);
  if (!doseNeeded) return;

  depositToDose(r, buf.data(), n);
  if (doseWanted) p.write("Dose", buf);
  p.range("\tDose range= ", buf, n, " Gy");

  if (!doseToWaterWanted) return;
  doseToDoseToWater(r, buf.data(), n);
  p.write("DoseToWater", buf);
  p.range("\tDose range= ", buf, n, " Gy");
}

// A dose-to-water slot with a component of its own holds the deposit water would have taken: it becomes a
// dose like the deposit does.
void doseToWater(const RegionPass& p, std::vector<float>& buf, bool wanted) {
  const std::size_t n = static_cast<std::size_t>(p.nvox);
  depositToDose(p.r, buf.data(), n);
  if (wanted) p.write("DoseToWater", buf);
  p.range("\tDose range= ", buf, n, " Gy");
}

void letd(const RegionPass& p, const std::vector<float>& buf, bool wanted) {
  const std::size_t n = static_cast<std::size_t>(p.nvox);
  std::vector<float> num(n), den(n);
  for (std::size_t j = 0; j < n; ++j) {
    num[j] = buf[2 * j];
    den[j] = buf[2 * j + 1];
  }
  if (p.r.lWriteLETd_parts) {
    p.range("\tLETd Num range= ", num, n, " ");
    if (wanted) p.write("LETd_Num", num);
    p.range("\tLETd Den range= ", den, n, " ");
    if (wanted) p.write("LETd_Den", den);
  }
  for (std::size_t j = 0; j < n; ++j) num[j] = den[j] > 0 ? num[j] / den[j] : 0.f;
  if (wanted) p.write("LETd", num);
  p.range("\tLETd range= ", num, n, " ");
  if (p.isPhantom) refillGrid(LETd, p.r, num);
}

void activation(const RegionPass& p, const std::vector<float>& buf, int ncomp, bool wanted) {
  if (ncomp <= 0) return;
  const ActivationManager& am = ActivationManager::GetActivationManager();
  const std::vector<float> w = am.getRescalingWeights(p.r);
  const std::size_t n = static_cast<std::size_t>(p.nvox);
  std::vector<float> c(n);
  for (int k = 0; k < ncomp; ++k) {
    for (std::size_t j = 0; j < n; ++j) c[j] = buf[j * std::size_t(ncomp) + std::size_t(k)] * w[j];
    const std::string name = am.getScorerName(k);
    if (wanted) p.write("Activation_" + name, c);
    p.range("\tActivation: " + name + " range= ", c, n, " ");
  }
}

// Bin edges of the region's spectrum, one line "spectrumBins = e0 e1 ... " and the unit line.
std::string spectrumHeader(const RegionScorerManager& m, int ncomp) {
  std::ostringstream os;
  os << "spectrumBins = ";
  for (int b = 0; b <= ncomp; ++b) {
    float e;
    if (m.spectrumBinScale == 0)
      e = static_cast<float>(b) * m.spectrumBinWidth + m.spectrumBinStart;
    else
      e = std::exp(std::log(m.spectrumBinStart) + static_cast<float>(b) / m.spectrumLog2Idx);
    os << e << ' ';
  }
  os << "\nspectrumUnit = " << spectrumUnit << "\n";
  return os.str();
}

void spectrum(const RegionPass& p, std::vector<float>& buf, int ncomp, bool wanted) {
  const RegionScorerManager& m = p.r.scorerManager;
  if (m.spectrumType == 8)  // SPECFLUENCE: track length per voxel volume
    for (float& v : buf) v /= p.V;
  if (!wanted || ncomp < 1) return;
  const std::string path = joinPath(p.folder, p.r.ID + "." + spectrumFileName);
  write_mhd_vectorized<float>(path, buf.data(), p.r.nn, p.r.bbox, ncomp, spectrumHeader(m, ncomp));
  // Its map3d copy holds the channels alone: the bin edges are in the MetaImage header, always written.
  if (lOutput_m3d) {
    const bool mhd = path.size() >= 4 && path.compare(path.size() - 4, 4, ".mhd") == 0;
    writeRegionMap3d((mhd ? path.substr(0, path.size() - 4) : path) + ".m3d", buf, p.r, nullptr, ncomp);
  }
}

bool nonzero(float v) { return v != 0.f; }  // NaN counts as nonzero

void ionizationDetail(const RegionPass& p, const std::vector<float>& buf, int ncomp, bool wanted) {
  if (ncomp <= 0) return;
  const IonizationDetailManager& idm = ionizationDetailManager;
  const std::size_t n = static_cast<std::size_t>(p.nvox);
  const std::size_t nc = static_cast<std::size_t>(ncomp);
  std::vector<float> A(n), B(n), C(n), D(n);
  for (std::size_t j = 0; j < n; ++j) D[j] = p.r.isHomogeneous ? p.r.rho[0] : p.r.rho[j];
  const bool out = wanted;
  for (int k = 0; k < ncomp; ++k) {
    for (std::size_t j = 0; j < n; ++j) A[j] = buf[j * nc + std::size_t(k)];
    if (k == 0) {
      C = A;
      if (out && idm.lWriteTL) p.write("ID_TL", A);
      for (float& v : A) v /= p.V;
      if (out) p.write("ID_Phi", A);
      continue;
    }
    const std::string q = idm.getComponentName(k);
    const bool perTL = std::find(idm.tlWeightedNames.begin(), idm.tlWeightedNames.end(), q) !=
                       idm.tlWeightedNames.end();
    if (perTL || idm.lWriteTLWeightedIp) {
      for (std::size_t j = 0; j < n; ++j) B[j] = nonzero(C[j]) ? A[j] / C[j] : 0.f;
      if (out) p.write("ID_" + q, B);
    }
    if (!perTL) {
      for (std::size_t j = 0; j < n; ++j) B[j] = nonzero(C[j]) && nonzero(D[j]) ? A[j] / (D[j] * p.V) : 0.f;
      if (out) p.write("ID_g" + q, B);
    }
  }
}

}  // namespace

void depositToDose(const Region& r, float* values, std::size_t n) {
  // Deposit [MeV] * K / density [g/cm3] = dose [Gy], K = 1.602e-10 / voxel volume [cm3], in single
  // precision as the maps are written.
  const float V = r.hs.x * r.hs.y * r.hs.z;
  const float K = static_cast<float>(kMeVPerGramToGy / static_cast<double>(V));
  if (r.isHomogeneous) {
    const float rho0 = r.rho[0];
    const float f = rho0 > 0 ? K / rho0 : 0.f;  // not above 0 (or NaN): dose 0
    for (std::size_t j = 0; j < n; ++j) values[j] = rho0 > 0 ? f * values[j] : 0.f;
  } else {
    for (std::size_t j = 0; j < n; ++j) values[j] = r.rho[j] > 0 ? (K / r.rho[j]) * values[j] : 0.f;
  }
}

void doseToDoseToWater(const Region& r, float* values, std::size_t n) {
  if (r.isHomogeneous) {
    const float rmsp = matManager.getMat_RMSP(r.Imat[0]);
    for (std::size_t j = 0; j < n; ++j) values[j] /= rmsp;
  } else {
    for (std::size_t j = 0; j < n; ++j)
      if (r.rho[j] > 0) values[j] /= matManager.getMat_RMSP(r.Imat[j]);
  }
}

void writeRegionScorers(Region* region, std::string subFolder) {
  if (region == nullptr) return;
  Region& r = *region;
  RegionScorerManager& m = r.scorerManager;
  const std::string folder = joinPath(outputDir, subFolder);
  const unsigned char phantomIdx = getRegionIdx("Phantom");
  if (m.nScorers <= 0) return;
  if (mkdir(folder) != 0)
    fatalError("cannot create the folder of the scorer maps " + folder);

  bool doseNeeded = false, doseWanted = false, doseToWaterWanted = false;
  for (int k = 0; k < m.nScorers; ++k) {
    const Scorer& s = m.scorers[k];
    if (s.type == doseScorer) doseNeeded = true, doseWanted = s.outputRequested;
    // Without a component of its own the dose to water is derived from the deposit's dose.
    if (s.type == dose2waterScorer && s.ncomp == 0) doseNeeded = true, doseToWaterWanted = s.outputRequested;
  }

  RegionPass pass{r, folder, uint64_t(r.nn.x) * uint64_t(r.nn.y) * uint64_t(r.nn.z),
                  r.hs.x * r.hs.y * r.hs.z, r.ireg == phantomIdx, Verbose[kVerbosityDelivery] >= 5};
  std::vector<float> buf;
  std::string unread;  // the slots whose accumulators could not be read: their maps are missing
  for (int k = 0; k < m.nScorers; ++k) {
    const Scorer& s = m.scorers[k];
    switch (s.type) {
      case trackScorer: case eDepScorer: case LETdScorer: case countsScorer: case activationScorer:
      case spectraScorer: case trackEndScorer: case ionizationDetailScorer: break;
      case dose2waterScorer:
        if (s.ncomp > 0) break;
        continue;
      default: continue;  // DOSE, a DOSE2WATER without a component and ALPHABETA have no map of their own
    }
    const int rc = getScorerAccumulator(r.ireg, k, buf);
    if (rc != 0) {
      // The buffer still holds the previous slot's values: this slot's maps are skipped, the others are
      // written, and the run then ends non-zero, since a result it scored is missing.
      std::cerr << redcolor << "error getting scorer; error code: " << rc << normalcolor << "\n";
      unread += (unread.empty() ? "" : ", ") + std::to_string(k);
      continue;
    }
    const std::size_t n = static_cast<std::size_t>(pass.nvox);
    switch (s.type) {
      case eDepScorer:
        edepAndDose(pass, buf, doseNeeded, doseWanted, doseToWaterWanted, s.outputRequested);
        break;
      case dose2waterScorer:
        doseToWater(pass, buf, s.outputRequested);
        break;
      case LETdScorer:
        letd(pass, buf, s.outputRequested);
        break;
      case trackScorer:
        for (std::size_t j = 0; j < n; ++j) buf[j] /= pass.V;
        if (s.outputRequested) pass.write("Fluence", buf);
        pass.range("\tFluence range= ", buf, n, " ");
        break;
      case countsScorer:
        if (s.outputRequested) pass.write("Counts", buf);
        pass.range("\tCounts range= ", buf, n, " ");
        break;
      case trackEndScorer:
        if (s.outputRequested) pass.write("TrackEnd", buf);
        pass.range("\tTrackEnds range= ", buf, n, " ");
        break;
      case activationScorer:
        activation(pass, buf, s.ncomp, s.outputRequested);
        break;
      case spectraScorer:
        spectrum(pass, buf, s.ncomp, s.outputRequested);
        break;
      case ionizationDetailScorer:
        ionizationDetail(pass, buf, s.ncomp, s.outputRequested);
        break;
      default:
        break;
    }
  }
  if (!unread.empty())
    fatalError("the scorer slot(s) " + unread + " of region " + r.ID + " could not be read back: their maps are missing from " + folder);
}

void writeScorersForAllRegions(std::string subFolder) {
  for (Region& r : regManager.regions) writeRegionScorers(&r, subFolder);
}

}  // namespace brix
