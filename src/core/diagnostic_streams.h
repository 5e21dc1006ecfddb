// Diagnostic output streams, closed until a debug option opens them.
#pragma once

#include <fstream>

namespace brix {

extern std::ofstream frays;            //!< primary particle tracks
extern std::ofstream frays_secondary;  //!< secondary particle tracks
extern std::ofstream finitialPoint;    //!< initial points of the particles
extern std::ofstream ffinalPoint;      //!< final points of the particles
extern std::ofstream ftransmit;        //!< transmitted particles
extern std::ofstream fstepdiagn;       //!< step diagnostics

}  // namespace brix
