/*
 * Reads and writes map3d volumes between files and StructMap3d. Both reads go through loadHeader,
 * which fills the 64 header bytes and derives count and type. map3d_read then takes the dense or
 * the deflate1 path from the coding bytes, and checks every size against the bytes actually in the
 * file before it allocates. The writers share isWritable and headerFor: map3d_write emits the
 * element array as it lies in memory, while map3d_write_Deflate1 builds runs against an encoded
 * background and falls back to map3d_write when the runs would not be smaller.
 */
#include "formats/map3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "core/environment.h"

namespace map3d {
// Indexed by the type id 1..10 of StructMap3d::type; entry 0 stands for no known type, and all
// three tables share this order.
const char* const typeName[11] = {"unknown", "int8",   "int16",  "int32",   "int64",  "uint8",
                                  "uint16",  "uint32", "uint64", "float32", "float64"};
const char* const datatypeString[11] = {"UKNW", "si8 ", "si16", "si32", "si64", "ui8 ",
                                        "ui16", "ui32", "ui64", "re32", "re64"};
const int typeSize[11] = {0, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8};
}  // namespace map3d

namespace {

// Equal to the offset of StructMap3d::data, so the first 64 bytes of the struct are read and
// written exactly as they lie in memory.
constexpr int64_t kHeaderSize = 64;
// Largest data array a reader allocates [bytes]: a sparse file may declare far more than it holds, and a
// file of a few bytes must not make the reader fill gigabytes. The grid must fit in the machine's memory
// (and below 1 TiB when the memory is not known).
unsigned __int128 maxDataBytes() {
  constexpr unsigned __int128 kCeiling = (unsigned __int128)1 << 40;
  const unsigned __int128 memory = brix::getTotalSystemMemory();
  // A reported size of 0 counts as unknown and gives the 2^40-byte ceiling, as does any size at or
  // above it.
  return memory > 0 && memory < kCeiling ? memory : kCeiling;
}

bool isDeflate1(const StructMap3d& m) {
  return m.coding[0] == 'L' && m.coding[1] == 1 && m.coding[2] == map3d::codingDeflate1;
}

uint64_t runCountOf(const StructMap3d& m) {
  uint64_t n;
  std::memcpy(&n, m.coding + 4, sizeof n);
  return n;
}

void setCoding(StructMap3d& m, uint8_t coding, uint64_t nruns) {
  std::memset(m.coding, 0, sizeof m.coding);
  m.coding[0] = 'L';
  m.coding[1] = 1;
  m.coding[2] = coding;
  std::memcpy(m.coding + 4, &nruns, sizeof nruns);
}

int64_t fileSizeOf(std::ifstream& in) {
  in.seekg(0, std::ios::end);
  int64_t size = static_cast<int64_t>(in.tellg());
  in.seekg(0, std::ios::beg);
  return size;
}

// The map is one that can be written: valid type, counts, element count and data.
bool isWritable(const StructMap3d& m) {
  if (m.type < 1 || m.type > 10) return false;
  if (m.nx < 1 || m.ny < 1 || m.nz < 1 || m.ncomp < 1) return false;
  // The product is taken in 128 bits so it cannot wrap before the comparison; a count that
  // disagrees with the voxel counts refuses the write.
  unsigned __int128 c = (unsigned __int128)m.nx * m.ny * m.nz * m.ncomp;
  return c == m.count && m.data != nullptr;
}

// The header as written: the map's geometry with fresh magics, type code and coding bytes.
StructMap3d headerFor(const StructMap3d& m, uint8_t coding, uint64_t nruns) {
  StructMap3d h;
  // Only the first 64 bytes come from m; the type code is rebuilt from m.type, so a datatype field
  // in m that disagrees with it is not written.
  std::memcpy(&h, &m, kHeaderSize);
  std::memcpy(h.magic, "MP3D", 4);
  std::memcpy(h.magic2, "MP3D", 4);
  std::memcpy(h.datatype, map3d::datatypeString[m.type], 4);
  setCoding(h, coding, nruns);
  return h;
}

template <typename T>
void encodeAs(double v, unsigned char* out) {
  T t{};
  // Examples for integer destinations: -1 as a uint8 background, or 300 as an int8 one, is encoded
  // as 0; floating destinations take the plain conversion.
  if constexpr (std::is_integral_v<T>) {
    // A background outside the type's range matches no element; 0 stands in for it.
    if (std::isfinite(v) && v >= double(std::numeric_limits<T>::min()) && v <= double(std::numeric_limits<T>::max()))
      t = static_cast<T>(v);
  } else {
    t = static_cast<T>(v);
  }
  std::memcpy(out, &t, sizeof t);
}

// An id outside 1..10 writes nothing, so the caller's zero-filled buffer stays zero.
void encodeValue(double v, int type, unsigned char* out) {
  switch (type) {
    case 1: encodeAs<int8_t>(v, out); break;
    case 2: encodeAs<int16_t>(v, out); break;
    case 3: encodeAs<int32_t>(v, out); break;
    case 4: encodeAs<int64_t>(v, out); break;
    case 5: encodeAs<uint8_t>(v, out); break;
    case 6: encodeAs<uint16_t>(v, out); break;
    case 7: encodeAs<uint32_t>(v, out); break;
    case 8: encodeAs<uint64_t>(v, out); break;
    case 9: encodeAs<float>(v, out); break;
    case 10: encodeAs<double>(v, out); break;
    default: break;
  }
}

// Counted in elements, not bytes: the same two uint64 values as the 16-byte run header in a
// deflate1 file.
struct Run {
  uint64_t start, length;
};

}  // namespace

