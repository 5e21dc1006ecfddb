// Region data loaders: CT scans, material-index maps with their bills of materials, alphaX/betaX maps and
// scoring masks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/linear_quadratic.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "formats/ct_files.h"
#include "formats/map3d.h"
#include "formats/met_element_type.h"
#include "formats/mhd_reader.h"
#include "geometry/region_manager.h"
#include "input/file_reading.h"
#include "input/line_readers.h"
#include "input/string_tools.h"
#include "materials/material_manager.h"

namespace brix {

namespace {

std::string resolveInputPath(const std::string& path) {
  return isRelativePath(path) ? joinPath(inputDir, path) : path;
}

bool materialsVerbose() { return Verbose[4] >= 5; }

// Reads a CT-like grid (int16 per voxel) into the region: MetaImage when useMhd, else map3d. The axes are
// the identity and the pivot 0. Returns the reader's result (0 success). The whole grid is read before the
// region changes: a file that is refused (a reader's code, or a stop of the reader that an embedding
// caller turns into a return) leaves the region as it was, its arrays included.
int readGridIntoRegion(Region& r, const std::string& path, bool useMhd) {
  short* raw = nullptr;
  i3d dims = r.nn;
  Box3D box = r.bbox;
  box.frame.l = vec3dRT(1, 0, 0);
  box.frame.u = vec3dRT(0, 1, 0);
  box.frame.f = vec3dRT(0, 0, 1);
  box.pivot = vec3dRT(0, 0, 0);
  vec3dRT spacing = r.hs;
  int rc = 0;
  if (useMhd) {
    rc = readCT_mhd(path, dims, box, &raw) ? 1 : 0;
  } else {
    vec3dRT corner = r.bbox.frame.O;
    rc = readCT_bin_20(path, dims, spacing, corner, &raw);
    box.frame.O = corner;
    box.L = vec3dRT(spacing.x * float(dims.x), spacing.y * float(dims.y), spacing.z * float(dims.z));
  }
  const std::unique_ptr<short[]> data(raw);
  if (rc != 0) return rc;
  if (dims.x <= 0 || dims.y <= 0 || dims.z <= 0) {
    std::cerr << redcolor << "Error: the grid of " << path << " has no voxels" << normalcolor << "\n";
    return 1;
  }
  // The values become the region's value array (one per voxel).
  const std::size_t n = static_cast<std::size_t>(dims.x) * dims.y * dims.z;
  int16_t* values = newRegionArray<int16_t>(n);
  std::copy(data.get(), data.get() + n, values);
  r.nn = dims;
  r.bbox.frame.O = box.frame.O;
  r.bbox.frame.l = box.frame.l;
  r.bbox.frame.u = box.frame.u;
  r.bbox.frame.f = box.frame.f;
  r.bbox.pivot = box.pivot;
  r.setExtent(box.L);
  r.hasFileGrid = true;
  r.fileGridCounts = dims;
  r.fileGridBox = box;
  releaseRegionArray(r.Imat);
  r.Imat = values;
  return 0;
}

// Uniformity test over the n voxel values of Imat: a uniform grid keeps one value and one density entry,
// otherwise one density entry per voxel. Returns the smallest and largest value.
void settleUniformity(Region& r, int16_t& vmin, int16_t& vmax) {
  const std::size_t n = static_cast<std::size_t>(r.nn.x) * r.nn.y * r.nn.z;
  vmin = *std::min_element(r.Imat, r.Imat + n);
  vmax = *std::max_element(r.Imat, r.Imat + n);
  releaseRegionArray(r.rho);
  if (vmin == vmax) {
    r.isHomogeneous = 1;
    releaseRegionArray(r.Imat);
    r.Imat = newRegionArray<int16_t>(1);
    r.Imat[0] = vmin;
    r.rho = newRegionArray<float>(1);
  } else {
    r.isHomogeneous = 0;
    r.rho = newRegionArray<float>(n);
  }
}

// The number of the line of the file at path that reads `line` (leading and trailing blanks aside); 0 when
// none does.
int lineNumberIn(const std::string& path, const std::string& line) {
  std::string text;
  if (slurpFile(path, text) != 0) return 0;
  const std::vector<std::string> lines = getLines(text, false, false);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (trim(lines[i]) == trim(line)) return static_cast<int>(i) + 1;
  return 0;
}

// A content error of a bill of materials: the message lines, then the file (and the line of it at fault,
// when one is) and the region whose ImatMap names it; the run ends.
[[noreturn]] void bomError(const Region& r, const std::string& path, const std::vector<std::string>& lines,
                           const std::string& offending = "") {
  std::cerr << redcolor << "Error in BOM file:\n";
  for (const std::string& l : lines) std::cerr << l << "\n";
  const int at = offending.empty() ? 0 : lineNumberIn(path, offending);
  std::cerr << "in " << (at > 0 ? "line " + std::to_string(at) + " of " : std::string()) << path
            << ", the bill of materials of region " << r.ID << " (ImatMap)\n"
            << normalcolor << std::flush;
  endProcess(kExitError, false);
}

// True when the file begins with the map3d mark "MP3D"; a MetaImage header begins with its text keys.
bool isMap3dFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char mark[4] = {};
  return static_cast<bool>(in.read(mark, 4)) && std::memcmp(mark, "MP3D", 4) == 0;
}

// ---- maps read onto a region's grid ------------------------------------------------------------------

// A voxel grid in room coordinates: counts, voxel size along its own axes [cm], the centre of its first
// voxel [cm] and its axes.
struct PlacedGrid {
  i3d n{0, 0, 0};
  double h[3] = {0, 0, 0};
  double centre[3] = {0, 0, 0};
  vec3dRT axis[3];
};

PlacedGrid placedGrid(const Box3D& b, i3d n) {
  PlacedGrid g;
  g.n = n;
  g.axis[0] = b.frame.l, g.axis[1] = b.frame.u, g.axis[2] = b.frame.f;
  double local[3];
  for (int k = 0; k < 3; ++k) {
    g.h[k] = double(b.L[k]) / double(std::max(n[k], 1));
    local[k] = 0.5 * g.h[k] - double(b.pivot[k]) * double(b.L[k]);
  }
  for (int j = 0; j < 3; ++j)
    g.centre[j] = double(b.frame.O[j]) + local[0] * b.frame.l[j] + local[1] * b.frame.u[j] + local[2] * b.frame.f[j];
  return g;
}

// What a map file says of its grid: its counts always; its voxel size [cm], the centre of its first voxel
// [cm] and its axes when it states them (a MetaImage header may leave them out; the map then lies on the
// region's grid in what it leaves out). A map3d file states the outer corner of its first voxel, whose
// centre lies half a voxel in along the axes of the grid it is compared with, and no axes.
struct MapGrid {
  i3d n{0, 0, 0};
  bool hasSpacing = false, hasCentre = false, cornerOnly = false, hasAxes = false;
  double h[3] = {0, 0, 0};
  double at[3] = {0, 0, 0};  // the first voxel's centre, or its outer corner when cornerOnly
  double axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // row a: direction of the map's axis a
  // The header states no geometry but what MetaImage writers give an image that has none: voxels of 1 mm,
  // the first centred at the origin, the identity axes (or none).
  bool writerDefault = false;
  // The axes the file places (a 2-D MetaImage of a one-slice region: x and y); along the others the map
  // lies on the grid it is compared with, its voxel size, axis and position there the grid's.
  int statedAxes = 3;
};

// A map fits the grid when each of its voxel centres lies inside its own voxel of the grid: within half a
// voxel along each of the grid's axes. That puts every value where it belongs; a 512-voxel mask whose
// header prints 0.9765625 mm as 0.977 mm ends 0.23 voxel off and fits. The centres lie on a regular grid,
// so their distance from their own voxel's centre is largest at one of the eight corner voxels, the only
// ones measured; a centre half a voxel off lies on a face, in no voxel of its own. A header holds its numbers
// to six significant digits (as the program writes its maps): a position or size is not held closer than
// 1e-5 of its own size, so a centre no further off than that fits whatever the voxel size (a map of fine
// voxels far from the origin).
constexpr double kInsideOwnVoxel = 0.5;     // [voxels]
constexpr double kWrittenPrecision = 1e-5;  // relative precision of six significant digits, with margin

// How far the map's corner voxel lies furthest from its own voxel of the grid, along the grid's axis
// where it is furthest [voxels of the grid], and that voxel; a map of other counts, of no usable voxel
// size or axis, lies nowhere (infinity). A map whose axis runs against the grid's axis of the same index
// (a TransformMatrix entry -1 where the grid has 1) is compared, and read, reversed along it: its voxel i
// there is the grid's voxel n-1-i, as its header places it.
struct GridOffset {
  double voxels = 0;
  i3d voxel{0, 0, 0};
  bool fits = true;
  bool reversed[3] = {false, false, false};  // the map's axis a runs against the grid's: read reversed
};

GridOffset mapOffset(const MapGrid& m, const PlacedGrid& g) {
  GridOffset off;
  const auto nowhere = [&off]() {
    off.voxels = std::numeric_limits<double>::infinity();
    off.fits = false;
    return off;
  };
  if (m.n.x != g.n.x || m.n.y != g.n.y || m.n.z != g.n.z) return nowhere();
  double h[3], axis[3][3], first[3];
  for (int a = 0; a < 3; ++a) {
    const bool stated = a < m.statedAxes;
    h[a] = m.hasSpacing && stated ? m.h[a] : g.h[a];
    if (!(std::isfinite(h[a]) && h[a] > 0)) return nowhere();
    const double len = m.hasAxes && stated
                           ? std::sqrt(m.axis[a][0] * m.axis[a][0] + m.axis[a][1] * m.axis[a][1] +
                                       m.axis[a][2] * m.axis[a][2])
                           : 1.0;
    if (!(std::isfinite(len) && len > 0)) return nowhere();
    for (int j = 0; j < 3; ++j) axis[a][j] = m.hasAxes && stated ? m.axis[a][j] / len : double(g.axis[a][j]);
  }
  for (int a = 0; a < 3; ++a)
    off.reversed[a] = g.n[a] > 1 && axis[a][0] * g.axis[a].x + axis[a][1] * g.axis[a].y + axis[a][2] * g.axis[a].z < 0;
  for (int j = 0; j < 3; ++j) {
    first[j] = m.hasCentre ? m.at[j] : g.centre[j];
    if (m.hasCentre && m.cornerOnly)
      for (int a = 0; a < 3; ++a) first[j] += 0.5 * h[a] * axis[a][j];
  }
  // Along a grid axis the file does not place, the first centre is the grid's.
  for (int a = m.statedAxes; a < 3 && m.hasCentre; ++a) {
    const double along = (g.centre[0] - first[0]) * g.axis[a].x + (g.centre[1] - first[1]) * g.axis[a].y +
                         (g.centre[2] - first[2]) * g.axis[a].z;
    for (int j = 0; j < 3; ++j) first[j] += along * g.axis[a][j];
  }
  double size = 0;
  for (int a = 0; a < 3; ++a) size = std::max(size, double(g.n[a]) * std::max(h[a], g.h[a]));
  const double at = m.hasCentre ? std::max({std::fabs(m.at[0]), std::fabs(m.at[1]), std::fabs(m.at[2])}) : 0.0;
  const double written = kWrittenPrecision * (at + size);
  for (int corner = 0; corner < 8; ++corner) {
    const int v[3] = {corner & 1 ? g.n.x - 1 : 0, corner & 2 ? g.n.y - 1 : 0, corner & 4 ? g.n.z - 1 : 0};
    int own[3];  // the grid voxel the map's voxel v is read into
    for (int a = 0; a < 3; ++a) own[a] = off.reversed[a] ? g.n[a] - 1 - v[a] : v[a];
    double d[3];
    for (int j = 0; j < 3; ++j) {
      d[j] = first[j] - g.centre[j];
      for (int a = 0; a < 3; ++a) d[j] += v[a] * h[a] * axis[a][j] - own[a] * g.h[a] * g.axis[a][j];
    }
    for (int b = 0; b < 3; ++b) {
      const double along = std::fabs(d[0] * g.axis[b].x + d[1] * g.axis[b].y + d[2] * g.axis[b].z);
      if (!(along < kInsideOwnVoxel * g.h[b] || along <= written)) off.fits = false;
      if (!(along / g.h[b] <= off.voxels)) off.voxels = along / g.h[b], off.voxel = i3d{v[0], v[1], v[2]};
    }
  }
  return off;
}

bool mapFitsGrid(const MapGrid& m, const PlacedGrid& g) { return mapOffset(m, g).fits; }

// True when the map states axes other than the grid's, a reversed one aside (a map turned, or with two axes
// swapped).
bool axesDiffer(const MapGrid& m, const PlacedGrid& g, const GridOffset& off) {
  if (!m.hasAxes) return false;
  for (int a = 0; a < m.statedAxes; ++a)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(m.axis[a][j] - (off.reversed[a] ? -1.0 : 1.0) * double(g.axis[a][j])) > 1e-4) return true;
  return false;
}

