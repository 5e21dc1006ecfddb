// MetaImage writer: one file holding the text header and the float32 values of a region's voxel grid
// ("ElementDataFile = LOCAL"). The header describes the grid's oriented box in millimetres.
#pragma once

#include <cstdint>
#include <string>

#include "core/box3d.h"
#include "core/vec3d.h"

namespace brix {

//! Writes the nx*ny*nz values (x fastest) of the grid dims laid on box into path (".mhd" appended when the
//! name does not end in it; an existing file is replaced). Header geometry, with h = L/dims [cm]:
//! ElementSpacing = 10*h [mm]; Offset = 10*(O + sum_k (h_k/2 - pivot_k*L_k)*axis_k) [mm], the centre of the
//! first voxel; TransformMatrix = the axes l, u, f. Numbers are written like "%g" on a private stream; no
//! program-wide print mode is touched. With a mask, every voxel whose mask entry is 0xFFFFFFFF is written as
//! NaN. A file that cannot be created or written ends the run with an error naming it; the map is written
//! through a temporary file renamed into place, so a failed write leaves no half-written map.
//! Only the float instance exists.
template <typename T>
void write_mhd(std::string path, const T* values, i3d dims, const Box3D& box, const uint32_t* mask);

//! The geometry the header gives a grid, in the single precision it is written in: the voxel size
//! (ElementSpacing) and the centre of the first voxel (Offset) [mm]. A box finite in centimetres may not be
//! in millimetres (1e38 cm is inf mm): a writer that must place its grid checks these.
struct MhdGeometry {
  float spacing[3];  //!< ElementSpacing [mm]
  float offset[3];   //!< Offset [mm]
};
MhdGeometry mhdHeaderGeometry(i3d dims, const Box3D& box);

//! The header text write_mhd writes (every line ended by "\n", the last one "ElementDataFile = LOCAL").
//! A multi-component map (channels > 0) adds "AnatomicalOrientation = RAI" after "CompressedData",
//! "ElementNumberOfChannels = " channels after "ElementType" and then the caller's extra text unchanged.
std::string mhdHeaderText(i3d dims, const Box3D& box, const std::string& elementType, int channels = 0,
                          const std::string& extra = "");

}  // namespace brix
