// Repetition estimators: per voxel of the phantom grid, the sum and the sum of squares of the energy
// deposit over repeated runs, from which the mean dose per repetition and its sample standard deviation
// are written as map3d volumes. Main thread only.
#pragma once

#include <string>

#include "core/arr3d.h"

namespace brix {

extern unsigned int Edep_s0;   //!< repetitions summed
extern Arr3d<double> Edep_s1;  //!< per voxel: sum of the repetitions' deposits [MeV]
extern Arr3d<double> Edep_s2;  //!< per voxel: sum of their squares [MeV2]

//! Count 0; the two sums released (they hold no memory until a repetition is scored).
void initRepetitionEstimators();
//! Adds the phantom deposit Edep as one repetition (no run path calls it); the sums are sized to the
//! phantom grid (the grid of Edep, else nz) and zeroed first when their size differs from it.
void scoreRepetitionEstimators();
//! With more than one repetition: "Dose_sum.m3d" (the summed dose) and "Dose_stdev.m3d" (the standard
//! deviation of the repetition doses) in the output directory, in Gy; Edep becomes the mean deposit per
//! repetition. With one or none it writes nothing. A file that cannot be written ends the run naming it.
void saveRepetitionEstimators();

//! Writes a float grid as a map3d file with voxel size `spacing` and minimum corner `origin` [cm], dense or,
//! when lMap3d_deflate is on, sparse against the most frequent of up to 200 sampled values. Returns the
//! map3d writer's code (0 success).
template <typename T>
int write_map3d_bin(const std::string& path, Arr3d<T>& a, const float spacing[3], const float origin[3]);

}  // namespace brix
