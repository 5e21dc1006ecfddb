// The plugin side of the brix plugin interface (interface version 1.97).
//
// A plugin is a shared library that links the interface object (BrixXfuncInterface). The interface
// answers the engine's hand-shake (Plugin_loaded, Plugin_library_version, Plugin_setEnvDirectories,
// Plugin_setVerboseLevel, register_callback), keeps one pointer per engine callback, and offers the
// plain C functions below. A plugin adds its own hooks (UserHook_init, UserHook_step_aft, ...), each with
// C linkage and the signature declared below ("the hooks a plugin may define", with isPluginThreadSafe and
// the custom-region functions); the engine calls them through its master hook table.
//
// The interface also carries the engine's input toolkit and console colours, the engine's own code, so
// that a plugin parses its own text by the engine's rules: brix::ParsedBlock and the typed getters
// ("input/parsed_block.h"), the string helpers ("input/string_tools.h") and brix::redcolor and the other
// colour strings ("core/colors.h", off until brix::enableOutputColoring). These are the plugin's own
// copies: the toolkit's echo switch brix::verboseInput starts cleared (Plugin_loaded), and an input error
// the toolkit reports ends the process with status 1, as it does in the engine.
//
// Rules of use: call the engine from UserHook_init on, never before; the Step pointer a hook receives is
// valid during that call only and is handed back unchanged; positions and directions are in global axes
// unless a function's name ends in _loc (the axes of the region where the step started).
//
// Errors. The engine checks every index, size, name and buffer a plugin passes. One it cannot answer gets
// the function's error value, given below with each function: -1 for counts and indices, NaN for
// properties (test with std::isnan), -1000000 for a CT number, nothing written for an output buffer. The
// first refusal of each function prints one warning naming it and the argument ("Warning: plugin callback
// getMat_Zmean: the material index 999 is outside ..."); later refusals of that function are silent. A
// function whose tables the run has not built refuses the same way: the materials, regions and the phantom
// exist from the run's set-up on, which runs after UserHook_init; the Vavilov table only with energy
// straggling on. A few requests stop the run instead (status 1, with a message): an unknown selector of the
// named queries, a switch or map name the engine does not know, a semaphore index outside 0 to 31, a bad
// value of an input parameter, a grid to write with no values, no name or a size below 1 voxel or beyond the
// memory left, and the plugins' random generator before the set-up.
//
// Values a plugin hands the engine. What a hook returns, and what a plugin sets on a step or pushes, is
// checked where it enters the engine, at every call: a value the transport cannot take is refused, and the
// first refusal of each hook or function prints one warning naming it and its plugin library (for a step
// setter or pushParticle, the library the call came from) on the error stream; later refusals of it are
// silent. A refused value never reaches the transport, the
// dose or any map. Per hook, what a value out of range gets:
//   UserHook_stepLimiter       a step limit [cm] is finite and above 0 (1e32: no limit). 0, a negative
//                              limit, NaN or infinity limits nothing: the engine's own limits hold for the
//                              step, with a warning.
//   UserHook_mcs_theta         a polar angle [rad] is finite; a negative angle leaves the step to the next
//                              plugin or the engine (no warning). NaN or infinity does the same, with a
//                              warning.
//   UserHook_fluc              the loss left in *dT [MeV] is finite and not negative; another value is
//                              replaced by the engine's own straggling of the step's mean loss, with a
//                              warning.
//   UserHook_Mass_Attenuation, UserHook_dint_Sigma
//                              a mass cross-section [cm2/g] is finite and not negative; another value counts
//                              as 0 (the plugin's process takes no part in that step), with a warning.
//   UserHook_Edistrib          a primary's energy [MeV] is a finite number within the run's stopping-power
//                              tables: NaN, an infinity or an energy above the tables stops the run
//                              (status 1) naming the hook, as no beam can be made of it; 0 or a negative
//                              energy gives the primary the energy 0 (it deposits nothing), with one warning
//                              "plugin Edstrib returned negative or zero energy: ".
//   UserHook_Source_getParticles
//                              every particle has a finite position, a finite direction of non-zero length
//                              (any length, 1e-30 or 3e38 alike: the engine makes it a unit vector), an
//                              energy above 0 and within the run's stopping-power tables for it, a
//                              generation above 0, and the code of a particle the run can transport (not 0,
//                              known to the engine, with stopping-power tables); a particle without stops
//                              the run (status 1) naming the hook, the particle and its fault. So do
//                              particles handed over for a beam of 0 primaries (each weighs N / nprim).
//   UserHook_Source_getPBinfo  a beam's particle count N is finite and not negative, and each primary's
//                              weight N / nprim at most 1e20 (larger weights overflow the single-precision
//                              sums of the maps), else the run stops (status 1) naming the hook and the beam.
//   CustomRegion_init          the extent [cm] is a finite length above 0 and the voxel count at least 1
//                              along each axis; other values leave the extent or the counts the engine
//                              offered (1 cm, 1 voxel), with a warning.
// Energies a plugin hands the transport lie within the run's stopping-power tables for the particle (their
// last energy, which for ions is the per-nucleon end times the mass number); a deposit is at most all the
// particle has (its kinetic and rest energy). The step setters and pushParticle below say what they refuse.
// A track that reaches the cap of 10000 steps is cut, its remaining energy deposited where it stands; the
// end of the run reports how many tracks were cut and what cut them, naming the hook whose values shaped
// most of their steps: UserHook_stepLimiter when its limits set their length (a limit of 5 um ends a track
// after 5 cm), UserHook_Mass_Attenuation (or UserHook_dint_Sigma) when its cross-section did, through the
// interactions it makes, UserHook_mcs_theta when its angles turned them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brix {
struct Step;  // the engine's transport step (opaque to plugins: read and change it through the functions below)

