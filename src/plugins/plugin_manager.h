// The plugin host: finding, opening and accepting plugin libraries, the master hook table every hook call
// site walks, and the plugin lifecycle (init, close, the thread-safety query).
//
// A plugin is a shared library exporting functions with C linkage and fixed names. Each accepted library
// gets a Plugin record holding, per symbol the host knows, the function the library exports (at most one
// entry per list). The master table (PluginManager::master) holds the same lists with one entry per active
// plugin, in load order; the engine never asks a plugin by name after loading.
//
// Safety rules of the loader: the interface version is checked before any other plugin function is
// called; a file reached twice (two directories, a link, a repeated list item) is loaded once, by its
// real path; a library that others could swap (the file or a folder above it writable by others) is never
// opened, not even to see whether it is a plugin: it is skipped with a warning; a plugin that is refused
// (unsafe, or its hand-shake failed) stops the run with the failure report after the scan; every plugin
// that is loaded is named on the console, and so in the run's log.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace brix {

struct Step;
struct PBinfo;
struct PhaseSpaceParticle;

//! A point of the custom-region plugin functions: three floats laid out like vec3dRT.
struct tag_f3d {
  float x, y, z;
};

inline constexpr int kPluginInterfaceVersion = 197;  //!< interface version a plugin must report (1.97)

//! The function lists of one plugin record, or of the master table (then one entry per active plugin
//! that exports the symbol, in load order). Custom-region plugins: one entry per plugin in each list
//! (numDebug null when the plugin does not export it); their count is the length of the name list.
struct MasterPlugin {
  // ---- hand-shake ----
  std::vector<int (*)()> Plugin_library_version;                  //!< interface version of the plugin
  std::vector<void (*)(int, void (*)())> register_callback;       //!< receives the engine's callbacks

  // ---- custom regions ----
  std::vector<void (*)(char*)> CustomRegion_name;              //!< writes the shape's name (32 bytes)
  std::vector<void (*)(char*)> CustomRegion_description;       //!< writes a one-line description (256 bytes)
  std::vector<void (*)(char*)> CustomRegion_info;              //!< writes a description (2048 bytes)
  std::vector<void (*)(float*, int*)> CustomRegion_init;       //!< writes extent [cm] and voxel counts
  std::vector<int (*)()> CustomRegion_numDebug;                //!< number of sample points, or null
  std::vector<void (*)(int, tag_f3d*)> CustomRegion_spraySurface;  //!< n surface points (region coords)
  std::vector<int (*)(tag_f3d*)> CustomRegion_isInside;        //!< non-zero when the point is inside
  //! non-zero, with the hit point, when the line from x0 along dir meets the surface
  std::vector<int (*)(tag_f3d*, tag_f3d*, tag_f3d*)> CustomRegion_straightLineHitsSurface;

  // ---- lifecycle and run hooks (main thread) ----
  std::vector<int (*)(const char*)> UserHook_init;     //!< start of the plugin; results ORed
  std::vector<void (*)()> UserHook_close;              //!< end of the plugin, once per process
  std::vector<int (*)()> UserHook_initScorers;         //!< after the run set-up; non-zero stops the run
  std::vector<void (*)()> Plugin_beforeTracingRays;    //!< before each batch is tracked
  std::vector<void (*)()> Plugin_afterTracingRays;     //!< after each batch is tracked

  //! multiple-scattering polar angle [rad] of a step; a negative or NaN result leaves it to the engine
  std::vector<float (*)(Step*)> UserHook_mcs_theta;

