/*
 * Prints the size of the GPU particle record and the offset of each listed field, so the host's
 * layout can be compared with the engine's.
 */
#include "tracking/ray_layout.h"

#include <cstddef>
#include <cstdio>

#include "records/ray.h"

namespace brix {

void checkRayGPUSize() {
  struct Field {
    const char* name;
    std::size_t offset;
  };
  // Each printed name is paired with its offsetof; the member iray is printed as "idx".
  const Field fields[] = {
      {"x", offsetof(RayGPU, x)},           {"v", offsetof(RayGPU, v)},
      {"T", offsetof(RayGPU, T)},           {"nlambda", offsetof(RayGPU, nlambda)},
      {"jpb", offsetof(RayGPU, jpb)},       {"wei", offsetof(RayGPU, wei)},
      {"randState", offsetof(RayGPU, randState)}, {"currvxl", offsetof(RayGPU, currvxl)},
      {"idxin", offsetof(RayGPU, idxin)},   {"idxout", offsetof(RayGPU, idxout)},
      {"idx", offsetof(RayGPU, iray)},
  };
  std::printf("size of structure in bytes : %zu", sizeof(RayGPU));
  // Offsets are cast to unsigned long to match %lu.
  for (const Field& f : fields) std::printf("\n   Address of %-9s = %lu", f.name, static_cast<unsigned long>(f.offset));
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace brix
