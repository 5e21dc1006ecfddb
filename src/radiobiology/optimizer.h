// The pencil-beam weight optimiser as the program entry's optimise-only mode uses it. Declared here for
// the start-up; the body comes with radiobiology and optimisation.
#pragma once

namespace brix {

//! Runs the pencil-beam weight optimiser with optConv, optIterMax and optScalingFactor and stores each
//! beam's result.
void optimizeDose();

}  // namespace brix
