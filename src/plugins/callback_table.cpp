#include "plugins/callbacks.h"

#include <iostream>

#include "core/fatal_error.h"

namespace brix {

// Rows are registered in array order, so they must stay sorted by code. The array is sized by
// kNumCallbackCodes: more rows than that fail to compile, while fewer rows would leave trailing
// entries value-initialised as code 0 with a null function, and those would be registered too.
// Calling through a reinterpret_cast function pointer is only defined after casting it back to the
// function's real type.
const CallbackEntry kCallbackTable[kNumCallbackCodes] = {
    {2, reinterpret_cast<void (*)()>(&callback_getMat_numEl)},
    {3, reinterpret_cast<void (*)()>(&callback_getMat_Z)},
    {4, reinterpret_cast<void (*)()>(&callback_getMat_A)},
    {5, reinterpret_cast<void (*)()>(&callback_getMat_w)},
    {6, reinterpret_cast<void (*)()>(&callback_getMat_x)},
    {7, reinterpret_cast<void (*)()>(&callback_getMat_RelStopPow)},
    {8, reinterpret_cast<void (*)()>(&callback_lock_semaphore)},
    {9, reinterpret_cast<void (*)()>(&callback_unlock_semaphore)},
    {10, reinterpret_cast<void (*)()>(&callback_askBrix_32bit)},
    {11, reinterpret_cast<void (*)()>(&callback_askBrix_64bit)},
    {12, reinterpret_cast<void (*)()>(&callback_askBrix_buff)},
    {13, reinterpret_cast<void (*)()>(&callback_Phantom_Property)},
    {14, reinterpret_cast<void (*)()>(&callback_lock_ivxl_semaphore)},
    {15, reinterpret_cast<void (*)()>(&callback_unlock_ivxl_semaphore)},
    {16, reinterpret_cast<void (*)()>(&callback_get_set_NamedVar)},
    {17, reinterpret_cast<void (*)()>(&callback_mkdir_c)},
    {18, reinterpret_cast<void (*)()>(&callback_getIntParam)},
    {19, reinterpret_cast<void (*)()>(&callback_getBoolParam)},
    {20, reinterpret_cast<void (*)()>(&callback_getFloatParam)},
    {21, reinterpret_cast<void (*)()>(&callback_getStringParam)},
    {22, reinterpret_cast<void (*)()>(&callback_getVec3dRT)},
    {23, reinterpret_cast<void (*)()>(&callback_get_dEds)},
    {24, reinterpret_cast<void (*)()>(&callback_get_TrackingCutoffEnergy)},
    {25, reinterpret_cast<void (*)()>(&callback_getMat_HU)},
    {26, reinterpret_cast<void (*)()>(&callback_getMat_m)},
    {30, reinterpret_cast<void (*)()>(&callback_getBrixEnvVariable)},
    {50, reinterpret_cast<void (*)()>(&callback_Step_getPosition_A)},
    {51, reinterpret_cast<void (*)()>(&callback_Step_getDirection_A)},
    {52, reinterpret_cast<void (*)()>(&callback_Step_getKineticEnergy_A)},
    {53, reinterpret_cast<void (*)()>(&callback_Step_getMomentum_A)},
    {54, reinterpret_cast<void (*)()>(&callback_Step_getPosition_B)},
    {55, reinterpret_cast<void (*)()>(&callback_Step_getDirection_B)},
    {56, reinterpret_cast<void (*)()>(&callback_Step_getKineticEnergy_B)},
    {57, reinterpret_cast<void (*)()>(&callback_Step_getMomentum_B)},
    {58, reinterpret_cast<void (*)()>(&callback_Step_setDirection_B)},
    {59, reinterpret_cast<void (*)()>(&callback_Step_setKineticEnergy_B)},
    {60, reinterpret_cast<void (*)()>(&callback_Step_setMomentum_B)},
    {61, reinterpret_cast<void (*)()>(&callback_Step_getNlambda)},
    {62, reinterpret_cast<void (*)()>(&callback_Step_getParticle_m)},
    {63, reinterpret_cast<void (*)()>(&callback_Step_getParticle_Z)},
    {64, reinterpret_cast<void (*)()>(&callback_Step_getMassDensity)},
    {65, reinterpret_cast<void (*)()>(&callback_Step_getRangeStep)},
    {66, reinterpret_cast<void (*)()>(&callback_Step_getStepLength)},
    {67, reinterpret_cast<void (*)()>(&callback_Step_getRandUnif)},
    {68, reinterpret_cast<void (*)()>(&callback_Step_getRandGauss)},
    {69, reinterpret_cast<void (*)()>(&callback_Step_getPBindex)},
    {71, reinterpret_cast<void (*)()>(&callback_Step_getVxlIdx)},
    {72, reinterpret_cast<void (*)()>(&callback_Step_getType)},
    {73, reinterpret_cast<void (*)()>(&callback_Step_getPluginBuffSize)},
    {74, reinterpret_cast<void (*)()>(&callback_Step_extinguishRay)},
    {75, reinterpret_cast<void (*)()>(&callback_Step_setLocallyDepositedEnergy)},
    {76, reinterpret_cast<void (*)()>(&callback_Step_setLostEnergy)},
    {77, reinterpret_cast<void (*)()>(&callback_Step_getPluginBuff)},
    {78, reinterpret_cast<void (*)()>(&callback_Step_imat_A)},
    {79, reinterpret_cast<void (*)()>(&callback_Step_imat_B)},
    {80, reinterpret_cast<void (*)()>(&callback_getMat_Zmean)},
    {81, reinterpret_cast<void (*)()>(&callback_getMat_Amean)},
    {82, reinterpret_cast<void (*)()>(&callback_Step_getGeneration)},
    {83, reinterpret_cast<void (*)()>(&callback_Step_getRegion_A)},
    {84, reinterpret_cast<void (*)()>(&callback_Step_getRegion_B)},
    {85, reinterpret_cast<void (*)()>(&callback_pushParticle)},
    {86, reinterpret_cast<void (*)()>(&callback_Step_getParticle_A)},
    {87, reinterpret_cast<void (*)()>(&callback_getMat_Lrad)},
    {88, reinterpret_cast<void (*)()>(&callback_getMatID)},
    {89, reinterpret_cast<void (*)()>(&callback_getNumMaterials)},
    {90, reinterpret_cast<void (*)()>(&callback_Step_getUID)},
    {91, reinterpret_cast<void (*)()>(&callback_Step_getParentUID)},
    {92, reinterpret_cast<void (*)()>(&callback_Step_getAncestorUID)},
    {93, reinterpret_cast<void (*)()>(&callback_Step_getWeight)},
    {95, reinterpret_cast<void (*)()>(&callback_Step_setNlambda)},
    {100, reinterpret_cast<void (*)()>(&callback_getRegion_Index)},
    {101, reinterpret_cast<void (*)()>(&callback_getRegion_Dims)},
    {102, reinterpret_cast<void (*)()>(&callback_getRegion_Spacing)},
    {103, reinterpret_cast<void (*)()>(&callback_getRegion_Origin)},
    {104, reinterpret_cast<void (*)()>(&callback_getRegion_Offset)},
    {105, reinterpret_cast<void (*)()>(&callback_saveGridScorer_f32)},
    {106, reinterpret_cast<void (*)()>(&callback_getRegion_Mass)},
    {107, reinterpret_cast<void (*)()>(&callback_getRegion_Density)},
    {108, reinterpret_cast<void (*)()>(&callback_getRegion_Imat)},
    {109, reinterpret_cast<void (*)()>(&callback_getNumRegions)},
    {120, reinterpret_cast<void (*)()>(&callback_pluginRandUnif)},
    {121, reinterpret_cast<void (*)()>(&callback_pluginRandGauss)},
    {122, reinterpret_cast<void (*)()>(&callback_pluginGetOneSeed)},
    {200, reinterpret_cast<void (*)()>(&callback_landau)},
    {201, reinterpret_cast<void (*)()>(&callback_vavilov)},
    {210, reinterpret_cast<void (*)()>(&callback_initResidualPathLETd)},
    {211, reinterpret_cast<void (*)()>(&callback_get_ResidualPathLETd)},
    {212, reinterpret_cast<void (*)()>(&callback_get_ResidualPathLength)},
};

// Does no filtering or deduplication: reg sees every row exactly as listed. For example, the first
// call is reg(2, callback_getMat_numEl) and the last is reg(212, callback_get_ResidualPathLength).
void registerCallbackFunctions(void (*reg)(int code, void (*fn)())) {
  // The range-for covers the fixed-size array, so reg is called kNumCallbackCodes times, 88 in
  // all.
  for (const CallbackEntry& e : kCallbackTable) reg(e.code, e.fn);
}

// All arguments are unnamed and ignored; any call, whatever its inputs, prints the notice and ends
// the process with the error status.
void fillStepStruct(Step&, Ray, Ray*, MadHatterPRNG*, float, float, short) {
  // The explicit flush pushes the notice out of the stream buffer before endProcess runs, so it is
  // not lost when the process ends.
  std::cout << "fillStepStruct: discontinued Feb 2020\n" << std::flush;
  endProcess(kExitError, false);
}

bool Plugin_loaded() { return false; }
int Plugin_library_version() { return 0; }
bool isPluginThreadSafe() { return false; }
bool (*pPlugin_loaded)() = Plugin_loaded;
int (*pPlugin_library_version)() = Plugin_library_version;
bool (*pisPluginThreadSafe)() = isPluginThreadSafe;

}  // namespace brix
