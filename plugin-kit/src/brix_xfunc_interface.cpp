// BrixXfuncInterface: the plugin's side of the hand-shake, the callback pointers and the functions a
// plugin author calls. Compiled into every plugin together with the engine's input toolkit and colours;
// it keeps no state beyond the pointers, the three directories, the verbosity and the toolkit's echo
// switch, all written while the engine loads the plugin.
#include "brix_xfunc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <vector>

#include "core/vec3d.h"
#include "input/line_readers.h"

namespace {

// Size of each directory buffer and the copy limit in copyDir. Any buffer handed to the
// get*Directory functions must hold all 2048 bytes, because strncpy pads the copy out to that full
// length.
constexpr int kDirSize = 2048;  // bytes of each directory buffer
// These start as empty strings. Plugin_setEnvDirectories writes them, and getInputDirectory,
// getOutputDirectory and getPluginDirectory copy them back out.
char INPUTDIRECTORY[kDirSize] = {};
char OUTPUTDIRECTORY[kDirSize] = {};
char PLUGINDIRECTORY[kDirSize] = {};
// Stays 0 until Plugin_setVerboseLevel stores the engine's value. verboseLevel() returns it
// unchanged.
int pluginVerboseLevel = 0;

// Passed as the last argument of the Step position and direction callbacks. The plain _A/_B
// getters pass kFrameGlobal (0) and the _loc getters pass kFrameLocal (-1).
constexpr int kFrameGlobal = 0;
constexpr int kFrameLocal = -1;

// A null dst does nothing and a null src copies as the empty string. strncpy writes exactly
// kDirSize bytes, padding short sources with NULs, so dst must hold 2048 bytes even for a short
// path. A 3000-character source keeps its first 2047 characters, and index 2047 is forced to NUL,
// because strncpy leaves a full-length copy unterminated.
void copyDir(char* dst, const char* src) {
  if (dst == nullptr) return;
  std::strncpy(dst, src != nullptr ? src : "", kDirSize);
  dst[kDirSize - 1] = '\0';
}

}  // namespace