// One pencil beam of a user source (UserHook_Source_getPBinfo), as the engine reads it: 16 bytes, four
// 4-byte fields in this order, no padding. The engine's own record has this very layout (it defines the
// type when its header comes first; the assertions below then check the engine's layout).
#ifndef BRIX_PBINFO_DEFINED
#define BRIX_PBINFO_DEFINED
struct PBinfo {
  uint32_t FID;    //!< field number: the beam lies in the field of that number (0: the built-in field)
  uint32_t PBID;   //!< pencil-beam number within the field
  uint32_t nprim;  //!< primaries (Monte Carlo histories) the engine asks for from this beam
  float N;         //!< particles the beam stands for (fluence); each primary weighs N / nprim
};
#endif
static_assert(sizeof(PBinfo) == 16 && offsetof(PBinfo, FID) == 0 && offsetof(PBinfo, PBID) == 4 &&
                  offsetof(PBinfo, nprim) == 8 && offsetof(PBinfo, N) == 12,
              "PBinfo crosses the plugin interface");
}  // namespace brix

using Step = brix::Step;

//! Three floats: a position [cm] or a direction.
struct vec3dRT {
  float x, y, z;
};

//! A point of the custom-region functions (region coordinates).
struct tag_f3d {
  float x, y, z;
};

//! One particle a user source hands over, in the frame of its pencil beam's field (48 bytes).
struct PhaseSpaceParticle {
  float x, y, z;        //!< position [cm]
  float vx, vy, vz;     //!< direction
  float E;              //!< kinetic energy [MeV]
  int32_t PID;          //!< particle code (PDG numbering)
  int32_t generation;   //!< 1 for a primary
  uint32_t UID, parentID, ancestorID;
};
static_assert(sizeof(PhaseSpaceParticle) == 48, "PhaseSpaceParticle crosses the plugin interface");

#define XFUNC_LIB_VERSION 197  //!< the interface version this header belongs to (1.97)
#define XFUNC_NO_HU (-1000000)  //!< the CT number of getHU and getPhantom_HU when there is none