std::string gridText(i3d n, const double h[3], const double* at, const char* atWhat) {
  std::ostringstream os;
  os << n.x << " x " << n.y << " x " << n.z << " voxels";
  if (h != nullptr) os << " of " << h[0] << " x " << h[1] << " x " << h[2] << " cm";
  if (at != nullptr) os << ", " << atWhat << " at (" << at[0] << ", " << at[1] << ", " << at[2] << ") cm";
  return os.str();
}

std::string axesText(const double (*rows)[3]) {
  std::ostringstream os;
  for (int a = 0; a < 3; ++a)
    os << (a == 0 ? "" : " ") << "(" << rows[a][0] << ", " << rows[a][1] << ", " << rows[a][2] << ")";
  return os.str();
}

std::string axesText(const vec3dRT (&axis)[3]) {
  double rows[3][3];
  for (int a = 0; a < 3; ++a)
    for (int j = 0; j < 3; ++j) rows[a][j] = axis[a][j];
  return axesText(rows);
}

// "" when the map's grid is the region's grid as placed, or the grid of the file the region's values came
// from (CTscan, ImatMap) as that file places it; else why not, naming the file, the key and both grids.
// A header that states only a writer's default geometry (MapGrid::writerDefault) is read on the region's
// grid, as a header without geometry is, after one warning naming both grids. A map that fits with axes
// reversed (mapOffset) is read reversed there, said in a note; reversed[3] receives those axes. quiet: no
// warning or note (the map was checked, and they were said, before).
std::string mapGridRefusal(const Region& r, const std::string& resolved, const char* key, const MapGrid& m,
                           bool* reversed = nullptr, bool quiet = false) {
  const PlacedGrid placed = placedGrid(r.bbox, r.nn);
  const bool fromFile = r.hasFileGrid && r.fileGridCounts.x == r.nn.x && r.fileGridCounts.y == r.nn.y &&
                        r.fileGridCounts.z == r.nn.z;
  const PlacedGrid file = fromFile ? placedGrid(r.fileGridBox, r.fileGridCounts) : placed;
  GridOffset fit = mapOffset(m, placed);
  if (!fit.fits && fromFile) fit = mapOffset(m, file);
  if (fit.fits) {
    if (reversed != nullptr) std::copy(fit.reversed, fit.reversed + 3, reversed);
    if (!quiet && (fit.reversed[0] || fit.reversed[1] || fit.reversed[2]))
      std::cout << "Note: the map " << resolved << " (" << key << " of region " << r.ID << ") runs against the "
                << "region's axes along" << (fit.reversed[0] ? " x" : "") << (fit.reversed[1] ? " y" : "")
                << (fit.reversed[2] ? " z" : "") << " (its TransformMatrix): it is read reversed there, each value "
                << "into the voxel where its header places it\n";
    return "";
  }
  const bool countsDiffer = m.n.x != r.nn.x || m.n.y != r.nn.y || m.n.z != r.nn.z;
  const std::string mapGrid = gridText(m.n, m.hasSpacing ? m.h : nullptr, m.hasCentre ? m.at : nullptr,
                                       m.cornerOnly ? "its corner" : "the first centred");
  const std::string regionGrid = gridText(placed.n, placed.h, placed.centre, "the first centred");
  if (m.writerDefault && !countsDiffer) {
    if (quiet) return "";
    std::cout << orangecolor << "Warning: the map " << resolved << " (" << key << " of region " << r.ID
              << ") states no geometry but the one MetaImage writers give an image without any (ElementSpacing = "
                 "1 1 1, Offset = 0 0 0, the identity TransformMatrix): it is read on the region's grid, as a "
                 "header without these keys is;\nthe map's header says "
              << mapGrid << ";\nthe region has " << regionGrid << normalcolor << "\n";
    return "";
  }
  std::ostringstream os;
  os << (countsDiffer ? "dimensions mismatch for file: " : "grid mismatch for file: ") << resolved << "\nthe map ("
     << key << " of region " << r.ID << ") has " << mapGrid;
  const GridOffset off = mapOffset(m, placed);
  const bool otherAxes = axesDiffer(m, placed, GridOffset{});
  const bool turned = axesDiffer(m, placed, off) && (!fromFile || axesDiffer(m, file, mapOffset(m, file)));
  if (otherAxes) os << ", its axes " << axesText(m.axis) << " (TransformMatrix)";
  os << ";\nthe region has " << regionGrid;
  if (otherAxes) os << ", its axes " << axesText(placed.axis);
  MapGrid fileAsMap;
  fileAsMap.n = file.n;
  fileAsMap.hasSpacing = fileAsMap.hasCentre = true;
  for (int k = 0; k < 3; ++k) fileAsMap.h[k] = file.h[k], fileAsMap.at[k] = file.centre[k];
  if (fromFile && !mapFitsGrid(fileAsMap, placed))
    os << " (its CT or material map file places it as " << gridText(file.n, file.h, file.centre, "the first centred")
       << ")";
  if (!countsDiffer) {
    os << ";\nthe map's voxel [" << off.voxel.x << "," << off.voxel.y << "," << off.voxel.z << "] lies "
       << off.voxels << " voxels from its own voxel of the region";
    if (!turned && (off.reversed[0] || off.reversed[1] || off.reversed[2]))
      os << " (read reversed along" << (off.reversed[0] ? " x" : "") << (off.reversed[1] ? " y" : "")
         << (off.reversed[2] ? " z" : "") << ", where its TransformMatrix runs against the region's axes)";
  }
  os << ".\nA map is read voxel by voxel onto the region's grid: it must match it in voxel counts, and each of "
        "its voxel centres must lie inside its own voxel of the region, within half a voxel along each of the "
        "region's axes (a MetaImage header gives ElementSpacing and Offset, the centre of the first voxel, in mm, "
        "and TransformMatrix its axes; a map3d file its spacing and corner in cm)";
  if (turned)
    os << ". Its TransformMatrix turns the region's axes or swaps two of them: write the map along the "
          "region's axes, in their order";
  return os.str();
}