extern "C" {

// Every pointer starts null and is set only by register_callback under its numeric code. Each
// wrapper below calls its pointer with no null test, so the engine must register a callback before
// any plugin code reaches the wrapper that uses it.
int (*callback_getMat_numEl)(int) = nullptr;
float (*callback_getMat_Z)(int, int) = nullptr;
float (*callback_getMat_A)(int, int) = nullptr;
float (*callback_getMat_w)(int, int) = nullptr;
float (*callback_getMat_x)(int, int) = nullptr;
float (*callback_getMat_RelStopPow)(int) = nullptr;
int (*callback_lock_semaphore)(unsigned) = nullptr;
int (*callback_unlock_semaphore)(unsigned) = nullptr;
int (*callback_askBrix_32bit)(int, int) = nullptr;
uint64_t (*callback_askBrix_64bit)(int) = nullptr;
void (*callback_askBrix_buff)(void*, int, int) = nullptr;
float (*callback_Phantom_Property)(int, int) = nullptr;
int (*callback_lock_ivxl_semaphore)(unsigned long) = nullptr;
int (*callback_unlock_ivxl_semaphore)(unsigned long) = nullptr;
int (*callback_get_set_NamedVar)(int, const char*, void*) = nullptr;
int (*callback_mkdir_c)(const char*) = nullptr;
int (*callback_getIntParam)(const char*, int) = nullptr;
bool (*callback_getBoolParam)(const char*, bool) = nullptr;
double (*callback_getFloatParam)(const char*, double) = nullptr;
char* (*callback_getStringParam)(const char*, const char*) = nullptr;
void (*callback_getVec3dRT)(const char*, vec3dRT*, const vec3dRT*) = nullptr;
float (*callback_get_dEds)(Step*, float) = nullptr;
float (*callback_get_TrackingCutoffEnergy)(Step*) = nullptr;
int (*callback_getMat_HU)(int) = nullptr;
float (*callback_getMat_m)(int, int) = nullptr;
void (*callback_getBrixEnvVariable)() = nullptr;
void (*callback_Step_getPosition_A)(Step*, vec3dRT*, int) = nullptr;
void (*callback_Step_getDirection_A)(Step*, vec3dRT*, int) = nullptr;
double (*callback_Step_getKineticEnergy_A)(Step*) = nullptr;
double (*callback_Step_getMomentum_A)(Step*) = nullptr;
void (*callback_Step_getPosition_B)(Step*, vec3dRT*, int) = nullptr;
void (*callback_Step_getDirection_B)(Step*, vec3dRT*, int) = nullptr;
double (*callback_Step_getKineticEnergy_B)(Step*) = nullptr;
double (*callback_Step_getMomentum_B)(Step*) = nullptr;
void (*callback_Step_setDirection_B)(Step*, vec3dRT) = nullptr;
void (*callback_Step_setKineticEnergy_B)(Step*, double) = nullptr;
void (*callback_Step_setMomentum_B)(Step*, double) = nullptr;
float (*callback_Step_getNlambda)(Step*) = nullptr;
float (*callback_Step_getParticle_m)(Step*) = nullptr;
float (*callback_Step_getParticle_Z)(Step*) = nullptr;
float (*callback_Step_getMassDensity)(Step*) = nullptr;
float (*callback_Step_getRangeStep)(Step*) = nullptr;
float (*callback_Step_getStepLength)(Step*) = nullptr;
float (*callback_Step_getRandUnif)(Step*) = nullptr;
float (*callback_Step_getRandGauss)(Step*) = nullptr;
int (*callback_Step_getPBindex)(Step*) = nullptr;
int64_t (*callback_Step_getVxlIdx)(Step*) = nullptr;
int (*callback_Step_getType)(Step*) = nullptr;
int (*callback_Step_getPluginBuffSize)() = nullptr;
void (*callback_Step_extinguishRay)(Step*) = nullptr;
void (*callback_Step_setLocallyDepositedEnergy)(Step*, float) = nullptr;
void (*callback_Step_setLostEnergy)(Step*, float) = nullptr;
void* (*callback_Step_getPluginBuff)(Step*) = nullptr;
int (*callback_Step_imat_A)(Step*) = nullptr;
int (*callback_Step_imat_B)(Step*) = nullptr;
float (*callback_getMat_Zmean)(int) = nullptr;
float (*callback_getMat_Amean)(int) = nullptr;
int (*callback_Step_getGeneration)(Step*) = nullptr;
void (*callback_Step_getRegion_A)(Step*, char*) = nullptr;
void (*callback_Step_getRegion_B)(Step*, char*) = nullptr;
int (*callback_pushParticle)(Step*, int, int, const vec3dRT*, float) = nullptr;
float (*callback_Step_getParticle_A)(Step*) = nullptr;
float (*callback_getMat_Lrad)(int) = nullptr;
void (*callback_getMatID)(int, char*) = nullptr;
int (*callback_getNumMaterials)() = nullptr;
int (*callback_Step_getUID)(Step*) = nullptr;
int (*callback_Step_getParentUID)(Step*) = nullptr;
int (*callback_Step_getAncestorUID)(Step*) = nullptr;
float (*callback_Step_getWeight)(Step*) = nullptr;
void (*callback_Step_setNlambda)(Step*, float) = nullptr;
int (*callback_getRegion_Index)(const char*) = nullptr;
void (*callback_getRegion_Dims)(int, int*) = nullptr;
void (*callback_getRegion_Spacing)(int, float*) = nullptr;
void (*callback_getRegion_Origin)(int, float*) = nullptr;
void (*callback_getRegion_Offset)(int, float*) = nullptr;
void (*callback_saveGridScorer_f32)(const int*, const float*, const float*, const double*, const char*) = nullptr;
float (*callback_getRegion_Mass)(int, int) = nullptr;
float (*callback_getRegion_Density)(int, int) = nullptr;
int (*callback_getRegion_Imat)(int, int) = nullptr;
int (*callback_getNumRegions)() = nullptr;
float (*callback_pluginRandUnif)() = nullptr;
float (*callback_pluginRandGauss)() = nullptr;
uint64_t (*callback_pluginGetOneSeed)() = nullptr;
float (*callback_landau)(float) = nullptr;
float (*callback_vavilov)(float, float, float) = nullptr;
void (*callback_initResidualPathLETd)() = nullptr;
float (*callback_get_ResidualPathLETd)(Step*) = nullptr;
float (*callback_get_ResidualPathLength)(Step*) = nullptr;

// Turns off the input toolkit's echo so the plugin's own parameter parsing prints nothing, then
// always reports success.
bool Plugin_loaded() {
  brix::verboseInput = false;  // the plugin's own parsing stays silent
  return true;
}

// Returns the XFUNC_LIB_VERSION constant from brix_xfunc.h, fixed when the plugin was compiled, so
// it reflects the header the plugin was built with.
int Plugin_library_version() { return XFUNC_LIB_VERSION; }

// Each directory goes through copyDir. A null argument stores an empty string, and a path longer
// than 2047 characters is cut to 2047.
void Plugin_setEnvDirectories(const char* inputDir, const char* outputDir, const char* pluginDir) {
  copyDir(INPUTDIRECTORY, inputDir);
  copyDir(OUTPUTDIRECTORY, outputDir);
  copyDir(PLUGINDIRECTORY, pluginDir);
}

// Stored as given, with no range check.
void Plugin_setVerboseLevel(int level) { pluginVerboseLevel = level; }

// Stores the engine's generic function pointer under the exact signature that belongs to the code.
// The cast is only meaningful if the engine passes a function with that signature, because nothing
// here can check it. Registering a code twice keeps the last pointer. The codes are not
// contiguous, for example 27 to 29, 70 and 94 have no case.
void register_callback(int code, void (*fn)()) {
  switch (code) {
    case 2: callback_getMat_numEl = reinterpret_cast<decltype(callback_getMat_numEl)>(fn); break;
    case 3: callback_getMat_Z = reinterpret_cast<decltype(callback_getMat_Z)>(fn); break;
    case 4: callback_getMat_A = reinterpret_cast<decltype(callback_getMat_A)>(fn); break;
    case 5: callback_getMat_w = reinterpret_cast<decltype(callback_getMat_w)>(fn); break;
    case 6: callback_getMat_x = reinterpret_cast<decltype(callback_getMat_x)>(fn); break;
    case 7: callback_getMat_RelStopPow = reinterpret_cast<decltype(callback_getMat_RelStopPow)>(fn); break;
    case 8: callback_lock_semaphore = reinterpret_cast<decltype(callback_lock_semaphore)>(fn); break;
    case 9: callback_unlock_semaphore = reinterpret_cast<decltype(callback_unlock_semaphore)>(fn); break;
    case 10: callback_askBrix_32bit = reinterpret_cast<decltype(callback_askBrix_32bit)>(fn); break;
    case 11: callback_askBrix_64bit = reinterpret_cast<decltype(callback_askBrix_64bit)>(fn); break;
    case 12: callback_askBrix_buff = reinterpret_cast<decltype(callback_askBrix_buff)>(fn); break;
    case 13: callback_Phantom_Property = reinterpret_cast<decltype(callback_Phantom_Property)>(fn); break;
    case 14: callback_lock_ivxl_semaphore = reinterpret_cast<decltype(callback_lock_ivxl_semaphore)>(fn); break;
    case 15: callback_unlock_ivxl_semaphore = reinterpret_cast<decltype(callback_unlock_ivxl_semaphore)>(fn); break;
    case 16: callback_get_set_NamedVar = reinterpret_cast<decltype(callback_get_set_NamedVar)>(fn); break;
    case 17: callback_mkdir_c = reinterpret_cast<decltype(callback_mkdir_c)>(fn); break;
    case 18: callback_getIntParam = reinterpret_cast<decltype(callback_getIntParam)>(fn); break;
    case 19: callback_getBoolParam = reinterpret_cast<decltype(callback_getBoolParam)>(fn); break;
    case 20: callback_getFloatParam = reinterpret_cast<decltype(callback_getFloatParam)>(fn); break;
    case 21: callback_getStringParam = reinterpret_cast<decltype(callback_getStringParam)>(fn); break;
    case 22: callback_getVec3dRT = reinterpret_cast<decltype(callback_getVec3dRT)>(fn); break;
    case 23: callback_get_dEds = reinterpret_cast<decltype(callback_get_dEds)>(fn); break;
    case 24: callback_get_TrackingCutoffEnergy = reinterpret_cast<decltype(callback_get_TrackingCutoffEnergy)>(fn); break;
    case 25: callback_getMat_HU = reinterpret_cast<decltype(callback_getMat_HU)>(fn); break;
    case 26: callback_getMat_m = reinterpret_cast<decltype(callback_getMat_m)>(fn); break;
    case 30: callback_getBrixEnvVariable = reinterpret_cast<decltype(callback_getBrixEnvVariable)>(fn); break;
    case 50: callback_Step_getPosition_A = reinterpret_cast<decltype(callback_Step_getPosition_A)>(fn); break;
    case 51: callback_Step_getDirection_A = reinterpret_cast<decltype(callback_Step_getDirection_A)>(fn); break;
    case 52: callback_Step_getKineticEnergy_A = reinterpret_cast<decltype(callback_Step_getKineticEnergy_A)>(fn); break;
    case 53: callback_Step_getMomentum_A = reinterpret_cast<decltype(callback_Step_getMomentum_A)>(fn); break;
    case 54: callback_Step_getPosition_B = reinterpret_cast<decltype(callback_Step_getPosition_B)>(fn); break;
    case 55: callback_Step_getDirection_B = reinterpret_cast<decltype(callback_Step_getDirection_B)>(fn); break;
    case 56: callback_Step_getKineticEnergy_B = reinterpret_cast<decltype(callback_Step_getKineticEnergy_B)>(fn); break;
    case 57: callback_Step_getMomentum_B = reinterpret_cast<decltype(callback_Step_getMomentum_B)>(fn); break;
    case 58: callback_Step_setDirection_B = reinterpret_cast<decltype(callback_Step_setDirection_B)>(fn); break;
    case 59: callback_Step_setKineticEnergy_B = reinterpret_cast<decltype(callback_Step_setKineticEnergy_B)>(fn); break;
    case 60: callback_Step_setMomentum_B = reinterpret_cast<decltype(callback_Step_setMomentum_B)>(fn); break;
    case 61: callback_Step_getNlambda = reinterpret_cast<decltype(callback_Step_getNlambda)>(fn); break;
    case 62: callback_Step_getParticle_m = reinterpret_cast<decltype(callback_Step_getParticle_m)>(fn); break;
    case 63: callback_Step_getParticle_Z = reinterpret_cast<decltype(callback_Step_getParticle_Z)>(fn); break;
    case 64: callback_Step_getMassDensity = reinterpret_cast<decltype(callback_Step_getMassDensity)>(fn); break;
    case 65: callback_Step_getRangeStep = reinterpret_cast<decltype(callback_Step_getRangeStep)>(fn); break;
    case 66: callback_Step_getStepLength = reinterpret_cast<decltype(callback_Step_getStepLength)>(fn); break;
    case 67: callback_Step_getRandUnif = reinterpret_cast<decltype(callback_Step_getRandUnif)>(fn); break;
    case 68: callback_Step_getRandGauss = reinterpret_cast<decltype(callback_Step_getRandGauss)>(fn); break;
    case 69: callback_Step_getPBindex = reinterpret_cast<decltype(callback_Step_getPBindex)>(fn); break;
    case 71: callback_Step_getVxlIdx = reinterpret_cast<decltype(callback_Step_getVxlIdx)>(fn); break;
    case 72: callback_Step_getType = reinterpret_cast<decltype(callback_Step_getType)>(fn); break;
    case 73: callback_Step_getPluginBuffSize = reinterpret_cast<decltype(callback_Step_getPluginBuffSize)>(fn); break;
    case 74: callback_Step_extinguishRay = reinterpret_cast<decltype(callback_Step_extinguishRay)>(fn); break;
    case 75: callback_Step_setLocallyDepositedEnergy = reinterpret_cast<decltype(callback_Step_setLocallyDepositedEnergy)>(fn); break;
    case 76: callback_Step_setLostEnergy = reinterpret_cast<decltype(callback_Step_setLostEnergy)>(fn); break;
    case 77: callback_Step_getPluginBuff = reinterpret_cast<decltype(callback_Step_getPluginBuff)>(fn); break;
    case 78: callback_Step_imat_A = reinterpret_cast<decltype(callback_Step_imat_A)>(fn); break;
    case 79: callback_Step_imat_B = reinterpret_cast<decltype(callback_Step_imat_B)>(fn); break;
    case 80: callback_getMat_Zmean = reinterpret_cast<decltype(callback_getMat_Zmean)>(fn); break;
    case 81: callback_getMat_Amean = reinterpret_cast<decltype(callback_getMat_Amean)>(fn); break;
    case 82: callback_Step_getGeneration = reinterpret_cast<decltype(callback_Step_getGeneration)>(fn); break;
    case 83: callback_Step_getRegion_A = reinterpret_cast<decltype(callback_Step_getRegion_A)>(fn); break;
    case 84: callback_Step_getRegion_B = reinterpret_cast<decltype(callback_Step_getRegion_B)>(fn); break;
    case 85: callback_pushParticle = reinterpret_cast<decltype(callback_pushParticle)>(fn); break;
    case 86: callback_Step_getParticle_A = reinterpret_cast<decltype(callback_Step_getParticle_A)>(fn); break;
    case 87: callback_getMat_Lrad = reinterpret_cast<decltype(callback_getMat_Lrad)>(fn); break;
    case 88: callback_getMatID = reinterpret_cast<decltype(callback_getMatID)>(fn); break;
    case 89: callback_getNumMaterials = reinterpret_cast<decltype(callback_getNumMaterials)>(fn); break;
    case 90: callback_Step_getUID = reinterpret_cast<decltype(callback_Step_getUID)>(fn); break;
    case 91: callback_Step_getParentUID = reinterpret_cast<decltype(callback_Step_getParentUID)>(fn); break;
    case 92: callback_Step_getAncestorUID = reinterpret_cast<decltype(callback_Step_getAncestorUID)>(fn); break;
    case 93: callback_Step_getWeight = reinterpret_cast<decltype(callback_Step_getWeight)>(fn); break;
    case 95: callback_Step_setNlambda = reinterpret_cast<decltype(callback_Step_setNlambda)>(fn); break;
    case 100: callback_getRegion_Index = reinterpret_cast<decltype(callback_getRegion_Index)>(fn); break;
    case 101: callback_getRegion_Dims = reinterpret_cast<decltype(callback_getRegion_Dims)>(fn); break;
    case 102: callback_getRegion_Spacing = reinterpret_cast<decltype(callback_getRegion_Spacing)>(fn); break;
    case 103: callback_getRegion_Origin = reinterpret_cast<decltype(callback_getRegion_Origin)>(fn); break;
    case 104: callback_getRegion_Offset = reinterpret_cast<decltype(callback_getRegion_Offset)>(fn); break;
    case 105: callback_saveGridScorer_f32 = reinterpret_cast<decltype(callback_saveGridScorer_f32)>(fn); break;
    case 106: callback_getRegion_Mass = reinterpret_cast<decltype(callback_getRegion_Mass)>(fn); break;
    case 107: callback_getRegion_Density = reinterpret_cast<decltype(callback_getRegion_Density)>(fn); break;
    case 108: callback_getRegion_Imat = reinterpret_cast<decltype(callback_getRegion_Imat)>(fn); break;
    case 109: callback_getNumRegions = reinterpret_cast<decltype(callback_getNumRegions)>(fn); break;
    case 120: callback_pluginRandUnif = reinterpret_cast<decltype(callback_pluginRandUnif)>(fn); break;
    case 121: callback_pluginRandGauss = reinterpret_cast<decltype(callback_pluginRandGauss)>(fn); break;
    case 122: callback_pluginGetOneSeed = reinterpret_cast<decltype(callback_pluginGetOneSeed)>(fn); break;
    case 200: callback_landau = reinterpret_cast<decltype(callback_landau)>(fn); break;
    case 201: callback_vavilov = reinterpret_cast<decltype(callback_vavilov)>(fn); break;
    case 210: callback_initResidualPathLETd = reinterpret_cast<decltype(callback_initResidualPathLETd)>(fn); break;
    case 211: callback_get_ResidualPathLETd = reinterpret_cast<decltype(callback_get_ResidualPathLETd)>(fn); break;
    case 212: callback_get_ResidualPathLength = reinterpret_cast<decltype(callback_get_ResidualPathLength)>(fn); break;
    // Any code without a case prints its number on standard output and ends the whole process with
    // exit(-1), which the shell sees as status 255. A plugin built against a smaller table
    // therefore stops at load time instead of running with a callback left unset.
    default:
      std::cout << "Internal error: callback not included in plugin interface: " << code << "\n" << std::flush;
      std::exit(-1);
  }
}

}  // extern "C"

