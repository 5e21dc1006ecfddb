#include "formats/ct_files.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/phantom_ct.h"
#include "core/phantom_grid.h"
#include "core/verbosity.h"
#include "core/voxel_size_range.h"
#include "formats/map3d.h"
#include "formats/mhd_header_lines.h"
#include "input/file_reading.h"
#include "input/line_readers.h"
#include "input/string_tools.h"

namespace brix {

namespace {

constexpr int kVerboseInput = 7;  // section "input" of Verbose

bool reportMhd(const std::string& path, const std::string& message) {
  std::cerr << redcolor << "Error in mhd file " << path << "\n" << message << "\n" << normalcolor;
  return true;
}

int64_t regularFileSize(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return -1;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

// ---- float32 grids of whole numbers -----------------------------------------------------------------

// The region maps of CT numbers and material indices (lWriteCTHU, lWriteImat) are written as float32; such a
// map reads back as a CT or material map when every value is a whole number an int16 holds. A value that is
// not (a fraction, beyond the range, NaN or infinite) would be cut to another CT number or material without a
// word, so it is refused.
struct WholeNumberCheck {
  uint64_t bad = 0;    // values that are not whole int16 numbers
  uint64_t first = 0;  // index of the first of them
  float value = 0.f;   // its value
};

bool isWholeShort(float v) { return v >= -32768.f && v <= 32767.f && v == std::trunc(v); }

WholeNumberCheck floatsToShorts(const float* in, uint64_t n, short* out) {
  WholeNumberCheck c;
  for (uint64_t i = 0; i < n; ++i) {
    const float v = in[i];
    if (isWholeShort(v)) {
      out[i] = static_cast<short>(v);
    } else {
      out[i] = 0;
      if (c.bad++ == 0) c.first = i, c.value = v;
    }
  }
  return c;
}

// "voxel [i,j,k] holds v (and m more of its n voxels hold no whole number from -32768 to 32767): ..."
std::string wholeNumberRefusal(const WholeNumberCheck& c, int nx, int ny, uint64_t n) {
  const uint64_t x = uint64_t(std::max(nx, 1)), y = uint64_t(std::max(ny, 1));
  std::ostringstream os;
  os << std::setprecision(9) << "voxel [" << c.first % x << "," << (c.first / x) % y << "," << c.first / (x * y)
     << "] holds " << c.value;
  if (c.bad > 1) os << " (and " << c.bad - 1 << " more of its " << n << " voxels hold no such number)";
  os << ": a CT or material map read from float32 values must hold a whole number from -32768 to 32767 (a CT "
        "number in HU, or a material index) in every voxel, as the maps of lWriteCTHU and lWriteImat do; write "
        "the map as 16-bit integers, or round its values";
  return os.str();
}

// ---- map3d CT grids --------------------------------------------------------------------------------

int reportMap3d(const std::string& path, int code) {
  std::cerr << redcolor << "Error in map3d file " << path << ": " << map3d_readError(code) << "\n" << normalcolor;
  return code;
}

// A CT grid being read; it owns its values until they are handed on (values set to null), so that a
// refusal or a stop on the way releases them.
struct CTGrid {
  int nx = 0, ny = 0, nz = 0;
  float spacing[3] = {0, 0, 0};
  float corner[3] = {0, 0, 0};
  short* values = nullptr;

  CTGrid() = default;
  CTGrid(const CTGrid&) = delete;
  CTGrid& operator=(const CTGrid&) = delete;
  ~CTGrid() { delete[] values; }
};

// True when the file has the layout of the legacy version-0 binary CT ("CT.bin" of lwriteCTbin): i32 0, three
// i32 counts, three voxel sizes (f32 or f64), then the i16 values.
bool hasLegacyCTLayout(const std::string& path) {
  const int64_t size = regularFileSize(path);
  std::ifstream in(path, std::ios::binary);
  int32_t head[4];
  if (size < 16 || !in.read(reinterpret_cast<char*>(head), sizeof head) || head[0] != 0) return false;
  if (head[1] < 1 || head[2] < 1 || head[3] < 1) return false;
  const double values = 2.0 * double(head[1]) * double(head[2]) * double(head[3]);
  return double(size) == 28 + values || double(size) == 40 + values;
}

int readMap3dCT(const std::string& path, CTGrid& grid) {
  StructMap3d m;
  int code = map3d_read(path.c_str(), m);
  if ((code == map3dBadMagic || code == map3dShortHeader) && hasLegacyCTLayout(path)) {
    std::cerr << redcolor << "Error in map3d file " << path
              << ": it is a legacy binary CT (the layout of CT.bin, "
              << "which lwriteCTbin writes), and no key reads that layout: it holds no grid origin. Give a "
              << "MetaImage or map3d CT (lWriteCTHU = true in a region block writes the CT of that region)\n"
              << normalcolor;
    return code;
  }
  if (code != map3dOK) return reportMap3d(path, code);
  const std::unique_ptr<char[]> raw(static_cast<char*>(m.data));
  const bool isFloat = m.type == getDatatype("float32");
  if ((m.type != getDatatype("int16") && !isFloat) || m.ncomp != 1) {
    std::cerr << redcolor << "Error in map3d file " << path << ": it holds " << m.ncomp << " component(s) of "
              << map3d::typeName[m.type] << " per voxel, but a CT or material map must hold one int16 value per "
              << "voxel (or one float32 whole number, as the maps of lWriteCTHU and lWriteImat)\n"
              << normalcolor;
    return map3dNotInt16Grid;
  }
  std::unique_ptr<short[]> values(new short[m.count]);
  if (isFloat) {
    std::vector<float> f(m.count);
    std::memcpy(f.data(), raw.get(), m.count * sizeof(float));
    const WholeNumberCheck c = floatsToShorts(f.data(), m.count, values.get());
    if (c.bad > 0) {
      std::cerr << redcolor << "Error in map3d file " << path << ": " << wholeNumberRefusal(c, m.nx, m.ny, m.count)
                << "\n"
                << normalcolor;
      return map3dNotWholeNumbers;
    }
  } else {
    std::memcpy(values.get(), raw.get(), m.count * sizeof(short));
  }
  grid.nx = m.nx, grid.ny = m.ny, grid.nz = m.nz;
  for (int k = 0; k < 3; ++k) {
    grid.spacing[k] = m.spacing[k];
    grid.corner[k] = m.offset[k];
  }
  grid.values = values.release();
  return map3dOK;
}

// Fatal checks of a grid's counts and spacing (the reader has refused counts below 1 already).
void checkGridOrStop(const std::string& path, const int n[3], const float h[3]) {
  if (n[0] < 1 || n[1] < 1 || n[2] < 1) {
    std::cerr << redcolor << "CT file " << path << ": voxel counts " << n[0] << " " << n[1] << " " << n[2] << normalcolor
              << "\n";
    fatalError("wrong dimensions");
  }
  const auto usable = [](float v) { return v > 0.f && std::isfinite(v); };
  if (!usable(h[0]) || !usable(h[1]) || !usable(h[2])) {
    std::cerr << redcolor << "CT file " << path << ": voxel spacing " << h[0] << " " << h[1] << " " << h[2]
              << normalcolor << "\n";
    fatalError("wrong voxel spacing");
  }
  if (!voxelSizeInRange(h[0]) || !voxelSizeInRange(h[1]) || !voxelSizeInRange(h[2])) {
    std::cerr << redcolor << "CT file " << path << ": the voxel spacing of its header, "
              << voxelSizesText(h[0], h[1], h[2]) << ": " << voxelSizeRule() << normalcolor << "\n";
    fatalError("wrong voxel spacing");
  }
}

void printGrid(const int n[3], const float h[3], const float c[3]) {
  std::cout << "\tdims: " << n[0] << " " << n[1] << " " << n[2] << "\n";
  std::cout << "\tspacing: " << h[0] << " " << h[1] << " " << h[2] << "\n";
  std::cout << "\txmin: " << c[0] << " ymin: " << c[1] << " zmin: " << c[2] << "\n";
}

// The phantom grid globals take the grid; CTHU adopts its values.
void storePhantomGrid(CTGrid& g) {
  nz[0] = g.nx, nz[1] = g.ny, nz[2] = g.nz;
  for (int k = 0; k < 3; ++k) hs[k] = g.spacing[k];
  xmin = g.corner[0], ymin = g.corner[1], zmin = g.corner[2];
  CTHU.adopt(g.values, g.nx, g.ny, g.nz, xmin, ymin, zmin, hs[0], hs[1], hs[2]);
  g.values = nullptr;
  phantomGridHoldsCT = true;
}

}  // namespace

bool checkFileExtension(const char* name, const char* ext) {
  if (name == nullptr || ext == nullptr) return false;
  size_t n = std::strlen(name), e = std::strlen(ext);
  return n > e && std::strcmp(name + (n - e), ext) == 0;
}

bool readCT_mhd(std::string path, i3d& dims, Box3D& box, short** data) {
  std::string bytes;
  {
    // A folder or a device opens as a stream too, and reading it throws: refused by name first.
    if (const std::string why = unreadableFileReason(path); !why.empty()) return reportMhd(path, "the file " + why);
    std::ifstream in(path, std::ios::binary);
    if (!in) return reportMhd(path, "cannot open the file");
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t textEnd = std::min(bytes.size(), bytes.find('\0'));

  // Header text: the lines up to the "ElementDataFile = LOCAL" line (or all of them).
  std::string header, dataName;
  bool local = false;
  size_t localStart = 0;
  for (size_t i = byteOrderMarkSize(bytes); i < textEnd;) {
    size_t j = bytes.find('\n', i);
    if (j == std::string::npos || j > textEnd) j = textEnd;
    if (j - i >= 4096) break;
    std::string line = bytes.substr(i, j - i);
    header += line + "\n";
    i = j + 1;
    trim(line);
    if (line.rfind("ElementDataFile", 0) != 0) continue;
    // The file is the whole rest of the line, as MetaImage writers mean it (blanks included).
    const size_t eq = line.find('=');
    dataName = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
    if (dataName.empty()) return reportMhd(path, "ElementDataFile is missing");
    if (dataName == "LOCAL") {
      local = true;
      localStart = std::min(j + 1, bytes.size());
      break;
    }
  }

  // Past the file's start a byte-order mark is an invisible character that may hide a key.
  if (const std::string at = byteOrderMarkPlace(header); !at.empty())
    return reportMhd(path, "the header holds a byte-order mark (U+FEFF) at " + at +
                               ": it marks the start of a file only; remove it");
  const MhdHeaderLines h(header, false);  // keys matched exactly, as CT headers are read
  // The entries of a CT header, each under the names MetaImage writers give it (the first is the name
  // messages use). A key written without its value, twice with two values, or under two of its names with
  // two values, would leave the grid a default or one of the two (voxels of 1 mm, a corner at the origin,
  // no rotation): the CT would sit elsewhere than its file says.
  std::map<std::string, std::string> given;  // entry (its first name) -> value, for the entries given
  if (const std::string why = h.readEntries(given); !why.empty()) return reportMhd(path, why);
  const auto valueOf = [&](const std::string& entry, const std::string& def) {
    const auto it = given.find(entry);
    return it == given.end() ? def : it->second;
  };
  std::vector<double> v;
  if (const std::string c = valueOf("ElementNumberOfChannels", "1"); !readMhdNumberList(c, 1, v, false) || v[0] != 1)
    return reportMhd(path, "ElementNumberOfChannels = " + c + ", but a CT holds one CT number per voxel");
  if (!icompare(valueOf("ObjectType", ""), "Image")) return reportMhd(path, "ObjectType must be Image");
  if (!readMhdNumberList(valueOf("NDims", ""), 1, v, false) || v[0] != 3) return reportMhd(path, "NDims must be 3");
  // Voxel counts are whole numbers: "3.99" is no count (cut to 3 it would shift every later voxel).
  if (readMhdNumberList(valueOf("DimSize", ""), 3, v, true))
    for (int k = 0; k < 3; ++k)
      dims[k] = (v[k] >= 1 && v[k] < 2147483648.0 && v[k] == std::trunc(v[k])) ? static_cast<int>(v[k]) : -1;
  else
    dims = i3d{-1, -1, -1};
  if (dims.x < 1 || dims.y < 1 || dims.z < 1)
    return reportMhd(path, "DimSize must be 3 positive integers (whole voxel counts), found " +
                               valueOf("DimSize", "none"));
  if (!icompare(valueOf("BinaryData", "True"), "True")) return reportMhd(path, "BinaryData must be True");
  // The byte order of the values: little-endian (False) or big-endian (True), turned to this machine's.
  const std::string order = valueOf("BinaryDataByteOrderMSB", "False");
  if (!icompare(order, "False") && !icompare(order, "True"))
    return reportMhd(path, h.entryName(kMhdByteOrderNames) + " must be True or False, found " + order);
  const bool swapBytes = icompare(order, "True") != (std::endian::native == std::endian::big);
  if (!icompare(valueOf("CompressedData", "False"), "False")) return reportMhd(path, "CompressedData must be False");

  float size[3] = {1.f, 1.f, 1.f};
  if (std::string s = valueOf("ElementSize", ""); !s.empty()) {
    if (!readMhdNumberList(s, 3, v, true) || !(v[0] > 0 && v[1] > 0 && v[2] > 0))
      return reportMhd(path, "ElementSize must be 3 positive numbers");
    for (int k = 0; k < 3; ++k) size[k] = static_cast<float>(v[k]);
  }
  float hmm[3] = {size[0], size[1], size[2]};  // voxel size [mm]
  if (std::string s = valueOf("ElementSpacing", ""); !s.empty()) {
    if (!readMhdNumberList(s, 3, v, true) || !(v[0] > 0 && v[1] > 0 && v[2] > 0))
      return reportMhd(path, "ElementSpacing must be 3 positive numbers");
    for (int k = 0; k < 3; ++k) hmm[k] = static_cast<float>(v[k]);
  }
  // Voxel edges the transport cannot step through (core/voxel_size_range.h) are refused by the key that gave
  // them.
  if (!voxelSizeInRange(hmm[0] / 10.0) || !voxelSizeInRange(hmm[1] / 10.0) ||
      !voxelSizeInRange(hmm[2] / 10.0)) {
    const std::string key = valueOf("ElementSpacing", "").empty() ? "ElementSize" : "ElementSpacing";
    return reportMhd(path, key + " = " + valueOf(key, "1 1 1") + " [mm] (line " +
                               std::to_string(h.lineOf(key)) + ") gives voxels of " +
                               voxelSizesText(hmm[0] / 10.0, hmm[1] / 10.0, hmm[2] / 10.0) + ": " +
                               voxelSizeRule());
  }
  // MET_FLOAT: a map the program wrote (lWriteCTHU, lWriteImat), read when its values are whole numbers.
  const std::string elementType = valueOf("ElementType", "");
  const bool isFloat = icompare(elementType, "MET_FLOAT");
  if (!icompare(elementType, "MET_SHORT") && !isFloat)
    return reportMhd(path, "ElementType must be MET_SHORT, i.e. 16-bit signed integer (or MET_FLOAT holding whole "
                           "numbers, as the maps of lWriteCTHU and lWriteImat)");
  const uint64_t elementSize = isFloat ? 4 : 2;
  box.L = vec3dRT(float(dims.x) * hmm[0], float(dims.y) * hmm[1], float(dims.z) * hmm[2]);

  box.frame.l = vec3dRT(1, 0, 0);
  box.frame.u = vec3dRT(0, 1, 0);
  box.frame.f = vec3dRT(0, 0, 1);
  if (std::string s = valueOf("TransformMatrix", ""); !s.empty()) {
    if (!readMhdNumberList(s, 9, v, false))
      return reportMhd(path, h.entryName(kMhdMatrixNames) + " must be a list of 9 numbers");
    box.frame.l = vec3dRT(float(v[0]), float(v[1]), float(v[2]));
    box.frame.u = vec3dRT(float(v[3]), float(v[4]), float(v[5]));
    box.frame.f = vec3dRT(float(v[6]), float(v[7]), float(v[8]));
  }
  box.frame.O = vec3dRT(0, 0, 0);
  if (std::string s = valueOf("Offset", ""); !s.empty()) {
    if (!readMhdNumberList(s, 3, v, false)) return reportMhd(path, h.entryName(kMhdOffsetNames) + " must be a list of 3 numbers");
    // The offset is the centre of the first voxel: the corner lies half a voxel back along each axis.
    for (int k = 0; k < 3; ++k)
      box.frame.O[k] = float(v[k]) - 0.5f * (hmm[0] * box.frame.l[k] + hmm[1] * box.frame.u[k] + hmm[2] * box.frame.f[k]);
  }

  const uint64_t n = uint64_t(dims.x) * uint64_t(dims.y) * uint64_t(dims.z);  // < 2^93: checked below
  const double nbytesApprox = double(elementSize) * double(dims.x) * double(dims.y) * double(dims.z);
  const uint64_t nbytes = elementSize * n;  // meaningful when nbytesApprox is below 9e18
  // The values as stored (int16 straight into the grid, float32 beside it), read whole before *data changes.
  std::unique_ptr<short[]> values;
  std::vector<float> floats;
  const auto storage = [&]() -> char* {
    values.reset(new short[n]);
    if (!isFloat) return reinterpret_cast<char*>(values.get());
    floats.resize(n);
    return reinterpret_cast<char*>(floats.data());
  };
  if (local) {
    const uint64_t have = bytes.size() - localStart;
    if (nbytesApprox > 9.0e18 || nbytes != have)
      return reportMhd(path, "LOCAL buffer error: cannot read  all " + (nbytesApprox > 9.0e18 ? std::string("more") : std::to_string(nbytes)) +
                                 " Bytes from buffer with length: " + std::to_string(have));
    std::memcpy(storage(), bytes.data() + localStart, nbytes);
  } else {
    const std::string dataPath = joinPath(ParentDir(path), dataName);
    if (!file_exists(dataPath))
      return reportMhd(path, "ElementDataFile not found: " + dataPath + "\ncheck content of mhd file");
    std::ifstream raw(dataPath, std::ios::binary);
    if (!raw) return reportMhd(path, "cannot open ElementDataFile");
    const int64_t have = regularFileSize(dataPath);
    if (nbytesApprox > 9.0e18 || have < 0 || uint64_t(have) < nbytes)
      return reportMhd(path, "raw file error: cannot read  all " + (nbytesApprox > 9.0e18 ? std::string("more") : std::to_string(nbytes)) +
                                 " Bytes from file: " + dataPath);
    if (uint64_t(have) > nbytes)
      return reportMhd(path, "raw file error: the file holds " + std::to_string(have) + " Bytes, more than the " +
                                 std::to_string(nbytes) + " Bytes declared: " + dataPath);
    raw.read(storage(), static_cast<std::streamsize>(nbytes));
    if (static_cast<uint64_t>(raw.gcount()) != nbytes)
      return reportMhd(path, "raw file error: cannot read  all " + std::to_string(nbytes) + " Bytes from file: " + dataPath);
  }
  if (swapBytes) {
    char* stored = isFloat ? reinterpret_cast<char*>(floats.data()) : reinterpret_cast<char*>(values.get());
    for (uint64_t i = 0; i < n; ++i) std::reverse(stored + i * elementSize, stored + (i + 1) * elementSize);
  }
  if (isFloat) {
    const WholeNumberCheck c = floatsToShorts(floats.data(), n, values.get());
    if (c.bad > 0) return reportMhd(path, wholeNumberRefusal(c, dims.x, dims.y, n));
  }
  delete[] *data;
  *data = values.release();

  for (int k = 0; k < 3; ++k) {
    box.frame.O[k] /= 10.f;
    box.L[k] /= 10.f;
  }
  return false;
}

int readCT_bin_20(std::string path, i3d& dims, vec3dRT& spacing, vec3dRT& corner, short** data) {
  CTGrid g;
  int code = readMap3dCT(path, g);
  if (code != map3dOK) return code;
  const int n[3] = {g.nx, g.ny, g.nz};
  if (Verbose[kVerboseInput] >= 3) {
    printGrid(n, g.spacing, g.corner);
    std::cout << "\n" << normalcolor;
  }
  checkGridOrStop(path, n, g.spacing);
  dims = i3d{g.nx, g.ny, g.nz};
  spacing = vec3dRT(g.spacing[0], g.spacing[1], g.spacing[2]);
  corner = vec3dRT(g.corner[0], g.corner[1], g.corner[2]);
  delete[] *data;
  *data = g.values;
  g.values = nullptr;
  return map3dOK;
}

int readCT_bin_10(std::string path) {
  CTGrid g;
  int code = readMap3dCT(path, g);
  if (code != map3dOK) return code;
  const int n[3] = {g.nx, g.ny, g.nz};
  if (Verbose[kVerboseInput] >= 3) {
    std::cout << "\tReading CT values from file " << path << "\n";
    printGrid(n, g.spacing, g.corner);
    std::cout << normalcolor;
  }
  checkGridOrStop(path, n, g.spacing);
  storePhantomGrid(g);
  return map3dOK;
}

int readCT_bin_00(std::string path) {
  auto fail = [&](int code, const std::string& why) {
    std::cerr << redcolor << "Error in legacy CT file " << path << ": " << why << "\n" << normalcolor;
    return code;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(map3dCannotOpen, "the file cannot be opened");
  const int64_t fileSize = regularFileSize(path);
  int32_t head[4];
  in.read(reinterpret_cast<char*>(head), sizeof head);
  if (fileSize < 16 || in.gcount() != sizeof head) return fail(map3dShortHeader, "the file is shorter than its header");
  if (head[0] != 0) return fail(map3dBadMagic, "the version word is " + std::to_string(head[0]) + ", not 0");
  const int n[3] = {head[1], head[2], head[3]};
  if (n[0] < 1 || n[1] < 1 || n[2] < 1)
    return fail(map3dNoElements, "voxel counts " + std::to_string(n[0]) + " " + std::to_string(n[1]) + " " +
                                     std::to_string(n[2]) + " (each must be at least 1)");
  const unsigned __int128 count = (unsigned __int128)n[0] * n[1] * n[2];
  const unsigned __int128 data = 2 * count;
  // The voxel sizes are 64-bit in the version-0 layout and 32-bit in "CT.bin"; the file size tells which.
  int sizeBytes;
  if ((unsigned __int128)fileSize == 40 + data) sizeBytes = 8;
  else if ((unsigned __int128)fileSize == 28 + data) sizeBytes = 4;
  else if ((unsigned __int128)fileSize < 28 + data) return fail(map3dShortData, "the file holds fewer values than its voxel counts declare");
  else return fail(map3dExtraData, "the file holds more bytes than its voxel counts declare");

  float h[3];
  if (sizeBytes == 8) {
    double d[3];
    in.read(reinterpret_cast<char*>(d), sizeof d);
    // A size beyond the float range becomes an infinity (refused below) rather than an undefined cast.
    for (int k = 0; k < 3; ++k)
      h[k] = std::fabs(d[k]) <= std::numeric_limits<float>::max() ? static_cast<float>(d[k])
             : d[k] > 0                                            ? std::numeric_limits<float>::infinity()
                                                                   : -std::numeric_limits<float>::infinity();
  } else {
    in.read(reinterpret_cast<char*>(h), sizeof h);
  }
  if (!in) return fail(map3dShortData, "the voxel sizes cannot be read");
  checkGridOrStop(path, n, h);
  CTGrid g;
  g.nx = n[0], g.ny = n[1], g.nz = n[2];
  for (int k = 0; k < 3; ++k) g.spacing[k] = h[k];
  g.corner[0] = -0.5f * float(n[0]) * h[0];
  g.corner[1] = -0.5f * float(n[1]) * h[1];
  g.corner[2] = 0.f;
  g.values = new short[static_cast<size_t>(count)];
  in.read(reinterpret_cast<char*>(g.values), static_cast<std::streamsize>(data));
  if (static_cast<uint64_t>(in.gcount()) != static_cast<uint64_t>(data))
    return fail(map3dShortData, "the values cannot be read in full");
  storePhantomGrid(g);
  return map3dOK;
}

}  // namespace brix