// What a MetaImage header states of its grid, in cm.
MapGrid metaImageGrid(const tag_mhd_header& h) {
  MapGrid grid;
  grid.n = i3d{h.dims[0], h.dims[1], h.dims[2]};
  grid.hasSpacing = h.spacingGiven;
  grid.hasCentre = h.offsetGiven;
  grid.hasAxes = h.matrixGiven;
  grid.statedAxes = h.statedAxes;
  bool unitVoxels = true, atOrigin = true, identity = true;
  for (int k = 0; k < 3; ++k) {
    grid.h[k] = double(h.spacing[k]) / 10.0, grid.at[k] = double(h.offset[k]) / 10.0;
    unitVoxels = unitVoxels && h.spacing[k] == 1.f;
    atOrigin = atOrigin && h.offset[k] == 0.f;
    for (int j = 0; j < 3; ++j) {
      grid.axis[k][j] = h.matrix[k][j];
      identity = identity && h.matrix[k][j] == (k == j ? 1.f : 0.f);
    }
  }
  // Both the spacing and the offset stated at their defaults (and the axes, when stated): a header that
  // states 1 mm voxels alone, or an offset of 0 alone, places its map and is compared as it says.
  grid.writerDefault = h.spacingGiven && unitVoxels && h.offsetGiven && atOrigin && (!h.matrixGiven || identity);
  return grid;
}

