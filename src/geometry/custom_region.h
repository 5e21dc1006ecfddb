// A region whose shape a plugin describes: the plugin answers inside/outside queries, intersects straight
// lines with the surface and produces surface points; the engine wraps the shape in an ordinary region
// record (geometric primitive 3) carrying the plugin's functions. Custom regions are a test facility:
// they live in the region manager's own list, never enter the region tree or tracking, and the run that
// builds them writes their sample files and ends (RegionManager::importCustomRegions).
//
// Points cross to the plugin as tag_f3d copies; the plugin works in region coordinates.
#pragma once

#include <ostream>
#include <vector>

#include "core/plugin_hooks.h"
#include "core/vec3d.h"
#include "geometry/region.h"

namespace brix {

inline constexpr int kCustomRegionInfoSize = 2048;  //!< bytes of the plugin's info text buffer
inline constexpr int kCustomRegionNameSize = 256;   //!< bytes of the plugin's name buffer

struct CustomRegion : Region {
  void (*spraySurface_f)(int, tag_f3d*) = nullptr;
  int (*isInside_f)(tag_f3d*) = nullptr;
  int (*straightLineHitsSurface_f)(tag_f3d*, tag_f3d*, tag_f3d*) = nullptr;
  void (*info_f)(char*) = nullptr;
  void (*init_f)(float*, int*) = nullptr;
  int (*numDebug_f)() = nullptr;  //!< optional

  //! Region defaults with geometric primitive 3.
  CustomRegion();

  //! The plugin writes the extent and voxel counts; then h = L/n and the own transforms are recomputed.
  void init();
  //! The region report on standard output, then the plugin's text and a newline on os.
  void info(std::ostream& os) const;
  //! The plugin fills every entry of points with a surface point, mapped to global coordinates with the
  //! own local-to-global transform (igeom < 0) or the set-up's.
  void spraySurface(int igeom, std::vector<vec3dRT>& points) const;
  //! igeom < 0: the plugin's inside test of p (region coordinates). igeom >= 0 is not supported: the run
  //! ends (status 1).
  bool contains(int igeom, const vec3dRT& p) const;
  //! The plugin's line-surface hit; for igeom >= 0 the line is first taken into region coordinates and a
  //! hit back to global ones. The plugin's result, unchanged.
  int straightLineHitsSurface(int igeom, vec3dRT& x0, vec3dRT& dir, vec3dRT& hit) const;
};

}  // namespace brix
