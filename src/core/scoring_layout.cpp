/*
 * Defines the plane-crossing buffer sizes, zero and empty at start.
 */
#include "core/scoring_layout.h"

namespace brix {

std::vector<int> planeCrossingScoredElements;
int NGrainsPXS = 0;
int NperGrainPXS = 0;

}  // namespace brix