int verboseLevel() { return pluginVerboseLevel; }
// Needs a 2048-byte buffer, because copyDir pads the copy with NULs to kDirSize whatever the
// directory's length. A null buf is ignored.
void getInputDirectory(char* buf) { copyDir(buf, INPUTDIRECTORY); }
void getOutputDirectory(char* buf) { copyDir(buf, OUTPUTDIRECTORY); }
void getPluginDirectory(char* buf) { copyDir(buf, PLUGINDIRECTORY); }

// ---- the step ----
void getPosition_A(Step* s, vec3dRT* out) { callback_Step_getPosition_A(s, out, kFrameGlobal); }
void getDirection_A(Step* s, vec3dRT* out) { callback_Step_getDirection_A(s, out, kFrameGlobal); }
// The _loc variants differ from getPosition_A and getDirection_A only in passing kFrameLocal (-1)
// instead of kFrameGlobal (0). The B-side getters below follow the same pairing.
void getPosition_A_loc(Step* s, vec3dRT* out) { callback_Step_getPosition_A(s, out, kFrameLocal); }
void getDirection_A_loc(Step* s, vec3dRT* out) { callback_Step_getDirection_A(s, out, kFrameLocal); }
void getPosition_B(Step* s, vec3dRT* out) { callback_Step_getPosition_B(s, out, kFrameGlobal); }
void getDirection_B(Step* s, vec3dRT* out) { callback_Step_getDirection_B(s, out, kFrameGlobal); }
void getPosition_B_loc(Step* s, vec3dRT* out) { callback_Step_getPosition_B(s, out, kFrameLocal); }
void getDirection_B_loc(Step* s, vec3dRT* out) { callback_Step_getDirection_B(s, out, kFrameLocal); }
// This and the following Step accessors are one-line forwards. Each passes the step through and
// returns the engine's value untouched, so ranges and units are whatever the engine's callback
// provides.
double getKineticEnergy_A(Step* s) { return callback_Step_getKineticEnergy_A(s); }
double getKineticEnergy_B(Step* s) { return callback_Step_getKineticEnergy_B(s); }
double getMomentum_A(Step* s) { return callback_Step_getMomentum_A(s); }
double getMomentum_B(Step* s) { return callback_Step_getMomentum_B(s); }
void getRegion_A(Step* s, char* buf) { callback_Step_getRegion_A(s, buf); }
void getRegion_B(Step* s, char* buf) { callback_Step_getRegion_B(s, buf); }
// The direction is passed by value, so the caller's vector is not touched.
void setDirection_B(Step* s, vec3dRT dir) { callback_Step_setDirection_B(s, dir); }
void setKineticEnergy_B(Step* s, double T) { callback_Step_setKineticEnergy_B(s, T); }
void setMomentum_B(Step* s, double p) { callback_Step_setMomentum_B(s, p); }
// getNlambda and setNlambda share one step's value through two separate callbacks, codes 61 and
// 95.
float getNlambda(Step* s) { return callback_Step_getNlambda(s); }
void setNlambda(Step* s, float n) { callback_Step_setNlambda(s, n); }
float getParticle_m(Step* s) { return callback_Step_getParticle_m(s); }
float getParticle_Z(Step* s) { return callback_Step_getParticle_Z(s); }
float getParticle_A(Step* s) { return callback_Step_getParticle_A(s); }
int getType(Step* s) { return callback_Step_getType(s); }
int getGeneration(Step* s) { return callback_Step_getGeneration(s); }
float getMassDensity(Step* s) { return callback_Step_getMassDensity(s); }
float getRangeStep(Step* s) { return callback_Step_getRangeStep(s); }
float getStepLength(Step* s) { return callback_Step_getStepLength(s); }
// These draw through the step's own callback. pluginRandUnif and pluginRandGauss further down draw
// without a step.
float getRandUnif(Step* s) { return callback_Step_getRandUnif(s); }
float getRandGauss(Step* s) { return callback_Step_getRandGauss(s); }
int getPBindex(Step* s) { return callback_Step_getPBindex(s); }
float getWeight(Step* s) { return callback_Step_getWeight(s); }
int getUID(Step* s) { return callback_Step_getUID(s); }
int getParentUID(Step* s) { return callback_Step_getParentUID(s); }
int getAncestorUID(Step* s) { return callback_Step_getAncestorUID(s); }
int64_t getVxlIdx(Step* s) { return callback_Step_getVxlIdx(s); }
// Takes no step, unlike getPluginBuff, so the size reported is not tied to any particular step.
int getPluginBuffSize() { return callback_Step_getPluginBuffSize(); }
void* getPluginBuff(Step* s) { return callback_Step_getPluginBuff(s); }
void extinguishRay(Step* s) { callback_Step_extinguishRay(s); }
void setLocallyDepositedEnergy(Step* s, float E) { callback_Step_setLocallyDepositedEnergy(s, E); }
void setLostEnergy(Step* s, float E) { callback_Step_setLostEnergy(s, E); }
int getImat_A(Step* s) { return callback_Step_imat_A(s); }
int getImat_B(Step* s) { return callback_Step_imat_B(s); }
float get_dEds(Step* s, float T) { return callback_get_dEds(s, T); }
float get_TrackingCutoffEnergy(Step* s) { return callback_get_TrackingCutoffEnergy(s); }
void initResidualPathLETd() { callback_initResidualPathLETd(); }
float get_ResidualPathLETd(Step* s) { return callback_get_ResidualPathLETd(s); }
float get_ResidualPathLength(Step* s) { return callback_get_ResidualPathLength(s); }

