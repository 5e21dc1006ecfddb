// The plugin host: the list of loaded plugins and their closing.
//
// Finding and loading plugins, the master hook table and the callbacks come with the plugin host itself;
// this holds what every orderly stop relies on: the list of loaded plugins and a close that runs each
// plugin's close hook exactly once.
#pragma once

#include <string>
#include <vector>

namespace brix {

struct Step;

//! A point of the custom-region plugin functions: three floats laid out like vec3dRT.
struct tag_f3d {
  float x, y, z;
};

//! The hooks of every active plugin gathered in load order. Custom-region plugins: one entry per plugin
//! in each list (numDebug null when the plugin does not export it); their count is the length of the
//! name list.
struct MasterPlugin {
  std::vector<void (*)(char*)> CustomRegion_name;              //!< writes the shape's name
  std::vector<void (*)(char*)> CustomRegion_info;              //!< writes a description (2048 bytes)
  std::vector<void (*)(float*, int*)> CustomRegion_init;       //!< writes extent [cm] and voxel counts
  std::vector<int (*)()> CustomRegion_numDebug;                //!< number of sample points, or null
  std::vector<void (*)(int, tag_f3d*)> CustomRegion_spraySurface;  //!< n surface points (region coords)
  std::vector<int (*)(tag_f3d*)> CustomRegion_isInside;        //!< non-zero when the point is inside
  //! non-zero, with the hit point, when the line from x0 along dir meets the surface
  std::vector<int (*)(tag_f3d*, tag_f3d*, tag_f3d*)> CustomRegion_straightLineHitsSurface;
  //! multiple-scattering polar angle [rad] of a step; a negative or NaN result leaves it to the engine
  std::vector<float (*)(Step*)> UserHook_mcs_theta;
};

// One loaded plugin library.
struct LoadedPlugin {
  std::string path;               //!< file the library was loaded from
  void* handle = nullptr;         //!< handle of the loaded library (null when none)
  bool active = true;             //!< the plugin takes part in the run
  bool threadSafe = true;         //!< the plugin declared itself thread-safe
  void (*closeHook)() = nullptr;  //!< the plugin's close hook (null when it has none)
};

class PluginManager {
 public:
  std::vector<LoadedPlugin> plugins;  //!< loaded plugins, in load order
  MasterPlugin master;                //!< hooks of the active plugins, in load order
  std::vector<std::string> pluginParameterNames;  //!< input names the plugins asked for while loading

  // Finds and loads the plugins (BRIXPLUGINS, then the .so files of the search path), builds the master
  // hook table and registers the callbacks; loading errors end the run (status 1). Returns 0.
  // Declared for the start-up; the body comes with the plugin host.
  int loadPlugins();

  // Calls every plugin's init hook with the program version text; returns the OR of their results.
  // Declared for the start-up; the body comes with the plugin host.
  int initPlugins();

  // Calls the close hook of every active plugin once and marks the plugins closed. A second call does
  // nothing. Returns 0.
  int closePlugins();

  // True when no plugin is loaded or every loaded plugin declared itself thread-safe.
  bool isThreadSafe() const;

  // True once closePlugins has run.
  bool closed() const { return closed_; }

 private:
  bool closed_ = false;
};

extern PluginManager pluginManager;  //!< the program's plugin host

}  // namespace brix