  // Step hooks of the transport, called in load order with the step (empty until plugins fill them).
  std::vector<void (*)(Step*)> UserHook_step_initial;              //!< first step of a track
  std::vector<void (*)(Step*)> UserHook_step_aft;                  //!< after every step, before scoring
  std::vector<void (*)(Step*, float)> UserHook_Edep_Scorer;        //!< weight x local deposit > 0
  std::vector<void (*)(Step*)> UserHook_region_boundary_crossing;  //!< step ended in another region
  std::vector<void (*)(Step*)> UserHook_step_final;                //!< end of a track
  std::vector<float (*)(Step*)> UserHook_stepLimiter;              //!< step-length limit [cm]
  std::vector<int (*)(Step*)> UserHook_mcs_bfr;                    //!< non-zero: skip the built-in scattering
  std::vector<void (*)(Step*)> UserHook_mcs_aft;                   //!< after the scattering
  std::vector<int (*)(Step*, float*)> UserHook_Ionisation;         //!< non-zero: takes over the energy loss
  std::vector<int (*)(Step*, float*)> UserHook_fluc;               //!< non-zero: replaces the straggling
  std::vector<float (*)(Step*)> UserHook_dint_Sigma;               //!< mass cross-section [cm2/g] (deprecated)
  std::vector<float (*)(Step*)> UserHook_Mass_Attenuation;         //!< mass attenuation [cm2/g]
  std::vector<void (*)(Step*)> UserHook_dint_event;                //!< a plugin's discrete interaction

  // ---- sources (the beam model reads them through brix::userSourceHooks) ----
  std::vector<float (*)(Step*)> UserHook_Edistrib;                   //!< energy of a new primary [MeV]
  std::vector<int (*)(int*, PBinfo**)> UserHook_Source_getPBinfo;    //!< the pencil beams of a user source
  std::vector<int (*)(int, int, int*, PhaseSpaceParticle**)> UserHook_Source_getParticles;
  std::vector<int (*)()> UserHook_Source_verbose;                    //!< verbosity of the user source

  // ---- the RBE calculation of a plugin (the first that exports the init hook; initExternalRBE) ----
  std::vector<int (*)(const char*)> UserHook_RBEManager_init;  //!< input text; 0 when ready
  std::vector<void (*)()> UserHook_RBEManager_calculateRBE;      //!< after the output, in place of the models

  // ---- looked up and collected, called by no engine operation ----
  std::vector<void (*)(int)> Plugin_initPBContext;   //!< present: influence-matrix scoring on
  std::vector<void (*)(int)> Plugin_closePBContext;  //!< present: influence-matrix scoring on
  std::vector<float (*)(Step*)> UserHook_detour;
  std::vector<float (*)(Step*)> UserHook_Zork_takeStep;
  std::vector<float (*)(Step*)> UserHook_Zork_doDiscreteInteractionEvent;
  std::vector<void (*)(int, float, float, int)> UserHook_RBEManager_scoreEnergyDeposition;
  std::vector<int (*)(int, void*, std::size_t, std::size_t)> Plugin_shareBuffer;
  std::vector<int (*)(int, void**, std::size_t*, std::size_t*)> Plugin_obtainBuffer;
};

//! The descriptive texts of a plugin (nothing in the host sets or shows them).
struct Plugin_struct {
  std::string name = "noname";
  std::string version = "noversion";
  std::string authors = "noauthors";
};

//! One plugin library. Destroying the record closes its library.
struct Plugin : Plugin_struct {
  void* handle = nullptr;    //!< dynamic-library handle; null until opened
  bool threadSafe = false;   //!< the plugin's isPluginThreadSafe answered true
  bool loaded = false;       //!< the hand-shake succeeded
  bool active = false;       //!< takes part in the master table (always equal to loaded)
  bool closed = false;
  MasterPlugin symbols;      //!< the functions the library exports, at most one per list
  std::string path = "nopath";  //!< the library's path (its real path when loaded by the host)

  Plugin() = default;
  //! Opens the library at path and runs the hand-shake; afterwards loaded tells whether it was accepted.
  explicit Plugin(std::string path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  //! The hand-shake on the open library: 0 accepts the plugin, non-zero rejects it.
  int load();
  //! The check of a plugin that declares a custom region: 0 to go on, 1 to reject.
  int loadCustomRegionPlugin();
};

class PluginManager {
 public:
  std::vector<std::unique_ptr<Plugin>> plugins;   //!< accepted plugins, in load order
  MasterPlugin master;                            //!< hooks of the active plugins, in load order
  std::vector<std::string> pluginParameterNames;  //!< input names the plugins read in their init hooks

