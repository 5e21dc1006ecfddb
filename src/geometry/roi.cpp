/*
 * Scans the label map once per ROI and records the first and last voxel index that carries the
 * ROI's bit, along with how many voxels carry it.
 */
#include "geometry/roi.h"

#include <iostream>

namespace brix {

std::vector<Roi*> Rois;

void Roi::getRoiIndexRange(const Arr3d<int>& mask) {
  firstIndex = lastIndex = -1;
  numVoxels = 0;
  for (int64_t i = 0; i < mask.N; ++i) {
    if ((mask.data[i] & bit) == 0) continue;
    // Indices only rise, so the first hit is the smallest.
    if (firstIndex < 0) firstIndex = i;
    lastIndex = i;
    ++numVoxels;
  }
  std::cout << "Roi " << name << ": voxel index range [" << firstIndex << "," << lastIndex << "], " << numVoxels
            << " voxels\n";
}

}  // namespace brix
