// A region's face to its scorers and to the results they accumulate: adding and finding scorers, the
// scoring mask test, and per-voxel dose, LETd, radiobiological components and alphaX/betaX maps.
#include <cstdint>
#include <vector>

#include "geometry/region.h"
#include "output/scorer_accumulator.h"

namespace brix {

namespace {

// MeV per gram -> Gy: 1.602176462e-13 J per MeV times 1000 g per kg.
constexpr double kMeVPerGramToGy = 1.602176462e-10;

}  // namespace

int Region::addScorer(int type) {
  RegionScorerManager& m = scorerManager;
  switch (type) {
    case trackScorer:
    case eDepScorer:
    case countsScorer:
    case activationScorer:
    case trackEndScorer:
    case ionizationDetailScorer:
      return m.addScorer(type, 1);
    case doseScorer:
      m.addScorer(eDepScorer, 1);
      return m.addScorer(type, 1);
    case dose2waterScorer:
      // No component: the set-up gives it one where the region holds a material with stopping-power
      // tables of its own (requestDoseToWaterScoring); elsewhere dose to water is derived at output.
      m.addScorer(eDepScorer, 1);
      return m.addScorer(type, 0);
    case LETdScorer:
      return m.addScorer(type, 2);
    case spectraScorer:
      return m.addScorer(type, m.spectrumBinNum);
    default:
      return -1;
  }
}

Scorer* Region::getScorer(int i) {
  if (i < 0 || i >= scorerManager.nScorers) return nullptr;
  return &scorerManager.scorers[i];
}

int Region::findScorerIndex(int type) const {
  for (int i = 0; i < scorerManager.nScorers; ++i)
    if (scorerManager.scorers[i].type == type) return i;
  return -1;
}

namespace {

// Accumulated values of the lowest scorer of the type: 0 with A filled; -300 without such a scorer; the
// accumulator's failure code otherwise (A then holds nothing usable).
int accumulated(const Region& r, int type, std::vector<double>& A, std::size_t needed, int* slot = nullptr) {
  const int i = r.findScorerIndex(type);
  if (i < 0) return -300;
  if (slot) *slot = i;
  A.clear();
  const int rc = getScorerAccumulator(r.ireg, i, A);
  if (rc != 0) return rc;
  return A.size() >= needed ? 0 : -60;
}

}  // namespace

int Region::getDose(std::vector<double>& out, int) {
  const std::size_t N = voxelCount(nn);
  out.assign(N, 0.0);
  std::vector<double> A;
  const int rc = accumulated(*this, eDepScorer, A, N);
  if (rc != 0) return rc;
  const float volume = hs.x * hs.y * hs.z;
  const float factor = static_cast<float>(kMeVPerGramToGy / double(volume));
  if (isHomogeneous) {
    if (rho[0] > 0) {
      const float q = factor / rho[0];
      for (std::size_t k = 0; k < N; ++k) out[k] = A[k] * double(q);
    }
  } else {
    for (std::size_t k = 0; k < N; ++k)
      if (rho[k] > 0) out[k] = A[k] * double(factor) / double(rho[k]);
  }
  return 0;
}

int Region::getLETd(std::vector<double>& out, int) {
  const std::size_t N = voxelCount(nn);
  out.assign(N, 0.0);
  std::vector<double> A;
  const int rc = accumulated(*this, LETdScorer, A, 2 * N);
  if (rc != 0) return rc;
  std::vector<double> num(N), den(N);
  for (std::size_t k = 0; k < N; ++k) {
    num[k] = A[2 * k];
    den[k] = A[2 * k + 1];
  }
  for (std::size_t k = 0; k < N; ++k) out[k] = den[k] > 0 ? num[k] / den[k] : 0.0;
  return 0;
}

int Region::getAlphaBeta(std::vector<double>& out, int icomp, int) {
  const std::size_t N = voxelCount(nn);
  out.assign(N, 0.0);
  const int i = findScorerIndex(alphaBetaScorer);
  if (i < 0) return -300;
  const int c = scorerManager.scorers[i].ncomp;
  if (icomp < 0 || icomp >= c) return -1;
  std::vector<double> A;
  const int rc = accumulated(*this, alphaBetaScorer, A, N * std::size_t(c));
  if (rc != 0) return rc;
  for (std::size_t k = 0; k < N; ++k) out[k] = A[k * std::size_t(c) + std::size_t(icomp)];
  return 0;
}

int Region::getAlphaX(std::vector<float>& out, float alphaXValue, float) {
  const std::size_t N = voxelCount(nn);
  out.assign(N, alphaXValue);
  if (!alphaX.empty()) out.assign(alphaX.begin(), alphaX.end());
  return 0;
}

int Region::getBetaX(std::vector<float>& out, float, float betaXValue) {
  const std::size_t N = voxelCount(nn);
  out.assign(N, betaXValue);
  if (!betaX.empty()) out.assign(betaX.begin(), betaX.end());
  return 0;
}

}  // namespace brix
