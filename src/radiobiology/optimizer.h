// The pencil-beam weight optimiser: fits the fluence of every pencil beam so that the dose in the
// planning target (PTV) approaches its goal while organs at risk (OAR) stay below their limits.
//
// Rows are the voxels of the dose goals (brix::buildDgoal: PTV rows first, then OAR rows); columns are
// the pencil beams. Dij is the dose of row i per unit fluence of beam j, taken from each beam's stored
// influence column (CT voxel index, dose per unit fluence). The cost is
//   sum_PTV w_i (D_i - G_i)^2 / G_i^2 + sum_{OAR, D_i >= G_i} w_i (D_i - G_i)^2 / G_i^2
// and each step multiplies every fluence by 1 + s (sum_i phi_i w_i Dij^2 G_i/D_i / sum_i phi_i w_i Dij^2 - 1)
// (phi = 1 on PTV rows and on OAR rows at or above their limit), all beams at once from the same dose; a
// factor that would make a fluence negative (possible for s > 1) makes it 0.
// The matrix is held twice, dense and in double precision (beam-major Dij, voxel-major Dji), so both
// sums run along contiguous memory; its size is checked against the machine's memory first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brix {

//! One pencil beam's stored influence column: count CT voxel indices and the dose per unit fluence of
//! each [Gy]. The arrays stay the caller's.
struct InfluenceColumn {
  int count = 0;
  const uint32_t* voxel = nullptr;
  const double* dose = nullptr;
};

//! What the optimiser reads of the pencil beams: each beam's fluence and its influence column.
struct OptimizerBeams {
  std::vector<double> fluence;
  std::vector<InfluenceColumn> columns;  //!< one per beam (same length as fluence)
};

class Optimizer {
 public:
  int numVxl = 0;                    //!< optimisation voxels (rows)
  unsigned int npb = 0;              //!< pencil beams (columns)
  int nPTV = 0;                      //!< PTV rows: 0..nPTV-1
  int nOAR = 0;                      //!< OAR rows: nPTV..numVxl-1
  std::vector<double> goal;          //!< goal dose per row (PTV goal or OAR limit) [Gy]
  std::vector<double> dose;          //!< current dose per row [Gy]
  std::vector<float> voxelWeight;    //!< importance per row (1 for PTV, the OAR weight for OAR)
  std::vector<int> voxelIndex;       //!< CT voxel index of each row
  std::vector<double> Dij;           //!< dose per unit fluence, element j*numVxl + i
  std::vector<double> Dji;           //!< the same, element i*npb + j
  std::vector<double> startFluence;  //!< fluence of each beam when loaded
  std::vector<double> result;        //!< optimised fluence of each beam
  std::vector<double> fluence;       //!< current fluence of each beam
  int iteration = 0;                 //!< pass counter
  int iterMax = 100;                 //!< iteration limit (a negative limit runs no pass)
  double scaleFactor = 1.0;          //!< step scaling s
  double conv = 0.0005;              //!< convergence threshold on the relative cost change
  double minWorkPerThread = 65536;   //!< fewest matrix products per worker thread of one step

  void setConv(double c) { conv = c; }
  void setIterMax(int n) { iterMax = n; }
  void setScaleFactor(double s) { scaleFactor = s; }

  //! Prints the settings, loads the data, iterates, reports and fills result.
  void run(const OptimizerBeams& beams);
  //! Rows from the dose goals, fluences and the dense matrix from the beams' columns. A column entry
  //! whose voxel lies outside the goal grid is ignored.
  void loadBrixData(const OptimizerBeams& beams);
  void buildD();     //!< dose = Dji x fluence, on worker threads
  double getCost();  //!< the cost of the current dose
  void takeStep();   //!< one multiplicative update of every fluence, on worker threads
  void report();     //!< recomputes the dose and prints the PTV deviation line
  double getPBPrimaryNum(int j) const { return result[std::size_t(j)]; }
};

//! Thread bodies: thread a of n takes the rows (buildD) or beams (takeStep) whose index mod n is a.
void buildD_thread(int a, int n, Optimizer* o);
void takeStep_thread(int a, int n, Optimizer* o);

//! Stops the run with a clear message when two dense double matrices of numVxl x npb do not fit in
//! totalMemory bytes; warns above 80 % of it.
void checkInfluenceMatrixMemory(uint64_t numVxl, uint64_t npb, uint64_t totalMemory);

//! Stops the run with a clear message when the dose goals hold no target voxel (nothing to optimise).
void requirePlanningROIs();

//! Runs the optimiser on the pencil beams with optConv, optIterMax and optScalingFactor and stores each
//! beam's result as its fluence. Without a planning target it stops first (requirePlanningROIs).
void optimizeDose();

// The pencil beams' side (pencil_beam_columns.cpp):
//! Each beam of brix::penbeams: its fluence N and its stored influence column (numVoxels entries of
//! voxelIndices and voxelValues; the arrays stay the beams').
OptimizerBeams collectPencilBeamColumns();
//! Sets the fluence N of beam j of brix::penbeams (no beam j: nothing).
void setPencilBeamFluence(std::size_t j, float fluence);

// The tracking pass of the optimise-only mode (pencil_beam_columns.cpp):
//! During the set-up, before the scorers are laid out: gives the region "Phantom" (the ROI grid) a dose
//! scorer harvested per pencil beam (an influence column kept in memory, no file written). A run without
//! the region "Phantom" stops with a clear message.
void requestOptimizerColumns();
//! After the tracking pass: copies each tracked beam's Phantom dose column, per unit fluence N [Gy], into
//! its voxelIndices / voxelValues / numVoxels (CT voxel index = linear index of the Phantom grid). Beams
//! not tracked keep an empty column.
void storeOptimizerColumns();
//! The dose of the beams at their current fluence on the Phantom grid: sum over beams of N x column [Gy].
std::vector<double> pencilBeamColumnDose(std::size_t numVoxels);

}  // namespace brix
