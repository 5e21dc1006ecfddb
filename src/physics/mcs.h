// Multiple Coulomb scattering: the width models, their tables and the sampling on a step.
//
// Models (mcsMode, protons only; every other charged particle uses Highland):
//   0  single Gaussian of Highland's width (mcs_formulas.h)
//   5  two Gaussians plus a single-scattering tail (2GR), tabulated for water on a grid of
//      51 areal thicknesses (log10(rho dz / g cm-2) = -4 + 0.1 j) x 48 energies (T = 1 + 5 i MeV): Molière's
//      distribution fitted by tools/mcs. Other media scale the angle with sqrt(X0_water / X0).
//   6  single Gaussian of the Rossi-Greisen width with Fippel's correction (the input default)
// The Gaussian models also shift the end point laterally, with the correlation of the Fermi-Eyges moments
// over the step: <theta y> = sigma^2 dz / 2, <y^2> = sigma^2 dz^2 / 3.
//
// The tables and MCSTAB are filled by initMCS on the main thread and read-only afterwards; every function
// here may be called from all tracking threads at once and touches only the step it is given.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/mad_hatter_prng.h"
#include "core/vec3d.h"

namespace brix {

struct Step;
struct Ray;

inline constexpr int kMcsRows = 51;  //!< areal-thickness rows of a model table
inline constexpr int kMcsCols = 48;  //!< energy columns
inline constexpr int kMcsTableBytes = kMcsRows * kMcsCols * 4;  //!< 9,792
inline constexpr int kMcsGpuTableBytes = 6 * kMcsTableBytes;    //!< 58,752
inline constexpr float kWaterRadiationLength = 36.08f;  //!< [g/cm2] the medium of the 2GR tables
//! Calibration of the tabulated core width applied at load (on top of mcsSigmaCRescaleFactor).
inline constexpr double kSigmaCCalibration = 1.06;

extern std::vector<std::string> modeName;  //!< model labels, index = mode
extern float Tmin;       //!< first energy of the grid [MeV]
extern float deltaT;     //!< energy step [MeV]
extern float logsmin;    //!< first log10 areal thickness
extern float deltalogs;  //!< log10 step

using McsTable = float[kMcsRows][kMcsCols];
extern McsTable weight1_2GR, sigma_c_2GR, weight2_2GR, sigma_t_2GR, a_2GR, b_2GR, m_2GR;
extern McsTable sigma_c_2G, sigma_t_2G, weight_2G;
extern McsTable sigma_c_3G, sigma_t1_3G, weight1_3G, sigma_t2_3G, weight2_3G;
extern McsTable sigma_c_G2R, expo1, bpar1, expo2, bpar2, weight1_G2R, weight2_G2R;

//! The GPU copy of the 2GR tables: weight1, sigma_c (after the load-time rescaling, so a reader must not
//! scale it again), weight2, sigma_t, b, m, 9,792 bytes each. Allocated zero-filled whenever scattering is
//! on; filled in mode 5 only.
extern char* MCSTAB;
extern int MCSTABsize;

//! Repository entries of the 2GR tables, in the order w1, sigma_c, w2, sigma_t, w3, b, m.
extern const char* const kMcsTableEntries[7];

//! Set-up of the scattering package: 0 on success, 1 when the mode is not accepted or a 2GR table is
//! missing, short, holds a non-number or a value outside its range (the entry and its repository are named
//! on the error stream).
int initMCS();

//! Ranges of the 2GR parameters a table may hold (a cell with w1 = 0 is empty and only its finiteness is
//! checked): probabilities w1 (above 0), w2 and w3 from 0 to 1, w1 + w2 at most 1 (the tail takes the rest);
//! widths sigma_c and sigma_t from 0 to kMaxMcsWidth; the tail parameter b above 0 and at most
//! kMaxMcsWidth^2; the tail exponent parameter m above 1/2 (the tail is sampled with the power
//! -1/(2m - 1)) and at most kMaxMcsTailExponent.
inline constexpr float kMaxMcsWidth = 100.0f;  //!< [rad] the widest Molière width of the grid is 6.4 rad
inline constexpr float kMaxMcsTailExponent = 10.0f;   //!< Rutherford's tail is m = 1; the grid holds 1.0-1.04
inline constexpr float kMcsProbabilitySlack = 1e-5f;  //!< rounding of w1 + w2 in a table's digits

//! Reads the seven 2GR tables from their texts (same order as kMcsTableEntries) into the tables, applies
//! the empty-cell rule and the sigma_c rescaling and fills MCSTAB. A text may end right after its last
//! number. Returns false with the reason, naming the table, in error: a table short or holding a
//! non-number, or a value outside the ranges above (named with its number in the file, its cell and its
//! value); the tables are then unchanged.
bool loadMCSTables2GR(const std::string_view* texts, const char* const* names, std::string& error);
bool loadMCSTables2GR(const std::string* texts, const char* const* names, std::string& error);

//! Bilinear lookups on the (energy, log10 thickness) grid; the caller keeps 1 <= T <= 236 MeV and
//! -4 <= logStep <= 1 (the upper edges are clamped to the last column and row).
void getMCSParameters_2GR(float T, float logStep, float* out);  //!< w1, sigma_c, w2, sigma_t, a, b, m
void getMCSParameters_2G(float T, float logStep, float* out);   //!< sigma_c, sigma_t, weight
void getMCSParameters_3G(float T, float logStep, float* out);   //!< sigma_c, sigma_t1, sigma_t2, w1, w2
void getMCSParameters_G2R(float T, float logStep, float* out);  //!< sigma_c, bpar1, expo1, bpar2, expo2, w1, w2

//! Highland width [rad] for thickness x and radiation length X0 (same unit), at the energy of point A.
float Highland(const Step& step, float x, float X0);
float Highland(const Ray& ray, float x, float X0);
//! Rossi-Greisen-Fippel width [rad].
float RossiGreisenFippel(const Step& step, float x, float X0);
float RossiGreisenFippel(const Ray& ray, float x, float X0);

//! Longest step [cm] for scattering reasons: the path over which Highland's width without its logarithmic
//! term reaches 0.6 rad; infinite for a neutral particle or zero density.
float mcsStepLimiter(Step& step);

//! Multiple scattering of a continuous step at its end point B (plugin angle, model choice, sampling,
//! rotation and lateral shift). A step whose new direction is not a number is stopped: B.v = the direction
//! before the rotation (or +z when that is broken too), the
//! kinetic energy at A is deposited in E_loc, B.T = 0 and the flags fFinalStep and fErrorOccurred are set
//! (the transport must not apply the continuous loss to such a step); the first one of a run prints a
//! warning with the diagnostics, every one is counted (mcsNaNDirectionCount).
void mcscattering(Step& step);

//! The Gaussian sampling of the single-Gaussian models over a step of length dz [cm]: two normal pairs
//! (a1, a2), (b1, b2) from *state; phix = a1 sigma, phiy = b1 sigma, dx = a1 sigma dz/2 + a2 sigma
//! dz/sqrt(12), dy likewise with b (the Fermi-Eyges moments of one step).
void sampleGaussianScatter(uint64_t* state, float sigma, float dz, float& phix, float& phiy, float& dx, float& dy);

//! Steps stopped for a NaN direction since the start of the run.
extern std::atomic<std::uint64_t> mcsNaNDirectionCount;

//! Applies projected deflections (rad) and lateral shifts (cm) to the step; the fifth argument is not
//! read.
void Rotate_And_Displace(Step& step, float phix, float phiy, float dx, float dy, float = 0);
//! Broken-line path correction with its console trace (switch lPenelopeLDA).
void penelopeLDA(Step& step);

//! v = normalize(v + phix e1 + phiy e2), (e1, e2) = triad(v); a zero result stays unnormalised.
void Rotate_With_Phi(vec3dRT& v, float phix, float phiy);
//! v = normalize(sqrt(1 - a^2 - b^2) v + a e1 + b e2).
void Rotate_With_Theta(vec3dRT& v, float a, float b);
//! v = normalize(cos theta v + sin theta cos phi e1 + sin theta sin phi e2).
void deflectDirection(vec3dRT& v, float theta, float phi);

// ---- single-ray forms and test modes ----

//! Multiple scattering of a ray over rhodz [g/cm2] in a medium of radiation length X0 [g/cm2].
void mcscattering(Ray& ray, MadHatterPRNG& g, float rhodz, float X0, float = 0);
//! The ray form of the rotation: the direction turns by (phix, phiy) about its own triad and the position
//! moves by (dx, dy) along that triad.
void Rotate_And_Displace(Ray& ray, float phix, float phiy, float dx, float dy, float = 0);
//! The scattering test: n trials of one step dz [cm] of water from the ray's origin along +z, one line per
//! trial in "mcs.txt" of the working directory; ends the run (status 0). A file that cannot be written ends
//! the run with status 1 naming it.
[[noreturn]] void mcsTest(Ray& ray, MadHatterPRNG& g, float dz, unsigned ntrials);
//! The straggling test (no caller): prints its banner, writes "fluc.txt" and ends the run.
[[noreturn]] void flucTest(Ray& ray, MadHatterPRNG& g, float rhodz, float meanLoss, float ZoverA, unsigned ntrials);

//! Angle samplers of the dormant tabulated models (no caller); par is the matching lookup's output.
float anglesExtraction_2G(MadHatterPRNG& g, float* par);
float anglesExtraction_3G(MadHatterPRNG& g, float* par);
float anglesExtraction_G2R(MadHatterPRNG& g, float* par);

}  // namespace brix
