// MetaImage reader: the header parser and the typed data reader for the per-voxel maps that accompany a
// region's grid (scoring masks, alphaX/betaX maps, override masks). It returns the values in file order and
// applies no geometry; the geometry numbers stay in the header record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brix {

//! One parsed MetaImage header. Vector fields hold the x, y, z values; a two-dimensional image is read as
//! a three-dimensional one with one slice (missing axes: count 1, spacing 1, offset 0).
struct tag_mhd_header {
  int32_t dims[3] = {0, 0, 0};                           //!< "DimSize": voxel counts
  float offset[3] = {0.f, 0.f, 0.f};                     //!< "Offset" ("Origin", "Position"): centre of the first voxel [file unit, mm]
  float spacing[3] = {1.f, 1.f, 1.f};                    //!< "ElementSpacing": voxel size [file unit, mm]
  bool offsetGiven = false;                              //!< the header states the offset (else 0 by default)
  bool spacingGiven = false;                             //!< the header states the spacing (else 1 by default)
  bool matrixGiven = false;                              //!< the header states the axes (else the identity)
  int32_t statedAxes = 3;  //!< "NDims": the image axes the header places (a 2-D image states nothing along z)
  float corner[3] = {0.f, 0.f, 0.f};                     //!< outer corner of the first voxel (derived)
  float matrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  //!< "TransformMatrix": row i = direction of axis i
  std::string dataFile;                                  //!< file holding the voxel values
  int64_t dataOffset = 0;                                //!< byte position of the first value in dataFile
  std::string elementType;                               //!< "ElementType" as written, e.g. "MET_FLOAT"
  int64_t elementSize = 0;                               //!< bytes per value
  int64_t numElements = 0;                               //!< dims[0]*dims[1]*dims[2]
  int64_t numBytes = 0;                                  //!< numElements*elementSize
  int64_t numChannels = 1;                               //!< "ElementNumberOfChannels": values per voxel
  bool msb = false;  //!< "BinaryDataByteOrderMSB" ("ElementByteOrderMSB"): values stored big-endian
  std::string headerFile;                                //!< the header's own path, for messages
};

//! Parses the MetaImage header at path into h: its "key = value" lines up to the "ElementDataFile" line, read
//! as the CT reader reads them (formats/mhd_header_lines.h), keys matched ignoring case. The names MetaImage writers use for one entry mean the same ("Offset", "Origin" and
//! "Position"; "TransformMatrix", "Rotation" and "Orientation"; "BinaryDataByteOrderMSB" and
//! "ElementByteOrderMSB"); the spacing is "ElementSpacing", else "ElementSize"; an entry given twice must give the same value (numbers compared as numbers, words
//! ignoring case). Returns 0, or -10 after a message on the error stream naming the file.
int read_mhd_header(std::string path, tag_mhd_header& h);

//! Byte position just after the line end of the "ElementDataFile = LOCAL" line of a header-plus-data file,
//! or -1 when it cannot be found (or anything but blanks and tabs follows "LOCAL" on that line).
int getMhdDataOffset(std::string path);

//! Reads the numElements values of the data of a parsed header into values, one per voxel, converting from
//! the file's byte order (big-endian where the header says so) and element type when they differ from T's.
//! The data file must hold exactly the bytes the header declares; a file of several values per voxel
//! (ElementNumberOfChannels above 1) is refused naming the header. Returns 0, or -10 after a message naming
//! the file. T is short or float.
template <typename T>
int get_mhd_data(tag_mhd_header h, std::vector<T>& values);

//! Reverses the values of a grid of dims voxels (x fastest) along each axis a where reversed[a]: a map
//! whose axis runs against its region's axis there is read in the region's order.
template <typename T>
void reverseGridAxes(std::vector<T>& values, const int32_t dims[3], const bool reversed[3]) {
  if (!reversed[0] && !reversed[1] && !reversed[2]) return;
  const std::size_t nx = std::size_t(dims[0]), ny = std::size_t(dims[1]), nz = std::size_t(dims[2]);
  if (values.size() != nx * ny * nz) return;
  std::vector<T> in(values);
  for (std::size_t k = 0; k < nz; ++k)
    for (std::size_t j = 0; j < ny; ++j)
      for (std::size_t i = 0; i < nx; ++i) {
        const std::size_t ii = reversed[0] ? nx - 1 - i : i, jj = reversed[1] ? ny - 1 - j : j,
                          kk = reversed[2] ? nz - 1 - k : k;
        values[(kk * ny + jj) * nx + ii] = in[(k * ny + j) * nx + i];
      }
}

}  // namespace brix