// Stops the run unless the map lies on the region's grid (mapGridRefusal); reversed receives the axes along
// which it is read reversed.
void requireMapOnRegionGrid(const Region& r, const std::string& resolved, const char* key, const MapGrid& m,
                            bool* reversed = nullptr) {
  const std::string why = mapGridRefusal(r, resolved, key, m, reversed);
  if (why.empty()) return;
  std::cout.flush();
  std::cerr << redcolor << why << normalcolor << "\n" << std::flush;
  endProcess(kExitError, false);
}

// Reads a map3d map (the maps a run writes with lOutput_m3d) into out as floats. Returns "" when read, or
// why not; mismatch is set when the grid's voxel counts are not the region's. The grid's spacing and corner
// are given in grid.
std::string readMap3dVoxelMap(const Region& r, const std::string& path, std::vector<float>& out,
                              bool& mismatch, MapGrid& grid) {
  StructMap3d m;
  const int rc = map3d_read(path.c_str(), m);
  const std::unique_ptr<char[]> raw(static_cast<char*>(m.data));
  if (rc != map3dOK) return map3d_readError(rc);
  if (m.nx != r.nn.x || m.ny != r.nn.y || m.nz != r.nn.z) {
    mismatch = true;
    return "the map has " + std::to_string(m.nx) + " x " + std::to_string(m.ny) + " x " +
           std::to_string(m.nz) + " voxels, the region " + std::to_string(r.nn.x) + " x " +
           std::to_string(r.nn.y) + " x " + std::to_string(r.nn.z);
  }
  if (m.ncomp != 1 || m.type < 1 || m.type > 10)
    return "it holds " + std::to_string(m.ncomp) + " value(s) of " +
           map3d::typeName[std::clamp(m.type, 0, 10)] + " per voxel, and a map holds one number per voxel";
  grid.n = i3d{m.nx, m.ny, m.nz};
  grid.hasSpacing = grid.hasCentre = grid.cornerOnly = true;
  for (int k = 0; k < 3; ++k) grid.h[k] = m.spacing[k], grid.at[k] = m.offset[k];
  // The map3d type ids 1..10 are the MetaImage element types in the same order.
  out.assign(m.count, 0.f);
  bufferConvert(raw.get(), metElementTypes[m.type - 1].name, out.data(), "MET_FLOAT", m.count);
  return "";
}

