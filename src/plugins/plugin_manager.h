// The plugin host: finding, opening and accepting plugin libraries, filling the master hook table every
// hook call site walks (core/plugin_hooks.h), and the plugin lifecycle (init, close, the thread-safety
// query).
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

#include "core/plugin_hooks.h"

namespace brix {

inline constexpr int kPluginInterfaceVersion = 197;  //!< interface version a plugin must report (1.97)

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
 private:
  MasterPlugin ownMaster_;                         //!< the table of a host other than the program's
  std::vector<std::string> ownParameterNames_;     //!< the names of a host other than the program's

 public:
  std::vector<std::unique_ptr<Plugin>> plugins;    //!< accepted plugins, in load order
  MasterPlugin& master;                            //!< hooks of the active plugins, in load order
  std::vector<std::string>& pluginParameterNames;  //!< input names the plugins read in their init hooks

  //! A host with tables of its own.
  PluginManager() : master(ownMaster_), pluginParameterNames(ownParameterNames_) {}
  //! A host that fills the given tables (the program's host fills brix::pluginHooks and
  //! brix::pluginParameterNames, which the engine below the host reads).
  PluginManager(MasterPlugin& table, std::vector<std::string>& parameterNames)
      : master(table), pluginParameterNames(parameterNames) {}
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
  bool wantsInfluenceMatrix() const { return master.wantsInfluenceMatrix(); }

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
  //! False (with an error naming the file or folder to fix) when the library or a folder above it is
  //! writable by others: it is not opened, and the run stops after the scan with the failure report.
  static bool mayOpen(const std::string& real);
  //! Lists and validates the custom-region names of the master table; a bad name ends the run.
  void validateCustomRegionNames();
};

extern PluginManager pluginManager;  //!< the program's plugin host

//! The RBE calculation hook of the plugin that supplies the run's RBE (initExternalRBE), or null.
extern void (*pUserHook_RBEManager_calculateRBE)();

}  // namespace brix
