#include "plugins/callback_refusals.h"

#include <iostream>

#include "core/colors.h"
#include "core/thread_locks.h"

namespace brix {

namespace {

CallbackRefusal* firstRefusal = nullptr;  // constant-initialised: the constructors below may run first

}  // namespace

CallbackRefusal::CallbackRefusal(const char* name) : callback(name), next(firstRefusal) { firstRefusal = this; }

void CallbackRefusal::print(const std::string& what) const {
  // One write of the whole line: callbacks refuse on every tracking thread at once.
  writeConsoleLines(std::cerr, std::string(orangecolor) + "Warning: plugin callback " + callback + ": " +
                                   what + "; later refusals of " + callback + " are not reported" +
                                   normalcolor + "\n");
}

void resetCallbackRefusals() {
  for (CallbackRefusal* r = firstRefusal; r != nullptr; r = r->next) r->reported.store(false);
}

std::string voxelOutside(int64_t ivxl, int64_t n, const std::string& region) {
  return "the voxel index " + std::to_string(ivxl) + " is outside the " + std::to_string(n) + " voxels of region " +
         region + " (0 to " + std::to_string(n - 1) + ")";
}

}  // namespace brix