// Reads a map of one value per voxel of the region's grid into out (as floats): a MetaImage, or a map3d
// file as a run writes its maps with lOutput_m3d. The map's grid must be the region's (counts, voxel size
// and position); file errors and other grids end the run. key names the block key that gives the map.
void readVoxelMap(const Region& r, const std::string& resolved, std::vector<float>& out, const char* key) {
  bool mismatch = false;
  std::string why;
  int rc = 0;
  MapGrid grid;
  const bool map3d = isMap3dFile(resolved);
  if (map3d) {
    why = readMap3dVoxelMap(r, resolved, out, mismatch, grid);
    rc = why.empty() ? 0 : 1;
  } else {
    tag_mhd_header h;
    rc = read_mhd_header(resolved, h);
    if (rc == 0) {
      grid = metaImageGrid(h);
      bool reversed[3] = {false, false, false};
      requireMapOnRegionGrid(r, resolved, key, grid, reversed);
      rc = get_mhd_data<float>(h, out);
      if (rc == 0) reverseGridAxes(out, h.dims, reversed);
    }
    if (rc == 0) out.resize(static_cast<std::size_t>(h.numElements));
  }
  if (rc != 0 || mismatch) {
    std::cerr << redcolor << (mismatch ? "dimensions mismatch for file: " : "IO error for file: ") << resolved
              << (why.empty() ? "" : " (map3d: " + why + ")") << normalcolor << "\n"
              << std::flush;
    endProcess(kExitError, false);
  }
  if (map3d) requireMapOnRegionGrid(r, resolved, key, grid);
}

