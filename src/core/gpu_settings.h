// Use of the GPU engine.
#pragma once

namespace brix {

extern bool lGPUAvailable;  //!< a usable GPU engine was found
extern bool lsingleGPU;     //!< use one GPU only
extern bool lBGEDaemon;     //!< the GPU engine runs as a daemon
extern int numGPUDevAvail;  //!< GPU devices in use
extern bool lGpuOnly;       //!< "-gpuonly": the run tracks on the GPU engine or stops; nothing moves it to the CPU
extern int bgeDebugLevel;   //!< debug level of the GPU engine

}  // namespace brix
