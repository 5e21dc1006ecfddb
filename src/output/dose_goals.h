// Dose goals of the pencil-beam weight optimiser, built from the planning ROIs of the program-wide grid:
// first every target (PTV) voxel with its target's planned dose and weight 1, then every organ-at-risk
// (OAR) voxel with its organ's maximum dose and the default OAR weight.
#pragma once

#include <vector>

namespace brix {

//! Fills the goal lists from brix::ROI, brix::Rois, brix::ptvMask, brix::oarMask and
//! brix::oarDefaultWeight (the lists are emptied first). Entries 0..nptv-1 are target voxels in ascending
//! voxel order, the rest organ voxels in ascending order; a voxel in a target and an organ has one entry
//! in each group. Where several ROIs of a group claim a voxel, the first listed sets its goal; a voxel
//! whose bit no listed ROI owns gets no entry.
void buildDgoal(std::vector<int>& voxels, std::vector<double>& goals, std::vector<float>& weights, int& nptv);

}  // namespace brix