extern "C" {

// ---- the hand-shake (supplied by the interface) ----
bool Plugin_loaded();
int Plugin_library_version();
void Plugin_setEnvDirectories(const char* inputDir, const char* outputDir, const char* pluginDir);
void Plugin_setVerboseLevel(int level);
void register_callback(int code, void (*fn)());

// ---- the engine's callbacks, one pointer per code (set by register_callback) ----
extern int (*callback_getMat_numEl)(int);  // 2
extern float (*callback_getMat_Z)(int, int);  // 3
extern float (*callback_getMat_A)(int, int);  // 4
extern float (*callback_getMat_w)(int, int);  // 5
extern float (*callback_getMat_x)(int, int);  // 6
extern float (*callback_getMat_RelStopPow)(int);  // 7
extern int (*callback_lock_semaphore)(unsigned);  // 8
extern int (*callback_unlock_semaphore)(unsigned);  // 9
extern int (*callback_askBrix_32bit)(int, int);  // 10
extern uint64_t (*callback_askBrix_64bit)(int);  // 11
extern void (*callback_askBrix_buff)(void*, int, int);  // 12
extern float (*callback_Phantom_Property)(int, int);  // 13
extern int (*callback_lock_ivxl_semaphore)(unsigned long);  // 14
extern int (*callback_unlock_ivxl_semaphore)(unsigned long);  // 15
extern int (*callback_get_set_NamedVar)(int, const char*, void*);  // 16
extern int (*callback_mkdir_c)(const char*);  // 17
extern int (*callback_getIntParam)(const char*, int);  // 18
extern bool (*callback_getBoolParam)(const char*, bool);  // 19
extern double (*callback_getFloatParam)(const char*, double);  // 20
extern char* (*callback_getStringParam)(const char*, const char*);  // 21
extern void (*callback_getVec3dRT)(const char*, vec3dRT*, const vec3dRT*);  // 22
extern float (*callback_get_dEds)(Step*, float);  // 23
extern float (*callback_get_TrackingCutoffEnergy)(Step*);  // 24
extern int (*callback_getMat_HU)(int);  // 25
extern float (*callback_getMat_m)(int, int);  // 26
extern void (*callback_getBrixEnvVariable)();  // 30
extern void (*callback_Step_getPosition_A)(Step*, vec3dRT*, int);  // 50
extern void (*callback_Step_getDirection_A)(Step*, vec3dRT*, int);  // 51
extern double (*callback_Step_getKineticEnergy_A)(Step*);  // 52
extern double (*callback_Step_getMomentum_A)(Step*);  // 53
extern void (*callback_Step_getPosition_B)(Step*, vec3dRT*, int);  // 54
extern void (*callback_Step_getDirection_B)(Step*, vec3dRT*, int);  // 55
extern double (*callback_Step_getKineticEnergy_B)(Step*);  // 56
extern double (*callback_Step_getMomentum_B)(Step*);  // 57
extern void (*callback_Step_setDirection_B)(Step*, vec3dRT);  // 58
extern void (*callback_Step_setKineticEnergy_B)(Step*, double);  // 59
extern void (*callback_Step_setMomentum_B)(Step*, double);  // 60
extern float (*callback_Step_getNlambda)(Step*);  // 61
extern float (*callback_Step_getParticle_m)(Step*);  // 62
extern float (*callback_Step_getParticle_Z)(Step*);  // 63
extern float (*callback_Step_getMassDensity)(Step*);  // 64
extern float (*callback_Step_getRangeStep)(Step*);  // 65
extern float (*callback_Step_getStepLength)(Step*);  // 66
extern float (*callback_Step_getRandUnif)(Step*);  // 67
extern float (*callback_Step_getRandGauss)(Step*);  // 68
extern int (*callback_Step_getPBindex)(Step*);  // 69
extern int64_t (*callback_Step_getVxlIdx)(Step*);  // 71
extern int (*callback_Step_getType)(Step*);  // 72
extern int (*callback_Step_getPluginBuffSize)();  // 73
extern void (*callback_Step_extinguishRay)(Step*);  // 74
extern void (*callback_Step_setLocallyDepositedEnergy)(Step*, float);  // 75
extern void (*callback_Step_setLostEnergy)(Step*, float);  // 76
extern void* (*callback_Step_getPluginBuff)(Step*);  // 77
extern int (*callback_Step_imat_A)(Step*);  // 78
extern int (*callback_Step_imat_B)(Step*);  // 79
extern float (*callback_getMat_Zmean)(int);  // 80
extern float (*callback_getMat_Amean)(int);  // 81
extern int (*callback_Step_getGeneration)(Step*);  // 82
extern void (*callback_Step_getRegion_A)(Step*, char*);  // 83
extern void (*callback_Step_getRegion_B)(Step*, char*);  // 84
extern int (*callback_pushParticle)(Step*, int, int, const vec3dRT*, float);  // 85
extern float (*callback_Step_getParticle_A)(Step*);  // 86
extern float (*callback_getMat_Lrad)(int);  // 87
extern void (*callback_getMatID)(int, char*);  // 88
extern int (*callback_getNumMaterials)();  // 89
extern int (*callback_Step_getUID)(Step*);  // 90
extern int (*callback_Step_getParentUID)(Step*);  // 91
extern int (*callback_Step_getAncestorUID)(Step*);  // 92
extern float (*callback_Step_getWeight)(Step*);  // 93
extern void (*callback_Step_setNlambda)(Step*, float);  // 95
extern int (*callback_getRegion_Index)(const char*);  // 100
extern void (*callback_getRegion_Dims)(int, int*);  // 101
extern void (*callback_getRegion_Spacing)(int, float*);  // 102
extern void (*callback_getRegion_Origin)(int, float*);  // 103
extern void (*callback_getRegion_Offset)(int, float*);  // 104
extern void (*callback_saveGridScorer_f32)(const int*, const float*, const float*, const double*, const char*);  // 105
extern float (*callback_getRegion_Mass)(int, int);  // 106
extern float (*callback_getRegion_Density)(int, int);  // 107
extern int (*callback_getRegion_Imat)(int, int);  // 108
extern int (*callback_getNumRegions)();  // 109
extern float (*callback_pluginRandUnif)();  // 120
extern float (*callback_pluginRandGauss)();  // 121
extern uint64_t (*callback_pluginGetOneSeed)();  // 122
extern float (*callback_landau)(float);  // 200
extern float (*callback_vavilov)(float, float, float);  // 201
extern void (*callback_initResidualPathLETd)();  // 210
extern float (*callback_get_ResidualPathLETd)(Step*);  // 211
extern float (*callback_get_ResidualPathLength)(Step*);  // 212

}  // extern "C"