// The warning fires only for steps whose UID is a multiple of 1000. UIDs 0, 1000 and -2000 print
// it, while 1500 does not, which keeps the message rare in long runs.
int getParticle_generation(Step* s) {
  // Called from step hooks on every tracking thread: the line goes to the error stream in one write, so
  // that no other thread's output cuts into it.
  if (callback_Step_getUID(s) % 1000 == 0) {
    // Static, so the string is built once. sizeof line - 1 leaves out the terminating NUL, so
    // exactly the visible text and its newline are written.
    static const char line[] = "getParticle_generation is deprecated in favor of getGeneration\n";
    std::fwrite(line, 1, sizeof line - 1, stderr);
  }
  // Same result as getGeneration, since both call callback_Step_getGeneration.
  return callback_Step_getGeneration(s);
}

// Scales the engine's dE/ds by the step's mass density. For example, a dE/ds of 2.0 in a medium of
// density 1.5 gives 3.0. This costs two callbacks on every call.
float get_dEdx(Step* s, float T) { return callback_get_dEds(s, T) * callback_Step_getMassDensity(s); }

// The callback takes the direction by address and the energy last, whereas this function takes
// them in the opposite order. The address is that of the by-value parameter dir, so it is valid
// only for the duration of the call. The engine's return value is passed back unchanged.
int pushParticle_at_A_or_B(Step* s, int fromB, int type, float T, vec3dRT dir) {
  // The engine tests the energy, the direction and the code, and warns once per run on its error stream.
  return callback_pushParticle(s, fromB, type, &dir, T);
}

