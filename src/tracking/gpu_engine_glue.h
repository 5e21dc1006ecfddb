// The host side of the GPU engine library as the program entry uses it. Declared here for the start-up;
// the bodies come with the GPU engine glue. Each ends the run through halt when the library or one of
// its symbols is missing.
#pragma once

namespace brix {

void bge_loadLib();          //!< loads the GPU library from the installation directory
void bge_timeHandshake();    //!< aligns the library's clock with the host stopwatch
//! Sets up the GPU environment with n GPUs (-1: one GPU); returns the number of active devices.
int bge_initGPUEnv(int n, int* gpuList, int* workload, int verbosity);
void bge_setRunProperties();  //!< hands the final run properties to the GPU engine
void bge_updateRegions();     //!< copies the regions into the host-owned region vector of the engine
void bge_gpuSetup();          //!< the library's device probing, when the library was loaded

//! Engine function that clears scorer iscorer of region ireg on every device queue (0 on success); null
//! while no engine library provides it.
extern int (*bgeResetScorerFn)(int ireg, int iscorer);
//! Clears the scorer on every GPU device queue: 0; -1 after "Could not find or reset scorer " when the
//! engine reports a failure. Without the engine function the run ends (status 1).
int bge_resetScorer(int ireg, int iscorer);

}  // namespace brix
