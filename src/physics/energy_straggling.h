// Energy-loss straggling of a continuous step: the mean loss from the stopping-power tables becomes a
// random loss with the fluctuation of Bohr (Gaussian), Landau or Vavilov theory, chosen by Vavilov's
// kappa = xi / Tmax (the typical loss over the largest single transfer to an electron).
//
// The Vavilov quantiles come from the table "data/fluc/Vavilov_v01.lut" of the data repository
// (tools/vavilov): reduced losses lambda on log-spaced kappa (0.01-10) and beta^2 (1e-4-1) nodes and a
// uniform quantile grid, entry (i, j, q) at (i*nb + j)*ncdf + q. For the GPU engine the table is refined
// five-fold in kappa and beta^2 so that a lookup is a plain trilinear interpolation; the engine receives
// the refined table with its shape. The host samples from the table as loaded (vavilovQuantile): the
// refinement reproduces its trilinear interpolant exactly, and the small table stays in cache. The
// refinement (30 MB) is therefore made only when the GPU engine takes the table (refineVavilovLUTForDevice);
// until then the globals hold the table as loaded, which Vavilov_lut interpolates to the same values. The
// tables are fixed after set-up and read without locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brix {

struct Step;

extern int nk;                   //!< kappa nodes of the Vavilov table
extern int nb;                   //!< beta^2 nodes
extern int ncdf;                 //!< quantile nodes, u = 0 .. 1
extern float kVavilovMin;        //!< lowest kappa node
extern float kVavilovMax;        //!< highest kappa node
extern float betasqVavilovMin;   //!< lowest beta^2 node
extern float betasqVavilovMax;   //!< highest beta^2 node
extern float fLogk;              //!< (nk - 1) / ln(kVavilovMax / kVavilovMin): nodes per unit of ln kappa
extern float fLogb;              //!< (nb - 1) / ln(betasqVavilovMax / betasqVavilovMin)
extern std::vector<float> kVec;  //!< kappa nodes
extern std::vector<float> bVec;  //!< beta^2 nodes
extern std::vector<float> VAVLUT;  //!< reduced losses lambda, (i*nb + j)*ncdf + q

//! Repository entry of the Vavilov table.
inline constexpr const char* kVavilovTableEntry = "data/fluc/Vavilov_v01.lut";

//! The axes every Vavilov table is made on: the GPU engine's device program reads its image on these ranges
//! of kappa and beta^2 (log-spaced between nodes), whatever the table's header says, and the straggling asks
//! for the table over exactly this kappa range. A table on other axes would be read at other kappa and
//! beta^2 by the two engines.
inline constexpr float kVavilovKappaMin = 0.01f;
inline constexpr float kVavilovKappaMax = 10.0f;
inline constexpr float kVavilovBeta2Min = 1e-4f;
inline constexpr float kVavilovBeta2Max = 1.0f;
//! Longest side of the refined table the device reads as an image (5 nk - 4, 5 nb - 4, ncdf): 2048, the
//! least every OpenCL device offers for a 3-D image.
inline constexpr int kVavilovMaxImageSide = 2048;

//! Loads the Vavilov table (the refinement waits for refineVavilovLUTForDevice). Does nothing for
//! geometric rays only; prints the disabled line when straggling is off. A missing, empty, short or
//! inconsistent table, or one holding a value no quantile has, ends the process (status 255) with a
//! message naming the entry, its repository and the node. Returns 0.
int initEnergyStraggling();

//! Reads a table image (header and values) into the globals, checking the header (its axes those above, its
//! refined sides within kVavilovMaxImageSide), that the image holds every declared value and that every
//! node's quantiles are finite and never decrease; on failure returns
//! false with the reason (naming `what`) in error and leaves the globals unchanged. Does not refine.
bool loadVavilovLUT(const unsigned char* bytes, std::size_t size, const std::string& what, std::string& error);

//! Five-fold refinement in kappa and beta^2 (nk -> 5nk - 4, nb -> 5nb - 4) on brix::pthreads_max_num
//! worker threads (at least one); rebuilds kVec and bVec.
void inflateVavilovLUT();
//! Refines the table loadVavilovLUT loaded last, once; nothing when the globals hold another table
//! (already refined, or set by hand). Called by the GPU engine's set-up before it takes the table.
void refineVavilovLUTForDevice();
//! Worker of the refinement (argument: its work record).
void* inflateVavilovLUT_pthread(void* arg);

//! Reduced loss lambda at quantile u by trilinear interpolation: linear in kappa and beta^2 between
//! their log-spaced nodes, linear in u. kappa and beta^2 are clamped to the table's range.
float Vavilov_lut(float kappa, float beta2, float u);

//! The same interpolation over the table as loaded by the last successful loadVavilovLUT (before the
//! refinement), which is the function the refined table holds at its nodes; the sampling of the host uses it.
float vavilovQuantile(float kappa, float beta2, float u);

//! Copies the table's current shape.
void getVavilovLUTShape(int& nk_, int& nb_, int& ncdf_);

//! Placeholder without a caller; returns -1.2345.
float Vavilov(float, float, float);

//! The straggled energy loss [MeV] of the step whose mean continuous loss is meanLoss [MeV]; draws from
//! the step's stream.
float energyStraggling(Step& step, float meanLoss);

//! The same for explicit inputs: kinetic energy T [MeV], mass m [MeV], charge q, Z/A of the material,
//! areal thickness rhodz [g/cm2]; draws from *state. Regimes:
//!   kappa >= 10  Gaussian of Bohr's variance (1 - beta^2/2) xi Tmax; no fluctuation when 3 sigma exceeds
//!                the mean loss; a negative draw gives the mean loss;
//!   kappa < 0.01 Landau, cut at Landau's lambda_max (the mean loss then stays finite);
//!   otherwise    Vavilov quantile from the table.
//! In the last two regimes the mean loss is returned unchanged when lambda_min = lambda_mean - mean/xi
//! lies above -4.6 (the step is too thin for the distribution's lower edge to stay positive).
float straggledEnergyLoss(uint64_t* state, float T, float m, int q, float ZoverA, float rhodz, float meanLoss);

//! The parameters of the straggling of one step, single precision as the sampling uses them.
struct StragglingParams {
  float beta2;  //!< (v/c)^2 of the particle
  float Tmax;   //!< largest energy transfer to a free electron [MeV]
  float xi;     //!< (K/2) (Z/A) z^2 / beta^2 * rho dz [MeV]
  float kappa;  //!< xi / Tmax
};
StragglingParams stragglingParams(float T, float m, int q, float ZoverA, float rhodz);

//! Bohr's width [MeV] of the energy loss over rhodz [g/cm2]: sqrt((1 - beta^2/2) xi Tmax).
double bohrStragglingSigma(double T, double m, int q, double ZoverA, double rhodz);

}  // namespace brix
