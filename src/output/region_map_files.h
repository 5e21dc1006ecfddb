// The files of one voxel map of a region (a scored quantity or a property of its voxels), in every map
// format the run asks for: MetaImage (lOutput_mhd, "<path>.mhd") and map3d (lOutput_m3d, "<path>.m3d", in the
// deflate1 sparse coding against 0 when lMap3d_deflate is on and that is smaller).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brix {

struct Region;

//! Writes the region's nx*ny*nz values (x fastest) to path + ".mhd" and/or path + ".m3d" as the output
//! switches say; path has no ending. Voxels whose mask entry is 0xFFFFFFFF (mask may be null) are written as
//! NaN in both. The map3d header holds the voxel size and the grid's minimum corner in the room frame [cm];
//! it has no axes, so a rotated region's map lies along the region's own axes. A file that cannot be written
//! ends the run with an error naming it.
void writeRegionMapFiles(const std::string& path, const std::vector<float>& values, const Region& r,
                         const uint32_t* mask);

//! The map3d file alone (path ends in ".m3d"), as writeRegionMapFiles writes it; with ncomp values per voxel
//! (voxel-major, the values of one voxel adjacent) a multi-channel map, a masked voxel NaN in every channel.
void writeRegionMap3d(const std::string& path, const std::vector<float>& values, const Region& r,
                      const uint32_t* mask, int ncomp = 1);

}  // namespace brix
