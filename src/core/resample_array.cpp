#include "core/resample_array.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/fatal_error.h"
#include "core/thread_locks.h"
#include "core/worker_threads.h"

namespace brix {

float* Aold = nullptr;
float* Anew = nullptr;
int subdiv = 0;
int npt = 0;
i3d nold = {0, 0, 0};
i3d nnew = {0, 0, 0};
int64_t Nold = 0;
int64_t Nnew = 0;
float fNew2Old[3] = {0, 0, 0};
std::vector<vec3dRT> subpts;

namespace {

// Old-grid index of a sub-point along one axis. The scaling keeps it inside the old grid for any
// sub-point strictly inside a new voxel; single-precision rounding on very large grids could reach the
// upper edge, so it is clamped.
inline int oldIndex(float sub, int inew, float scale, int nOldAxis) {
  int io = static_cast<int>((sub + static_cast<float>(inew)) * scale);
  return std::clamp(io, 0, nOldAxis - 1);
}

}  // namespace

void* resampleArrays_thread(void* record) {
  const ResampleThreadArgs* args = static_cast<const ResampleThreadArgs*>(record);
  const int64_t nxy = static_cast<int64_t>(nnew.x) * nnew.y;
  for (int64_t j = args->ithread; j < Nnew; j += args->nthreads) {
    const int ix = static_cast<int>(j % nnew.x);
    const int iy = static_cast<int>((j / nnew.x) % nnew.y);
    const int iz = static_cast<int>(j / nxy);
    float sum = Anew[j];
    for (const vec3dRT& s : subpts) {
      const int io = oldIndex(s.x, ix, fNew2Old[0], nold.x);
      const int jo = oldIndex(s.y, iy, fNew2Old[1], nold.y);
      const int ko = oldIndex(s.z, iz, fNew2Old[2], nold.z);
      sum += Aold[io + static_cast<int64_t>(nold.x) * (jo + static_cast<int64_t>(nold.y) * ko)];
    }
    Anew[j] = sum;
  }
  return nullptr;
}

void resampleArray_f32(float* aold, i3d nOld, float* anew, i3d nNew, int subdivisions) {
  if (subdivisions < 1 || nOld.x < 1 || nOld.y < 1 || nOld.z < 1 || nNew.x < 1 || nNew.y < 1 || nNew.z < 1)
    fatalError("resampleArray_f32: grid sizes and sub-points per axis must be at least 1");
  Aold = aold;
  Anew = anew;
  nold = nOld;
  nnew = nNew;
  subdiv = subdivisions;
  npt = subdiv * subdiv * subdiv;
  subpts.resize(npt);

  // Sub-point offsets, l fastest: index*e + 0.5*e with e = 1/subdiv, computed in double.
  const double e = 1.0 / subdiv;
  for (int j = 0; j < subdiv; ++j)
    for (int k = 0; k < subdiv; ++k)
      for (int l = 0; l < subdiv; ++l)
        subpts[(j * subdiv + k) * subdiv + l] =
            vec3dRT(static_cast<float>(j * e + 0.5 * e), static_cast<float>(k * e + 0.5 * e),
                    static_cast<float>(l * e + 0.5 * e));

  fNew2Old[0] = static_cast<float>(nold.x) / static_cast<float>(nnew.x);
  fNew2Old[1] = static_cast<float>(nold.y) / static_cast<float>(nnew.y);
  fNew2Old[2] = static_cast<float>(nold.z) / static_cast<float>(nnew.z);
  Nold = static_cast<int64_t>(nold.x) * nold.y * nold.z;
  Nnew = static_cast<int64_t>(nnew.x) * nnew.y * nnew.z;
  std::fill(Anew, Anew + Nnew, 0.0f);

  // At least one worker, also before the thread count is settled (a count below 1 would leave the
  // array all zero).
  const int nthreads = std::max(1, pthreads_max_num);
  std::vector<ResampleThreadArgs> args(nthreads);
  for (int t = 0; t < nthreads; ++t) args[t] = ResampleThreadArgs{t, nthreads};
  runWorkerThreads("resampling", nthreads, [&args](int t) { resampleArrays_thread(&args[t]); });

  for (int64_t j = 0; j < Nnew; ++j) Anew[j] /= static_cast<float>(npt);
}

}  // namespace brix
