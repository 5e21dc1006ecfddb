// The built-in head CT "MrHead": a region block naming CTscan = MrHead loads it from the data repository.
#pragma once

#include <string>

namespace brix {

inline constexpr const char* kBuiltInHeadCTName = "MrHead";              //!< value of CTscan
inline constexpr const char* kBuiltInHeadCTEntry = "data/maps/MrHead.mhd";  //!< repository entry
inline constexpr const char* kBuiltInHeadCTFile = "MrHead.mhd";          //!< copy in the output directory

//! Writes the repository entry of the head CT to "MrHead.mhd" in the output directory and returns that
//! path. An absent entry is reported and ends the run (status 255); a file that cannot be written is
//! reported with its path and ends the run (status 1).
std::string writeBuiltInHeadCT();

}  // namespace brix
