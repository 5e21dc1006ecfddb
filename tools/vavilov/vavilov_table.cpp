/*
 * Builds, stores and reads a table of reduced losses lambda indexed by kappa node, beta^2 node and
 * quantile node. buildVavilovTable fills each (kappa, beta^2) cell's row from vavilovTableRow,
 * spreads cells round-robin over worker threads that each write their own slice of lambda, and
 * rethrows the first error once all threads have joined. serializeVavilovLut and parseVavilovLut
 * convert a table to and from a little-endian byte image with a 36-byte header, and
 * writeVavilovLut and readVavilovLut wrap them with file I/O. The two lookups interpolate
 * trilinearly and differ only in how the kappa and beta^2 weights are formed.
 */
#include "vavilov_table.h"
#include "core/atomic_file.h"

#include "vavilov_distribution.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace brix::vavilov_gen {
namespace {

// Nine 4-byte fields: nk, kappaMin, kappaMax, nb, beta2Min, beta2Max, ncdf and the two per-log
// scale factors.
constexpr std::size_t kHeaderBytes = 36;

// Emits the least significant byte first, so the image is little-endian whatever the host byte
// order.
void putU32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>((v >> (8 * b)) & 0xffu));
}
void putI32(std::vector<unsigned char>& out, std::int32_t v) { putU32(out, static_cast<std::uint32_t>(v)); }
void putF32(std::vector<unsigned char>& out, float v) {
  std::uint32_t u;
  // memcpy moves the float's bit pattern into an integer without breaking aliasing rules.
  std::memcpy(&u, &v, 4);
  putU32(out, u);
}
// Indexing is unchecked, so callers must ensure at + 4 <= in.size(); parseVavilovLut checks sizes
// before each read.
std::uint32_t getU32(const std::vector<unsigned char>& in, std::size_t at) {
  std::uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= static_cast<std::uint32_t>(in[at + b]) << (8 * b);
  return v;
}
std::int32_t getI32(const std::vector<unsigned char>& in, std::size_t at) {
  return static_cast<std::int32_t>(getU32(in, at));
}
float getF32(const std::vector<unsigned char>& in, std::size_t at) {
  const std::uint32_t u = getU32(in, at);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}

// Position of x on a log-spaced axis of n nodes from lo to hi: lower node and weight of the upper one,
// clamped to the axis; `linear` chooses a weight linear in x (else linear in ln x).
void axisPosition(double x, double lo, double hi, int n, bool linear, int& i0, double& w) {
  // perLog turns ln distance from lo into a node index: nk = 31 over 0.01..10 gives 30 / ln 1000 ≈
  // 4.343, so kappa 0.1 lands at pos ≈ 10.0.
  const double perLog = (n - 1) / std::log(hi / lo);
  const double pos = std::clamp(std::log(x / lo) * perLog, 0.0, static_cast<double>(n - 1));
  // Capping at n - 2 keeps i0 + 1 in range; at x = hi, pos = n - 1, so i0 = n - 2 and the weight
  // becomes 1.
  i0 = std::min(static_cast<int>(pos), n - 2);
  if (linear) {
    // x0 and x1 are the real node values around x, so w is linear in x between them rather than in
    // ln x.
    const double x0 = lo * std::exp(i0 / perLog), x1 = lo * std::exp((i0 + 1) / perLog);
    w = std::clamp((std::clamp(x, lo, hi) - x0) / (x1 - x0), 0.0, 1.0);
  } else {
    w = pos - i0;
  }
}

double lookup(const VavilovTable& t, double kappa, double beta2, double u, bool linear) {
  const VavilovTableShape& s = t.shape;
  int ik, ib;
  double wk, wb;
  axisPosition(kappa, s.kappaMin, s.kappaMax, s.nk, linear, ik, wk);
  axisPosition(beta2, s.beta2Min, s.beta2Max, s.nb, linear, ib, wb);
  // With ncdf = 1001, u = 0.2345 gives pos 234.5, iq 234 and wq 0.5.
  const double pos = std::clamp(u, 0.0, 1.0) * (s.ncdf - 1);
  const int iq = std::min(static_cast<int>(pos), s.ncdf - 2);
  const double wq = pos - iq;
  double sum = 0.0;
  // Sums the eight corners of the enclosing cell, each weighted by the product of its three axis
  // weights; the weights total 1.
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 2; ++c) {
        const double w = (a ? wk : 1 - wk) * (b ? wb : 1 - wb) * (c ? wq : 1 - wq);
        const std::size_t idx = (static_cast<std::size_t>(ik + a) * s.nb + (ib + b)) * s.ncdf + (iq + c);
        sum += w * t.lambda[idx];
      }
  return sum;
}

}  // namespace

