/*
 * Writes the files of one voxel map of a region as MetaImage, map3d or both. writeRegionMapFiles
 * dispatches on the output switches. writeRegionMap3d checks the size and passes the values to
 * guardMapValues. It then copies the first voxels*ncomp values, sets the masked voxels to NaN in
 * that copy, and derives the voxel spacing and the minimum corner from the region's box. Finally
 * it writes the map3d file plain or with deflate1 coding.
 */
#include "output/region_map_files.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/fatal_error.h"
#include "core/finite_maps.h"
#include "core/output_switches.h"
#include "formats/map3d.h"
#include "formats/mhd_writer.h"
#include "geometry/region_manager.h"

namespace brix {

namespace {

constexpr int kMap3dFloat32 = 9;                // map3d element type "float32"
constexpr uint32_t kOutsideMask = 0xFFFFFFFFu;  // mask entry of a voxel that is not scored

}  // namespace

void writeRegionMap3d(const std::string& path, const std::vector<float>& values, const Region& r,
                      const uint32_t* mask, int ncomp) {
  const std::size_t voxels = std::size_t(r.nn.x) * std::size_t(r.nn.y) * std::size_t(r.nn.z);
  // An ncomp below 1 is treated as a single channel.
  const std::size_t nc = std::size_t(std::max(ncomp, 1));
  if (values.size() < voxels * nc)
    fatalError("cannot write the map3d file " + path + ": it needs " + std::to_string(voxels * nc) +
               " values, the map holds " + std::to_string(values.size()));
  guardMapValues(path, values.data(), r.nn, int(nc), mask);  // before the masked voxels become NaN on purpose
  // The copy keeps the caller's values free of the NaNs written for masked voxels.
  std::vector<float> v(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(voxels * nc));
  if (mask != nullptr)
    for (std::size_t j = 0; j < voxels; ++j)
      if (mask[j] == kOutsideMask)
        for (std::size_t c = 0; c < nc; ++c) v[j * nc + c] = std::numeric_limits<float>::quiet_NaN();
  const Box3D& b = r.bbox;
  // The spacing is side length over voxel count: 10 cm over 50 voxels gives 0.2 cm.
  const float spacing[3] = {b.L.x / float(r.nn.x), b.L.y / float(r.nn.y), b.L.z / float(r.nn.z)};
  float corner[3];
  // The corner is the frame origin minus the pivot fraction of each side along the frame's axes. A
  // pivot of (0.5,0.5,0.5) places the origin at the box centre, so the corner is half the box back
  // along each axis.
  for (int k = 0; k < 3; ++k)
    corner[k] = b.frame.O[k] - b.pivot.x * b.L.x * b.frame.l[k] - b.pivot.y * b.L.y * b.frame.u[k] -
                b.pivot.z * b.L.z * b.frame.f[k];
  StructMap3d m;
  if (attachMap3d(m, r.nn.x, r.nn.y, r.nn.z, int(nc), spacing, corner, kMap3dFloat32, v.data()) != 0)
    fatalError("cannot write the map3d file " + path + ": the region's grid has no voxels");
  const int rc = lMap3d_deflate ? map3d_write_Deflate1(path.c_str(), m, 0.0) : map3d_write(path.c_str(), m);
  // A return code of 1 is reported as a file that cannot be created; other codes get only the
  // generic message.
  if (rc != 0)
    fatalError("cannot write the map3d file " + path + (rc == 1 ? ": the file cannot be created" : ""));
}

void writeRegionMapFiles(const std::string& path, const std::vector<float>& values, const Region& r,
                         const uint32_t* mask) {
  if (lOutput_mhd) write_mhd<float>(path, values.data(), r.nn, r.bbox, mask);
  if (lOutput_m3d) writeRegionMap3d(path + ".m3d", values, r, mask);
}

}  // namespace brix
