// Repetition estimators and variance reduction as the program entry uses them. Declared here for the
// start-up; the bodies come with tracking and step scoring.
#pragma once

namespace brix {

void initRepetitionEstimators();                //!< resets the repetition count and the deposit sums
void resetVarianceReduction(unsigned long n);   //!< iteration count 0, dose statistics n zeros
void testMode_dint();                           //!< discrete-interaction test run; ends through halt

}  // namespace brix
