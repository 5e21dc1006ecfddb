// The global keyword set: the plain definitions at the top level of the input (nprim = 50000,
// lTracking_mcs = f, ...) read from the root block brix::gBRIX into the program-wide run settings, in one
// fixed sequence of groups: the box-phantom geometry, the legacy pencil beam and the scan grid, the
// phantom, output and file names, run control and the physics models, then the operation modes and the
// remaining keywords. In help mode (brix::lHelpUsage) the same sequence prints the keyword help.
//
// Every keyword is read with the first definition winning and registered as a known symbol of the current
// scope, so the set-up's check for unrecognised names can run after the reader. A value that does not
// convert ends the run (status 1) with "Error: definition of parameter NAME is not correct".
#pragma once

#include <string>

#include "input/help_output.h"

namespace brix {

// Reads the global keywords of brix::gBRIX into the run settings (see above).
void readinput();

// Presets of a few beam and phantom settings: mode "tps" or "singlepb"; any other mode is reported and
// ends the run (status 1).
void setDefaults(char* mode);

// Largest number of primaries per batch from a memory budget of gib GiB: budget * 2^30 / 192 bytes per
// particle record, truncated; a count beyond an int is clamped to INT_MAX (INT_MIN below). Returns false
// when the budget is not a finite number.
bool primariesFromMemoryBudget(double gib, long long& count);

// The default batch size from BRIX_PRIMARY_MAXMEM_GB: unset or empty gives 40000000; a huge budget gives
// INT_MAX; a value that is not a finite decimal number, or that leaves room for no primary (below 192
// bytes), is reported and ends the run (status 1).
long long defaultPrimaryBatchSize();

}  // namespace brix
