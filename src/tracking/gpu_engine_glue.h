// The host side of the GPU engine libBrixGPU: loading the library at run time, checking that it matches
// this program, filling its run-properties record and forwarding the engine calls of the run.
//
// bge_loadLib opens $BRIXDIR/libBrixGPU.so. Before it is opened, what is in its place is looked at without
// opening it (a directory, a named pipe, a socket or device, a symbolic-link loop or a dangling link is refused
// naming what it is), an ELF file built for another machine (architecture, word size, byte order) is refused
// naming both machines, and the file is checked against its ELF headers:
// the section header table and every loadable segment must lie within the file (a copy cut short would be
// mapped past its end and end the process with SIGBUS); a file that fails is refused naming it (status 1).
// Before anything is written into the library it is checked:
// its interface version must equal kGPUEngineInterfaceVersion, the sizes of the shared records
// (RunProperties_s, RayGPU_s, Region_s, GeometryLayout_s, pdata_s, MatPartProperties_struct, NuclearTable_s) must equal
// this program's, and the particle-record check (bge_structuresConsistencyCheck) must pass on the test
// record. A library that fails any of these is refused with a message naming it, and the run stops
// (status 1).
//
// Every wrapper looks its symbol up in the loaded library; a missing symbol (or a library that was never
// loaded) prints "BGE: cannot get function " and the name, and stops the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/gpu_run_properties.h"

namespace brix {

extern void* libBrixGPU_handle;           //!< handle of the loaded libBrixGPU; null until bge_loadLib opens it
extern int (*pbge_gpuSetup)();            //!< the library's gpuSetup; null when the library lacks it
extern RunProperties_s* runProPtr;        //!< the engine's record, refreshed by every fill
extern std::vector<Region_s> bgeRegions;  //!< host copies of the leading Region_s part of every region
//! The proton nuclear parameter tables handed to the engine: the rows the host read from its installation
//! (brix::nucTableRowsAsRead), filled by every main fill; null rows while the host has read none.
extern NuclearTable_s bgeNuclearTables[kNuclearTableCount];

//! Loads the library from the installation directory and checks it (see above). 1 when the installation
//! directory is empty ("[NOT FOUND]"); 0 otherwise, also when the file is absent (the handle stays null).
int bge_loadLib();
//! Loads the library at path and checks it; used by bge_loadLib. A library that does not open or does not
//! match stops the run (status 1).
void bge_loadLibFrom(const std::string& path);
//! Aligns the library's clock with the host stopwatch brix::timer.
void bge_timeHandshake();
//! Sets up the GPU environment with n GPUs of gpuList (0: no list; -1: one GPU) and their workloads;
//! returns the number of active devices.
int bge_initGPUEnv(int n, int* gpuList, int* workload, int verbosity);
//! Empties names, then the engine appends the name of every selected device.
void bge_getGPUNames(std::vector<std::string>& names);
//! Fills the engine's run-properties record with the host's switches, counts and tables (stopping powers,
//! materials, scattering, straggling, nuclear parameter tables, event libraries, ...), then bge_updateRegions.
void bge_setRunProperties();
void bge_updateRegions();     //!< copies the regions into bgeRegions and points the record at the region arrays
int bge_setupDevices();       //!< the engine's device set-up: 0 on success
//! Points the record at the batch list (the GPU list of the current batch) and its pencil beams
//! (brix::batchJpbs), and fills brix::jnprim with the primaries of each of them, in the same order, from
//! brix::penbeams_all.
void bge_preparePrimaryList(std::vector<RayGPU>& batchList);
//! The primaries a run tracks out of the `delivered` primaries of its delivery (run indices 0 to
//! delivered - 1) when it tracks those from iprimMin to iprimMax (-1: no bound); the record's totalPrimaries.
uint64_t trackedPrimaryCount(uint64_t delivered, int iprimMin, int iprimMax);
int bge_trackParticles();            //!< tracks the batch the record points at
int bge_updateScorerAccumulators();  //!< the engine's merge of its scorers into the host's
void bge_cleanup();                  //!< the engine's timing logs and release of its devices
//! The library's interactive device set-up: 0 a choice was saved, 1 no device passed its trial, -1 a device
//! set-up failed (nothing saved) or the library has no set-up.
int bge_gpuSetup();
//! The engine's particle-record check on this program's test record: 0 when equal.
int bge_structuresConsistencyCheck();

}  // namespace brix
