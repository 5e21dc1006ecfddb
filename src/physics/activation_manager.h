// The activation package: how many nuclei of chosen positron emitters (by default C11, N13, O15) the
// protons of a run produce in each voxel, from tabulated production cross sections of the target
// elements of the materials they cross.
//
// The single process-wide ActivationManager holds the "activation" block's settings, one resampled
// cross-section row per production pathway (target element Z -> product isotope) and a per-material
// switchboard. The step scoring calls ScoreMat on every proton step in a region scoring activation; the
// result output multiplies each voxel's sums by getRescalingWeights, which turns them into nuclei.
//
// Tables (fixed after import, read without locks):
//   csLUT         nCrossSections rows x 301 points [mb] at E_k = k MeV, k = 0 .. 300 (uniform, 1 MeV);
//                 linear interpolation; at and above 300 MeV the last point (no read past a row).
//   switchboard   per material m and component j a cell of scorerStride floats at m*materialStride +
//                 j*scorerStride: [count c, 0, row_1, x_1, row_2, x_2, ...] with x the number fraction of
//                 the pathway's target element in m (row and count whole numbers stored as float).
// The GPU engine uploads both as they stand (pathStride 2, count first, 1 MeV grid from 0 MeV).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "physics/cross_section_loader.h"

namespace brix {

struct Region;
class ParsedBlock;

class ActivationManager {
 public:
  //! Target element Z: its pathways, as csLUT rows and the components they feed, in pathway order.
  struct ZActivator {
    int numPaths = 0;
    std::vector<int> csLoc;      //!< csLUT row of each pathway
    std::vector<int> scorerLoc;  //!< component of each pathway
  };

  //! The process-wide manager, built on first use (thread-safe).
  static ActivationManager& GetActivationManager();

  //! Reads the "activation" block (an empty block gives the defaults), finds and loads the table of every
  //! pathway and builds the tables. Block errors, "no usable table" and a table that fails its checks (the
  //! user's or a built-in one, named with its line and value) end the process (status 1).
  int import(ParsedBlock* block);
  //! Builds csLUT, ZActivators and the switchboard from the loaded pathways (entry i of each list is
  //! pathway i); sets the activation scorers' component count. Unequal lengths: std::runtime_error.
  void InitialiseManager(int Zmax, std::vector<int> Zlist, std::vector<std::string> names,
                         std::vector<CrossSectionLoader> loaders);
  //! out[j] := sum over the pathways of component j in material imat of sigma(T) [mb] * x * L [cm];
  //! out needs num_scorers elements. No allocation; T at or above 300 MeV uses the 300-MeV values.
  void ScoreMat(int imat, float pathLength, float T, std::vector<float>& out) const;
  //! Row of csLUT at T [MeV], interpolated as in ScoreMat.
  float get_cs(int row, float E) const;
  int getNumPaths(int imat, int iscorer) const;
  int getCSLocation(int imat, int iscorer, int ipath) const;
  float getFractionalWeight(int imat, int iscorer, int ipath) const;
  //! Isotope of component i (0 <= i < num_scorers).
  std::string getScorerName(int i) const { return scorerNames[static_cast<std::size_t>(i)]; }
  //! One factor per voxel of region regionUID: rho * 6.0221409e-4 / mean atomic mass of the voxel's
  //! material (atoms per cm3 times 1e-27 cm2/mb), so that factor * sum(sigma x L) is nuclei per voxel.
  //! A voxel material without elements holds no atoms to count: the run stops with a message.
  void getRescalingWeights(int regionUID, std::vector<float>& out) const;
  std::vector<float> getRescalingWeights(const Region& region) const;
  //! Writes each resampled row to dir/interpolated_cs/<symbol>_<isotope>.txt (301 lines "E sigma").
  void OutputInterpolatedCS(std::string dir, std::vector<int> Zlist, std::vector<std::string> names) const;
  void ScoreZ(int, unsigned long, float, float) {}
  void Save() {}

  std::string hadronicPhysicsModel;  //!< model part of the built-in directory ("BIC")
  std::string userCSPolicy;          //!< "yes", "no" or "only"
  std::string crossSectionDir;       //!< repository directory of the built-in tables
  std::string userCSPath;            //!< prefix of user table paths ("data")
  bool outputInterpolatedCS = false;  //!< write the resampled tables
  std::vector<std::string> isotopes;  //!< product isotopes asked for, in block order

  int nCrossSections = 0;               //!< pathways = rows of csLUT
  int num_scorers = 0;                  //!< activation components (distinct isotopes)
  int lutNumPoints = 301;               //!< points per csLUT row
  float lutEmin = 0.f;                  //!< energy of the first point [MeV]
  float lutEmax = 300.f;                //!< energy of the last point [MeV]
  std::vector<float> csLUT;             //!< nCrossSections x lutNumPoints [mb], row-major
  std::vector<ZActivator> ZActivators;  //!< index Z-1, Zmax entries
  std::vector<float> materialScorerCSSwitchboard;  //!< materials x materialStride floats
  int materialStride = 0;               //!< floats per material
  int scorerStride = 0;                 //!< floats per component cell: 2*maxMaxPaths + 2
  int pathStride = 2;                   //!< floats per slot
  std::vector<double> meanAtomicMass;   //!< per material [u]
  std::vector<std::string> scorerNames;  //!< isotope of each component, ascending byte order

 private:
  //! Every voxel of a region scoring activation must hold a material with elements.
  void checkScoredMaterials() const;
};

//! The elements of v sorted ascending, without repeats.
template <typename T>
std::vector<T> unique(std::vector<T>& v) {
  std::vector<T> u(v);
  std::sort(u.begin(), u.end());
  u.erase(std::unique(u.begin(), u.end()), u.end());
  return u;
}

//! Set-up step of the activation package (defined with the run's set-up, setup/scoring_package_setup.cpp):
//! imports the "activation" block (or the defaults) when some region scores activation, else consumes
//! the blocks silently. A second block while requested ends the run.
void initActivation();

}  // namespace brix
