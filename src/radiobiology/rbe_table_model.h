// Table-based RBE models: alpha and beta of the tissue per particle species and kinetic energy per
// nucleon, from tables of the Local Effect Model (versions I and IV) or the Microdosimetric Kinetic Model.
// Each scoring step adds alpha x edep and sqrt(beta) x edep of its particle into the region's alpha/beta
// scorer; after tracking the model turns the sums into dose-averaged alpha and beta per voxel and the RBE.
//
// Table file (lines "key = values", blank lines and leading blanks ignored, other lines ignored):
//   Particles = N "name1" "name2" ...
//   KineticEnergyPerNucleon = M E1 ... EM                      [MeV/u, strictly increasing]
//   name/Alpha<model> = M a1 ... aM                             [1/Gy]
//   name/Beta<model> = M b1 ... bM                              [1/Gy2] (LEMI and LEMIV only)
// Row j serves particle k when the lower-case name of k, with "deuteron" and "triton" read as "proton",
// begins with the lower-case row name (a later row wins).
//
// Lookup grid: each row is resampled linearly onto 100 points per decade between the file's second and
// last energies (Tumin, Tumax), so a lookup costs one logarithm and one interpolation. Index 0 of a row
// holds the value at the file's first energy and stands for zero energy: below Tumin the value runs
// linearly from it to the value at Tumin; at or above Tumax the last value holds. sqrtBeta rows hold the
// square root of beta. Lookups are single precision and read-only after init (thread-safe).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "radiobiology/rbe_model.h"

namespace brix {

class RBE_TableModel : public RBEModel {
 public:
  std::vector<std::string> particles;       //!< row names, in file order
  std::vector<int32_t> partSwitchboard;     //!< row per particle-table index (-1: none), then unmatched rows
  std::vector<float> energyGrid;            //!< energies of the file [MeV/u]
  std::vector<std::vector<float>> alphaTu;  //!< alpha per row on the lookup grid [1/Gy]
  std::vector<std::vector<float>> sqrtBetaTu;  //!< sqrt(beta) per row on the lookup grid [1/Gy]
  std::vector<double> edepSum;                 //!< per voxel, the sum of energy deposits (scorer component 0)
  std::vector<float> Tumin;                    //!< per row, lowest grid energy [MeV/u]
  std::vector<float> Tumax;                    //!< per row, highest grid energy [MeV/u]
  std::vector<float> fLog2Idx;                 //!< per row, grid points per unit of ln(energy)
  bool useScorer = false;                      //!< per-voxel sums come from the region's alpha/beta scorer
  std::string tableFile;                       //!< table file, relative to the RBE root directory
  std::string tablePath;  //!< the file init reads, as messages name it (set by the manager)

  RBE_TableModel();

  //! Parses the table file text and builds the lookup tables. Any format error, and any energy or value
  //! out of its range, ends the run (status 1) naming the file, the line and the value: energies finite,
  //! the first 0 or more, every other one above the one before, all within 1e-6 to 1e6 MeV/u; alpha and
  //! beta finite, from 0 to the ceilings of core/linear_quadratic.h.
  void init(const char* text) override;
  //! The table file as messages name it: tablePath, or tableFile when no path was set.
  const std::string& source() const { return tablePath.empty() ? tableFile : tablePath; }
  //! "RBE model: " name, then checkTables.
  void info() override;
  //! Dose-averaged alpha and beta and the RBE per voxel. A model without beta tables uses the voxel's
  //! photon betaX as its beta.
  void calculate() override;
  //! The maps of every model, then (lRBE_write_Alpha) the scorer components as ".RBE_<name>.1/.2/.3".
  void save(std::string regionID) override;
  void scoreEnergyDeposition(int ipart, float T, float edep, int ivoxel) override;

  //! alpha and sqrt(beta) of particle ipart at Tu [MeV/u]; 0 and 0 for a particle without a row. A
  //! negative or NaN result ends the run with the lookup message.
  void getRBE_alpha_sqrtBeta(int ipart, float Tu, float& alpha, float& sqrtBeta) const;
  //! Writes the rows as read to outputDir/RBE/name_suffix.txt.
  void writeTables(const std::vector<std::vector<float>>& tables, const std::string& suffix) const;
  //! Writes a dense sample of the lookup to outputDir/RBE/name_alpha_check.txt (and _beta_check.txt).
  void checkTables() const;
};

class RBE_LEMI : public RBE_TableModel {
 public:
  RBE_LEMI();
};

class RBE_LEMIV : public RBE_TableModel {
 public:
  RBE_LEMIV();
};

class RBE_MKMPIDE : public RBE_TableModel {
 public:
  RBE_MKMPIDE();
};

}  // namespace brix
