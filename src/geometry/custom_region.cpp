#include "geometry/custom_region.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/hook_values.h"
#include "core/memory_budget.h"
#include "core/path_utils.h"
#include "core/plugin_hooks.h"
#include "core/run_paths.h"
#include "core/voxel_size_range.h"
#include "geometry/affine_transformation.h"
#include "geometry/region_manager.h"
#include "input/string_tools.h"

namespace brix {

namespace {

inline tag_f3d toF3d(const vec3dRT& v) { return tag_f3d{v.x, v.y, v.z}; }
inline vec3dRT toVec(const tag_f3d& p) { return vec3dRT{p.x, p.y, p.z}; }

// The warning of a shape's box that is no box (CustomRegion_init), at its first refusal in the run.
HookRefusal refuseCustomRegionBox{"CustomRegion_init"};

// Number of sample points of a custom region without numDebug.
constexpr int kDefaultDebugPoints = 20000;
// Straight-line trials of the tracks sample file.
constexpr int kTrackTrials = 2000;
// Memory of one sample point while the surface is sprayed: the point and the plugin's copy of it [bytes].
constexpr uint64_t kBytesPerDebugPoint = sizeof(vec3dRT) + sizeof(tag_f3d);

}  // namespace

CustomRegion::CustomRegion() : Region() { geomPrimitive = 3; }

void CustomRegion::init() {
  const float offered[3] = {bbox.L.x, bbox.L.y, bbox.L.z};
  float L[3] = {offered[0], offered[1], offered[2]};
  int n[3] = {nn.x, nn.y, nn.z};
  init_f(L, n);
  // The shape's box: an extent is a finite length above 0 and a voxel count at least 1 along each axis.
  // Values that are not keep the box the engine offered (its extent, or its voxel counts), with a warning.
  bool lengths = true, counts = true;
  for (int k = 0; k < 3; ++k) {
    lengths = lengths && L[k] > 0 && L[k] <= std::numeric_limits<float>::max();
    counts = counts && n[k] >= 1;
  }
  if (!lengths || !counts) {
    refuseCustomRegionBox(init_f, [&] {
      std::string what = "wrote ";
      if (!lengths) what += "the extent " + hookValueText(vec3dRT{L[0], L[1], L[2]}) + " cm";
      if (!lengths && !counts) what += " and ";
      if (!counts)
        what += "the voxel counts " + std::to_string(n[0]) + " x " + std::to_string(n[1]) + " x " +
                std::to_string(n[2]);
      return what + " for custom region " + type +
             ": an extent is a finite length above 0 and a count at least 1 along each axis; the region keeps "
             "the engine's " +
             (lengths ? "" : "extent " + hookValueText(vec3dRT{offered[0], offered[1], offered[2]}) + " cm") +
             (!lengths && !counts ? " and " : "") +
             (counts ? "" : "voxel counts " + std::to_string(nn.x) + " x " + std::to_string(nn.y) + " x " +
                                std::to_string(nn.z));
    });
  }
  if (lengths) bbox.L = vec3dRT{L[0], L[1], L[2]};
  if (counts) nn = i3d{n[0], n[1], n[2]};
  // A box of the plugin's making is a grid like any region's: voxel edges the transport can step through (a
  // box of one voxel: edges it can cross).
  const bool grid = nn.x != 1 || nn.y != 1 || nn.z != 1;
  const bool fits = !grid ? regionEdgesInRange(bbox.L.x, bbox.L.y, bbox.L.z)
                          : voxelSizeInRange(double(bbox.L.x) / nn.x) &&
                                voxelSizeInRange(double(bbox.L.y) / nn.y) &&
                                voxelSizeInRange(double(bbox.L.z) / nn.z);
  if (!fits)
    stopOnHookValue("CustomRegion_init", init_f,
                    "the custom region " + type + " has the extent (" + hookValueText(bbox.L.x) + ", " +
                        hookValueText(bbox.L.y) + ", " + hookValueText(bbox.L.z) + ") cm" +
                        (grid ? " over " + std::to_string(nn.x) + " x " + std::to_string(nn.y) + " x " +
                                    std::to_string(nn.z) + " voxels: " + voxelSizeRule()
                              : " without a voxel grid: " + regionEdgeRule()));
  for (int k = 0; k < 3; ++k) hs[k] = bbox.L[k] / float(nn[k]);
  updateTransformations();
}

void CustomRegion::info(std::ostream& os) const {
  Region::info(std::cout);
  char text[kCustomRegionInfoSize] = {};
  info_f(text);
  text[kCustomRegionInfoSize - 1] = '\0';
  os << text << "\n";
}

void CustomRegion::spraySurface(int igeom, std::vector<vec3dRT>& points) const {
  std::vector<tag_f3d> pts(points.size());
  spraySurface_f(static_cast<int>(pts.size()), pts.data());
  const AffineMatrix* l2g = igeom < 0 ? &local2global : get_local2global(igeom);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i] = toVec(pts[i]);
    applyTransformToPoint(l2g, points[i]);
  }
}

bool CustomRegion::contains(int igeom, const vec3dRT& p) const {
  if (igeom >= 0) {
    std::cerr << "not implemented yet!!!\n" << std::flush;
    endProcess(kExitError, true);
  }
  tag_f3d q = toF3d(p);
  return isInside_f(&q) != 0;
}

