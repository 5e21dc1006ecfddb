/*
 * Writes a float map as one MetaImage file whose header is followed directly by the raw values.
 * mhdHeaderGeometry turns a box's frame, size and pivot into the first voxel's centre and the
 * voxel size in mm. mhdHeaderText writes the header entries in a fixed order and ends them with
 * "ElementDataFile = LOCAL", so the data starts right after that line. write_mhd checks the
 * values, then writes the header and the data through an atomic file, optionally turning voxels
 * outside a mask into NaN.
 */
#include "formats/mhd_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <type_traits>
#include <vector>

#include "core/atomic_file.h"
#include "core/fatal_error.h"
#include "core/finite_maps.h"
#include "formats/met_element_type.h"

namespace brix {

namespace {

// Three numbers separated by one blank.
template <typename A, typename B, typename C>
void putTriple(std::ostream& os, A a, B b, C c) {
  os << a << ' ' << b << ' ' << c;
}

}  // namespace

MhdGeometry mhdHeaderGeometry(i3d dims, const Box3D& box) {
  const FoR_s& fr = box.frame;
  // Geometry in single precision: voxel size h [cm], then cm -> mm by the factor 10.
  const float h[3] = {box.L.x / static_cast<float>(dims.x), box.L.y / static_cast<float>(dims.y),
                      box.L.z / static_cast<float>(dims.z)};
  float c[3];
  // c[k] is the first voxel's centre along frame axis k, measured from the pivot: half a voxel in
  // from the box corner at -pivot*L. Example: L = 10 cm, 5 voxels, pivot 0.5 gives h = 2 and c = 1
  // - 5 = -4 cm.
  for (int k = 0; k < 3; ++k) c[k] = 0.5f * h[k] - box.pivot[k] * box.L[k];
  MhdGeometry g{};
  for (int j = 0; j < 3; ++j) {
    // The centre is placed in world coordinates as the frame origin plus c along the frame axes l,
    // u and f.
    g.offset[j] = 10.f * (fr.O[j] + c[0] * fr.l[j] + c[1] * fr.u[j] + c[2] * fr.f[j]);
    g.spacing[j] = 10.f * h[j];
  }
  return g;
}

std::string mhdHeaderText(i3d dims, const Box3D& box, const std::string& elementType, int channels,
                          const std::string& extra) {
  const FoR_s& fr = box.frame;
  const MhdGeometry g = mhdHeaderGeometry(dims, box);

  std::ostringstream os;
  os.imbue(std::locale::classic());  // default float format ("%g", 6 digits) with a '.' decimal point
  os << "ObjectType = Image\n";
  os << "NDims = 3\n";
  os << "DimSize = ";
  putTriple(os, dims.x, dims.y, dims.z);
  os << "\nBinaryData = True\n";
  os << "BinaryDataByteOrderMSB = False\n";
  os << "CompressedData = False\n";
  // With channels at 0 or below, neither AnatomicalOrientation nor ElementNumberOfChannels nor
  // extra is written.
  if (channels > 0) os << "AnatomicalOrientation = RAI\n";
  os << "TransformMatrix = ";
  // The rows are l, u and f, so row i is the direction of image axis i, as the reader stores it in
  // matrix[i].
  putTriple(os, fr.l.x, fr.l.y, fr.l.z);
  os << ' ';
  putTriple(os, fr.u.x, fr.u.y, fr.u.z);
  os << ' ';
  putTriple(os, fr.f.x, fr.f.y, fr.f.z);
  os << "\nOffset = ";
  putTriple(os, g.offset[0], g.offset[1], g.offset[2]);
  os << "\nElementSpacing = ";
  putTriple(os, g.spacing[0], g.spacing[1], g.spacing[2]);
  os << "\nElementType = " << elementType << "\n";
  if (channels > 0) os << "ElementNumberOfChannels = " << channels << "\n" << extra;
  // This entry must stay last: the reader stops at this line, and getMhdDataOffset places the data
  // just after its "\n".
  os << "ElementDataFile = LOCAL\n";
  return os.str();
}

template <typename T>
void write_mhd(std::string path, const T* values, i3d dims, const Box3D& box, const uint32_t* mask) {
  static_assert(std::is_same_v<T, float>, "MetaImage maps are written as float32");
  // "dose" becomes "dose.mhd", while "dose.mhd" is kept as it is.
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".mhd") != 0) path += ".mhd";
  if (dims.x < 1 || dims.y < 1 || dims.z < 1 || values == nullptr)
    fatalError("cannot write the MetaImage file " + path + ": no values or voxel counts below 1");

  guardMapValues(path, values, dims, 1,
                 mask);  // a map with NaN or inf is written, and the run fails at its end

  // Written through a temporary file renamed into place: a failed write leaves no half-written map.
  AtomicFile file(path);
  if (!file.ok()) fatalError("could not create the MetaImage file " + path + ": " + file.error());
  std::ofstream& out = file.stream();
  const std::string header = mhdHeaderText(dims, box, dataTypeString<T>());
  out.write(header.data(), static_cast<std::streamsize>(header.size()));

  // The product is formed in 64 bits because three int counts can exceed the int range.
  const uint64_t n = static_cast<uint64_t>(dims.x) * static_cast<uint64_t>(dims.y) * static_cast<uint64_t>(dims.z);
  if (mask == nullptr) {
    out.write(reinterpret_cast<const char*>(values), static_cast<std::streamsize>(n * sizeof(T)));
  } else {
    // Voxels outside the scoring mask become the quiet NaN 0x7fc00000; copied in blocks.
    const uint32_t nanBits = 0x7fc00000u;
    float nan;
    std::memcpy(&nan, &nanBits, sizeof nan);
    std::vector<float> block;
    // Each block holds 65536 floats. The loop stops once the stream fails, and commit then reports
    // the error.
    const uint64_t blockSize = 1 << 16;
    for (uint64_t i0 = 0; i0 < n && out; i0 += blockSize) {
      const uint64_t m = std::min(blockSize, n - i0);
      block.assign(values + i0, values + i0 + m);
      for (uint64_t i = 0; i < m; ++i)
        if (mask[i0 + i] == 0xFFFFFFFFu) block[i] = nan;
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(m * sizeof(float)));
    }
  }
  if (!file.commit()) fatalError("could not write the MetaImage file " + path + ": " + file.error());
}

template void write_mhd<float>(std::string, const float*, i3d, const Box3D&, const uint32_t*);

}  // namespace brix