// Stops the run when the photon alphaX and betaX maps hold a voxel without a usable pair. A voxel holding
// 0 in both maps has no tissue model (air and couch in maps made per structure): the RBE models give it an
// RBE and a biological dose of 0, and the run says how many voxels that receive dose lie there. Any other
// pair needs both values finite, above 0 and at most their physical ceiling (core/linear_quadratic.h): the
// RBE models divide by both and take their ratio, so 0 in one map only, a negative value or NaN would
// give a silent RBE of 0 or NaN. The rule holds for every voxel of the grid, outside a scoring mask too:
// the maps are read before a block's scoring mask and a later block may replace the mask, and the maps are
// written back as loaded (lWriteAlphaBetaX).
void refuseUnusableLQMaps(const Region& r, const std::string (&paths)[2]) {
  const std::vector<float>* maps[2] = {&r.alphaX, &r.betaX};
  const double ceilings[2] = {kMaxLQAlpha, kMaxLQBeta};
  const std::size_t n = std::min(r.alphaX.size(), r.betaX.size());
  for (int m = 0; m < 2; ++m) {
    const std::vector<float>& map = *maps[m];
    const std::vector<float>& other = *maps[1 - m];
    std::size_t bad = 0, first = 0;
    for (std::size_t v = 0; v < map.size(); ++v) {
      const float x = map[v];
      if (std::isfinite(x) && x > 0 && x <= ceilings[m]) continue;
      if (x == 0 && v < n && other[v] == 0) continue;  // no tissue model here
      if (bad++ == 0) first = v;
    }
    if (bad == 0) continue;
    const bool isAlpha = m == 0;
    const std::size_t nx = std::size_t(std::max(r.nn.x, 1)), ny = std::size_t(std::max(r.nn.y, 1));
    const char* what = isAlpha ? "alphaX" : "betaX";
    const char* otherName = isAlpha ? "betaX" : "alphaX";
    const float x = map[first];
    std::cout.flush();
    std::cerr << redcolor << "Error: the " << what << " map " << paths[m] << " (alphaBetaX of region " << r.ID
              << ") holds " << x << " in voxel [" << first % nx << "," << (first / nx) % ny << ","
              << first / (nx * ny) << "]";
    if (x == 0 && first < n) std::cerr << ", where the " << otherName << " map holds " << other[first];
    if (bad > 1) std::cerr << " (and " << bad - 1 << " more of its " << map.size() << " voxels are not usable)";
    std::cerr << ": " << what << " is the photon " << (isAlpha ? "alpha" : "beta") << " of the tissue and must be "
              << "a finite number above 0 and at most " << ceilings[m] << (isAlpha ? " per Gy" : " per Gy2")
              << ", or 0 together with " << otherName << " where there is no tissue (air, the couch: RBE and "
              << "biological dose 0 there); the RBE models would give such a voxel an RBE of 0 or NaN. Give "
              << "those voxels the tissue's value (" << (isAlpha ? "RBE_alphaX" : "RBE_betaX")
              << " sets the value of regions without a map)" << normalcolor << "\n"
              << std::flush;
    endProcess(kExitError, false);
  }
}

}  // namespace

std::string metaImageGridRefusal(const Region& r, const std::string& path, const char* key, const tag_mhd_header& h,
                                 bool* reversed, bool quiet) {
  return mapGridRefusal(r, path, key, metaImageGrid(h), reversed, quiet);
}