// Node 0 is kappaMin and node nk - 1 is kappaMax; the floats are widened to double before the
// ratio.
double kappaNode(const VavilovTableShape& s, int i) {
  return s.kappaMin * std::pow(static_cast<double>(s.kappaMax) / s.kappaMin, static_cast<double>(i) / (s.nk - 1));
}

double beta2Node(const VavilovTableShape& s, int j) {
  return s.beta2Min * std::pow(static_cast<double>(s.beta2Max) / s.beta2Min, static_cast<double>(j) / (s.nb - 1));
}

bool fitsDeviceImageLimits(const VavilovTableShape& s) {
  // Refinement inserts four nodes between neighbours, giving 5n - 4; the defaults give 151 x 51 x
  // 1001 texels, 30,834,804 bytes. The 64-bit products do not overflow.
  const std::uint64_t nk = 5ull * s.nk - 4, nb = 5ull * s.nb - 4, nq = static_cast<std::uint64_t>(s.ncdf);
  return nk <= kMaxImageAxis && nb <= kMaxImageAxis && nq <= kMaxImageAxis && nk * nb * nq * 4 <= kMaxImageBytes;
}

std::vector<double> vavilovTableRow(double kappa, double beta2, int ncdf) {
  const VavilovDistribution d = computeVavilovDistribution(kappa, beta2);
  const double mean = vavilovMean(kappa, beta2), variance = vavilovVariance(kappa, beta2);
  // The mean tolerance is 1 % of the standard deviation, and the variance tolerance is 1 %
  // relative.
  if (std::fabs(d.mean - mean) > 0.01 * std::sqrt(variance) || std::fabs(d.variance / variance - 1.0) > 0.01) {
    throw std::runtime_error("Vavilov distribution at kappa " + std::to_string(kappa) + ", beta^2 " +
                             std::to_string(beta2) + " misses its analytic mean or variance by more than 1 %");
  }
  return vavilovQuantileNodes(d, ncdf);
}