// ---- the hooks a plugin may define ----
// Each is optional; define it with C linkage (inside extern "C") and exactly this signature, which the
// declarations below make the compiler check. The engine looks each one up by name when it loads the plugin
// and calls it through its hook table: a hook several plugins define runs for each, in load order, unless
// its comment says "first plugin" (then only the earliest-loaded plugin that defines it counts). Step hooks
// receive the engine's step, valid during the call only; they run on the tracking threads, concurrently
// for different particles, unless the plugin is not thread-safe.
extern "C" {

//! Answer true when every hook of the plugin may run on several tracking threads at once (it keeps no state
//! a thread could race on, or guards it with lock_semaphore). A plugin that does not define it, or answers
//! false, counts as not thread-safe: the whole run then uses one worker thread.
bool isPluginThreadSafe();

// -- lifecycle and run hooks (main thread) --
//! Once, after every plugin is loaded and has its callbacks, before the run's set-up; version is the engine's
//! version text. Input parameters, directories and initResidualPathLETd are meaningful here; materials,
//! regions, tables and the plugins' random generator exist only from the set-up on. The results of all
//! plugins are ORed together; the program does not stop on a non-zero result.
int UserHook_init(const char* version);
//! Once per process, at the end of the run (also after an orderly stop).
void UserHook_close();
//! Once, after the set-up, before the first batch: non-zero (from any plugin) stops the run.
int UserHook_initScorers();
//! Before and after each batch of primaries is tracked.
void Plugin_beforeTracingRays();
void Plugin_afterTracingRays();

// -- step hooks (tracking threads) --
//! At the first step of every track (B holds the track's start; A is not filled yet).
void UserHook_step_initial(Step* step);
//! After every step, before the built-in scorers and before the step's secondaries join the thread's list.
void UserHook_step_aft(Step* step);
//! After the built-in scorers of a step whose weight x locally deposited energy wEdep [MeV] is above 0.
void UserHook_Edep_Scorer(Step* step, float wEdep);
//! After the scorers, when the step ends in another region than it began (not when it leaves the world).
void UserHook_region_boundary_crossing(Step* step);
//! At the last step of every track.
void UserHook_step_final(Step* step);
//! While the length of a continuous step is chosen: a step limit [cm] (1e32: none); the smallest limit of
//! all plugins caps the step with the engine's own. The step's end (point B) is not chosen yet here.
float UserHook_stepLimiter(Step* step);
//! With multiple scattering on, before a step's scattering: non-zero skips the built-in scattering of that
//! step (the first plugin that answers non-zero ends the round).
int UserHook_mcs_bfr(Step* step);
//! With multiple scattering on, after a step's scattering (skipped or not).
void UserHook_mcs_aft(Step* step);
//! Inside the built-in scattering: a polar angle [rad] >= 0 replaces the sampled one (the azimuth is drawn
//! uniformly); a negative result leaves the step to the next plugin, then to the engine.
float UserHook_mcs_theta(Step* step);
//! With continuous energy loss on, once the step's length is known: dT [MeV] starts at 0 and is handed from
//! plugin to plugin in load order until one returns non-zero. That plugin has taken the step's loss over:
//! it sets B's energy and the deposit itself (setKineticEnergy_B, setLocallyDepositedEnergy), and the
//! built-in loss and straggling are skipped for the step.
int UserHook_Ionisation(Step* step, float* dT);
//! With straggling on and a mean loss *dT [MeV] above 0: the plugins work on *dT in load order until one
//! returns non-zero; *dT as left is then the step's straggled loss (finite and not negative, or the engine
//! straggles the mean loss itself).
int UserHook_fluc(Step* step, float* dT);
//! The mass cross-section [cm2/g] of the plugin's own discrete process at the step's energy and material;
//! summed over plugins. Also called at the set-up with probe steps, to tabulate it.
float UserHook_Mass_Attenuation(Step* step);
//! The older form of UserHook_Mass_Attenuation (deprecated; added to the same sum).
float UserHook_dint_Sigma(Step* step);
//! When a step's discrete interaction falls to the plugins' process: the plugin makes the event (it may set
//! B's energy and direction, the deposit, and push secondaries).
void UserHook_dint_event(Step* step);

// -- sources (primary generation) --
//! Once per primary while primaries are made, with a step whose B holds the new primary (on the beam's axis,
//! with the sampled energy): its kinetic energy [MeV]; the last plugin's result counts.
float UserHook_Edistrib(Step* step);
//! First plugin; its presence makes the run a user-source run (pencil beams in the input then stop the
//! run). Once, when the pencil beams are loaded: *n beams in *list, an array that stays the plugin's (the
//! engine copies it). The result is not read.
int UserHook_Source_getPBinfo(int* n, brix::PBinfo** list);
//! First plugin, in a user-source run: for pencil beam pencilBeam (its index in the list above) the
//! nRequested primaries, as *n particles in *out, an array that stays the plugin's (the engine copies it),
//! in the frame of the beam's field. The result is not read.
int UserHook_Source_getParticles(int pencilBeam, int nRequested, int* n, PhaseSpaceParticle** out);
//! First plugin: the user source's verbosity (asked at each batch).
int UserHook_Source_verbose();

// -- an RBE calculation (the first plugin that defines UserHook_RBEManager_init) --
//! At the start of the run with the input text: 0 when ready; another result stops the run.
int UserHook_RBEManager_init(const char* input);
//! After the output, in place of the built-in RBE models.
void UserHook_RBEManager_calculateRBE();

// -- looked up but never called --
//! Either of these defined switches the scoring of influence matrices (per pencil beam) on.
void Plugin_initPBContext(int pencilBeam);
void Plugin_closePBContext(int pencilBeam);
float UserHook_detour(Step* step);
float UserHook_Zork_takeStep(Step* step);
float UserHook_Zork_doDiscreteInteractionEvent(Step* step);
void UserHook_RBEManager_scoreEnergyDeposition(int, float, float, int);
int Plugin_shareBuffer(int, void*, size_t, size_t);
int Plugin_obtainBuffer(int, void**, size_t*, size_t*);

// -- a custom region shape --
// A plugin that answers true to CustomRegion_plugin supplies a region shape and must define every function
// below but CustomRegion_numDebug, or it is refused. Points and directions are in the region's own
// coordinates [cm]; the buffers are the engine's, of the size given (the text and its NUL must fit).
//! true: the plugin supplies a custom region; false: an ordinary plugin.
bool CustomRegion_plugin();
//! The shape's name into buf (32 bytes): letters, digits, "_" and "." after trimming; unique among plugins.
//! A region of the input uses it as its type.
void CustomRegion_name(char* buf);
//! A one-line description into buf (256 bytes), listed when the plugin loads.
void CustomRegion_description(char* buf);
//! A text into buf (2048 bytes) that the region prints after its own description.
void CustomRegion_info(char* buf);
//! The region's three extents [cm] into size and its three voxel counts into nvoxels (the engine offers
//! 1 cm and 1 voxel; an extent that is no finite length above 0 or a count below 1 keeps the offer).
void CustomRegion_init(float* size, int* nvoxels);
//! Optional: the number of surface points for the region's test files (0 or more).
int CustomRegion_numDebug();
//! n points on the surface into pts (n elements).
void CustomRegion_spraySurface(int n, tag_f3d* pts);
//! Non-zero when p lies inside the region.
int CustomRegion_isInside(tag_f3d* p);
//! Non-zero when the line from x0 along dir meets the surface; the meeting point goes into hit.
int CustomRegion_straightLineHitsSurface(tag_f3d* x0, tag_f3d* dir, tag_f3d* hit);

}  // extern "C"