// Always pushes from the A side, because fromB is fixed at 0.
int pushParticle(Step* s, int type, float T, vec3dRT dir) { return pushParticle_at_A_or_B(s, 0, type, T, dir); }

// ---- materials, regions, the phantom ----
int getMatNumElements(int imat) { return callback_getMat_numEl(imat); }
// The material accessors forward the material index, plus the element index iel where one is
// taken, unchanged to the engine.
int getHU(int imat) { return callback_getMat_HU(imat); }
float getMat_Z(int imat, int iel) { return callback_getMat_Z(imat, iel); }
float getMat_A(int imat, int iel) { return callback_getMat_A(imat, iel); }
float getMat_m(int imat, int iel) { return callback_getMat_m(imat, iel); }
float getMat_w(int imat, int iel) { return callback_getMat_w(imat, iel); }
float getMat_x(int imat, int iel) { return callback_getMat_x(imat, iel); }
// imat arrives as a short and is widened back to int for the callback. Only indices within the
// short range, for example up to 32767, reach the engine unchanged.
float getMat_RelStopPow(short imat) { return callback_getMat_RelStopPow(imat); }
float getMat_Zmean(int imat) { return callback_getMat_Zmean(imat); }
float getMat_Amean(int imat) { return callback_getMat_Amean(imat); }
float getMat_Lrad(int imat) { return callback_getMat_Lrad(imat); }
void getMatID(int imat, char* buf) { callback_getMatID(imat, buf); }
int getNumMaterials() { return callback_getNumMaterials(); }
int getNumRegions() { return callback_getNumRegions(); }
int getRegion_Index(const char* name) { return callback_getRegion_Index(name); }
// The [3] in the parameter is documentation only. The parameter is a plain pointer, so nothing
// here checks the array's length.
void getRegion_Dims(int ireg, int out[3]) { callback_getRegion_Dims(ireg, out); }
void getRegion_Spacing(int ireg, float out[3]) { callback_getRegion_Spacing(ireg, out); }
void getRegion_Origin(int ireg, float out[3]) { callback_getRegion_Origin(ireg, out); }
void getRegion_Offset(int ireg, float out[3]) { callback_getRegion_Offset(ireg, out); }
float getRegion_Mass(int ireg, int ivxl) { return callback_getRegion_Mass(ireg, ivxl); }
float getRegion_Density(int ireg, int ivxl) { return callback_getRegion_Density(ireg, ivxl); }
int getRegion_Imat(int ireg, int ivxl) { return callback_getRegion_Imat(ireg, ivxl); }
// The grid description and values go to the engine untouched. This wrapper neither copies nor
// frees any of them.
void saveGridScorer_f32(const int dims[3], const float spacing[3], const float offset[3], const double* values,
                        const char* name) {
  callback_saveGridScorer_f32(dims, spacing, offset, values, name);
}
// Each call looks up the region named "Phantom" again, so every call costs two callbacks. The
// resulting index, including whatever the lookup returns for a missing region, goes straight into
// the second callback.
void getPhantomDims(int out[3]) { callback_getRegion_Dims(callback_getRegion_Index("Phantom"), out); }
void getPhantomSpacing(float out[3]) { callback_getRegion_Spacing(callback_getRegion_Index("Phantom"), out); }
void getPhantomOffset(float out[3]) { callback_getRegion_Offset(callback_getRegion_Index("Phantom"), out); }
// callback_Phantom_Property chooses the property by its second argument. Mass uses 1, density 2
// and HU 3.
float getPhantom_Mass(int ivxl) { return callback_Phantom_Property(ivxl, 1); }
float getPhantom_Density(int ivxl) { return callback_Phantom_Property(ivxl, 2); }
int getPhantom_HU(int ivxl) {
  // The engine's refusal is NaN, which no int holds.
  const float hu = callback_Phantom_Property(ivxl, 3);
  // A value that is not NaN is truncated toward zero. For example, -1000.7 becomes -1000 and 35.9
  // becomes 35.
  return std::isnan(hu) ? XFUNC_NO_HU : static_cast<int>(hu);
}

