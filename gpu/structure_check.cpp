// The particle record check: a caller proves that its RayGPU_s agrees with the engine's.
#include <cstring>
#include <iostream>

#include "engine.h"

namespace brix {

// Compares field by field, so padding bytes never take part; returns 1 at the first mismatch and 0
// when every listed field agrees.
int checkTestRay(RayGPU_s a, RayGPU_s b) {
  if (a.x.x != b.x.x || a.x.y != b.x.y || a.x.z != b.x.z) return 1;
  if (a.iray != b.iray) return 1;
  if (a.v.x != b.v.x || a.v.y != b.v.y || a.v.z != b.v.z) return 1;
  if (a.idxin != b.idxin || a.idxout != b.idxout) return 1;
  if (a.T != b.T || a.randState != b.randState || a.jpb != b.jpb) return 1;
  if (a.wei != b.wei || a.nlambda != b.nlambda) return 1;
  if (a.currvxl.x != b.currvxl.x || a.currvxl.y != b.currvxl.y || a.currvxl.z != b.currvxl.z) return 1;
  return 0;
}

}  // namespace brix

using namespace brix;

BGE_EXPORT int bge_structuresConsistencyCheck(const char* name, std::size_t size, RayGPU_s* record) {
  // A null name becomes empty and is then reported as not found.
  const std::string n = name ? name : "";
  std::cout << "Checking structure: " << n << "\n\texpected size: " << size << "\n";
  if (n != "RayGPU_s") {
    std::cerr << "Structure name not found: " << n << "\n";
    return 1;
  }
  std::cout << "\tactual size: " << sizeof(RayGPU_s) << "\n";
  // Both a size mismatch and a null record return 1 before any read, so the copy below reads
  // exactly the size the caller declared.
  if (size != sizeof(RayGPU_s) || !record) {
    std::cerr << "Error in structure size for " << n << "\n";
    return 1;
  }
  RayGPU_s mine;
  fillTestRay(mine);
  RayGPU_s theirs;
  std::memcpy(static_cast<void*>(&theirs), record, sizeof theirs);
  // The status passed back is 0 when the caller's record matches the engine's own test ray, and 1
  // otherwise.
  const int result = checkTestRay(mine, theirs);
  std::cout << "\tstructures are equal? " << (result == 0 ? "YES" : "NO") << "\n";
  return result;
}