// ---- the plugin's environment ----
int verboseLevel();                   //!< the engine's plugin verbosity at load time
void getInputDirectory(char* buf);    //!< buf holds 2048 bytes; always NUL-terminated; null: nothing written
void getOutputDirectory(char* buf);   //!< buf holds 2048 bytes; always NUL-terminated; null: nothing written
void getPluginDirectory(char* buf);   //!< buf holds 2048 bytes; always NUL-terminated; null: nothing written

// ---- the step ----
// The getters with an output buffer write nothing when it is null.
void getPosition_A(Step* s, vec3dRT* out);
void getDirection_A(Step* s, vec3dRT* out);
void getPosition_A_loc(Step* s, vec3dRT* out);
void getDirection_A_loc(Step* s, vec3dRT* out);
//! B, the step's end: on a final step it reads as A; before the step's end is chosen (UserHook_stepLimiter,
//! and UserHook_Mass_Attenuation or UserHook_dint_Sigma for a continuous step) it reads as A too; from the
//! scattering, loss and straggling hooks on it is the end, on the face of the voxel or region the step
//! enters when it ends on one.
void getPosition_B(Step* s, vec3dRT* out);
void getDirection_B(Step* s, vec3dRT* out);
void getPosition_B_loc(Step* s, vec3dRT* out);
void getDirection_B_loc(Step* s, vec3dRT* out);
double getKineticEnergy_A(Step* s);
double getKineticEnergy_B(Step* s);
double getMomentum_A(Step* s);
double getMomentum_B(Step* s);
void getRegion_A(Step* s, char* buf);  //!< buf holds 256 bytes
void getRegion_B(Step* s, char* buf);  //!< buf holds 256 bytes
//! B's direction (global axes), stored as a unit vector; a direction with a component that is not finite, or
//! of no length, is refused: B keeps its direction.
void setDirection_B(Step* s, vec3dRT dir);
//! B's kinetic energy [MeV]; an energy that is negative, not finite or above the run's stopping-power
//! tables for the particle is refused: B keeps its energy.
void setKineticEnergy_B(Step* s, double T);
//! B's kinetic energy from a momentum [MeV/c]; a momentum that is negative, not finite or whose energy lies
//! above the tables is refused.
void setMomentum_B(Step* s, double p);
float getNlambda(Step* s);
//! The interaction lengths left (0 or less: an interaction at the next step); NaN is refused.
void setNlambda(Step* s, float n);
float getParticle_m(Step* s);
float getParticle_Z(Step* s);
float getParticle_A(Step* s);
int getType(Step* s);
int getGeneration(Step* s);
float getMassDensity(Step* s);
float getRangeStep(Step* s);
float getStepLength(Step* s);
float getRandUnif(Step* s);
float getRandGauss(Step* s);
int getPBindex(Step* s);
float getWeight(Step* s);
int getUID(Step* s);
int getParentUID(Step* s);
int getAncestorUID(Step* s);
int64_t getVxlIdx(Step* s);
int getPluginBuffSize();
void* getPluginBuff(Step* s);
void extinguishRay(Step* s);
//! The energy the step deposits [MeV]; an energy that is negative, not finite or more than the particle has
//! (its larger kinetic energy at A or B plus its rest energy) is refused: the step keeps its deposit.
void setLocallyDepositedEnergy(Step* s, float E);
//! Kept with the step; the engine does not read it.
void setLostEnergy(Step* s, float E);
int getImat_A(Step* s);
int getImat_B(Step* s);
//! Mass stopping power at T [MeV cm2/g], clamped to the table's ends; NaN for an energy that is NaN.
float get_dEds(Step* s, float T);
float get_TrackingCutoffEnergy(Step* s);
void initResidualPathLETd();
float get_ResidualPathLETd(Step* s);
float get_ResidualPathLength(Step* s);
//! Deprecated: getGeneration (it says so on the error stream for each particle whose UID is a multiple of
//! 1000).
int getParticle_generation(Step* s);
//! Linear stopping power in the voxel at A [MeV/cm]; NaN for an energy that is NaN.
float get_dEdx(Step* s, float T);
//! A secondary at A (fromB 0) or B of PDG code type, its direction (global axes, any length) stored as a
//! unit vector. Push from a hook that holds a step (UserHook_step_initial, UserHook_step_aft,
//! UserHook_Edep_Scorer, UserHook_region_boundary_crossing, UserHook_step_final and the hooks of the step's
//! physics), with that step: the particle is tracked after the step's own secondaries of that moment, in the
//! order pushed. From UserHook_step_initial, A is the track's start. B is the step's end once the step is
//! taken: from the scattering, loss and straggling hooks on (in those it may lie on the face of the voxel or
//! region the step enters; the particle starts there). While the step's length is chosen
//! (UserHook_stepLimiter, and UserHook_Mass_Attenuation or UserHook_dint_Sigma for a continuous step) B is
//! no point yet: push at A there. On a final step whose end was never chosen (an absorber), B is A.
//! Result: 0, or
//!   -1 for an energy that is negative, not finite (0 is an energy) or above the run's stopping-power tables
//!      for the particle,
//!   -2 for a direction with a component that is not finite, or of no length (or none, calling the engine's
//!      pointer directly),
//!   -3 for a code the engine's particle table lacks,
//!   -4 for a particle the run cannot transport: code 0 (no particle), or one without stopping-power
//!      tables in this run (electrons and positrons unless their tables are loaded),
//!   -5 for no step to push into: a null step, or a step a hook without one (UserHook_init, the source and
//!      run hooks, UserHook_Edistrib) kept or was handed, another thread's, or the probe step with which the
//!      set-up tabulates UserHook_Mass_Attenuation before tracking; and for a push at B before the step's
//!      end is chosen (above). This is tested first: in UserHook_init, where the particle table does not
//!      exist yet, a push gives -5, not -3.
//! Nothing is pushed after a refusal; the engine's warning for the first one goes to the error stream.
int pushParticle_at_A_or_B(Step* s, int fromB, int type, float T, vec3dRT dir);
int pushParticle(Step* s, int type, float T, vec3dRT dir);

