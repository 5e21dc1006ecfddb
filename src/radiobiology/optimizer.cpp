/*
 * Optimises pencil-beam fluences so that the dose in each ROI voxel approaches its goal.
 * loadBrixData lists the goal rows (PTV rows first, then OAR rows) and builds the dense influence
 * matrix twice: Dij holds one column per beam and Dji holds one row per voxel. run then alternates
 * buildD, which computes dose as Dji times fluence split over voxels, with takeStep, which
 * rescales each beam's fluence split over beams. It stops on a small relative cost change or after
 * iterMax steps, and optimizeDose writes the result back to the beams. loadBrixData must come
 * first, since both threaded passes index goal, dose, Dij and Dji by its counts.
 */
#include "radiobiology/optimizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>

#include "core/colors.h"
#include "core/environment.h"
#include "core/fatal_error.h"
#include "core/phantom_grid.h"
#include "core/roi_settings.h"
#include "core/thread_locks.h"
#include "core/worker_threads.h"
#include "output/dose_goals.h"

namespace brix {

namespace {

// getCost divides by this goal squared, so an OAR row with goal 0 gives a finite but very large
// term for any dose.
constexpr double kEps = 1e-10;          //!< smallest goal used as a divisor [Gy]
constexpr double kTinyCost = 1e-20;     //!< smallest previous cost in the relative change
constexpr double kReportGoalMin = 0.1;  //!< PTV rows with a goal above this enter the report [Gy]
constexpr double kWarnFraction = 0.8;   //!< warn when the matrices take more of the memory than this

// Prints like printf onto standard output through the C++ stream.
template <typename... A>
void printfLine(const char* fmt, A... args) {
  // Output longer than 255 characters is cut off.
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  std::cout << buf;
}

// Runs body(a, n, o) on n joinable threads and joins them all: pthreads_max_num threads (at least 1), but
// no more than the work (rows x beams) gives each thread minWorkPerThread products, since starting a thread
// costs more than a small step.
void onWorkers(void (*body)(int, int, Optimizer*), Optimizer* o) {
  // For example, 10000 rows x 500 beams is 5e6 products; with minWorkPerThread 1e6 that gives 5
  // threads, or fewer if pthreads_max_num is lower. The cap of 1e6 keeps the int cast in range.
  const double work = double(o->numVxl) * double(o->npb);
  const double perThread = std::max(1.0, double(o->minWorkPerThread));
  const int n = std::max(1, std::min(pthreads_max_num, static_cast<int>(std::min(work / perThread, 1e6))));
  if (n == 1) {
    body(0, 1, o);
    return;
  }
  runWorkerThreads("optimiser", n, [body, n, o](int a) { body(a, n, o); });
}

std::string gigabytes(double bytes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3g GB", bytes / 1e9);
  return buf;
}

}  // namespace

void checkInfluenceMatrixMemory(uint64_t numVxl, uint64_t npb, uint64_t totalMemory) {
  // Two dense copies of numVxl x npb doubles; computed in floating point so no product can wrap.
  const double needed = 2.0 * double(numVxl) * double(npb) * double(sizeof(double));
  // A totalMemory of 0 skips both the error and the warning.
  if (totalMemory > 0 && needed >= double(totalMemory)) {
    std::cout.flush();
    std::cerr << redcolor << "Error: the optimiser's influence matrix (" << numVxl << " voxels x " << npb
              << " pencil beams, held twice in double precision) needs " << gigabytes(needed)
              << " but the machine has " << gigabytes(double(totalMemory))
              << "; use fewer pencil beams or smaller ROIs" << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
  if (totalMemory > 0 && needed > kWarnFraction * double(totalMemory))
    std::cout << orangecolor << "Warning: the optimiser's influence matrix needs " << gigabytes(needed)
              << ", more than 80% of the machine's memory" << normalcolor << "\n";
}

void Optimizer::loadBrixData(const OptimizerBeams& beams) {
  // buildDgoal fills the voxel, goal and weight lists and nPTV; rows below nPTV are PTV, the rest
  // OAR.
  buildDgoal(voxelIndex, goal, voxelWeight, nPTV);
  numVxl = static_cast<int>(goal.size());
  nOAR = numVxl - nPTV;
  dose.assign(std::size_t(numVxl), 0.0);
  std::cout << "Num of active voxel: " << numVxl << "\n";
  std::cout << "Num of PTV voxel:    " << nPTV << "\n";
  std::cout << "Num of OAR voxel:    " << nOAR << "\n";

  npb = static_cast<unsigned int>(beams.fluence.size());
  startFluence = beams.fluence;
  fluence = beams.fluence;
  result.assign(npb, 0.0);
  std::cout << "Pencil beams:\n";
  printfLine("\tnum PB = %d\n", int(npb));
  std::cout << "\n";
  std::cout << "nptv : " << nPTV << "\n";
  std::cout << "noar : " << nOAR << "\n";
  std::cout << "npb  : " << npb << "\n";
  std::cout << "numVxl  : " << numVxl << "\n";

  checkInfluenceMatrixMemory(uint64_t(numVxl), npb, getTotalSystemMemory());
  const std::size_t nv = std::size_t(numVxl);
  Dij.assign(nv * npb, 0.0);

  // Rows of each CT voxel, from the goal list itself: PTV row p and OAR row nPTV + o (a voxel in both
  // fills both rows).
  const std::size_t nCT = ROI.data && ROI.N > 0 ? std::size_t(ROI.N) : 0;
  std::vector<int> ptvRow(nCT, -1), oarRow(nCT, -1);
  for (int i = 0; i < numVxl; ++i) {
    const int v = voxelIndex[std::size_t(i)];
    if (v < 0 || std::size_t(v) >= nCT) continue;
    (i < nPTV ? ptvRow : oarRow)[std::size_t(v)] = i;
  }
  // Columns beyond npb are ignored, and beams without a column keep a zero column.
  for (unsigned j = 0; j < npb && j < beams.columns.size(); ++j) {
    const InfluenceColumn& c = beams.columns[j];
    if (c.count <= 0 || !c.voxel || !c.dose) continue;
    double* col = Dij.data() + std::size_t(j) * nv;
    for (int k = 0; k < c.count; ++k) {
      const uint32_t v = c.voxel[k];
      if (v >= nCT) continue;
      if (ptvRow[std::size_t(v)] >= 0) col[ptvRow[std::size_t(v)]] = c.dose[k];
      if (oarRow[std::size_t(v)] >= 0) col[oarRow[std::size_t(v)]] = c.dose[k];
    }
  }
  // Dji is the transpose, Dji[i*npb+j] = Dij[j*nv+i], so buildD reads each voxel's beams
  // contiguously.
  Dji.assign(nv * npb, 0.0);
  for (std::size_t i = 0; i < nv; ++i)
    for (std::size_t j = 0; j < npb; ++j) Dji[i * npb + j] = Dij[j * nv + i];
}

// Thread a takes voxels a, a+n, a+2n, … and each thread writes only its own dose entries. Fluence
// is read here, so this pass must not overlap takeStep.
void buildD_thread(int a, int n, Optimizer* o) {
  const std::size_t npb = o->npb;
  for (int i = a; i < o->numVxl; i += n) {
    const double* row = o->Dji.data() + std::size_t(i) * npb;
    double d = 0;
    for (std::size_t j = 0; j < npb; ++j) d += row[j] * o->fluence[j];
    o->dose[std::size_t(i)] = d;
  }
}

// Multiplicative update: num/den is the mean of goal/dose over counted voxels, weighted by weight
// x Dij squared. If every counted voxel sits at half its goal, the ratio is 2, and with
// scaleFactor 1 the fluence doubles.
void takeStep_thread(int a, int n, Optimizer* o) {
  const std::size_t nv = std::size_t(o->numVxl);
  for (int j = a; j < int(o->npb); j += n) {
    const double* col = o->Dij.data() + std::size_t(j) * nv;
    double num = 0, den = 0;
    for (std::size_t i = 0; i < nv; ++i) {
      const double D = o->dose[i], G = o->goal[i];
      // Rows with no dose or no goal are skipped, which also keeps D out of the denominator.
      if (!(D > 0) || !(G > 0)) continue;
      // PTV rows always count; OAR rows count only when at or above their goal, matching getCost.
      const double phi = (int(i) < o->nPTV || D >= G) ? 1.0 : 0.0;
      const double t = double(o->voxelWeight[i]) * col[i] * col[i];
      num += phi * G * t / D;
      den += phi * t;
    }
    // A scaling factor above 1 can overshoot below zero; a beam cannot deliver negative fluence.
    if (den > 0) o->fluence[std::size_t(j)] *= std::max(0.0, 1.0 + o->scaleFactor * (num / den - 1.0));
  }
}

void Optimizer::buildD() {
  onWorkers(buildD_thread, this);
}

void Optimizer::takeStep() {
  onWorkers(takeStep_thread, this);
}

// Weighted squared deviation relative to the goal. For example, goal 2 Gy, dose 1.8 Gy and weight
// 1 give 0.01. OAR rows add only when overdosed.
double Optimizer::getCost() {
  double ptv = 0, oar = 0;
  for (int i = 0; i < numVxl; ++i) {
    const std::size_t k = std::size_t(i);
    const double g = std::max(goal[k], kEps);
    const double term = double(voxelWeight[k]) * (dose[k] - goal[k]) * (dose[k] - goal[k]) / (g * g);
    if (i < nPTV)
      ptv += term;
    else if (dose[k] >= goal[k])
      oar += term;
  }
  return ptv + oar;
}

// Recomputes the dose, then reports PTV rows whose goal exceeds 0.1 Gy. Avg is the mean relative
// absolute deviation in percent, and Min/Max are (dose/goal − 1) x 100. With no such rows, avg is
// NaN and Min/Max come from the ±1e99 starting values.
void Optimizer::report() {
  buildD();
  int count = 0;
  double sum = 0, lo = 1e99, hi = -1e99;
  for (int i = 0; i < nPTV; ++i) {
    const std::size_t k = std::size_t(i);
    if (!(goal[k] > kReportGoalMin)) continue;
    ++count;
    sum += std::fabs(dose[k] - goal[k]) / goal[k];
    lo = std::min(lo, dose[k] / goal[k]);
    hi = std::max(hi, dose[k] / goal[k]);
  }
  const double avg = count > 0 ? sum / count * 100 : std::nan("");
  std::cout << "  PTV: "
            << " Deviation Avg: " << std::setw(6) << avg << "% Min: " << std::setw(6) << (lo - 1) * 100
            << "% Max: " << std::setw(6) << (hi - 1) * 100 << "%\n";
}

void Optimizer::run(const OptimizerBeams& beams) {
  std::cout << "Running the optimizer with the following parameters:\n";
  std::cout << "\tconvergence criterium: " << conv * 100 << "%\n";
  std::cout << "\tmax iterations: " << iterMax << "\n";
  std::cout << "\topt. step scaling factor: " << scaleFactor << "\n\n";
  std::cout << "Loading data from memory structures\n";
  loadBrixData(beams);
  buildD();
  std::cout << "##############   Iterations ##############\n";
  iteration = 0;
  double cost = 0, previous = 0;
  // A negative iterMax skips the loop, so result keeps the starting fluence. Iteration 0 evaluates
  // the start without a step; the change test begins at iteration 2.
  while (iterMax >= 0) {
    if (iteration > 0) {
      takeStep();
      previous = cost;
    }
    buildD();
    cost = getCost();
    if (iteration <= 1) {
      printfLine("%4d Cost: %12g \n", 0, cost);
    } else {
      if (cost > previous) std::cout << "### WARNING: Divergent cost function! ###\n";
      // kTinyCost keeps a zero previous cost out of the denominator.
      const double change = std::fabs(cost - previous) / std::max(previous, kTinyCost);
      printfLine("%4d Cost: %12g Change: %8.4f%%\n", iteration, cost, change * 100);
      if (change < conv) break;
    }
    // The post-increment ends the loop after iteration iterMax has been evaluated.
    if (iteration++ >= iterMax) break;
  }
  std::cout << "##########################################\n\n";
  report();
  std::cout << "\n";
  result = fluence;
}

// Builds the goal list only to count PTV rows, and halts the run when there are none.
void requirePlanningROIs() {
  std::vector<int> voxels;
  std::vector<double> goals;
  std::vector<float> weights;
  int targets = 0;
  buildDgoal(voxels, goals, weights, targets);
  if (targets > 0) return;
  std::cout.flush();
  std::cerr
      << redcolor
      << "Error: the pencil-beam weight optimiser needs a planning target: no voxel of the ROI map belongs "
         "to a PTV ROI (define the target with roiType and its sizes roiP1..roiP3 and doseLevel)"
      << normalcolor << "\n"
      << std::flush;
  haltWithError();
}

void optimizeDose() {
  std::cout << "\n";
  requirePlanningROIs();
  const OptimizerBeams beams = collectPencilBeamColumns();
  Optimizer opt;
  opt.setConv(optConv);
  opt.setIterMax(optIterMax);
  opt.setScaleFactor(optScalingFactor);
  opt.run(beams);
  // Each beam's optimised value is narrowed to float and stored by beam index.
  for (std::size_t j = 0; j < beams.fluence.size(); ++j)
    setPencilBeamFluence(j, static_cast<float>(opt.getPBPrimaryNum(int(j))));
}

}  // namespace brix