extern "C" {

int loadHeader(const char* path, StructMap3d& m) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return map3dCannotOpen;
  in.read(reinterpret_cast<char*>(&m), kHeaderSize);
  if (in.gcount() != kHeaderSize) return map3dShortHeader;
  if (std::memcmp(m.magic, "MP3D", 4) != 0 || std::memcmp(m.magic2, "MP3D", 4) != 0) return map3dBadMagic;
  // Reset once the magics match, so a later failure returns with a null pointer and type 0 rather
  // than values left from earlier use.
  m.data = nullptr;
  m.type = 0;
  m.count = 0;
  if (m.ncomp <= 0) return map3dBadComponents;
  if (m.nx < 1 || m.ny < 1 || m.nz < 1) return map3dNoElements;
  const unsigned __int128 count = (unsigned __int128)m.nx * m.ny * m.nz * m.ncomp;
  if (count > ((unsigned __int128)1 << 62)) return map3dShortData;  // no file can hold that many values
  m.count = static_cast<uint64_t>(count);
  // Only ids 1..10 are searched, so a file coded with entry 0's code is reported as
  // map3dUnknownType.
  for (int id = 1; id <= 10; ++id)
    if (std::memcmp(m.datatype, map3d::datatypeString[id], 4) == 0) m.type = id;
  if (m.type == 0) return map3dUnknownType;
  return map3dOK;
}

