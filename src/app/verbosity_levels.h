// The verbosity table set at start-up from its three sources (core/verbosity.h holds the table and the
// directive grammar): every level 3; then the environment variable BRIX_VERBOSE; then every "verbose:"
// directive of the main input, in input order; then the command-line level "-V0".."-V5".
#pragma once

#include <string>

namespace brix {

// Sets the table at start-up (order above). level is the command-line level 0 to 5, or -1 when none was
// given. The first argument is not used. A malformed BRIX_VERBOSE or directive stops the run (status 1).
void checkVerbosityLevels(std::string unused, int level);

}  // namespace brix