  PluginManager() = default;
  PluginManager(const PluginManager&) = delete;
  PluginManager& operator=(const PluginManager&) = delete;

  //! Finds and loads the plugins (BRIXPLUGINS, then the .so files of the search path), builds the master
  //! hook table, restarts the particle UIDs at 0 when none was given out yet, registers the callbacks and
  //! validates the custom-region names. A refused plugin (a BRIXPLUGINS item or a search-path library
  //! that is unsafe or fails its hand-shake) or a bad custom-region name ends the run (status 1). Returns 0.
  int loadPlugins();

  //! True when the file opens as a shared library exporting Plugin_loaded (closed again at once).
  static bool containsPlugin(const std::string& path);

  //! Rebuilds the master table from the active records of plugins (and the beam model's source hooks).
  void buildMaster();

  //! Calls every plugin's init hook with the program version text; returns the OR of their results.
  int initPlugins();

  //! Calls the close hook of every active plugin once and marks the plugins closed. A second call does
  //! nothing. Returns 0.
  int closePlugins();

  //! True when no plugin is loaded or every loaded plugin declared itself thread-safe.
  bool isThreadSafe() const;

  //! Worker threads a run may use: the configured count, or 1 when a loaded plugin is not thread-safe.
  int workerThreads(int configured) const { return isThreadSafe() ? configured : 1; }

  //! True once closePlugins has run.
  bool closed() const { return closed_; }

  //! Calls every UserHook_initScorers; a non-zero OR ends the run (orderly stop, which closes the plugins).
  void initScorers();
  void beforeTracingRays();  //!< every Plugin_beforeTracingRays
  void afterTracingRays();   //!< every Plugin_afterTracingRays
  //! True when a plugin exports Plugin_initPBContext or Plugin_closePBContext.
  bool wantsInfluenceMatrix() const;

  //! The RBE calculation of a plugin. The first plugin, in load order, that exports UserHook_RBEManager_init
  //! supplies it: its hook is called with the run's input text and returns 0 when its RBE set-up succeeded;
  //! the plugin must export UserHook_RBEManager_calculateRBE as well. Sets useExternalRBEManager and
  //! pUserHook_RBEManager_calculateRBE and returns true when a plugin supplies it (one line names it);
  //! false when no plugin exports the hook. A failed set-up or a missing calculation hook stops the run.
  bool initExternalRBE(const std::string& inputText);

  //! Drops every plugin (closing its library), the master table and the closed mark: the state at start.
  void clear();

  //! One line per loaded plugin on standard output: a tab, "plugin loaded: " and its real path.
  void listLoadedPlugins() const;

 private:
  bool closed_ = false;
  std::set<std::string> realPaths_;  //!< real paths of the libraries already loaded

  //! Builds the record for the library at path; null when it was not loaded: rejected is set when it was
  //! refused (an unsafe place on its path, or a failed hand-shake), clear when it was loaded already.
  std::unique_ptr<Plugin> tryLoad(const std::string& path, bool& rejected);
  //! True (with a line at plugin verbosity > 0) when the library at its real path is loaded already.
  bool alreadyLoaded(const std::string& path, const std::string& real) const;
  //! False (with a warning) when the library or a folder above it is writable by others: it is not opened.
  static bool mayOpen(const std::string& real);
  //! Lists and validates the custom-region names of the master table; a bad name ends the run.
  void validateCustomRegionNames();
};

extern PluginManager pluginManager;  //!< the program's plugin host

//! The RBE calculation hook of the plugin that supplies the run's RBE (initExternalRBE), or null.
extern void (*pUserHook_RBEManager_calculateRBE)();

}  // namespace brix