int map3d_read(const char* path, StructMap3d& m) {
  int code = loadHeader(path, m);
  if (code != map3dOK) return code;
  std::ifstream in(path, std::ios::binary);
  if (!in) return map3dCannotOpen;
  const int64_t available = fileSizeOf(in) - kHeaderSize;
  if (available < 0) return map3dShortHeader;
  in.seekg(kHeaderSize, std::ios::beg);

  const uint64_t ts = static_cast<uint64_t>(map3d::typeSize[m.type]);
  const unsigned __int128 needed = (unsigned __int128)m.nx * m.ny * m.nz * m.ncomp * ts;

  if (!isDeflate1(m)) {
    // A dense file must hold exactly the declared bytes, and the check precedes allocation, so the
    // array is never larger than the file. Example: 2x2x2 si16 with one component needs 16 bytes;
    // a file of 80 bytes passes, 79 is short and 81 extra.
    if (needed > (unsigned __int128)available) return map3dShortData;
    if (needed < (unsigned __int128)available) return map3dExtraData;
    auto* data = new (std::nothrow) char[static_cast<size_t>(needed)];
    if (data == nullptr) return map3dShortData;
    in.read(data, static_cast<std::streamsize>(needed));
    if (static_cast<uint64_t>(in.gcount()) != static_cast<uint64_t>(needed)) {
      delete[] data;
      return map3dShortData;
    }
    m.data = data;
    return map3dOK;
  }

  // deflate1: background element, then the runs; every count is checked against the bytes present.
  if (needed > maxDataBytes()) return map3dGridTooLarge;
  const uint64_t nruns = runCountOf(m);
  if (static_cast<uint64_t>(available) < ts) return map3dShortData;
  // Each run costs at least 16 header bytes plus one element. Example: with ts = 2 and 74 bytes
  // after the header, (74 - 2) / 18 = 4 runs at most.
  if (nruns > (static_cast<uint64_t>(available) - ts) / (16 + ts)) return map3dShortData;
  std::vector<unsigned char> coded(static_cast<size_t>(available));
  in.read(reinterpret_cast<char*>(coded.data()), available);
  if (in.gcount() != available) return map3dShortData;

  auto* data = new (std::nothrow) unsigned char[static_cast<size_t>(needed)];
  if (data == nullptr) return map3dBadSparseCoding;
  // The background everywhere: one element, then copies of what is filled, doubling each time.
  const uint64_t total = static_cast<uint64_t>(needed);
  std::memcpy(data, coded.data(), ts);
  // Example with ts = 2 and total 10: filled goes 2, 4, 8, and the last pass copies min(8, 2) = 2
  // bytes to reach 10.
  for (uint64_t filled = ts; filled < total;) {
    const uint64_t n = std::min(filled, total - filled);
    std::memcpy(data + filled, data, n);
    filled += n;
  }
  size_t pos = ts;
  uint64_t end = 0;  // first element after the previous run
  for (uint64_t r = 0; r < nruns; ++r) {
    Run run;
    if (coded.size() - pos < 16) {
      delete[] data;
      return map3dShortData;
    }
    std::memcpy(&run.start, coded.data() + pos, 8);
    std::memcpy(&run.length, coded.data() + pos + 8, 8);
    pos += 16;
    // start >= end keeps the runs increasing and non-overlapping; the last two tests keep the run
    // inside the grid, the subtraction avoiding overflow of start + length.
    if (run.length == 0 || run.start < end || run.start >= m.count || run.length > m.count - run.start) {
      delete[] data;
      return map3dBadSparseCoding;
    }
    // Dividing the remaining bytes by ts, instead of multiplying length by ts, keeps a huge
    // declared length from wrapping before the comparison.
    if ((coded.size() - pos) / ts < run.length) {
      delete[] data;
      return map3dShortData;
    }
    std::memcpy(data + run.start * ts, coded.data() + pos, run.length * ts);
    pos += run.length * ts;
    end = run.start + run.length;
  }
  if (pos != coded.size()) {
    delete[] data;
    return map3dExtraData;
  }
  m.data = data;
  return map3dOK;
}

const char* map3d_readError(int code) {
  switch (code) {
    case map3dOK: return "no error";
    case map3dCannotOpen: return "the file cannot be opened";
    case map3dShortHeader: return "the file is shorter than the 64-byte map3d header";
    case map3dBadMagic: return "the header does not carry the \"MP3D\" marks at bytes 0 and 60";
    case map3dShortData: return "the file holds fewer data bytes than its header declares";
    case map3dNoElements: return "a voxel count is below 1";
    case map3dBadComponents: return "the number of components per voxel is below 1";
    case map3dUnknownType:
      return "the element type code is not one of si8, si16, si32, si64, ui8, ui16, ui32, ui64, re32, re64";
    case map3dExtraData: return "the file holds more data bytes than its header declares";
    case map3dBadSparseCoding: return "the sparse (deflate1) data are inconsistent with the grid";
    case map3dNotInt16Grid:
      return "a CT or material map must hold one int16 value (si16) per voxel, or one float32 (re32) whole number";
    case map3dNotWholeNumbers:
      return "a CT or material map holds whole numbers from -32768 to 32767, and a float32 value of it does not";
    case map3dGridTooLarge: return "the sparse (deflate1) grid the header declares needs more memory than this machine has";
    default: return "unknown map3d error";
  }
}

// Matches readable names such as "float32", not the four-character file codes; "unknown" is not
// searched, so it and a null name both give 0.
int getDatatype(const char* name) {
  if (name == nullptr) return 0;
  for (int id = 1; id <= 10; ++id)
    if (std::strcmp(name, map3d::typeName[id]) == 0) return id;
  return 0;
}

