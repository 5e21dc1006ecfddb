// Regions of interest of the planning grid: each owns one bit of the program-wide label map brix::ROI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/arr3d.h"

namespace brix {

struct Roi {
  std::string name;      //!< ROI name
  int ID = 0;            //!< ROI number
  int bit = 0;           //!< mask bit in the label map: 1 << (ID mod 32)
  float plannedDose = 0;  //!< planned dose [Gy]
  float maxDose = 0;     //!< largest allowed dose [Gy]
  int64_t firstIndex = -1;  //!< smallest voxel index carrying the bit, -1 when none
  int64_t lastIndex = -1;   //!< largest voxel index carrying the bit, -1 when none
  int64_t numVoxels = 0;    //!< voxels carrying the bit

  //! Recomputes the voxel index range and count on the label map and prints them.
  void getRoiIndexRange(const Arr3d<int>& mask);
};

extern std::vector<Roi*> Rois;  //!< the ROIs in order of definition (not owned)

}  // namespace brix