int RegionManager::loadCTintoRegion(Region& region, std::string path) {
  if (Verbose[1] >= 3) std::cout << "loading a CT scan from file: " << path << "\n";
  const std::string resolved = resolveInputPath(path);
  const bool mhd = checkFileExtension(resolved.c_str(), ".mhd") || checkFileExtension(resolved.c_str(), ".mha");
  const int rc = readGridIntoRegion(region, resolved, mhd);
  if (rc != 0) return rc;
  region.updateTransformations();
  int16_t ctmin, ctmax;
  settleUniformity(region, ctmin, ctmax);
  region.hasHU = true;
  region.copyImat2CTHU();
  if (Verbose[1] >= 4) std::cout << "\tctmin,ctmax = " << ctmin << "," << ctmax << "\n";
  return 0;
}

int RegionManager::loadImapIntoRegion(Region& region, std::vector<std::string> files) {
  const std::string& mapPath = files.at(0);
  if (materialsVerbose()) std::cout << "loading a 3D voxel map of materials from file: " << mapPath << "\n";
  const std::string resolved = resolveInputPath(mapPath);
  const bool mhd = checkFileExtension(resolved.c_str(), ".mhd");
  const int rc = readGridIntoRegion(region, resolved, mhd);
  if (rc != 0) return rc;
  region.updateTransformations();
  int16_t imin, imax;
  settleUniformity(region, imin, imax);
  if (materialsVerbose()) std::cout << "\timatmin,imatmax = " << imin << "," << imax << "\n";

  // Bill of materials.
  const std::string bomPath = resolveInputPath(files.at(1));
  std::vector<std::string> lines;
  getLinesFromFile(bomPath, lines, true, 0, {"#", "%", "//"});
  if (lines.empty()) {
    std::cerr << redcolor << "BOM file: empty or wrong file ....?!?\nplease check content of file: " << bomPath
              << normalcolor << "\n"
              << std::flush;
    return 5;
  }
  region.bomImat.clear();
  region.bomMatID.clear();
  for (const std::string& line : lines) {
    const std::vector<std::string> words = strtokens(line, " \t\r");
    if (words.size() != 2)
      bomError(region, bomPath, {"two params are needed: imat matID", "instead I've found this line: ", line}, line);
    long idx = 0;
    if (!isInteger(words[0], &idx))
      bomError(region, bomPath,
               {"first param must be an integer (material index)", "instead I've found this line: ", line}, line);
    // A material map holds 16-bit indices: a larger one names no voxel, and cut to 32 bits it could name
    // another index's voxels.
    if (idx < -32768 || idx > 32767)
      bomError(region, bomPath,
               {"the material index " + words[0] + " lies outside -32768 to 32767, the indices a material map "
                "holds (16-bit integers)", "instead I've found this line: ", line},
               line);
    region.bomImat.push_back(static_cast<int32_t>(idx));
    region.bomMatID.push_back(words[1]);
    if (materialsVerbose()) std::cout << line << "\n";
  }
  bool dup = false;
  for (std::size_t i = 0; i < region.bomImat.size(); ++i)
    for (std::size_t j = i + 1; j < region.bomImat.size(); ++j)
      if (region.bomImat[i] == region.bomImat[j]) {
        std::cout << redcolor << "duplicated imat: " << region.bomImat[i] << " " << region.bomMatID[i] << " <==> "
                  << region.bomImat[j] << " " << region.bomMatID[j] << normalcolor << "\n";
        dup = true;
      }
  if (dup) bomError(region, bomPath, {"duplicated material indexes were found."});

  std::set<int32_t> used;
  const std::size_t n = region.isHomogeneous ? 1 : static_cast<std::size_t>(region.nn.x) * region.nn.y * region.nn.z;
  for (std::size_t i = 0; i < n; ++i) used.insert(region.Imat[i]);
  std::vector<int32_t> missing;
  for (int32_t v : used)
    if (std::find(region.bomImat.begin(), region.bomImat.end(), v) == region.bomImat.end()) missing.push_back(v);
  if (!missing.empty()) {
    std::string list = "[";
    const std::size_t shown = std::min<std::size_t>(missing.size(), 50);
    for (std::size_t i = 0; i < shown; ++i) {
      list += std::to_string(missing[i]);
      if (i + 1 < missing.size()) list += ",";
    }
    list += missing.size() >= 50 ? "...]" : "]";
    bomError(region, bomPath,
             {"there were " + std::to_string(missing.size()) + " material indexes not defined in BOM file",
              "list of undefined material indexes:", list});
  }
  if (materialsVerbose()) {
    std::cout << "\tBOM file contains definition for all required material indexes " << greencolor << "OK"
              << normalcolor << "\n";
    std::vector<int32_t> sorted = region.bomImat;
    std::sort(sorted.begin(), sorted.end());
    std::cout << "idx_bom ";
    for (int32_t v : sorted) std::cout << v << " ";
    std::cout << "\ncontent of BOM file:\nimat  ==>  matID\n";
    for (std::size_t i = 0; i < region.bomImat.size(); ++i)
      std::printf("%5d ==>  %s\n", region.bomImat[i], region.bomMatID[i].c_str());
    std::fflush(stdout);
  }
  std::vector<int32_t> keptImat;
  std::vector<std::string> keptID;
  for (std::size_t i = 0; i < region.bomImat.size(); ++i)
    if (used.count(region.bomImat[i])) {
      keptImat.push_back(region.bomImat[i]);
      keptID.push_back(region.bomMatID[i]);
    }
  region.bomImat = keptImat;
  region.bomMatID = keptID;
  if (materialsVerbose()) {
    std::cout << "list of needed material associations:\nimat  ==>  matID\n" << std::flush;
    for (std::size_t i = 0; i < region.bomImat.size(); ++i)
      std::printf("%5d ==>  %s\n", region.bomImat[i], region.bomMatID[i].c_str());
    std::fflush(stdout);
  }
  for (const std::string& id : region.bomMatID) {
    const int hu = getHUfromMatID(id);
    if (hu == kNoHU) continue;
    HUinBOM.push_back(static_cast<int16_t>(hu));
    if (materialsVerbose()) std::cout << "HUinBOM: added HU = " << hu << "\n";
  }
  return 0;
}

