/*
 * Defines the six diagnostic streams, default-constructed and so closed until opened.
 */
#include "core/diagnostic_streams.h"

namespace brix {

std::ofstream frays;
std::ofstream frays_secondary;
std::ofstream finitialPoint;
std::ofstream ffinalPoint;
std::ofstream ftransmit;
std::ofstream fstepdiagn;

}  // namespace brix