void phantomGridScorer2map3d_32bit(double* data, const char* name) {
  // The request record: the grid's address, then the name with its NUL (empty for no name, which the
  // engine refuses).
  if (name == nullptr) name = "";
  const std::size_t n = std::strlen(name);
  // The layout is eight bytes for the address, then the name with its terminator. The name "dose"
  // (4 characters) gives a 13-byte record with the name starting at offset 8. The vector
  // zero-fills, so on a platform with 4-byte pointers bytes 4 to 7 stay zero.
  std::vector<char> record(8 + n + 1);
  std::memcpy(record.data(), &data, sizeof data);
  std::memcpy(record.data() + 8, name, n + 1);
  // The record is a local vector that is freed when this function returns, so the engine has to
  // read it during the call. Only the grid address inside it outlives the call.
  callback_askBrix_buff(record.data(), 4, 0);
}

// ---- the run ----
uint64_t getPluginRandSeed() { return callback_askBrix_64bit(1); }
// This passes -1 where getNumPrimary passes a pencil-beam index. The two share selector 1 and
// differ only in the second argument.
int getNumTotPrimary() { return callback_askBrix_32bit(1, -1); }
int getNumPrimary(int ipb) { return callback_askBrix_32bit(1, ipb); }
int getNumPB() { return callback_askBrix_32bit(2, 0); }
// callback_get_set_NamedVar takes an operation code, a name and an untyped pointer. The engine
// reads or writes through that pointer according to the code, so the pointee type must match what
// the code expects.
int get_NamedBool(const char* name, bool* out) { return callback_get_set_NamedVar(5, name, out); }
int set_NamedBool(const char* name, const bool* value) {
  // const_cast only makes the address fit the callback's void* parameter. The bool is still handed
  // over by address.
  return callback_get_set_NamedVar(105, name, const_cast<bool*>(value));
}
// out receives a pointer to the array, not a copy. Code 57 is used for the 64-bit variant and 56
// for the 32-bit one.
int get_NamedArr3d_float64(const char* name, void** out) { return callback_get_set_NamedVar(57, name, out); }
int get_NamedArr3d_float32(const char* name, void** out) { return callback_get_set_NamedVar(56, name, out); }
// The int is converted to unsigned, so -1 reaches the engine as the largest unsigned value,
// 4294967295 with a 32-bit unsigned. Each lock should be matched by an unlock with the same index.
int lock_semaphore(int i) { return callback_lock_semaphore(static_cast<unsigned>(i)); }
int unlock_semaphore(int i) { return callback_unlock_semaphore(static_cast<unsigned>(i)); }
int lock_ivxl_semaphore(unsigned long ivxl) { return callback_lock_ivxl_semaphore(ivxl); }
int unlock_ivxl_semaphore(unsigned long ivxl) { return callback_unlock_ivxl_semaphore(ivxl); }
// These draw from the plugin's generator through the engine and take no step.
float pluginRandUnif() { return callback_pluginRandUnif(); }
float pluginRandGauss() { return callback_pluginRandGauss(); }
uint64_t pluginGetOneSeed() { return callback_pluginGetOneSeed(); }
float landau(float u) { return callback_landau(u); }
float Vavilov(float kappa, float beta2, float u) { return callback_vavilov(kappa, beta2, u); }
int mkdir_c(const char* path) { return callback_mkdir_c(path); }

