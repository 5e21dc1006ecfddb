// The stops of the program. None of these returns (haltOnError returns on a zero flag only).
//
// halt() is the orderly end of a successful run or of a one-shot mode: status 0. Every error stop ends
// with a non-zero status (1). halt and fatalError first run the stop clean-ups that the subsystems above
// core registered at start (the program registers: plugins closed, mutex pools destroyed); haltOnError
// runs none (the loader that raised the flag has reported the error).
//
// A stop may be reached from a worker thread: the process then ends from that thread without waiting for
// the other workers and without the clean-ups marked main-thread-only (the mutex pools: other workers may
// hold them), through std::quick_exit: no global is destroyed under the other workers, and what must still
// happen before the end (the console copy draining its pipe) is registered with std::at_quick_exit. When
// two threads stop at once, the first one ends the process and the second waits for it.
#pragma once

#include <string>

namespace brix {

inline constexpr int kExitSuccess = 0;          //!< successful run, one-shot mode done
inline constexpr int kExitError = 1;            //!< every error stop
inline constexpr int kExitErrorMinusOne = 255;  //!< error stops whose documented status is -1

//! Name of the parameter the last typed block getter looked up, named by fatalError(int). The input
//! language's getters set it (Parameter::lastSearchedParname refers to it).
extern std::string lastSearchedParameterName;

//! Registers a clean-up that every orderly stop (halt, haltWithError, fatalError, endProcess with cleanup)
//! runs before the process ends. Hooks run in registration order; a hook registered twice runs once; a
//! mainThreadOnly hook is skipped when the stop comes from a worker thread. Register on the main thread,
//! at start, before any worker runs.
void registerStopCleanup(void (*hook)(), bool mainThreadOnly);

// Orderly stop: clean-ups run, status 0. Prints nothing; but when the success check (setSuccessCheck)
// turns the run down, the status is 1.
[[noreturn]] void halt();

// The check halt() makes before it ends with status 0: one that returns false (after saying why on
// standard error) makes the status 1. The program sets the last guard on written maps
// (core/finite_maps.h: a run that wrote a map holding NaN or inf has failed); none is set by default.
using SuccessCheck = bool (*)();
void setSuccessCheck(SuccessCheck check);

// Orderly stop after an error its caller has reported: clean-ups run, status 1.
// Use it wherever an error message is followed by a stop.
[[noreturn]] void haltWithError();

// Error stop with a report on standard error: a newline (this overload only), then in red the message,
// a newline and "Fatal error: aborting simulation", then the normal colour and a newline. Clean-ups run,
// status 1.
[[noreturn]] void fatalError(const char* msg);
// As above, without the leading newline.
[[noreturn]] void fatalError(char* msg);
[[noreturn]] void fatalError(std::string msg);

// Error stop on a failure code of the typed block getters, reported as a newline, then in red "Error: "
// and the code's text, a newline, the normal colour and a newline. NAME is the parameter the last getter
// looked up: -600 "required parameter NAME is not present", -601 "parameter NAME is not unique", -602
// "definition of parameter NAME is not correct"; any other code prints "Error: " alone. Clean-ups run,
// status 1.
[[noreturn]] void fatalError(int code);

// Error stop on a flag shared by all processes of the run: the flag is taken from process root (-1: the
// master); a non-zero flag ends the process at once with status 1, without clean-ups and without a
// message; a zero flag returns.
void haltOnError(int flag, int root);

// A stop at a service this build does not have: "brix: not available in this build: <what>. The run stops
// here." in red on standard error, a hint when given, then an error stop (clean-ups run, status 1).
[[noreturn]] void stopNotAvailable(const std::string& what, const std::string& hint = "");

// The common end of the stops above: runs the registered clean-ups when cleanup is true (main-thread-only
// ones only on the main thread), then ends the process with the given status. Readers that print their
// own report end through it too (cleanup false), so that every stop passes the stop hook below.
[[noreturn]] void endProcess(int status, bool cleanup);

// A hook every stop calls, with its status, after its report and before any clean-up; none is set in the
// program. The fuzz targets set one that throws StopSignal, so that a reader's clean refusal of a bad file
// returns to the target instead of ending the process. A hook that returns lets the stop go on.
using StopHook = void (*)(int status);
void setStopHook(StopHook hook);

// Marks (or unmarks) the calling thread as one whose stops return to a caller through the stop hook (the
// embedding interface's calls, whose hook throws StopSignal on the thread that made the call): a stop's
// report there leaves out "Fatal error: aborting simulation", which would not be true. Returns the
// previous mark.
bool setStopsReturnOnThisThread(bool on);

// What the fuzz targets' stop hook throws: the status the stop would have ended the process with.
struct StopSignal {
  int status;
};

}  // namespace brix
