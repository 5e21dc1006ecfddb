// Variance-reduction iterations: with a "varianceReduction" block the run delivers the whole plan several
// times, as independent iterations with fresh pencil-beam seeds, takes the phantom dose of each iteration
// as one sample, and stops when the standard error of the mean dose in the high-dose voxels reaches a goal,
// when an iteration cap is reached, or when the user drops the file "brixstopiterations" into the output
// directory. Without the block the run is one pass.
//
// Per voxel i over n iterations with doses D_k[i]: mean = s1/n, stdev = sqrt((s2 - s1^2/n)/(n-1)) (the
// sample standard deviation), and the error of the mean is stdev/sqrt(n), relative to a reference dose
// (a fixed DGRef, the voxel's own mean under LOCAL, the maximum mean dose under GLOBAL). Only voxels whose
// mean reaches DCO x the maximum mean count. Modes: 1 a fixed number of iterations, 2 a percentage of the
// plan's particles split over the iterations, 3 iterate until every counted voxel's error is at most DD.
//
// Everything here runs on the main thread between batches.
#pragma once

#include <cstdint>
#include <fstream>
#include <vector>

#include "core/physics_settings.h"  // lVarianceReduction
#include "output/scorer_accumulator.h"

namespace brix {

extern int varRed_Mode;                       //!< 1 iterations, 2 primary percentage, 3 mean-error goal; -1 reading
extern int numitermax;                        //!< iteration cap (maxNumIterations)
extern int niternow;                          //!< iterations completed
extern bool lStratifiedSampling;              //!< primaries per beam proportional to its fluence
extern float recalculationPrimaryPercentage;  //!< percent of the plan's particles to simulate (mode 2)
extern float varRed_DCO;                      //!< dose cut-off, fraction of the maximum mean dose
extern float varRed_DD;                       //!< goal of the relative mean-dose error (fraction); 0 in modes 1, 2
extern float varRed_DGRef;                    //!< fixed reference dose [Gy]; -1 when not given
extern bool varRed_DDLocal;                   //!< error relative to each voxel's own mean (LOCAL)
extern bool lWriteDoseStdev;                  //!< write DoseStdev.mhd
extern bool lWriteDoseMeanError;              //!< write DoseMeanError.mhd
extern int dose_s0;                           //!< dose samples summed
extern std::vector<double> dose_s1;           //!< per voxel: sum of the iteration doses [Gy]
extern std::vector<double> dose_s2;           //!< per voxel: sum of their squares [Gy2]
extern std::vector<double> dose_mean;         //!< per voxel: mean iteration dose [Gy]
extern std::vector<double> dose_stdev;        //!< per voxel: sample standard deviation of the iteration doses [Gy]
extern double dmax;                           //!< largest mean dose [Gy]
extern double maxDD;                          //!< largest relative mean-dose error above the cut-off
extern uint64_t nvxlAboveDCO;                 //!< voxels at or above the cut-off
extern uint64_t nvxlAboveDD;                  //!< of those, voxels whose error exceeds the goal
extern int64_t numPrimaryPerIteration;        //!< primaries simulated per iteration
extern double ntotActualPrimary;              //!< particles of the plan (sum of delivered fluences)
extern std::ofstream flog;                    //!< "iterations.txt" in the log folder

//! Reads the block (at most one), chooses the mode, rescales the primaries, checks that the phantom has a
//! dose scorer and that no influence matrix is asked for, and opens "log/iterations.txt". Errors in the
//! block end the run with status 1.
void initVarianceReductionModel();
//! ntotActualPrimary and numPrimaryPerIteration over the beams marked for delivery; with stratified
//! sampling each such beam's primary number becomes proportional to its fluence.
void applyStratifiedSampling();
//! niternow = 0, nvxlAboveDD = 1, no samples, the four dose vectors n zeros.
void resetVarianceReduction(unsigned long n);
//! The loop condition of the run: one pass without variance reduction; with it, false at the cap, when no
//! counted voxel is above the goal, or when the stop file is found (it is then removed).
bool keepIterating();
//! Adds one iteration's dose map [Gy] to the statistics, counts the iteration, prints the progress line
//! and appends a line to the iteration log.
void addDoseAndCheckVariance(tag_DenseMap& dose);
void incIterations();
int getNumIterations();
//! The console report after the iterations.
void varianceReductionFinalReport();
//! DoseStdev.mhd (per-voxel standard deviation of the iteration doses) and DoseMeanError.mhd (that over
//! sqrt(iterations): the standard error of the mean dose), in Gy, when asked and an iteration was recorded.
void writeVarianceReductionFiles();

}  // namespace brix
