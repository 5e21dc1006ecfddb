// Resampling of a 3-D float array from one voxel grid onto another grid covering the same extent.
//
// Each new voxel takes the mean of the old values at subdiv^3 regularly spaced sub-points inside it
// (sub-point offsets (l + 0.5)/subdiv per axis, in voxel units). With a new grid twice as fine, each new
// voxel copies the old voxel that contains it. The set-up uses it to bring the CT numbers and the mass
// densities onto the resampled voxel spacing (4 sub-points per axis).
//
// The work is spread over brix::pthreads_max_num worker threads (at least one): new voxel j goes to
// thread j modulo the thread count, so each worker writes only its own elements and takes no lock.
// The parameters live in the program-wide variables below, which the workers read: only one resampling
// may run at a time (the set-up runs them one after the other on the main thread).
// Arrays are indexed x fastest: element (i, j, k) of a grid (nx, ny, nz) is at i + nx*(j + ny*k).
#pragma once

#include <cstdint>
#include <vector>

#include "core/vec3d.h"

namespace brix {

// Parameters of the running resampling (written by resampleArray_f32 before its workers start).
extern float* Aold;                  //!< source array on the old grid
extern float* Anew;                  //!< destination array on the new grid
extern int subdiv;                   //!< sub-points per axis
extern int npt;                      //!< sub-points per voxel, subdiv^3
extern i3d nold;                     //!< old grid sizes
extern i3d nnew;                     //!< new grid sizes
extern int64_t Nold;                 //!< old element count
extern int64_t Nnew;                 //!< new element count
extern float fNew2Old[3];            //!< per axis, old size / new size
extern std::vector<vec3dRT> subpts;  //!< sub-point offsets inside a voxel [voxel units]

// The record each worker gets: its index and the thread count.
struct ResampleThreadArgs {
  int ithread;   //!< this worker's index, 0 to nthreads - 1
  int nthreads;  //!< number of workers
};

// Fills Anew (nnew.x*nnew.y*nnew.z elements, allocated by the caller) from Aold (nold.x*nold.y*nold.z
// elements) with subdiv sub-points per axis. subdiv and all sizes must be at least 1.
void resampleArray_f32(float* Aold, i3d nold, float* Anew, i3d nnew, int subdiv);

// Worker body: adds the sub-point values of its new voxels into Anew.
void* resampleArrays_thread(void* record);

}  // namespace brix