int attachMap3d(StructMap3d& m, int nx, int ny, int nz, int ncomp, const float spacing[3], const float offset[3],
                int type, void* data) {
  if (type < 1 || type > 10) return 2;
  if (nx < 1 || ny < 1 || nz < 1 || ncomp < 1) return 1;
  std::memset(&m, 0, sizeof m);
  std::memcpy(m.magic, "MP3D", 4);
  std::memcpy(m.magic2, "MP3D", 4);
  m.nx = nx;
  m.ny = ny;
  m.nz = nz;
  m.ncomp = ncomp;
  std::memcpy(m.datatype, map3d::datatypeString[type], 4);
  for (int k = 0; k < 3; ++k) {
    m.spacing[k] = spacing[k];
    m.offset[k] = offset[k];
  }
  setCoding(m, map3d::codingDense, 0);
  m.data = data;
  m.count = static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny) * static_cast<uint64_t>(nz) *
            static_cast<uint64_t>(ncomp);
  m.type = type;
  return 0;
}

int map3d_write(const char* path, const StructMap3d& m) {
  if (!isWritable(m)) return 2;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return 1;
  StructMap3d h = headerFor(m, map3d::codingDense, 0);
  out.write(reinterpret_cast<const char*>(&h), kHeaderSize);
  if (!out) return 2;
  out.write(static_cast<const char*>(m.data), static_cast<std::streamsize>(m.count * map3d::typeSize[m.type]));
  out.close();
  if (!out) return 3;
  return 0;
}

int map3d_write_Deflate1(const char* path, const StructMap3d& m, double background) {
  if (!isWritable(m)) return 2;
  const uint64_t ts = static_cast<uint64_t>(map3d::typeSize[m.type]);
  unsigned char bg[8] = {0};
  encodeValue(background, m.type, bg);
  const auto* v = static_cast<const unsigned char*>(m.data);

  // Runs of elements that differ from the background; a gap that costs less than a run header is kept inside
  // the run.
  std::vector<Run> runs;
  // A gap of g background elements kept inside a run costs g*ts bytes, while a new run costs a
  // 16-byte header, so gaps of at most 16/ts elements are merged: 16, 8, 4 or 2 for 1-, 2-, 4- or
  // 8-byte elements.
  const uint64_t maxGap = 16 / ts;
  // Example with ts = 4: a run ends before element 10 and the next differing element is 14; the
  // gap 4 is within maxGap, so the run grows to end at j instead of a new run starting.
  for (uint64_t i = 0; i < m.count;) {
    if (std::memcmp(v + i * ts, bg, ts) == 0) {
      ++i;
      continue;
    }
    uint64_t j = i + 1;
    while (j < m.count && std::memcmp(v + j * ts, bg, ts) != 0) ++j;
    if (!runs.empty() && i - (runs.back().start + runs.back().length) <= maxGap)
      runs.back().length = j - runs.back().start;
    else
      runs.push_back({i, j - i});
    i = j;
  }
  // The sparse size counts the background element plus 16 header bytes and the elements of each
  // run; at or above the dense size, the dense writer is used.
  uint64_t sparseBytes = ts;
  for (const Run& r : runs) sparseBytes += 16 + r.length * ts;
  if (sparseBytes >= m.count * ts) {
    std::cout << "map3d: the sparse coding of " << path << " would not be smaller than the dense one; writing it dense"
              << std::endl;
    return map3d_write(path, m);
  }

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return 1;
  StructMap3d h = headerFor(m, map3d::codingDeflate1, runs.size());
  out.write(reinterpret_cast<const char*>(&h), kHeaderSize);
  if (!out) return 2;
  out.write(reinterpret_cast<const char*>(bg), static_cast<std::streamsize>(ts));
  for (const Run& r : runs) {
    // Start and length are written in element units and machine byte order, then the run's
    // elements are copied straight from m.data.
    out.write(reinterpret_cast<const char*>(&r.start), 8);
    out.write(reinterpret_cast<const char*>(&r.length), 8);
    out.write(reinterpret_cast<const char*>(v + r.start * ts), static_cast<std::streamsize>(r.length * ts));
  }
  out.close();
  if (!out) return 3;
  return 0;
}

}  // extern "C"
