// Sizes of the plane-crossing scorer buffers.
#pragma once

#include <vector>

namespace brix {

extern std::vector<int> planeCrossingScoredElements;  //!< scored elements per plane-crossing scorer
extern int NGrainsPXS;                                //!< grains of the plane-crossing buffer
extern int NperGrainPXS;                              //!< crossings per grain of the plane-crossing buffer

}  // namespace brix
