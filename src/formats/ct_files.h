// CT files: readers of 3-D grids of int16 values (CT numbers in HU, or material indexes) with their
// geometry, from MetaImage files, map3d files and the legacy binary CT file, and the file-name test the
// region loaders use to choose a reader. Every failure is reported on the error stream naming the file.
#pragma once

#include <string>

#include "core/box3d.h"
#include "core/vec3d.h"

namespace brix {

//! True when name is longer than ext and ends with it (case-sensitive).
bool checkFileExtension(const char* name, const char* ext);

//! Reads a 3-D MET_SHORT MetaImage (data in a raw file beside the header, or "ElementDataFile = LOCAL").
//! Fills dims, the origin O (the corner of the first voxel), the axes l, u, f and the extent L of box in cm
//! (the file's mm divided by 10), and *data (the old array released, a new one of nx*ny*nz values).
//! Returns false on success, true after an error report.
bool readCT_mhd(std::string path, i3d& dims, Box3D& box, short** data);

//! Reads a map3d grid of one int16 per voxel: counts, spacing and minimum corner as stored (cm); *data gets
//! a new array (the old one released). Returns 0, or a map3d read code after an error report (outputs
//! unchanged). A non-positive spacing ends the run.
int readCT_bin_20(std::string path, i3d& dims, vec3dRT& spacing, vec3dRT& corner, short** data);

//! As readCT_bin_20, into the program-wide phantom grid: nz, hs, xmin, ymin, zmin and CTHU (whose counts,
//! strides and nodes are brought in line with the new data).
int readCT_bin_10(std::string path);

//! Reads a legacy version-0 binary CT file into the program-wide phantom grid: int32 version 0, three int32
//! voxel counts, three voxel sizes [cm] as float64 (or as float32, the layout of "CT.bin"; told apart by the
//! file size), then the int16 values. The grid's minimum corner is (-nx*hx/2, -ny*hy/2, 0). Returns 0, or a
//! map3d read code after an error report (globals unchanged). A non-positive voxel size ends the run.
int readCT_bin_00(std::string path);

}  // namespace brix