// ---- input parameters ----
int getIntParam(const char* name, int dflt) { return callback_getIntParam(name, dflt); }
bool getBoolParam(const char* name, bool dflt) { return callback_getBoolParam(name, dflt); }
double getFloatParam(const char* name, double dflt) { return callback_getFloatParam(name, dflt); }
char* getStringParam(const char* name, const char* dflt) { return callback_getStringParam(name, dflt); }
// dflt is a by-value copy, and its address is valid only while the callback runs.
void getVec3dRT(const char* name, vec3dRT* out, vec3dRT dflt) { callback_getVec3dRT(name, out, &dflt); }

// Reads a whole regular file into a new[] block with a NUL appended. On success it returns 0 and
// stores the block in *out, and the caller releases it with delete[]. Every failure returns -1 and
// leaves *out untouched: a null argument, an open or fstat error, a file that is not regular, a
// failed allocation, or a short read. An empty file succeeds with a one-byte block holding just
// the NUL.
int slurpFileXFunc(const char* path, char** out) {
  // Only a regular file has a size to read: a directory opens like a file and reports an end position
  // of 2^63 - 1, which no allocation survives.
  const int fd = path != nullptr && out != nullptr ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return -1;
  struct stat st {};
  // A negative size cannot be cast to size_t sensibly, so it is refused along with non-regular
  // files.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return -1;
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  // One extra byte holds the terminating NUL. The nothrow form makes an allocation failure return
  // -1 instead of throwing out of the function.
  char* block = new (std::nothrow) char[size + 1];
  if (block == nullptr) {
    ::close(fd);
    return -1;
  }
  std::size_t got = 0;
  // read may return fewer bytes than asked, so the loop continues from got. A 10000-byte file
  // might arrive as 8192 bytes and then 1808. An interrupted read retries, while end of file or an
  // error leaves the loop early.
  while (got < size) {
    const ssize_t n = ::read(fd, block + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file that shrank between fstat and the reads leaves got short, and the partial block is
  // discarded. A file that grew yields only its first size bytes.
  if (got != size) {
    delete[] block;
    return -1;
  }
  // Terminating the block lets callers treat the contents as a C string. Any NUL bytes inside the
  // file still end that string early.
  block[size] = '\0';
  *out = block;
  return 0;
}