int CustomRegion::straightLineHitsSurface(int igeom, vec3dRT& x0, vec3dRT& dir, vec3dRT& hit) const {
  vec3dRT p = x0, v = dir;
  if (igeom >= 0) {
    applyTransformToPoint(get_global2local(igeom), p);
    applyTransformToVector(get_global2local(igeom), v);
  }
  tag_f3d a = toF3d(p), b = toF3d(v), h = toF3d(hit);
  const int result = straightLineHitsSurface_f(&a, &b, &h);
  hit = toVec(h);
  if (igeom >= 0 && result != 0) applyTransformToPoint(get_local2global(igeom), hit);
  return result;
}

// ---- import and sample files ----

void RegionManager::importCustomRegions() {
  const MasterPlugin& m = pluginHooks;
  const std::size_t n = m.CustomRegion_name.size();
  for (std::size_t j = 0; j < n; ++j) {
    customRegions.emplace_back();
    CustomRegion& r = customRegions.back();
    char name[kCustomRegionNameSize] = {};
    m.CustomRegion_name[j](name);
    name[kCustomRegionNameSize - 1] = '\0';
    r.type = name;
    trim(r.type);
    r.spraySurface_f = m.CustomRegion_spraySurface[j];
    r.isInside_f = m.CustomRegion_isInside[j];
    r.straightLineHitsSurface_f = m.CustomRegion_straightLineHitsSurface[j];
    r.info_f = m.CustomRegion_info[j];
    r.init_f = m.CustomRegion_init[j];
    r.numDebug_f = j < m.CustomRegion_numDebug.size() ? m.CustomRegion_numDebug[j] : nullptr;
    r.init();
    r.info(std::cout);
  }
  debugCustomRegions();
  if (n > 0) {
    // The shapes are for inspection: say where their samples are and why nothing is tracked.
    std::cout << "Custom regions: " << n << " shape(s) imported from plugins, sample files written to "
              << outputDir << "; a run that loads a custom-region plugin ends after writing them\n"
              << std::flush;
    endProcess(kExitSuccess, false);
  }
}

namespace {

void writePoint(std::ostream& out, const vec3dRT& p) { out << p.x << " " << p.y << " " << p.z << "\n"; }

// The sample file of a custom region inside the output directory. The shape's name comes from a plugin:
// a name that could leave the directory is refused (the file is not written).
bool openSampleFile(std::ofstream& out, const char* prefix, const std::string& type) {
  if (type.find('/') != std::string::npos || type.find('\\') != std::string::npos ||
      type.find("..") != std::string::npos) {
    std::cerr << redcolor << "custom region name \"" << type
              << "\" holds a path separator or \"..\"; its sample file " << prefix << type
              << ".txt is not written" << normalcolor << "\n";
    return false;
  }
  out.open(joinPath(outputDir, std::string(prefix) + type + ".txt"));
  return true;
}

}  // namespace

void RegionManager::debugCustomRegions() {
  for (CustomRegion& r : customRegions) {
    const std::string& T = r.type;
    const vec3dRT L = r.bbox.L;
    int count = r.numDebug_f ? r.numDebug_f() : kDefaultDebugPoints;
    if (count < 0) {
      std::cerr << redcolor << "custom region " << T << ": the plugin asks for " << count
                << " sample points; no points are sampled" << normalcolor << "\n";
      count = 0;
    }
    // Each point is held twice while the surface is sprayed (the region's and the plugin's copy): a count
    // beyond the memory left is refused before anything is allocated.
    if (!fitsInMemory(static_cast<uint64_t>(count), kBytesPerDebugPoint)) {
      std::cerr << redcolor << "custom region " << T << ": the plugin asks for " << count
                << " sample points, " << static_cast<uint64_t>(count) * kBytesPerDebugPoint / (1u << 20)
                << " MiB, more than the " << availableMemory() / (1u << 20)
                << " MiB of memory left; no points are sampled" << normalcolor << "\n";
      count = 0;
    }
    std::vector<vec3dRT> points(static_cast<std::size_t>(count));
    {
      std::ofstream out;
      if (openSampleFile(out, "custom_region_spray_", T)) {
        r.spraySurface(-1, points);
        for (const vec3dRT& p : points) writePoint(out, p);
      }
    }
    {
      std::ofstream out;
      if (openSampleFile(out, "custom_region_inside_", T)) {
        for (int i = 0; i < count; ++i) {
          vec3dRT p;
          for (int k = 0; k < 3; ++k) p[k] = L[k] * float(std::rand()) * 0x1p-31f;
          if (r.contains(-1, p)) writePoint(out, p);
        }
      }
    }
    {
      std::ofstream out;
      if (openSampleFile(out, "custom_region_tracks_", T)) {
        vec3dRT s;
        for (int k = 0; k < 3; ++k) s[k] = L[k] / 2;
        for (int i = 0; i < kTrackTrials; ++i) {
          vec3dRT d;
          for (int k = 0; k < 3; ++k) d[k] = float(std::rand() * 2.0 / 2147483647.0 - 1);
          vec3dRT hit{0, 0, 0};
          vec3dRT start = s;
          if (r.straightLineHitsSurface(-1, start, d, hit) != 0) {
            writePoint(out, s);
            writePoint(out, hit);
            out << "\n\n";
          }
        }
      }
    }
    points.clear();
    points.shrink_to_fit();
  }
}

}  // namespace brix
