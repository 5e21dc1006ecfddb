// The console copy of a run: everything the program prints on standard output and standard error also
// goes into a log file, through a child process of the standard tee utility fed by a pipe. And the
// program's own tee ("-winTee"), which copies its standard input to standard output and a log file.
#pragma once

#include <string>

namespace brix {

inline constexpr int kTeeStarted = 0;        //!< both streams now go through tee into the log
inline constexpr int kTeeRedirectFailed = 1;  //!< a stream could not be redirected
inline constexpr int kTeeNotStarted = 2;     //!< tee could not be started; the streams are unchanged

//! Starts "tee <logPath>" (the path handed over as one argument, no shell) on a pipe and makes the pipe
//! descriptors 1 and 2. At the end of the process (exit, or the quick exit of a stop from a worker thread)
//! the streams are flushed and closed and the tee child is waited for, so that the log and standard output
//! are complete when the program has ended. Returns one of the codes above.
int startConsoleTee(const std::string& logPath);

//! Copies standard input to standard output and appends it to the file at path, flushing the file after
//! every newline; exits with status 0 at the end of input. A file that cannot be opened (also a null
//! path): "Error: cannot open log file: " + path on standard error, exit status 1.
[[noreturn]] void winTee(const char* path);

}  // namespace brix