// ---- materials, regions, the phantom ----
// A material index imat runs from 0 to getNumMaterials() - 1, an element index iel from 0 to
// getMatNumElements(imat) - 1; the material tables exist from the run's set-up on (not in UserHook_init).
//! Number of elements of material imat; -1 for an index outside the table or before the set-up.
int getMatNumElements(int imat);
//! CT number assigned to material imat; -1000000 when it has none or the index is outside the table.
int getHU(int imat);
//! Z, mass number A, atomic mass m [MeV], mass fraction w, number fraction x of element iel of material
//! imat; NaN for a material or element index outside its table, or before the set-up.
float getMat_Z(int imat, int iel);
float getMat_A(int imat, int iel);
float getMat_m(int imat, int iel);
float getMat_w(int imat, int iel);
float getMat_x(int imat, int iel);
//! Relative stopping power, mean Z, mean A, radiation length [g/cm2] of material imat; NaN for an index
//! outside the table, or before the set-up.
float getMat_RelStopPow(short imat);
float getMat_Zmean(int imat);
float getMat_Amean(int imat);
float getMat_Lrad(int imat);
//! The material's ID into buf (256 bytes); empty for an index outside the table; nothing written when buf
//! is null.
void getMatID(int imat, char* buf);
int getNumMaterials();
int getNumRegions();
//! Index of the first region of that name (any case); -1 when none, or for a null name.
int getRegion_Index(const char* name);
//! Voxel counts, voxel size [cm], placement point and lower corner [cm] of region ireg; out is left
//! untouched for a region index outside 0 to getNumRegions() - 1, and nothing is written when out is null.
void getRegion_Dims(int ireg, int out[3]);
void getRegion_Spacing(int ireg, float out[3]);
void getRegion_Origin(int ireg, float out[3]);
void getRegion_Offset(int ireg, float out[3]);
//! Mass [g], density [g/cm3] and material index of voxel ivxl of region ireg (ivxl from 0 to the product
//! of the region's voxel counts - 1; a homogeneous region gives its one value for each). A region index
//! outside the table gives -1; a voxel index outside the grid gives NaN (mass, density) or -1 (material).
float getRegion_Mass(int ireg, int ivxl);
float getRegion_Density(int ireg, int ivxl);
int getRegion_Imat(int ireg, int ivxl);
//! Writes a grid as a float MetaImage named name (ending in ".mhd") in the output directory. A name that
//! does not end in ".mhd" or leaves the directory, null arrays, a voxel count below 1 or a grid beyond the
//! memory left stop the run (status 1) with a message; nothing is written. A voxel size that is not a finite
//! length above 0, or a corner that is not finite, is refused with the function's warning: nothing is
//! written and the run goes on. So is a grid the header cannot place: the header gives the voxel size and
//! the centre of the first voxel in millimetres, in single precision, and a value finite in centimetres may
//! not be finite there (a voxel size or corner beyond 3.4e37 cm, or an extent, voxels x voxel size, beyond
//! 3.4e38 cm).
void saveGridScorer_f32(const int dims[3], const float spacing[3], const float offset[3], const double* values,
                        const char* name);
