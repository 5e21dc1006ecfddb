// The second half of the program: the run loop over iterations and batches, and the end of the run
// (averaging over iterations, output, RBE, plugins closed, timing summary, post-delivery scripts).
#pragma once

#include <string>

namespace brix {

//! Seconds spent in each phase of the run, printed by the timing summary.
struct RunTimings {
  double initialization = 0;
  double pbSkimming = 0;
  double primaryList = 0;
  double deliveryChecking = 0;
  double geometryChecking = 0;
  double tracking = 0;
  double rbeModels = 0;
  double writingOutput = 0;
};
extern RunTimings runTimings;

//! Delivers every batch of every iteration, then ends the run (endOfRun). Never returns.
[[noreturn]] void runLoop();

//! The estimated time to completion of the batch line: "  ETA = %d h : %d m " above an hour,
//! "  ETA = %d m : %d s " above a minute, else "  ETA = %.1f s ".
std::string formatEta(float seconds);

//! Divides every value of every scorer accumulator by the number of iterations (nothing for one).
void averageAccumulatorsOverIterations(int iterations);

//! The output of the run, in order: ROI text (when asked), region property maps, region scorer maps into
//! "score", legacy output names. Times it into runTimings.writingOutput.
void writeRunOutput();

//! The timing summary of the run (total = the stopwatch's seconds) on standard output.
void printTimingSummary(double total);

//! Output, RBE, plugins closed, stopwatch stopped, timing summary, post-delivery scripts, then halt.
[[noreturn]] void endOfRun();

}  // namespace brix
