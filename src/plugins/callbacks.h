// The engine functions offered to plugins, by code. A plugin reaches the engine only through these: the
// host hands each function to the plugin's register_callback once per code, in ascending code order, after
// all plugins are loaded and before any plugin's init hook runs. The codes are the interface every plugin
// shares with the engine (interface version 197); the unassigned codes of 2..212 are never sent.
//
// Step functions (codes 50..95, 83..85) act on the step a hook received and on nothing else, except
// pushParticle, which also draws the next particle UID. Frame -1 selects the axes of the region at point
// A; any other frame value global axes.
#pragma once

#include <cstdint>

#include "core/mad_hatter_prng.h"
#include "core/vec3d.h"
#include "records/ray.h"

namespace brix {

struct Step;

inline constexpr int kNumCallbackCodes = 88;   //!< assigned codes of the callback table
inline constexpr int kRegionIdBufferSize = 256;  //!< bytes of the plugin's buffer for a region or material ID

//! One row of the callback table.
struct CallbackEntry {
  int code;        //!< the code the plugin side stores the function under
  void (*fn)();    //!< the engine function, handed over untyped
};

//! The 88 rows, in ascending code order.
extern const CallbackEntry kCallbackTable[kNumCallbackCodes];

//! Calls reg once for every row of the callback table, in ascending code order.
void registerCallbackFunctions(void (*reg)(int code, void (*fn)()));

//! A discontinued entry point: prints "fillStepStruct: discontinued Feb 2020" and ends the process (status 1).
[[noreturn]] void fillStepStruct(Step& step, Ray ray, Ray* parent, MadHatterPRNG* rng, float a, float b, short c);

// Engine-side stand-ins that only share their names with the plugin exports.
bool Plugin_loaded();           //!< false
int Plugin_library_version();   //!< 0
bool isPluginThreadSafe();      //!< false
extern bool (*pPlugin_loaded)();
extern int (*pPlugin_library_version)();
extern bool (*pisPluginThreadSafe)();

extern "C" {
int callback_getMat_numEl(int imat);  // 2
float callback_getMat_Z(int imat, int iel);  // 3
float callback_getMat_A(int imat, int iel);  // 4
float callback_getMat_w(int imat, int iel);  // 5
float callback_getMat_x(int imat, int iel);  // 6
float callback_getMat_RelStopPow(int imat);  // 7
int callback_lock_semaphore(unsigned i);  // 8
int callback_unlock_semaphore(unsigned i);  // 9
int callback_askBrix_32bit(int what, int arg);  // 10
uint64_t callback_askBrix_64bit(int what);  // 11
void callback_askBrix_buff(void* buf, int what, int len);  // 12
float callback_Phantom_Property(int ivxl, int what);  // 13
int callback_lock_ivxl_semaphore(unsigned long ivxl);  // 14
int callback_unlock_ivxl_semaphore(unsigned long ivxl);  // 15
int callback_get_set_NamedVar(int code, const char* name, void* p);  // 16
int callback_mkdir_c(const char* path);  // 17
int callback_getIntParam(const char* name, int dflt);  // 18
bool callback_getBoolParam(const char* name, bool dflt);  // 19
double callback_getFloatParam(const char* name, double dflt);  // 20
char* callback_getStringParam(const char* name, const char* dflt);  // 21
void callback_getVec3dRT(const char* name, vec3dRT* out, const vec3dRT* dflt);  // 22
float callback_get_dEds(Step* step, float T);  // 23
float callback_get_TrackingCutoffEnergy(Step* step);  // 24
int callback_getMat_HU(int imat);  // 25
float callback_getMat_m(int imat, int iel);  // 26
void callback_getBrixEnvVariable();  // 30
void callback_Step_getPosition_A(Step* step, vec3dRT* out, int frame);  // 50
void callback_Step_getDirection_A(Step* step, vec3dRT* out, int frame);  // 51
double callback_Step_getKineticEnergy_A(Step* step);  // 52
double callback_Step_getMomentum_A(Step* step);  // 53
void callback_Step_getPosition_B(Step* step, vec3dRT* out, int frame);  // 54
void callback_Step_getDirection_B(Step* step, vec3dRT* out, int frame);  // 55
double callback_Step_getKineticEnergy_B(Step* step);  // 56
double callback_Step_getMomentum_B(Step* step);  // 57
void callback_Step_setDirection_B(Step* step, vec3dRT dir);  // 58
void callback_Step_setKineticEnergy_B(Step* step, double T);  // 59
void callback_Step_setMomentum_B(Step* step, double p);  // 60
float callback_Step_getNlambda(Step* step);  // 61
float callback_Step_getParticle_m(Step* step);  // 62
float callback_Step_getParticle_Z(Step* step);  // 63
float callback_Step_getMassDensity(Step* step);  // 64
float callback_Step_getRangeStep(Step* step);  // 65
float callback_Step_getStepLength(Step* step);  // 66
float callback_Step_getRandUnif(Step* step);  // 67
float callback_Step_getRandGauss(Step* step);  // 68
int callback_Step_getPBindex(Step* step);  // 69
int64_t callback_Step_getVxlIdx(Step* step);  // 71
int callback_Step_getType(Step* step);  // 72
int callback_Step_getPluginBuffSize();  // 73
void callback_Step_extinguishRay(Step* step);  // 74
void callback_Step_setLocallyDepositedEnergy(Step* step, float E);  // 75
void callback_Step_setLostEnergy(Step* step, float E);  // 76
void* callback_Step_getPluginBuff(Step* step);  // 77
int callback_Step_imat_A(Step* step);  // 78
int callback_Step_imat_B(Step* step);  // 79
float callback_getMat_Zmean(int imat);  // 80
float callback_getMat_Amean(int imat);  // 81
int callback_Step_getGeneration(Step* step);  // 82
void callback_Step_getRegion_A(Step* step, char* buf);  // 83
void callback_Step_getRegion_B(Step* step, char* buf);  // 84
int callback_pushParticle(Step* step, int fromB, int type, const vec3dRT* dir, float T);  // 85
float callback_Step_getParticle_A(Step* step);  // 86
float callback_getMat_Lrad(int imat);  // 87
void callback_getMatID(int imat, char* buf);  // 88
int callback_getNumMaterials();  // 89
int callback_Step_getUID(Step* step);  // 90
int callback_Step_getParentUID(Step* step);  // 91
int callback_Step_getAncestorUID(Step* step);  // 92
float callback_Step_getWeight(Step* step);  // 93
void callback_Step_setNlambda(Step* step, float n);  // 95
int callback_getRegion_Index(const char* name);  // 100
void callback_getRegion_Dims(int ireg, int* out);  // 101
void callback_getRegion_Spacing(int ireg, float* out);  // 102
void callback_getRegion_Origin(int ireg, float* out);  // 103
void callback_getRegion_Offset(int ireg, float* out);  // 104
void callback_saveGridScorer_f32(const int* dims, const float* spacing, const float* offset, const double* values, const char* name);  // 105
float callback_getRegion_Mass(int ireg, int ivxl);  // 106
float callback_getRegion_Density(int ireg, int ivxl);  // 107
int callback_getRegion_Imat(int ireg, int ivxl);  // 108
int callback_getNumRegions();  // 109
float callback_pluginRandUnif();  // 120
float callback_pluginRandGauss();  // 121
uint64_t callback_pluginGetOneSeed();  // 122
float callback_landau(float u);  // 200
float callback_vavilov(float kappa, float beta2, float u);  // 201
void callback_initResidualPathLETd();  // 210
float callback_get_ResidualPathLETd(Step* step);  // 211
float callback_get_ResidualPathLength(Step* step);  // 212

// The named-variable functions behind code 16 (also called by the RBE manager); each returns 0.
int get_NamedArr3d(const char* name, void** out);
int get_NamedBool(const char* name, char* out);
int set_NamedBool(const char* name, const char* value);
}

}  // namespace brix