int RegionManager::loadAlphaBetaX(Region& region, std::vector<std::string> files) {
  if (files.size() != 2) {
    std::cerr << redcolor << "error: alphaBetaX parameter requires a list of two map files (MetaImage .mhd or map3d "
              << ".m3d), e.g.:\n"
              << " alphaBetaX = [myAlphaX.mhd,myBetaX.mhd]" << normalcolor << "\n"
              << std::flush;
    return 1;
  }
  for (int i = 0; i < 2; ++i) {
    const std::string path = trim(std::string(files[static_cast<std::size_t>(i)]));
    if (Verbose[1] >= 3) std::cout << (i == 0 ? "loading alphaX: " : "loading betaX: ") << path << "\n";
    readVoxelMap(region, resolveInputPath(path), i == 0 ? region.alphaX : region.betaX, "alphaBetaX");
  }
  const std::string paths[2] = {resolveInputPath(trim(std::string(files[0]))),
                                 resolveInputPath(trim(std::string(files[1])))};
  refuseUnusableLQMaps(region, paths);
  if (Verbose[1] >= 5) {
    auto range = [](const std::vector<float>& v) {
      if (v.empty()) return std::string("0,0");
      auto mm = std::minmax_element(v.begin(), v.end());
      std::ostringstream os;
      os << *mm.first << "," << *mm.second;
      return os.str();
    };
    std::cout << "\t alphaX range: " << range(region.alphaX) << "\n\t betaX  range: " << range(region.betaX) << "\n";
  }
  return 0;
}

int RegionManager::loadScoringMask(Region& region, std::string path) {
  if (Verbose[1] >= 3) std::cout << "loading scoring mask: " << path << "\n";
  const std::string resolved = resolveInputPath(path);
  std::vector<float> values;
  readVoxelMap(region, resolved, values, "scoringMask");
  region.hasScoringMask = 1;
  const uint32_t n = static_cast<uint32_t>(region.nn.x) * static_cast<uint32_t>(region.nn.y) *
                     static_cast<uint32_t>(region.nn.z);
  releaseRegionArray(region.scoringMaskIndex);
  region.scoringMaskIndex = newRegionArray<uint32_t>(n);
  uint32_t m = 0;
  for (uint32_t i = 0; i < n; ++i) region.scoringMaskIndex[i] = values[i] > 0 ? m++ : 0xFFFFFFFFu;
  releaseRegionArray(region.maskedVoxelIndex);
  region.maskedVoxelIndex = newRegionArray<int32_t>(m);
  for (uint32_t i = 0; i < n; ++i)
    if (region.scoringMaskIndex[i] != 0xFFFFFFFFu) region.maskedVoxelIndex[region.scoringMaskIndex[i]] = int32_t(i);
  if (Verbose[1] >= 5) {
    std::cout << "\t num voxels scoringMask: " << n << "\n";
    const double pct = double(static_cast<long long>(double(m) * 1000.0 / double(n) + 0.5)) / 10.0;
    std::cout << "\t scoring mask active voxels: " << m << " = " << pct << "%\n";
  }
  if (m == 0)
    std::cout << orangecolor << "Warning: the scoring mask " << resolved << " of region " << region.ID
              << " selects no voxel (none holds a value above 0): the region scores nothing, and every map it "
                 "writes holds no number (NaN) in every voxel"
              << normalcolor << "\n";
  region.scorerManager.setScoringMask(region.scoringMaskIndex, m);
  return 0;
}

}  // namespace brix
