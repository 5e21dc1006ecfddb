#pragma once
// The Vavilov quantile table "data/fluc/Vavilov_v01.lut": its shape, its computation and its file.
//
// File layout (little-endian): i32 nk, f32 kappaMin, f32 kappaMax, i32 nb, f32 beta2Min, f32 beta2Max,
// i32 ncdf, f32 fLogk = (nk-1)/ln(kappaMax/kappaMin), f32 fLogb = (nb-1)/ln(beta2Max/beta2Min), then
// nk*nb*ncdf f32 reduced losses lambda, entry (i, j, q) at (i*nb + j)*ncdf + q: kappa node
// i = kappaMin*exp(i/fLogk), beta^2 node j = beta2Min*exp(j/fLogb), quantile u = q/(ncdf - 1).
// Readers interpolate linearly in kappa, beta^2 and u; the transport refines the table five-fold in kappa
// and beta^2 at set-up and the device program reads the refined table as an image of
// ncdf x (5nb-4) x (5nk-4) texels.

#include <cstdint>
#include <string>
#include <vector>

namespace brix::vavilov_gen {

struct VavilovTableShape {
  int nk = 31;               // kappa nodes
  float kappaMin = 0.01f;    // the device program assumes kappa 0.01..10
  float kappaMax = 10.0f;
  int nb = 11;               // beta^2 nodes
  float beta2Min = 1e-4f;    // the device program assumes beta^2 1e-4..1
  float beta2Max = 1.0f;
  int ncdf = 1001;           // quantile nodes, u = 0, 0.001, ..., 1
};

// Size limits of the refined table as the device program receives it: every image axis at most 2048
// texels (the OpenCL minimum for 3D images) and the whole image at most 128 MiB (the OpenCL minimum of
// the largest single allocation).
inline constexpr int kMaxImageAxis = 2048;
inline constexpr std::uint64_t kMaxImageBytes = 128ull << 20;

struct VavilovTable {
  VavilovTableShape shape;
  std::vector<float> lambda;  // nk*nb*ncdf values, layout as in the file
};

// Node values (double precision) of the grid.
double kappaNode(const VavilovTableShape& s, int i);
double beta2Node(const VavilovTableShape& s, int j);

// True when the five-fold refinement of this shape fits the device image limits.
bool fitsDeviceImageLimits(const VavilovTableShape& s);

// Computes one (kappa, beta^2) row of ncdf nodes, checking first that the computed distribution has the
// analytic mean and variance within 1 % (of the standard deviation for the mean, which may be near zero);
// throws std::runtime_error otherwise.
std::vector<double> vavilovTableRow(double kappa, double beta2, int ncdf);

// Computes the whole table on `threads` worker threads (0: the hardware concurrency).
VavilovTable buildVavilovTable(const VavilovTableShape& shape, unsigned threads = 0);

// File image of a table, and its parse. parseVavilovLut throws std::runtime_error naming `what` when the
// header is inconsistent or the data are shorter than declared.
std::vector<unsigned char> serializeVavilovLut(const VavilovTable& t);
VavilovTable parseVavilovLut(const std::vector<unsigned char>& bytes, const std::string& what);
void writeVavilovLut(const std::string& path, const VavilovTable& t);
VavilovTable readVavilovLut(const std::string& path);

// Lookups used to check the file as its readers see it: `lookupLinearKappa` interpolates linearly in
// kappa and beta^2 between the log-spaced nodes (the transport's reading), `lookupLogKappa` linearly in
// ln kappa and ln beta^2 (the device program's image reading). Both clamp to the table's ranges.
double lookupLinearKappa(const VavilovTable& t, double kappa, double beta2, double u);
double lookupLogKappa(const VavilovTable& t, double kappa, double beta2, double u);

}  // namespace brix::vavilov_gen
