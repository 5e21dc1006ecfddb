/*
 * Walks the grid's labels twice, targets then organs; each voxel whose label meets the group mask
 * gets one entry from the first listed ROI whose bit is both in the mask and in the label.
 */
#include "output/dose_goals.h"

#include <cstdint>

#include "core/phantom_grid.h"
#include "core/roi_settings.h"
#include "geometry/roi.h"

namespace brix {

void buildDgoal(std::vector<int>& voxels, std::vector<double>& goals, std::vector<float>& weights,
                int& nptv) {
  voxels.clear();
  goals.clear();
  weights.clear();
  nptv = 0;
  const int* label = ROI.data;
  // A null label array or N of 0 or less leaves all lists empty and nptv 0.
  const std::size_t n = label && ROI.N > 0 ? static_cast<std::size_t>(ROI.N) : 0;
  for (int group = 0; group < 2; ++group) {
    const int mask = group == 0 ? ptvMask : oarMask;
    for (std::size_t j = 0; j < n; ++j) {
      const int L = label[j];
      if ((L & mask) == 0) continue;
      for (const Roi* r : Rois) {
        if (!r || (r->bit & mask) == 0 || (r->bit & L) == 0) continue;
        voxels.push_back(static_cast<int>(j));
        goals.push_back(group == 0 ? double(r->plannedDose) : double(r->maxDose));
        weights.push_back(group == 0 ? 1.0f : oarDefaultWeight);
        if (group == 0) ++nptv;
        // The break keeps one entry per voxel and group.
        break;
      }
    }
  }
}

}  // namespace brix