// The phantom is the region "Phantom": the functions below answer for the grid getPhantomDims reports,
// voxel ivxl from 0 to the product of its voxel counts - 1, with the values the run's region maps hold.
//! The phantom's voxel counts, voxel size [cm] and lower corner [cm]; out untouched without a phantom.
void getPhantomDims(int out[3]);
void getPhantomSpacing(float out[3]);
void getPhantomOffset(float out[3]);
//! Mass [g] and density [g/cm3] of voxel ivxl; NaN for an index outside the grid or without a phantom
//! (before the set-up).
float getPhantom_Mass(int ivxl);
float getPhantom_Density(int ivxl);
//! The CT number of voxel ivxl, the CT's own (after the run's clamp to the calibration); -1000000 for a
//! phantom that holds no CT (a region of one material), an index outside the grid, or no phantom.
int getPhantom_HU(int ivxl);
//! Writes a grid of the phantom's shape as a float MetaImage named name in the output directory; data holds
//! one value per phantom voxel. A null or empty name or null data stop the run (status 1) with a message.
void phantomGridScorer2map3d_32bit(double* data, const char* name);

// ---- the run ----
uint64_t getPluginRandSeed();
int getNumTotPrimary();
int getNumPrimary(int ipb);
int getNumPB();
//! The named switches ("lScore_LETd", "lScore_alphaD", "lScore_sqrtBetaD") and maps ("Dose", "LETd",
//! "alphaD", "weightD", "sqrtBetaD"): 0; -1 for a null name or pointer. An unknown name stops the run.
int get_NamedBool(const char* name, bool* out);
int set_NamedBool(const char* name, const bool* value);
//! A map's address is that of the engine's record { double* data; int64_t N; int32_t nx, ny, nz;
//! int32_t stride[3]; } (values x fastest). "LETd" (MeV cm2/g) and, when they are scored, "alphaD",
//! "weightD" and "sqrtBetaD" hold the region Phantom's maps from the end of tracking on (for
//! UserHook_RBEManager_calculateRBE); before, and without a region Phantom, they are empty (N = 0).
int get_NamedArr3d_float64(const char* name, void** out);
int get_NamedArr3d_float32(const char* name, void** out);
//! Plugin semaphores 0 to 31 (another index stops the run); voxel semaphores by index modulo 67.
int lock_semaphore(int i);
int unlock_semaphore(int i);
int lock_ivxl_semaphore(unsigned long ivxl);
int unlock_ivxl_semaphore(unsigned long ivxl);
//! The plugins' random generator, from the run's set-up on (in UserHook_init the run stops).
float pluginRandUnif();
float pluginRandGauss();
uint64_t pluginGetOneSeed();
//! Inverse Landau distribution at u; NaN for u outside 0 to 1 or NaN.
float landau(float u);
//! Reduced Vavilov loss at quantile u from the engine's table (coordinates clamped to its axes); NaN for a
//! NaN argument, and when the run loaded no table (energy straggling off, or before the set-up).
float Vavilov(float kappa, float beta2, float u);
//! Creates the directory and its parents: 0, or non-zero (a null path included).
int mkdir_c(const char* path);

// ---- input parameters (the "plugin" block first, then the global level) ----
// A null name gives the default (getVec3dRT writes nothing for a null out); a bad value stops the run.
int getIntParam(const char* name, int dflt);
bool getBoolParam(const char* name, bool dflt);
double getFloatParam(const char* name, double dflt);
//! A new copy; release it with delete[].
char* getStringParam(const char* name, const char* dflt);
void getVec3dRT(const char* name, vec3dRT* out, vec3dRT dflt);

//! Reads a whole file into a new NUL-terminated block (release with delete[]): 0, or -1 with *out untouched
//! (a null path or out included).
int slurpFileXFunc(const char* path, char** out);
