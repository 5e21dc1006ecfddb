/*
 * Loads plugin shared libraries and gathers their exported functions into one hook table.
 * loadPlugins takes the comma-separated BRIXPLUGINS items first, then every ".so" file of the
 * search path. Each candidate goes through tryLoad: it resolves the real path, skips a library
 * already accepted, refuses one on a path others may write, and builds a Plugin record whose
 * constructor opens the library and runs the hand-shake in load. Accepted records stay in plugins
 * in load order. buildMaster copies each active record's functions into master, which the
 * lifecycle methods (initPlugins, initScorers, closePlugins, initExternalRBE) walk. Any refused
 * candidate ends the run after the whole scan, and clear returns the host to its starting state.
 */
#include "plugins/plugin_manager.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "beam/user_source.h"
#include "core/colors.h"
#include "core/environment.h"
#include "core/fatal_error.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/primary_counters.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "core/version.h"
#include "input/line_readers.h"
#include "input/string_tools.h"
#include "plugins/callbacks.h"

namespace brix {

// Every symbol list of MasterPlugin that an ordinary hook fills, in the order the loader looks the hooks
// up (and lists them at plugin verbosity 3).
#define BRIX_PLUGIN_HOOKS(X)                                                                             \
  X(UserHook_init)                                                                                       \
  X(UserHook_close)                                                                                      \
  X(UserHook_step_initial)                                                                               \
  X(UserHook_step_final)                                                                                 \
  X(UserHook_step_aft)                                                                                   \
  X(UserHook_mcs_theta)                                                                                  \
  X(UserHook_dint_Sigma)                                                                                 \
  X(UserHook_stepLimiter)                                                                                \
  X(UserHook_Mass_Attenuation)                                                                           \
  X(UserHook_dint_event)                                                                                 \
  X(UserHook_initScorers)                                                                                \
  X(UserHook_mcs_bfr)                                                                                    \
  X(UserHook_mcs_aft)                                                                                    \
  X(UserHook_detour)                                                                                     \
  X(UserHook_Ionisation)                                                                                 \
  X(UserHook_fluc)                                                                                       \
  X(UserHook_Source_getPBinfo)                                                                           \
  X(UserHook_Source_getParticles)                                                                        \
  X(UserHook_Source_verbose)                                                                             \
  X(UserHook_Edistrib)                                                                                   \
  X(UserHook_region_boundary_crossing)                                                                   \
  X(UserHook_Edep_Scorer)                                                                                \
  X(UserHook_Zork_takeStep)                                                                              \
  X(UserHook_Zork_doDiscreteInteractionEvent)                                                            \
  X(UserHook_RBEManager_init)                                                                            \
  X(UserHook_RBEManager_calculateRBE)                                                                    \
  X(UserHook_RBEManager_scoreEnergyDeposition)                                                           \
  X(Plugin_initPBContext)                                                                                \
  X(Plugin_closePBContext)                                                                               \
  X(Plugin_beforeTracingRays)                                                                            \
  X(Plugin_afterTracingRays)                                                                             \
  X(Plugin_shareBuffer)                                                                                  \
  X(Plugin_obtainBuffer)

// The lists that are not hooks: the hand-shake and the custom-region functions.
#define BRIX_PLUGIN_OTHER_LISTS(X)                                                                       \
  X(Plugin_library_version)                                                                              \
  X(register_callback)                                                                                   \
  X(CustomRegion_name)                                                                                   \
  X(CustomRegion_description)                                                                            \
  X(CustomRegion_info)                                                                                   \
  X(CustomRegion_init)                                                                                   \
  X(CustomRegion_numDebug)                                                                               \
  X(CustomRegion_spraySurface)                                                                           \
  X(CustomRegion_isInside)                                                                               \
  X(CustomRegion_straightLineHitsSurface)

namespace {

inline constexpr int kNameBufferSize = 256;         // custom-region names: 32 bytes promised, room to spare
inline constexpr int kDescriptionBufferSize = 512;  // descriptions: 256 bytes promised, room to spare
// Frames the custom-region listing at plugin verbosity above 0 (32 '=' characters).
const std::string kSeparatorLine(32, '=');
// Frames the failure report at the end of loadPlugins (72 '#' characters).
const std::string kReportLine(72, '#');

// Levels used in this file: above 0 for progress lines, 3 and up for per-plugin and per-hook
// lines, 4 and up for removal notes.
int pluginVerbosity() { return Verbose[kVerbosityPlugin]; }

// The address of a symbol of the library, null when it does not export it.
void* symbol(void* handle, const char* name) {
  // Clears any pending error first, so a later dlerror call reports only on this lookup.
  dlerror();
  return dlsym(handle, name);
}

// Stores the symbol in the record's list when the library exports it; true when it did.
template <typename F>
bool store(void* handle, const char* name, std::vector<F>& list) {
  // A missing symbol leaves the list untouched, so a record's list holds either nothing or the one
  // function this library exports.
  void* p = symbol(handle, name);
  if (p == nullptr) return false;
  list.push_back(reinterpret_cast<F>(p));
  return true;
}

// leadingEmptyLine is true only for the first check of load (Plugin_loaded missing); the later
// check prints the same text without the empty line.
void printStructureError(bool leadingEmptyLine) {
  if (leadingEmptyLine) std::cerr << "\n";
  std::cerr << "\t" << redcolor << "Error: plugin structure not correct!" << normalcolor << "\n";
  std::cerr << "\t" << redcolor << "Try to recompile the plugin using updated library and header files."
            << normalcolor << "\n";
  std::cerr << "\t" << redcolor << "To update library and header files, run the command \"brix -update-plugin\""
            << " from within the plugin directory" << normalcolor << "\n";
}

void printVersionError(int version) {
  char line[64];
  std::cerr << "\t" << redcolor << "Error: plugin version is not up to date or correct for this version of Brix!\n";
  // The version is major times 100 plus minor: 197 prints as 1.97 and 205 as 2.05, with %02d
  // padding a minor below 10.
  std::snprintf(line, sizeof line, "\tExpected version %d.%02d\n", kPluginInterfaceVersion / 100,
                kPluginInterfaceVersion % 100);
  std::cerr << line;
  std::snprintf(line, sizeof line, "\tPlugin   version %d.%02d\n", version / 100, version % 100);
  std::cerr << line << "\n";
  std::cerr << "\tHint: try to recompile the plugin using updated library and header files.\n";
  std::cerr << "\t" << redcolor << "To update library and header files, run the command \"brix -update-plugin\""
            << " from within the plugin directory" << normalcolor << "\n";
  std::cerr << normalcolor << "\n";
}

// The first place of the library's path that someone other than its owner and group may change: the file
// itself, or a folder from the file's own up to the root. Such a place lets another user swap the code the
// engine would run. A folder with the sticky bit (as /tmp) is no such place: others may add entries there
// but cannot rename or replace the ones they do not own. Empty when the whole path is safe.
std::string placeWritableByOthers(const std::string& real) {
  struct stat st {};
  // The file itself counts as writable by others whatever its sticky bit; only folders get the
  // sticky exception.
  if (stat(real.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0) return real;
  std::string dir = real;
  while (true) {
    // A path with no slash (a relative name realpath could not resolve) ends the walk at once, so
    // only the file is checked.
    const std::size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) break;
    // Walks upward: for /opt/p/a.so the folders checked are /opt/p, /opt and then /, where a slash
    // at index 0 gives the root.
    dir = slash == 0 ? "/" : dir.substr(0, slash);
    // A folder that stat cannot read is not reported, nor is one writable by others that carries
    // the sticky bit.
    if (stat(dir.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) return dir;
    if (dir == "/") break;
  }
  return "";
}

std::string realPathOf(const std::string& path) {
  char buf[PATH_MAX];
  // When realpath fails, for example because the file does not exist, the path comes back
  // unchanged, so a missing BRIXPLUGINS item still reaches the Plugin constructor and its
  // not-found message.
  if (realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

}  // namespace

// ---- one library ----

Plugin::Plugin(std::string p) {
  path = std::move(p);
  // At plugin verbosity 3 the path is printed without a line end; the status tag that follows
  // completes the line.
  if (pluginVerbosity() >= 3) std::cout << path << " : ";
  // A missing file leaves handle null and loaded false, so tryLoad treats the library as refused.
  if (!file_exists(path)) {
    std::cout << "\t" << redcolor << "[FILE NOT FOUND]" << normalcolor << "\n";
    return;
  }
  // RTLD_LAZY defers resolving the library's own undefined references to their first use; opening
  // still runs its constructors.
  handle = dlopen(path.c_str(), RTLD_LAZY);
  if (handle == nullptr) {
    // The error text is read right after the failed open, before any other dl call replaces it.
    const char* why = dlerror();
    std::cout << "\t" << redcolor << "[FILE IS NOT SHARED OBJECT]" << normalcolor << "\n";
    std::cout << redcolor << (why != nullptr ? why : "") << normalcolor << "\n";
    return;
  }
  // active mirrors loaded; a rejected library keeps its handle open until the record is destroyed.
  loaded = active = load() == 0;
}

Plugin::~Plugin() {
  // Function pointers in symbols, and any copies in the master table, point into this library and
  // must not be called once it is closed.
  if (handle != nullptr) dlclose(handle);
}

int Plugin::load() {
  // The interface version first: no other function of a plugin built for another interface is called.
  auto* loadedFn = reinterpret_cast<bool (*)()>(symbol(handle, "Plugin_loaded"));
  // Plugin_loaded is only looked up here; it is called later, after the version and custom-region
  // checks have passed.
  if (loadedFn == nullptr) {
    printStructureError(true);
    return 1;
  }
  if (!store(handle, "Plugin_library_version", symbols.Plugin_library_version)) {
    printStructureError(false);
    return 1;
  }
  // Entry 0 exists because the store above succeeded.
  const int version = symbols.Plugin_library_version[0]();
  // A plugin built for another interface is rejected before any further function of it runs.
  if (version != kPluginInterfaceVersion) {
    printVersionError(version);
    return 1;
  }

  auto* isCustomRegion = reinterpret_cast<bool (*)()>(symbol(handle, "CustomRegion_plugin"));
  // A library without CustomRegion_plugin is an ordinary plugin and skips the region checks
  // entirely.
  if (isCustomRegion != nullptr) {
    const int r = loadCustomRegionPlugin();
    if (r != 0) return r;
  }

  loadedFn();
  if (pluginVerbosity() >= 3) std::cout << "\t" << greencolor << "[LOADED]" << normalcolor << "\n";

  // Without isPluginThreadSafe, threadSafe stays false, which limits workerThreads to 1.
  if (auto* ts = reinterpret_cast<bool (*)()>(symbol(handle, "isPluginThreadSafe"))) threadSafe = ts();
  if (pluginVerbosity() >= 3) std::cout << "\tisThreadSafe: " << (threadSafe ? "yes" : "no") << "\n";

  // register_callback is optional; loadPlugins later hands each stored one to
  // registerCallbackFunctions.
  store(handle, "register_callback", symbols.register_callback);

  if (auto* env = reinterpret_cast<void (*)(const char*, const char*, const char*)>(
          symbol(handle, "Plugin_setEnvDirectories"))) {
    // The plugin receives the input folder, the output folder and ParentDir of its own path.
    const std::string pluginDir = ParentDir(path);
    env(inputDir.c_str(), outputDir.c_str(), pluginDir.c_str());
  }
  // The plugin receives the host's plugin verbosity level.
  if (auto* setVerbose = reinterpret_cast<void (*)(int)>(symbol(handle, "Plugin_setVerboseLevel")))
    setVerbose(pluginVerbosity());

#define BRIX_STORE_HOOK(hook)                                                                           \
  if (store(handle, #hook, symbols.hook) && pluginVerbosity() >= 3) {                                   \
    if (std::string(#hook) == "UserHook_dint_Sigma")                                                    \
      std::cout << "\t" << orangecolor << "UserHook_dint_Sigma  (deprecated in favor of UserHook_Mass_Attenuation)" \
                << normalcolor << "\n";                                                                 \
    else                                                                                                \
      std::cout << "\t" << greencolor << #hook << normalcolor << "\n";                                  \
  }
  // Expands to one optional store per hook of BRIX_PLUGIN_HOOKS, in that list's order; at
  // verbosity 3 each stored hook is named, with UserHook_dint_Sigma marked as deprecated.
  BRIX_PLUGIN_HOOKS(BRIX_STORE_HOOK)
#undef BRIX_STORE_HOOK
  return 0;
}

int Plugin::loadCustomRegionPlugin() {
  // Looked up again rather than passed in; load calls this only when the symbol exists, so
  // declares is not null here.
  auto* declares = reinterpret_cast<bool (*)()>(symbol(handle, "CustomRegion_plugin"));
  // A library whose CustomRegion_plugin answers false is accepted as an ordinary plugin.
  if (!declares()) return 0;
  // Reports the first missing required function; the record is then rejected, so lists already
  // filled never reach the master table.
  auto missing = [](const char* name) {
    std::cerr << redcolor << "CustomRegionPlugin: missing function " << name << normalcolor << "\n";
    return 1;
  };
  // Required functions are checked in this order: name, description, info, init, spraySurface,
  // isInside, straightLineHitsSurface.
  if (!store(handle, "CustomRegion_name", symbols.CustomRegion_name)) return missing("CustomRegion_name");
  if (!store(handle, "CustomRegion_description", symbols.CustomRegion_description))
    return missing("CustomRegion_description");
  if (!store(handle, "CustomRegion_info", symbols.CustomRegion_info)) return missing("CustomRegion_info");
  if (!store(handle, "CustomRegion_init", symbols.CustomRegion_init)) return missing("CustomRegion_init");
  std::cout << "CustomRegion_init" << reinterpret_cast<void*>(symbols.CustomRegion_init[0]) << "\n";
  // CustomRegion_numDebug is the only optional region function; buildMaster copies its null entry
  // too, since the list is not empty, keeping master.CustomRegion_numDebug[j] aligned with
  // master.CustomRegion_name[j].
  auto* numDebug = reinterpret_cast<int (*)()>(symbol(handle, "CustomRegion_numDebug"));
  symbols.CustomRegion_numDebug.push_back(numDebug);  // null when absent: entry j stays plugin j's
  char address[32];
  std::snprintf(address, sizeof address, "%p", reinterpret_cast<void*>(numDebug));
  std::cout << "CustomRegion_numDebug" << (numDebug != nullptr ? address : "0x0") << "\n";
  if (!store(handle, "CustomRegion_spraySurface", symbols.CustomRegion_spraySurface))
    return missing("CustomRegion_spraySurface");
  if (!store(handle, "CustomRegion_isInside", symbols.CustomRegion_isInside)) return missing("CustomRegion_isInside");
  if (!store(handle, "CustomRegion_straightLineHitsSurface", symbols.CustomRegion_straightLineHitsSurface))
    return missing("CustomRegion_straightLineHitsSurface");
  return 0;
}

// ---- discovery ----

bool PluginManager::containsPlugin(const std::string& path) {
  // Opening runs the library's constructors, which is why callers check mayOpen before this.
  void* h = dlopen(path.c_str(), RTLD_LAZY);
  if (h == nullptr) {
    // Discards the open error so it does not linger for a later dlerror call.
    dlerror();
    return false;
  }
  const bool found = symbol(h, "Plugin_loaded") != nullptr;
  // The handle is closed at once; tryLoad opens the library again when it is a plugin.
  dlclose(h);
  return found;
}

bool PluginManager::alreadyLoaded(const std::string& path, const std::string& real) const {
  // Keyed by real path only, so two links or folders leading to one file count as the same
  // library.
  if (realPaths_.count(real) == 0) return false;
  if (pluginVerbosity() > 0) std::cout << "\t" << path << ": already loaded as " << real << "; not loaded again\n";
  return true;
}

bool PluginManager::mayOpen(const std::string& real) {
  if (!file_exists(real)) return true;  // the record reports the missing file
  const std::string place = placeWritableByOthers(real);
  // Empty means no place on the path is writable by others.
  if (place.empty()) return true;
  // Refused, and the run stops after the scan (the report below lists it): one message saying so.
  std::cerr << redcolor << "Error: plugin " << real << " is refused and not opened: " << place
            << " is writable by others, who could replace the library with code of their own (chmod o-w "
            << place << " to use it)" << normalcolor << "\n";
  return false;
}

std::unique_ptr<Plugin> PluginManager::tryLoad(const std::string& path, bool& rejected) {
  // Cleared first so every early return leaves a defined value: an already loaded library returns
  // null with rejected false.
  rejected = false;
  const std::string real = realPathOf(path);
  if (alreadyLoaded(path, real)) return nullptr;
  if (!mayOpen(real)) {
    rejected = true;
    return nullptr;
  }
  // The record is built from the real path, so Plugin::path and every later message name the
  // resolved file.
  auto p = std::make_unique<Plugin>(real);
  // A missing file, a non-library and a failed hand-shake all end here as refusals; the record is
  // destroyed, closing any open handle.
  if (!p->loaded) {
    rejected = true;
    return nullptr;
  }
  // Only accepted libraries are recorded, so a refused file reached again is tried and refused
  // again.
  realPaths_.insert(real);
  return p;
}

int PluginManager::loadPlugins() {
  const int V = pluginVerbosity();
  if (V > 0) std::cout << "PluginManager init:\n";
  bool headerHandled = false;
  auto header = [&] {
    // At verbosity 0 the "Plugins: " prefix appears once: before the first accepted BRIXPLUGINS
    // item or the first search-path library that exports Plugin_loaded. It does not appear when
    // there is none.
    if (!headerHandled && V == 0) std::cout << magentacolor << "Plugins: " << normalcolor << std::flush;
    headerHandled = true;
  };

  // A plugin that is refused (unsafe place, failed hand-shake) stops the run after the scan: a run that
  // goes on without a plugin the user installed would miss its source, scorers or physics silently.
  std::vector<std::string> failed;
  // Each comma-separated item is a library path, tried in order before the search path.
  for (const std::string& item : strtokens(getEnvVariable("BRIXPLUGINS"), ",")) {
    bool rejected = false;
    std::unique_ptr<Plugin> p = tryLoad(item, rejected);
    // An item already loaded comes back null without rejected, and is neither kept nor reported.
    if (p) {
      header();
      plugins.push_back(std::move(p));
    } else if (rejected) {
      if (V >= 4) std::cout << "\t" << magentacolor << "plugin removed from list" << normalcolor << "\n";
      // The report lists the item as the user wrote it, not its real path.
      failed.push_back(item);
    }
  }

  // The search path: every ".so" file is checked before anything opens it, since opening a library runs
  // its constructors; only then is it opened to see whether it is a plugin at all.
  for (const std::string& dir : searchPath) {
    for (const std::string& name : filesInDir(dir)) {
      // Only names ending in .so are considered; others are passed over without any message.
      if (!isEndingWith(name, ".so")) continue;
      const std::string path = joinPath(dir, name);
      if (V > 0) std::cout << "Checking " << path << "\n";
      const std::string real = realPathOf(path);
      if (alreadyLoaded(path, real)) continue;
      // A refused place here is reported by path and never opened, not even by containsPlugin.
      if (!mayOpen(real)) {
        failed.push_back(path);
        continue;
      }
      // A shared library without Plugin_loaded, or one that fails to open, is passed over
      // silently.
      if (!containsPlugin(real)) continue;
      header();
      bool rejected = false;
      // tryLoad resolves the real path and repeats the duplicate and place checks, which pass here
      // because they just did.
      if (std::unique_ptr<Plugin> p = tryLoad(real, rejected))
        plugins.push_back(std::move(p));
      else if (rejected)
        failed.push_back(path);
    }
  }

  if (!failed.empty()) {
    // Standard output is flushed first so pending console lines appear before the error report.
    std::cout.flush();
    std::cerr << "\n\n" << redcolor << kReportLine << "\n" << kReportLine << "\n\n";
    std::cerr << "Errors were found with plugins.\n";
    std::cerr << "Please solve the problems or remove the non-working plugins indicated here below:\n";
    for (const std::string& item : failed) std::cerr << "\t" << item << "\n";
    std::cerr << "\n" << kReportLine << "\n" << kReportLine << "\n" << normalcolor;
    std::cerr.flush();
    // The run ends with kExitError only after every candidate was scanned, so the report lists all
    // refusals at once.
    endProcess(kExitError, false);
  }

  // The master table must exist before the callback registration and the name check below, which
  // read it.
  buildMaster();
  // The UID counter is left as it is: before any particle it says "-1" and the next particle takes UID 0;
  // after particles were made (a second load in an embedding program) identifiers go on, never repeat.
  for (auto* reg : master.register_callback) registerCallbackFunctions(reg);
  if (V > 0) std::cout << kSeparatorLine << "\n";
  // Names are read through the master lists, so only active custom-region plugins are checked.
  validateCustomRegionNames();
  if (V > 0) std::cout << kSeparatorLine << "\n";
  return 0;
}

void PluginManager::validateCustomRegionNames() {
  std::vector<std::string> names;
  // Index j matches across the name and description lists because a region plugin is accepted only
  // with both functions.
  for (std::size_t j = 0; j < master.CustomRegion_name.size(); ++j) {
    // Zero-filled so a plugin writing a short name leaves a terminated string.
    char name[kNameBufferSize] = {};
    char description[kDescriptionBufferSize] = {};
    master.CustomRegion_name[j](name);
    master.CustomRegion_description[j](description);
    // Forces a terminator into the last byte in case the plugin filled the whole buffer.
    name[kNameBufferSize - 1] = '\0';
    description[kDescriptionBufferSize - 1] = '\0';
    // Leading and trailing blanks are trimmed, so " Box " and "Box" compare equal below.
    names.push_back(trim(std::string(name)));
    if (pluginVerbosity() >= 3)
      std::cout << "Custom region[" << magentacolor << names.back() << normalcolor << "]: " << description << " \n";
  }
  bool bad = false;
  for (const std::string& n : names) {
    // Every name must pass isAlphaNumOnly; all failing names are printed before the run ends.
    if (isAlphaNumOnly(n)) continue;
    std::cerr << redcolor << "only alphanumeric characters are allowed in a region name: " << n << normalcolor << "\n";
    bad = true;
  }
  if (bad) {
    std::cerr << redcolor << "fix error in the plugin code" << normalcolor << "\n";
    endProcess(kExitError, false);
  }
  // Compares every pair once: three equal names print three pairs.
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j)
      if (names[i] == names[j]) {
        std::cerr << redcolor << names[i] << " <==> " << names[j] << normalcolor << "\n";
        bad = true;
      }
  if (bad) {
    std::cerr << redcolor << "duplicated custom region names: remove plugins or redefine codes" << normalcolor << "\n";
    endProcess(kExitError, false);
  }
}

// ---- master table and lifecycle ----

void PluginManager::buildMaster() {
  // Rebuilt from nothing, so calling it again never duplicates entries.
  master = MasterPlugin{};
  for (const auto& p : plugins) {
    // Inactive records contribute nothing; each record list holds at most one function, its front.
    if (!p->active) continue;
#define BRIX_MERGE(list) \
  if (!p->symbols.list.empty()) master.list.push_back(p->symbols.list.front());
    // One append per list for each active plugin that exports it, so entries within each master
    // list follow load order.
    BRIX_PLUGIN_OTHER_LISTS(BRIX_MERGE)
    BRIX_PLUGIN_HOOKS(BRIX_MERGE)
#undef BRIX_MERGE
  }
  // The beam model's seams: the source hooks of the earliest plugin only, the energy hook of every one.
  userSourceHooks = UserSourceHooks{};
  // A later plugin's source hooks stay in master but never reach the beam model.
  if (!master.UserHook_Source_getPBinfo.empty())
    userSourceHooks.getPBinfo.push_back(master.UserHook_Source_getPBinfo.front());
  if (!master.UserHook_Source_getParticles.empty())
    userSourceHooks.getParticles.push_back(master.UserHook_Source_getParticles.front());
  if (!master.UserHook_Source_verbose.empty())
    userSourceHooks.verbose.push_back(master.UserHook_Source_verbose.front());
  // Every plugin's UserHook_Edistrib is passed on, in load order.
  userSourceHooks.Edistrib = master.UserHook_Edistrib;
}

int PluginManager::initPlugins() {
  const std::string version = getVersion();
  const bool echo = verboseInput;
  verboseInput = false;  // the parameters the plugins read are not echoed
  int result = 0;
  // Every init hook runs even after one returns non-zero; results 1 and 2 give 3, so a non-zero
  // result only says that some hook failed.
  for (auto* init : master.UserHook_init) result |= init(version.c_str());
  // Restores the caller's echo setting.
  verboseInput = echo;
  return result;
}

int PluginManager::closePlugins() {
  if (closed_) return 0;
  closed_ = true;  // set first: a hook that ends in a stop must not close the plugins again
  // Close hooks run in load order, at most once per load, since closed_ is reset only by clear.
  for (auto* close : master.UserHook_close) close();
  return 0;
}

bool PluginManager::isThreadSafe() const {
  // With no plugins the loop does not run and the answer is true.
  for (const auto& p : plugins)
    if (!p->threadSafe) return false;
  return true;
}

void PluginManager::initScorers() {
  int result = 0;
  // Every hook runs before the check; the OR of their results decides the stop.
  for (auto* h : master.UserHook_initScorers) result |= h();
  if (result != 0) {
    std::cerr << redcolor << "a plugin's UserHook_initScorers failed (result " << result << "): the run stops"
              << normalcolor << "\n";
    haltWithError();
  }
}

void PluginManager::beforeTracingRays() {
  for (auto* h : master.Plugin_beforeTracingRays) h();
}

void PluginManager::afterTracingRays() {
  for (auto* h : master.Plugin_afterTracingRays) h();
}

// Null until initExternalRBE finds a supplier; initExternalRBE and clear both reset it.
void (*pUserHook_RBEManager_calculateRBE)() = nullptr;

bool PluginManager::initExternalRBE(const std::string& inputText) {
  // Reset first so a call that finds no supplier leaves the external RBE off, even after an
  // earlier success.
  useExternalRBEManager = false;
  pUserHook_RBEManager_calculateRBE = nullptr;
  const Plugin* supplier = nullptr;
  for (const auto& p : plugins) {
    // The scan reads the records rather than master so it can name the supplier's path; inactive
    // records are skipped.
    if (!p->active || p->symbols.UserHook_RBEManager_init.empty()) continue;
    if (supplier == nullptr) {
      supplier = p.get();
      continue;
    }
    // Each further exporter gets one warning, and its hook is never called.
    std::cerr << orangecolor << "Warning: plugin " << p->path << " exports UserHook_RBEManager_init too; the RBE "
              << "calculation of " << supplier->path << " (loaded first) is used" << normalcolor << "\n";
  }
  if (supplier == nullptr) return false;
  // The calculation hook is checked before the init hook runs, so half of the pair stops the run
  // without calling the plugin.
  if (supplier->symbols.UserHook_RBEManager_calculateRBE.empty()) {
    std::cerr << redcolor << "Error: plugin " << supplier->path << " exports UserHook_RBEManager_init but not "
              << "UserHook_RBEManager_calculateRBE: its RBE calculation cannot run" << normalcolor << "\n";
    haltWithError();
  }
  // The run's whole input text is handed to the plugin as a C string.
  const int r = supplier->symbols.UserHook_RBEManager_init[0](inputText.c_str());
  if (r != 0) {
    std::cerr << redcolor << "Error: the RBE set-up of plugin " << supplier->path
              << " failed (UserHook_RBEManager_init returned " << r << ")" << normalcolor << "\n";
    haltWithError();
  }
  useExternalRBEManager = true;
  // Set only after the init hook returned 0.
  pUserHook_RBEManager_calculateRBE = supplier->symbols.UserHook_RBEManager_calculateRBE[0];
  std::cout << "\tRBE calculation supplied by plugin " << supplier->path << "\n";
  return true;
}

void PluginManager::clear() {
  // The table and source hooks are emptied before plugins.clear closes the libraries, so no table
  // keeps pointers into unloaded code.
  master = MasterPlugin{};
  userSourceHooks = UserSourceHooks{};
  useExternalRBEManager = false;
  pUserHook_RBEManager_calculateRBE = nullptr;
  plugins.clear();
  // Clearing the real paths lets the same files load again on the next loadPlugins.
  realPaths_.clear();
  pluginParameterNames.clear();
  closed_ = false;
}

void PluginManager::listLoadedPlugins() const {
  // Lists every record in plugins, which holds only accepted libraries, in load order.
  for (const auto& p : plugins) std::cout << "\tplugin loaded: " << p->path << "\n";
}

}  // namespace brix
