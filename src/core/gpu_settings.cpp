/*
 * Defines the GPU-engine switches and counts, each off or zero at start.
 */
#include "core/gpu_settings.h"

namespace brix {

bool lGPUAvailable = false;
bool lsingleGPU = false;
bool lBGEDaemon = false;
int numGPUDevAvail = 0;
bool lGpuOnly = false;
int bgeDebugLevel = 0;

}  // namespace brix
