#include "core/verbosity.h"

namespace brix {

int Verbose[kNumVerboseSections] = {};

}  // namespace brix
