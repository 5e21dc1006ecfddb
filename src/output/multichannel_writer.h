// MetaImage writers of result volumes beyond the single-channel map: a volume whose voxels carry several
// values (the spectrum maps), and a grid of doubles laid on the voxel grid of the region "Phantom" (the
// buffers plugins hand back).
#pragma once

#include <string>

#include "core/box3d.h"
#include "core/vec3d.h"

namespace brix {

//! Writes dims.x*dims.y*dims.z voxels of `channels` values each (voxel-major, the channels of one voxel
//! adjacent) to path (".mhd" appended when the name does not end in it): the single-channel header with
//! "AnatomicalOrientation = RAI" after "CompressedData", "ElementNumberOfChannels = " channels after
//! "ElementType", then the extra header text unchanged, then "ElementDataFile = LOCAL" and the values as
//! little-endian float32. A file that cannot be written ends the run with an error naming it; no
//! half-written map is left. Only the float instance exists.
template <typename T>
void write_mhd_vectorized(std::string path, const T* data, i3d dims, const Box3D& box, int channels,
                          const std::string& extraHeader);

//! Writes nx*ny*nz doubles on the grid of the region "Phantom" (its linear voxel order) as a float32
//! MetaImage to path when it ends in ".mhd"; a path without that ending is written in the map formats of
//! the run: path + ".mhd" when MetaImage output is on, path + ".m3d" when map3d output is on. Without a
//! region "Phantom" nothing is written and an error is printed.
void writePhantomGridScorer2map3d_32bit(const double* values, const char* path);

}  // namespace brix

//! The same writer as an unmangled entry point of the engine (the path is used as given).
extern "C" void phantomGridScorer2map3d_32bit(double* values, const char* path);
