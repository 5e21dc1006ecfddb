// Verbosity levels of the sections of the program, 0 (silent) to 5 (everything). Section indexes:
// physics 0, geometry 1, source 2, environment 3, materials 4, radiobiology 5, delivery 6, input 7,
// output 8, activation 9, ionizationDetail 10, plugin 11. All 0 until the start-up sets them.
#pragma once

namespace brix {

inline constexpr int kNumVerboseSections = 12;  //!< physics 0 ... plugin 11

extern int Verbose[kNumVerboseSections];  //!< level 0 to 5 of each section (indexes above)

}  // namespace brix
