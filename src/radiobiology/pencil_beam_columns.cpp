// The optimiser's window onto the pencil beams: each beam's fluence and the influence column that tracking
// stores in its sparse voxel list (CT voxel indices and dose per unit fluence).
#include <algorithm>
#include <cstddef>

#include "beam/pencil_beams.h"
#include "radiobiology/optimizer.h"

namespace brix {

OptimizerBeams collectPencilBeamColumns() {
  OptimizerBeams beams;
  beams.fluence.reserve(penbeams.size());
  beams.columns.reserve(penbeams.size());
  for (const PencilBeam& pb : penbeams) {
    beams.fluence.push_back(double(pb.N));
    // A count larger than either list is cut to what the lists hold.
    const std::size_t n = std::min({std::size_t(std::max(pb.numVoxels, 0)), pb.voxelIndices.size(),
                                    pb.voxelValues.size()});
    beams.columns.push_back(InfluenceColumn{int(n), pb.voxelIndices.data(), pb.voxelValues.data()});
  }
  return beams;
}

void setPencilBeamFluence(std::size_t j, float fluence) {
  if (j < penbeams.size()) penbeams[j].N = fluence;
}

}  // namespace brix
