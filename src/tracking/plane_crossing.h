// The plane-crossing scorers as the delivery's end of phase uses them. Declared here for the delivery
// manager; the scorers and these bodies come with the tracking's plane-crossing scoring.
#pragma once

#include <string>

namespace brix {

//! Creates the sub-folder of the output directory and writes one text file per plane-crossing scorer
//! into it ("PlaneCrossing_" + ID + ".txt"); a write failure is reported with the path and ends the run.
void writePlaneCrossingScorers(const std::string& subfolder);

//! Zeroes the crossing counters and drops the crossings collected by every plane-crossing scorer.
void resetPlaneCrossingScorers();

}  // namespace brix
