#include "physics/energy_straggling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/fatal_error.h"
#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "core/random.h"
#include "core/thread_locks.h"
#include "core/worker_threads.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "physics/landau.h"
#include "records/step.h"

namespace brix {

int nk = 0;
int nb = 0;
int ncdf = 0;
float kVavilovMin = 0;
float kVavilovMax = 0;
float betasqVavilovMin = 0;
float betasqVavilovMax = 0;
float fLogk = 0;
float fLogb = 0;
std::vector<float> kVec;
std::vector<float> bVec;
std::vector<float> VAVLUT;

namespace {

constexpr std::size_t kHeaderBytes = 36;  // nine 4-byte header fields
constexpr double kEulerComplement = 0.42278433;  // 1 - Euler's constant: mean of the Landau variable shift
constexpr float kLambdaMinCut = -4.6f;  // below the lowest reduced loss the distributions reach

void rebuildNodeVectors() {
  kVec.resize(static_cast<std::size_t>(nk));
  bVec.resize(static_cast<std::size_t>(nb));
  for (int i = 0; i < nk; ++i) kVec[i] = kVavilovMin * std::exp(static_cast<float>(i) / fLogk);
  for (int j = 0; j < nb; ++j) bVec[j] = betasqVavilovMin * std::exp(static_cast<float>(j) / fLogb);
}

// Lower node and fraction on a log-spaced axis of n nodes; the coordinate is clamped to the axis.
inline void logNode(float x, float xmin, float xmax, float fLog, const std::vector<float>& nodes, int n, int& lo,
                    float& f) {
  x = std::clamp(x, xmin, xmax);
  int i = static_cast<int>(std::log(x / xmin) * fLog);
  i = std::clamp(i, 0, n - 2);
  lo = i;
  f = (x - nodes[i]) / (nodes[i + 1] - nodes[i]);
  f = std::clamp(f, 0.0f, 1.0f);
}

// The table as loaded, before the refinement: the host samples from it. The refinement evaluates this
// table's trilinear interpolant (linear in kappa, beta^2 and u between nodes) at nodes that subdivide its
// cells, and a function linear in each coordinate over a cell is reproduced exactly by linear
// interpolation over any sub-cell: both tables give the same quantile to float rounding. The loaded one
// is 25 times smaller and stays in cache, where a draw from the refined one misses it.
struct LoadedTable {
  int nb = 0, ncdf = 0;
  std::vector<float> kNodes, bNodes, values;
};
LoadedTable loaded;

// The table loadVavilovLUT loaded last, unrefined, recognised by its values' address, count and
// shape: refineVavilovLUTForDevice refines the globals only while they still hold it.
struct PendingRefinement {
  const float* values = nullptr;
  std::size_t count = 0;
  int nk = 0, nb = 0;
} pending;

// Value at quantile u in the cell (ik, ib) of a table of nb_ x ncdf_ rows at fractions fk, fb: linear in u
// between quantile nodes, then in beta^2, then in kappa.
float interpolateCell(const float* table, int nb_, int ncdf_, int ik, float fk, int ib, float fb, float u) {
  const float x = static_cast<float>(ncdf_ - 1) * std::clamp(u, 0.0f, 1.0f);
  int iu = static_cast<int>(x);
  if (iu >= ncdf_ - 1) iu = ncdf_ - 2;
  const float fu = x - static_cast<float>(iu);
  const std::size_t strideK = static_cast<std::size_t>(nb_) * ncdf_;
  const float* p = table + ik * strideK + static_cast<std::size_t>(ib) * ncdf_ + iu;
  auto lerpU = [&](const float* q) { return q[0] + fu * (q[1] - q[0]); };
  const float v00 = lerpU(p), v01 = lerpU(p + ncdf_);
  const float v10 = lerpU(p + strideK), v11 = lerpU(p + strideK + ncdf_);
  const float v0 = v00 + fb * (v01 - v00), v1 = v10 + fb * (v11 - v10);
  return v0 + fk * (v1 - v0);
}

// Lower node and fraction of x on an axis of few nodes by binary search, x clamped to the axis: the same
// cell as logNode but for a coordinate on a node to rounding, where both cells give the node's value.
// The cell of x among the nodes: lo with nodes[lo] <= x < nodes[lo + 1] (the last cell for the last node)
// and the fraction f of the way through it. hint is the cell found last time (kappa and beta^2 change
// little from one step to the next): when it holds x no search is needed; it is updated.
inline void searchNode(float x, const std::vector<float>& nodes, int& hint, int& lo, float& f) {
  x = std::clamp(x, nodes.front(), nodes.back());
  const int n = static_cast<int>(nodes.size());
  const auto h = static_cast<std::size_t>(hint);
  if (hint >= 0 && hint <= n - 2 && nodes[h] <= x && x < nodes[h + 1]) {
    lo = hint;
  } else {
    lo = std::clamp(static_cast<int>(std::upper_bound(nodes.begin(), nodes.end(), x) - nodes.begin()) - 1, 0, n - 2);
    hint = lo;
  }
  f = std::clamp((x - nodes[lo]) / (nodes[lo + 1] - nodes[lo]), 0.0f, 1.0f);
}

// The cells of the thread's last quantile draw.
thread_local int tlsKappaCell = 0;
thread_local int tlsBeta2Cell = 0;

struct InflateWork {
  int thread;
  int nthreads;
  int nkNew;
  int nbNew;
  float* buffer;
};

}  // namespace

bool loadVavilovLUT(const unsigned char* bytes, std::size_t size, const std::string& what, std::string& error) {
  if (bytes == nullptr || size == 0) {
    error = "Vavilov table '" + what + "' is missing or empty";
    return false;
  }
  if (size < kHeaderBytes) {
    error = "Vavilov table '" + what + "' is shorter (" + std::to_string(size) + " bytes) than its 36-byte header";
    return false;
  }
  int32_t i32[3];
  float f32[6];
  std::memcpy(&i32[0], bytes + 0, 4);
  std::memcpy(&f32[0], bytes + 4, 4);
  std::memcpy(&f32[1], bytes + 8, 4);
  std::memcpy(&i32[1], bytes + 12, 4);
  std::memcpy(&f32[2], bytes + 16, 4);
  std::memcpy(&f32[3], bytes + 20, 4);
  std::memcpy(&i32[2], bytes + 24, 4);
  const int nk_ = i32[0], nb_ = i32[1], ncdf_ = i32[2];
  const float kmin = f32[0], kmax = f32[1], bmin = f32[2], bmax = f32[3];
  // The node spacing is the logarithm of max / min: a ratio beyond the float range leaves no spacing.
  if (nk_ < 2 || nb_ < 2 || ncdf_ < 2 || !(kmin > 0) || !(kmax > kmin) || !(bmin > 0) || !(bmax > bmin) ||
      !std::isfinite(kmax) || !std::isfinite(bmax) || !std::isfinite(kmax / kmin) || !std::isfinite(bmax / bmin)) {
    error = "Vavilov table '" + what + "' has an inconsistent header (nk " + std::to_string(nk_) + ", nb " +
            std::to_string(nb_) + ", ncdf " + std::to_string(ncdf_) + ")";
    return false;
  }
  // The GPU engine's device program reads the table on fixed axes and as an image of bounded sides: a table
  // it would read at other kappa or beta^2 than the host, or could not hold, is refused for both engines
  // (the same table serves both).
  auto onAxis = [](float given, float expected) {
    return std::fabs(static_cast<double>(given) - expected) <= 1e-6 * expected;
  };
  if (!onAxis(kmin, kVavilovKappaMin) || !onAxis(kmax, kVavilovKappaMax) || !onAxis(bmin, kVavilovBeta2Min) ||
      !onAxis(bmax, kVavilovBeta2Max)) {
    std::ostringstream s;
    s << "Vavilov table '" << what << "' spans kappa " << kmin << " to " << kmax << " and beta^2 " << bmin
      << " to " << bmax << "; a straggling table spans kappa " << kVavilovKappaMin << " to "
      << kVavilovKappaMax << " (the range where the loss is drawn from it) and beta^2 " << kVavilovBeta2Min
      << " to " << kVavilovBeta2Max << ", the axes on which the GPU engine reads it";
    error = s.str();
    return false;
  }
  // Compared by division: the product of the three counts can pass 2^64 and wrap to a small number.
  const uint64_t room = (size - kHeaderBytes) / 4;
  const uint64_t nk64 = static_cast<uint64_t>(nk_), nb64 = static_cast<uint64_t>(nb_);
  if (nk64 > room || nb64 > room / nk64 || static_cast<uint64_t>(ncdf_) > room / (nk64 * nb64)) {
    error = "Vavilov table '" + what + "' is shorter than its declared counts: " + std::to_string(size) +
            " bytes hold " + std::to_string(room) + " values after the header, which declares nk x nb x ncdf = " +
            std::to_string(nk_) + " x " + std::to_string(nb_) + " x " + std::to_string(ncdf_);
    return false;
  }
  if (5 * static_cast<int64_t>(nk_) - 4 > kVavilovMaxImageSide ||
      5 * static_cast<int64_t>(nb_) - 4 > kVavilovMaxImageSide || ncdf_ > kVavilovMaxImageSide) {
    error =
        "Vavilov table '" + what + "' has " + std::to_string(nk_) + " kappa, " + std::to_string(nb_) +
        " beta^2 and " + std::to_string(ncdf_) +
        " quantile nodes; refined five-fold in kappa and beta^2 the GPU engine reads it as an image of at "
        "most " +
        std::to_string(kVavilovMaxImageSide) + " nodes a side (at most " +
        std::to_string((kVavilovMaxImageSide + 4) / 5) + " kappa and beta^2 nodes, " +
        std::to_string(kVavilovMaxImageSide) + " quantile nodes)";
    return false;
  }
  const uint64_t count = nk64 * nb64 * static_cast<uint64_t>(ncdf_);
  // Each (kappa, beta^2) node holds the quantiles of a distribution: finite and never decreasing in u. A NaN
  // or a dip would be drawn as an energy loss.
  const unsigned char* values = bytes + kHeaderBytes;
  for (uint64_t row = 0; row < nk64 * nb64; ++row) {
    float previous = 0;
    for (int q = 0; q < ncdf_; ++q) {
      float v;
      std::memcpy(&v, values + 4 * (row * static_cast<uint64_t>(ncdf_) + static_cast<uint64_t>(q)), 4);
      const bool finite = std::isfinite(v);
      if (!finite || (q > 0 && v < previous)) {
        std::ostringstream s;
        s << "Vavilov table '" << what << "': kappa node " << row / nb64 + 1 << " of " << nk_
          << ", beta^2 node " << row % nb64 + 1 << " of " << nb_ << ", quantile node " << q + 1 << " of "
          << ncdf_ << ": the reduced loss " << v
          << (finite ? " is below the one before it (" : " is not a finite number");
        if (finite) s << previous << "), and quantiles never decrease";
        error = s.str();
        return false;
      }
      previous = v;
    }
  }
  nk = nk_;
  nb = nb_;
  ncdf = ncdf_;
  kVavilovMin = kmin;
  kVavilovMax = kmax;
  betasqVavilovMin = bmin;
  betasqVavilovMax = bmax;
  VAVLUT.assign(count, 0.0f);
  std::memcpy(VAVLUT.data(), bytes + kHeaderBytes, count * 4);
  fLogk = static_cast<float>(nk - 1) / std::log(kVavilovMax / kVavilovMin);
  fLogb = static_cast<float>(nb - 1) / std::log(betasqVavilovMax / betasqVavilovMin);
  rebuildNodeVectors();
  loaded.nb = nb;
  loaded.ncdf = ncdf;
  loaded.kNodes = kVec;
  loaded.bNodes = bVec;
  loaded.values = VAVLUT;
  pending = PendingRefinement{VAVLUT.data(), VAVLUT.size(), nk, nb};
  return true;
}

int initEnergyStraggling() {
  if (isGeorayOnly) return 0;
  if (!lTracking_fluc) {
    std::cout << magentacolor << "\tenergy straggling is disabled" << normalcolor << std::endl;
    return 0;
  }
  VAVLUT.clear();
  BufferObject buf = dataManager.getBinaryFile(kVavilovTableEntry);
  if (buf.data == nullptr || buf.size == 0) {
    buf.release();
    std::cerr << redcolor << "Error in reading LUT file for energy straggling" << normalcolor << std::endl;
    endProcess(kExitErrorMinusOne, true);
  }
  std::string error;
  const std::string what = dataManager.path.empty()
                               ? std::string(kVavilovTableEntry)
                               : std::string(kVavilovTableEntry) + " in " + dataManager.path;
  const bool ok = loadVavilovLUT(reinterpret_cast<const unsigned char*>(buf.data), buf.size, what, error);
  buf.release();
  if (!ok) {
    std::cerr << redcolor << "Error in reading LUT file for energy straggling: " << error << normalcolor
              << std::endl;
    endProcess(kExitErrorMinusOne, true);
  }
  return 0;
}

void refineVavilovLUTForDevice() {
  if (pending.values == nullptr || VAVLUT.empty() || VAVLUT.data() != pending.values ||
      VAVLUT.size() != pending.count || nk != pending.nk || nb != pending.nb)
    return;
  pending = PendingRefinement();
  inflateVavilovLUT();
}

float Vavilov_lut(float kappa, float beta2, float u) {
  int ik, ib;
  float fk, fb;
  logNode(kappa, kVavilovMin, kVavilovMax, fLogk, kVec, nk, ik, fk);
  logNode(beta2, betasqVavilovMin, betasqVavilovMax, fLogb, bVec, nb, ib, fb);
  return interpolateCell(VAVLUT.data(), nb, ncdf, ik, fk, ib, fb, u);
}

float vavilovQuantile(float kappa, float beta2, float u) {
  // The loaded table has few nodes per axis (31 and 11): a binary search finds the cell in a handful of
  // comparisons, cheaper than two logarithms.
  int ik, ib;
  float fk, fb;
  searchNode(kappa, loaded.kNodes, tlsKappaCell, ik, fk);
  searchNode(beta2, loaded.bNodes, tlsBeta2Cell, ib, fb);
  return interpolateCell(loaded.values.data(), loaded.nb, loaded.ncdf, ik, fk, ib, fb, u);
}

void* inflateVavilovLUT_pthread(void* arg) {
  const InflateWork& w = *static_cast<InflateWork*>(arg);
  const float flk = static_cast<float>(w.nkNew - 1) / std::log(kVavilovMax / kVavilovMin);
  const float flb = static_cast<float>(w.nbNew - 1) / std::log(betasqVavilovMax / betasqVavilovMin);
  for (int i = w.thread; i < w.nkNew; i += w.nthreads) {
    const float kappa = kVavilovMin * std::exp(static_cast<float>(i) / flk);
    for (int j = 0; j < w.nbNew; ++j) {
      const float beta2 = betasqVavilovMin * std::exp(static_cast<float>(j) / flb);
      float* out = w.buffer + (static_cast<std::size_t>(i) * w.nbNew + j) * ncdf;
      for (int q = 0; q < ncdf; ++q)
        out[q] = Vavilov_lut(kappa, beta2, static_cast<float>(q) / static_cast<float>(ncdf - 1));
    }
  }
  return nullptr;
}

void inflateVavilovLUT() {
  const int nkNew = 5 * nk - 4, nbNew = 5 * nb - 4;
  std::vector<float> buffer(static_cast<std::size_t>(nkNew) * nbNew * ncdf, 0.0f);
  const int n = std::max(1, pthreads_max_num);
  std::vector<InflateWork> work(static_cast<std::size_t>(n));
  for (int t = 0; t < n; ++t) work[t] = InflateWork{t, n, nkNew, nbNew, buffer.data()};
  if (n == 1) {
    inflateVavilovLUT_pthread(&work[0]);  // one worker: no thread to start
  } else {
    runWorkerThreads("straggling table", n, [&work](int t) { inflateVavilovLUT_pthread(&work[t]); });
  }
  const int nkOld = nk, nbOld = nb;
  nk = nkNew;
  nb = nbNew;
  fLogk = static_cast<float>(5 * nkOld - 5) / std::log(kVavilovMax / kVavilovMin);
  fLogb = static_cast<float>(5 * nbOld - 5) / std::log(betasqVavilovMax / betasqVavilovMin);
  VAVLUT.swap(buffer);
  rebuildNodeVectors();
  pending = PendingRefinement();
}

void getVavilovLUTShape(int& nk_, int& nb_, int& ncdf_) {
  nk_ = nk;
  nb_ = nb;
  ncdf_ = ncdf;
}

float Vavilov(float, float, float) { return -1.2345f; }

double bohrStragglingSigma(double T, double m, int q, double ZoverA, double rhodz) {
  const double beta2 = T * (T + 2 * m) / ((T + m) * (T + m));
  const double gamma = T / m + 1;
  const double Tmax = 1.022 * beta2 * gamma * gamma / (0.26112098 / (m * m) + 2 * gamma * 0.511 / m + 1);
  const double xi = 0.15359637 * ZoverA * q * q / beta2 * rhodz;
  return std::sqrt((1 - 0.5 * beta2) * xi * Tmax);
}

StragglingParams stragglingParams(float T, float m, int q, float ZoverA, float rhodz) {
  StragglingParams p;
  p.beta2 = static_cast<float>(static_cast<double>(T) * (T + 2.0 * m) /
                               ((T + static_cast<double>(m)) * (T + static_cast<double>(m))));
  const float gamma = T / m + 1.0f;
  p.Tmax = 1.022f * p.beta2 * gamma * gamma / (0.26112098f / (m * m) + 2.0f * gamma * 0.511f / m + 1.0f);
  // xi = (K/2) (Z/A) z^2 / beta^2 * rho dz with K/2 = 0.1535964 MeV cm2/g.
  p.xi = 0.15359637f * ZoverA * static_cast<float>(q * q) / p.beta2 * rhodz;
  p.kappa = p.xi / p.Tmax;
  return p;
}

float straggledEnergyLoss(uint64_t* state, float T, float m, int q, float ZoverA, float rhodz, float meanLoss) {
  const StragglingParams sp = stragglingParams(T, m, q, ZoverA, rhodz);
  const float beta2 = sp.beta2, Tmax = sp.Tmax, xi = sp.xi, kappa = sp.kappa;
  if (kappa >= 10.0f) {  // Gaussian (Bohr)
    const float sigma = std::sqrt((1.0f - 0.5f * beta2) * xi * Tmax);
    if (3.0f * sigma > meanLoss) return meanLoss;
    float a, b;
    polarGaussPairF(state, a, b);
    const float d = meanLoss + sigma * b;
    return d < 0.0f ? meanLoss : d;
  }
  const float lambdaMean = -(std::log(kappa) + static_cast<float>(kEulerComplement) + beta2);
  const float lambdaMin = lambdaMean - meanLoss / xi;
  float r = myfrand(state);
  if (lambdaMin > kLambdaMinCut) return meanLoss;
  float lambda;
  if (static_cast<double>(kappa) < 0.01) {  // Landau, cut at lambda_max so that the mean stays finite
    const float lambdaMax = 0.60715f + 1.1934f * lambdaMean +
                            (0.67794f + 0.052382f * lambdaMean) * std::exp(0.94753f * lambdaMean + 0.74442f);
    // A uniform of exactly 1 gives an infinite lambda and is drawn again by the loop; 0 cannot come from a
    // non-zero state, but would take the logarithm of 0 (DESIGN decision 4), so it is lifted.
    auto draw = [&]() { return landau(r > 0.0f ? r : 0x1p-24f); };
    lambda = draw();
    while (lambda > lambdaMax) {
      r = myfrand(state);
      lambda = draw();
    }
  } else {
    lambda = vavilovQuantile(kappa, beta2, r);
  }
  return meanLoss + xi * (lambda - lambdaMean);
}

float energyStraggling(Step& step, float meanLoss) {
  const pdata_s& p = PData[step.iray];
  const float rhodz = step.pathLength * step.rho;
  const float ZoverA = matManager.getMat_ZoverA(step.imatA);
  return straggledEnergyLoss(&step.randState, static_cast<float>(step.A.T), p.m, p.q, ZoverA, rhodz, meanLoss);
}

}  // namespace brix
