// Resampling of the program-wide phantom grid onto a requested voxel spacing of the same extent, and the
// layout of the grid's voxel edges.
#pragma once

#include "core/vec3d.h"

namespace brix {

//! New voxel counts and the recalculated spacing for the requested spacing r: per axis N = n*h/r rounded
//! to the nearest integer (halves away from zero, single precision), r' = h*n/N (the extent n*h is kept).
//! A count that rounds to 0 ends the run with an error.
void resampledGrid(const int n[3], const float h[3], const float r[3], int N[3], float rNew[3]);
//! Puts the CT numbers, densities and ROI mask of the phantom grid onto the spacing brix::hs_resample and
//! reallocates every per-voxel array of the grid for the new size.
void resampleArrays();
//! Voxel edges brix::x, brix::y, brix::z and the centre brix::xc from the grid counts, corner and spacing;
//! prints them.
void layoutGrid();

}  // namespace brix
