// map3d: the engine's own binary volume format. A 64-byte header (magic "MP3D", voxel counts, components per
// voxel, element type code, spacing and offset in cm, coding bytes, magic "MP3D" again) followed by the
// values, either dense (x fastest, the components of a voxel together) or in the deflate1 sparse coding.
// Multi-byte fields are in the machine's byte order (little-endian). Plain functions with C linkage.
//
// Bytes 48..59 of the header describe the coding: byte 48 'L' (little-endian), byte 49 the format version 1,
// byte 50 the coding (1 dense, 2 deflate1), byte 51 zero, bytes 52..59 the number of runs of a deflate1 file
// (uint64, zero for dense). A file whose bytes 48..50 are not 'L', 1, 2 is read as dense.
//
// deflate1 coding, after the header: the background value (one element), then each run of elements that
// differ from it as uint64 first element index, uint64 element count and the run's elements. Runs are in
// increasing order and do not overlap; every element outside the runs holds the background value.
#pragma once

#include <cstddef>
#include <cstdint>

//! An in-memory map3d volume: the 64 file-header bytes, then the data pointer, the element count and the
//! element type id.
struct StructMap3d {
  char magic[4];        //!< "MP3D"
  int32_t nx, ny, nz;   //!< voxel counts
  int32_t ncomp;        //!< components per voxel
  char datatype[4];     //!< element type code, e.g. "re32" (not NUL-terminated)
  float spacing[3];     //!< voxel size [cm]
  float offset[3];      //!< minimum corner of the grid [cm]
  uint8_t coding[12];   //!< byte order mark, version, coding, and the run count of a deflate1 file
  char magic2[4];       //!< "MP3D"
  void* data;           //!< element array (array new of bytes); owned by whoever allocated it
  uint64_t count;       //!< nx*ny*nz*ncomp
  int32_t type;         //!< element type id, 1..10 (0 unknown)
};
static_assert(offsetof(StructMap3d, nx) == 4 && offsetof(StructMap3d, ncomp) == 16);
static_assert(offsetof(StructMap3d, datatype) == 20 && offsetof(StructMap3d, spacing) == 24);
static_assert(offsetof(StructMap3d, offset) == 36 && offsetof(StructMap3d, coding) == 48);
static_assert(offsetof(StructMap3d, magic2) == 60 && offsetof(StructMap3d, data) == 64);

namespace map3d {
//! Element types by id 0..10: readable name, 4-character file code and size in bytes.
extern const char* const typeName[11];
extern const char* const datatypeString[11];
extern const int typeSize[11];

//! Coding values of header byte 50.
constexpr uint8_t codingDense = 1;
constexpr uint8_t codingDeflate1 = 2;
}  // namespace map3d

//! Result codes of the readers. 0 to 6 are the codes of the format; 7 to 11 mark files the reader refuses.
enum Map3dReadCode : int {
  map3dOK = 0,
  map3dCannotOpen = 1,       //!< the file cannot be opened
  map3dShortHeader = 2,      //!< fewer than 64 bytes
  map3dBadMagic = 3,         //!< "MP3D" missing at offset 0 or 60
  map3dShortData = 4,        //!< the data cannot be read in full
  map3dNoElements = 5,       //!< a voxel count below 1 (element count 0)
  map3dBadComponents = 6,    //!< components per voxel 0 or less
  map3dUnknownType = 7,      //!< the element type code is none of the ten
  map3dExtraData = 8,        //!< the file holds more bytes than the header declares
  map3dBadSparseCoding = 9,  //!< the runs of a deflate1 file are out of order, overlap or leave the grid
  map3dNotInt16Grid = 10,    //!< (CT readers) the file is not one int16 (or float32) value per voxel
  map3dGridTooLarge = 11,    //!< a deflate1 grid that would not fit in this machine's memory
  map3dNotWholeNumbers = 12,  //!< (CT readers) a float32 grid holds a value that is no whole int16 number
};

extern "C" {

//! Reads and checks the 64-byte header of path into m (data pointer set to null). Returns a Map3dReadCode.
int loadHeader(const char* path, StructMap3d& m);

//! loadHeader, then the data into a new array (array new of typeSize*count bytes, owned by the caller) in m.
//! The file size is checked against the header before anything is allocated. On failure m.data is null.
int map3d_read(const char* path, StructMap3d& m);

//! Text of a read code, for messages ("the file cannot be opened", ...).
const char* map3d_readError(int code);

//! Type id of a readable type name: "int8".."int64" 1-4, "uint8".."uint64" 5-8, "float32" 9, "float64" 10,
//! anything else 0.
int getDatatype(const char* name);

//! Fills m around an existing buffer of nx*ny*nz*ncomp elements of type id `type` (dense coding); the buffer
//! stays the caller's. Returns 0, 1 for a voxel count or component count below 1, 2 for a bad type id.
int attachMap3d(StructMap3d& m, int nx, int ny, int nz, int ncomp, const float spacing[3], const float offset[3],
                int type, void* data);

//! Writes m densely to path (replacing it). Returns 0, 1 when the file cannot be created, 2 when the header
//! cannot be written (or m is not a valid map), 3 when the data cannot be written.
int map3d_write(const char* path, const StructMap3d& m);

//! Writes m in the deflate1 coding against the background value (converted to the element type) when that is
//! smaller than the dense coding, else densely with a message on the standard output. Codes as map3d_write.
int map3d_write_Deflate1(const char* path, const StructMap3d& m, double background);

}  // extern "C"
