// The stops of the program. None of these returns (haltOnError returns on a zero flag only).
//
// halt() is the orderly end of a successful run or of a one-shot mode: status 0. Every error stop ends
// with a non-zero status (1). halt and fatalError close the plugins and destroy the mutex pools first;
// haltOnError does neither (the loader that raised the flag has reported the error).
//
// A stop may be reached from a worker thread: the process then ends from that thread without waiting for
// the other workers and without destroying the mutex pools (other workers may hold them). When two
// threads stop at once, the first one ends the process and the second waits for it.
#pragma once

#include <string>

namespace brix {

inline constexpr int kExitSuccess = 0;          //!< successful run, one-shot mode done
inline constexpr int kExitError = 1;            //!< every error stop
inline constexpr int kExitErrorMinusOne = 255;  //!< error stops whose documented status is -1

// Orderly stop: plugins closed, mutex pools destroyed, status 0. Prints nothing.
[[noreturn]] void halt();

// Orderly stop after an error its caller has reported: plugins closed, mutex pools destroyed, status 1.
// Use it wherever an error message is followed by a stop.
[[noreturn]] void haltWithError();

// Error stop with a report on standard error: a newline (this overload only), then in red the message,
// a newline and "Fatal error: aborting simulation", then the normal colour and a newline. Plugins closed,
// mutex pools destroyed, status 1.
[[noreturn]] void fatalError(const char* msg);
// As above, without the leading newline.
[[noreturn]] void fatalError(char* msg);
[[noreturn]] void fatalError(std::string msg);

// Error stop on a failure code of the typed block getters, reported as a newline, then in red "Error: "
// and the code's text, a newline, the normal colour and a newline. NAME is the parameter the last getter
// looked up: -600 "required parameter NAME is not present", -601 "parameter NAME is not unique", -602
// "definition of parameter NAME is not correct"; any other code prints "Error: " alone. Plugins closed,
// mutex pools destroyed, status 1.
[[noreturn]] void fatalError(int code);

// Error stop on a flag shared by all processes of the run: the flag is taken from process root (-1: the
// master); a non-zero flag ends the process at once with status 1, without closing plugins and without a
// message; a zero flag returns.
void haltOnError(int flag, int root);

// The common end of the stops above: closes the plugins and destroys the mutex pools when cleanup is true
// (pools only on the main thread), then ends the process with the given status. Readers that print their
// own report end through it too (cleanup false), so that every stop passes the stop hook below.
[[noreturn]] void endProcess(int status, bool cleanup);

// A hook every stop calls, with its status, after its report and before anything is closed; none is set
// in the program. The fuzz harnesses set one that throws StopSignal, so that a reader's clean refusal of a
// bad file returns to the harness instead of ending the process. A hook that returns lets the stop go on.
using StopHook = void (*)(int status);
void setStopHook(StopHook hook);

// What the fuzz harnesses' stop hook throws: the status the stop would have ended the process with.
struct StopSignal {
  int status;
};

}  // namespace brix
