#include "core/fatal_error.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "core/colors.h"

namespace brix {

std::string lastSearchedParameterName;

namespace {

// The clean-ups registered by the subsystems above core; a fixed table, so a stop allocates nothing.
constexpr int kMaxStopCleanups = 16;
struct StopCleanup {
  void (*hook)() = nullptr;
  bool mainThreadOnly = false;
};
StopCleanup stopCleanups[kMaxStopCleanups];
int numStopCleanups = 0;

// Static initialisation runs on the thread that runs main.
const std::thread::id mainThreadId = std::this_thread::get_id();

std::atomic<bool> stopping{false};
thread_local bool stoppingHere = false;
thread_local bool stopsReturnHere = false;
std::atomic<StopHook> stopHook{nullptr};
std::atomic<SuccessCheck> successCheck{nullptr};

void flushStreams() {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
}

void writeError(const std::string& text) {
  std::cerr << text;
  std::cerr.flush();
}

// Claims the stop for this thread. Returns false when this thread is already stopping (a close hook that
// stops again); a second thread that stops while another one is ending the process waits here for it.
bool claimStop() {
  if (stoppingHere) return false;
  stoppingHere = true;
  if (stopping.exchange(true)) {
    for (;;) pause();
  }
  return true;
}

[[noreturn]] void finishStop(int status, bool cleanup, bool first) {
  if (const StopHook hook = stopHook.load(); hook != nullptr && first) {
    // The hook may not return: the stop is then undone so that the next one reports again.
    stoppingHere = false;
    stopping.store(false);
    hook(status);
    stoppingHere = true;
    stopping.store(true);
  }
  if (!first) {
    flushStreams();
    std::quick_exit(status);
  }
  const bool onMainThread = std::this_thread::get_id() == mainThreadId;
  if (cleanup) {
    for (int i = 0; i < numStopCleanups; ++i) {
      if (onMainThread || !stopCleanups[i].mainThreadOnly) stopCleanups[i].hook();
    }
  }
  if (onMainThread) std::exit(status);
  // From a worker thread: the other workers still run and read the program's globals, so the exit
  // handlers that destroy those globals must not run under them. Flush what was written and end through
  // the quick-exit handlers, which destroy nothing (the console copy waits there for its last lines).
  flushStreams();
  std::quick_exit(status);
}

[[noreturn]] void reportAndStop(const std::string& msg, bool leadingNewline) {
  const bool first = claimStop();
  std::string text;
  if (leadingNewline) text += '\n';
  text += redcolor;
  text += msg;
  if (!stopsReturnHere) text += "\nFatal error: aborting simulation";
  text += normalcolor;
  text += '\n';
  writeError(text);
  finishStop(kExitError, true, first);
}

}  // namespace

void registerStopCleanup(void (*hook)(), bool mainThreadOnly) {
  if (hook == nullptr) return;
  for (int i = 0; i < numStopCleanups; ++i) {
    if (stopCleanups[i].hook == hook) return;
  }
  if (numStopCleanups == kMaxStopCleanups) {
    std::cerr << "brix: too many stop clean-ups registered (at most " << kMaxStopCleanups << ")\n";
    std::abort();
  }
  stopCleanups[numStopCleanups++] = {hook, mainThreadOnly};
}

void setStopHook(StopHook hook) {
  stopHook.store(hook);
}

bool setStopsReturnOnThisThread(bool on) {
  const bool was = stopsReturnHere;
  stopsReturnHere = on;
  return was;
}

void endProcess(int status, bool cleanup) {
  finishStop(status, cleanup, claimStop());
}

void halt() {
  // A successful end that its check turns down (it has said why) is an error stop.
  if (const SuccessCheck check = successCheck.load(); check != nullptr && !check())
    endProcess(kExitError, true);
  endProcess(kExitSuccess, true);
}

void setSuccessCheck(SuccessCheck check) {
  successCheck.store(check);
}

void haltWithError() {
  endProcess(kExitError, true);
}

void fatalError(const char* msg) {
  reportAndStop(msg != nullptr ? msg : "", true);
}

void fatalError(char* msg) {
  reportAndStop(msg != nullptr ? msg : "", false);
}

void fatalError(std::string msg) {
  reportAndStop(msg, false);
}

void fatalError(int code) {
  const bool first = claimStop();
  const std::string& name = lastSearchedParameterName;
  std::string text = "\n";
  text += redcolor;
  text += "Error: ";
  switch (code) {
    case -600:
      text += "required parameter " + name + " is not present";
      break;
    case -601:
      text += "parameter " + name + " is not unique";
      break;
    case -602:
      text += "definition of parameter " + name + " is not correct";
      break;
    default:
      break;
  }
  text += "\n";
  text += normalcolor;
  text += "\n";
  writeError(text);
  finishStop(kExitError, true, first);
}

void stopNotAvailable(const std::string& what, const std::string& hint) {
  std::cout.flush();
  std::cerr << redcolor << "brix: not available in this build: " << what << ". The run stops here."
            << normalcolor << "\n";
  if (!hint.empty()) std::cerr << hint << "\n";
  std::cerr.flush();
  haltWithError();
}

}  // namespace brix