VavilovTable buildVavilovTable(const VavilovTableShape& shape, unsigned threads) {
  // Checked before allocating; requires ncdf >= 3, while parseVavilovLut accepts 2.
  if (shape.nk < 2 || shape.nb < 2 || shape.ncdf < 3 || !(shape.kappaMin > 0 && shape.kappaMax > shape.kappaMin) ||
      !(shape.beta2Min > 0 && shape.beta2Max > shape.beta2Min && shape.beta2Max <= 1.0f)) {
    throw std::invalid_argument("Vavilov table shape is not usable");
  }
  VavilovTable t;
  t.shape = shape;
  t.lambda.assign(static_cast<std::size_t>(shape.nk) * shape.nb * shape.ncdf, 0.0f);
  const int cells = shape.nk * shape.nb;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  std::mutex errorLock;
  std::string firstError;
  auto worker = [&](unsigned id) {
    // Thread id takes cells id, id + threads, and so on; cell = i*nb + j, so its row starts at
    // cell*ncdf and the threads' writes never overlap.
    for (int cell = static_cast<int>(id); cell < cells; cell += static_cast<int>(threads)) {
      try {
        const int i = cell / shape.nb, j = cell % shape.nb;
        const std::vector<double> row = vavilovTableRow(kappaNode(shape, i), beta2Node(shape, j), shape.ncdf);
        std::transform(row.begin(), row.end(), t.lambda.begin() + static_cast<std::ptrdiff_t>(cell) * shape.ncdf,
                       [](double v) { return static_cast<float>(v); });
      } catch (const std::exception& e) {
        // Only the first message is kept; the failing worker abandons its remaining cells while
        // the others run to completion.
        std::lock_guard<std::mutex> lock(errorLock);
        if (firstError.empty()) firstError = e.what();
        return;
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned id = 0; id < threads; ++id) pool.emplace_back(worker, id);
  for (auto& th : pool) th.join();
  // On any failure the partly filled table is discarded.
  if (!firstError.empty()) throw std::runtime_error(firstError);
  return t;
}

std::vector<unsigned char> serializeVavilovLut(const VavilovTable& t) {
  const VavilovTableShape& s = t.shape;
  std::vector<unsigned char> out;
  out.reserve(kHeaderBytes + 4 * t.lambda.size());
  putI32(out, s.nk);
  putF32(out, s.kappaMin);
  putF32(out, s.kappaMax);
  putI32(out, s.nb);
  putF32(out, s.beta2Min);
  putF32(out, s.beta2Max);
  putI32(out, s.ncdf);
  // The scale factors are derived from the shape, and parseVavilovLut skips them without reading
  // them back.
  putF32(out, static_cast<float>((s.nk - 1) / std::log(static_cast<double>(s.kappaMax) / s.kappaMin)));
  putF32(out, static_cast<float>((s.nb - 1) / std::log(static_cast<double>(s.beta2Max) / s.beta2Min)));
  for (float v : t.lambda) putF32(out, v);
  return out;
}

VavilovTable parseVavilovLut(const std::vector<unsigned char>& bytes, const std::string& what) {
  if (bytes.size() < kHeaderBytes) {
    throw std::runtime_error(what + ": " + std::to_string(bytes.size()) + " bytes, shorter than the 36-byte header");
  }
  VavilovTable t;
  VavilovTableShape& s = t.shape;
  s.nk = getI32(bytes, 0);
  s.kappaMin = getF32(bytes, 4);
  s.kappaMax = getF32(bytes, 8);
  s.nb = getI32(bytes, 12);
  s.beta2Min = getF32(bytes, 16);
  s.beta2Max = getF32(bytes, 20);
  s.ncdf = getI32(bytes, 24);
  // The 100000-per-axis cap bounds count before it is used for the size check.
  if (s.nk < 2 || s.nb < 2 || s.ncdf < 2 || s.nk > 100000 || s.nb > 100000 || s.ncdf > 100000) {
    throw std::runtime_error(what + ": header declares an unusable shape " + std::to_string(s.nk) + " x " +
                             std::to_string(s.nb) + " x " + std::to_string(s.ncdf));
  }
  if (!(s.kappaMin > 0 && s.kappaMax > s.kappaMin && s.beta2Min > 0 && s.beta2Max > s.beta2Min)) {
    throw std::runtime_error(what + ": header declares an empty or negative kappa or beta^2 range");
  }
  const std::size_t count = static_cast<std::size_t>(s.nk) * s.nb * s.ncdf;
  // The size must match exactly, so both trailing and missing bytes are rejected.
  if (bytes.size() != kHeaderBytes + 4 * count) {
    throw std::runtime_error(what + ": " + std::to_string(bytes.size()) + " bytes, but the header declares " +
                             std::to_string(count) + " values (" + std::to_string(kHeaderBytes + 4 * count) +
                             " bytes)");
  }
  t.lambda.resize(count);
  for (std::size_t k = 0; k < count; ++k) t.lambda[k] = getF32(bytes, kHeaderBytes + 4 * k);
  return t;
}

void writeVavilovLut(const std::string& path, const VavilovTable& t) {
  const std::vector<unsigned char> bytes = serializeVavilovLut(t);
  // A non-empty string from writeFileWhole is treated as the error message.
  if (const std::string error = writeFileWhole(path, std::string(bytes.begin(), bytes.end())); !error.empty())
    throw std::runtime_error("cannot write '" + path + "': " + error);
}

VavilovTable readVavilovLut(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open '" + path + "'");
  // Reads the whole file; parseVavilovLut then validates its length.
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parseVavilovLut(bytes, path);
}

// Weights are linear in kappa and beta^2 between the log-spaced nodes.
double lookupLinearKappa(const VavilovTable& t, double kappa, double beta2, double u) {
  return lookup(t, kappa, beta2, u, true);
}

// Weights are linear in ln kappa and ln beta^2, taken straight from the fractional node position.
double lookupLogKappa(const VavilovTable& t, double kappa, double beta2, double u) {
  return lookup(t, kappa, beta2, u, false);
}

}  // namespace brix::vavilov_gen
