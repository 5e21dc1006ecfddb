// The table of plugin hooks: per hook the functions the active plugins export, in load order. Every hook
// call site of the engine (the step's hooks in physics and tracking, the custom-region shapes of the
// geometry, the run hooks) walks the program's table brix::pluginHooks; the plugin host
// (plugins/plugin_manager.h) fills it when it loads the plugins, and nothing below the host loads a library.
#pragma once

#include <cstddef>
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

  //! True when a plugin exports Plugin_initPBContext or Plugin_closePBContext.
  bool wantsInfluenceMatrix() const { return !Plugin_initPBContext.empty() || !Plugin_closePBContext.empty(); }
};

//! The program's master hook table (pluginManager.master); empty until the plugin host loads plugins.
extern MasterPlugin pluginHooks;
//! Input names the loaded plugins read in their init hooks (pluginManager.pluginParameterNames).
extern std::vector<std::string> pluginParameterNames;
//! The plugin host's set-up of a plugin's RBE calculation for the run (pluginManager.initExternalRBE, which
//! the program's host registers when it is built): true when a plugin supplies the calculation. The run
//! set-up calls it; null while no host is registered.
extern bool (*pluginRBESetup)(const std::string& inputText);

}  // namespace brix
