// The start-up of the brix program: the command line read in a fixed order (each getter removes what it
// consumes, and several steps read what earlier steps set), colours, the console log, the prepared input,
// verbosity, banner, threads, primaries and seed, the installation environment, the one-shot modes, the
// checks of the GPU and plugin options and of left-over options, and then the set-up of the run.
//
// Where the start-up reaches a service this build does not have yet, it stops there with a message that
// names what is missing and a non-zero status; it never pretends the missing step ran.
#pragma once

#include <string>

#include "core/fatal_error.h"  // stopNotAvailable

namespace brix {

//! The whole program: returns only when the console could not be redirected (result 1); every other path
//! ends the process.
int runProgram(int argc, char** argv);

//! Registers with the stops (core/fatal_error.h) what every orderly stop must close above core: the
//! plugins, then the mutex pools (main thread only). The first thing the program does.
void registerStopCleanups();

//! Writes the prepared input of a named main input file: the output directory and its "log" folder are
//! created, the main input's "include:" directives are expanded and the text is written to
//! "<outputDir>/log/run.inp" (a new file renamed into place). A failure is reported with the path and
//! ends the run with status 1.
void writePreparedInput(const std::string& mainInput, const std::string& outputDirectory);

//! Creates "<outputDirectory>/log" with its parents; a failure is reported with the path and ends the run
//! with status 1.
void makeLogFolder(const std::string& outputDirectory);

//! Parses the value of "-rseed": an unsigned 64-bit decimal number at the start of the text (leading
//! blanks allowed, text after the number ignored). False when there is none or it does not fit.
bool parseRandomSeed(const std::string& text, unsigned long long& seed);

//! The pencil-beam index: "# jpb   pbID   fieldID", then per beam of penbeams_all its index, ID and field
//! number (the field ID without its "Field_" prefix; a shorter ID is written whole). Nothing is written
//! when the file cannot be opened.
void writePencilBeamIndex(const std::string& path);

//! The optimise-only mode after the set-up: the optimiser's settings (convergence 1e-4, scaling 1, at most
//! 5000 passes); a plan without a planning target stops here with a clear message and status 1. The run
//! then tracks every beam once, its Phantom dose kept per beam (requestOptimizerColumns in the set-up).
void startOptimizeOnly();

//! Files of the optimise-only mode in the output directory: the plan with the fitted fluences (read back
//! by "include:" in a normal run, beams in the column form of their pbmaster) and the dose it gives on the
//! Phantom grid as fitted.
inline constexpr const char* kOptimizedPlanFile = "rtplan_optimized.in";
inline constexpr const char* kOptimizedDoseFile = "Phantom.OptimizedDose.mhd";

//! The end of the optimise-only mode, in place of the run's output: each tracked beam's dose column is
//! handed to the optimiser, the fitted fluences are written as the plan file, the fitted dose as a map,
//! then the timing summary and halt.
[[noreturn]] void finishOptimizeOnly();

}  // namespace brix
