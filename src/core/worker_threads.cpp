#include "core/worker_threads.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/memory_budget.h"
#include "core/thread_locks.h"

namespace brix {

namespace {

// The start gate: the threads wait on it until every thread of the task exists (go), or one could not be
// started (abort: they return without running the task). A task whose threads wait for one another (the
// tracking threads add each other's scores) would otherwise wait for ever on a thread that never came.
enum Gate : int { kGateClosed = 0, kGateGo = 1, kGateAbort = 2 };

struct Task {
  std::atomic<int> gate{kGateClosed};
  std::atomic<bool> failed{false};  //!< a task threw: the others leave at their next poll
  const std::function<void(int)>* body = nullptr;
  const std::function<void()>* wake = nullptr;
  std::vector<std::exception_ptr> errors;  //!< one slot per thread, each written by its own thread only
};

struct Worker {
  Task* task = nullptr;
  int index = 0;
};

// What leaveIfWorkersStopped throws: a task leaving because another failed; not a failure of its own.
struct WorkerStopped {};

// The work the calling thread is a worker of (nullptr on a thread that is none).
thread_local Task* tlsTask = nullptr;

void* workerMain(void* arg) {
  const Worker& w = *static_cast<const Worker*>(arg);
  Task& task = *w.task;
  task.gate.wait(kGateClosed, std::memory_order_acquire);
  if (task.gate.load(std::memory_order_acquire) != kGateGo) return nullptr;
  tlsTask = &task;
  try {
    (*task.body)(w.index);
  } catch (const WorkerStopped&) {
    // Left because another worker failed: that one is reported.
  } catch (...) {
    task.errors[static_cast<std::size_t>(w.index)] = std::current_exception();
    task.failed.store(true, std::memory_order_release);
    if (task.wake && *task.wake) {
      try {
        (*task.wake)();
      } catch (...) {
      }
    }
  }
  tlsTask = nullptr;
  return nullptr;
}

// The report of a failed task: what it threw, in words.
bool isAllocationFailure(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string failureText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return "it could not allocate memory (std::bad_alloc)";
  } catch (const std::exception& x) {
    return std::string("it threw: ") + x.what();
  } catch (...) {
    return "it threw an exception of unknown type";
  }
}

// Writes a message that must reach the user even when memory has run out: composed in a string when it
// can be, else the fixed text alone.
void reportWorkerFailure(const std::string& text, const char* fallback) {
  std::cout.flush();
  const bool lineOpen = consoleLineOpen;
  consoleLineOpen = false;
  std::fputs(lineOpen ? "\n" : "", stderr);
  std::fputs(redcolor, stderr);
  std::fputs(text.empty() ? fallback : text.c_str(), stderr);
  std::fputs(normalcolor, stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
}

}  // namespace

bool workersStopped() {
  const Task* t = tlsTask;
  return t != nullptr && t->failed.load(std::memory_order_relaxed);
}

void leaveIfWorkersStopped() {
  if (workersStopped()) throw WorkerStopped{};
}

bool onWorkerThread() { return tlsTask != nullptr; }

void runWorkerThreads(const char* work, int n, const std::function<void(int)>& body,
                      const std::function<void()>& wake) {
  if (n < 1) n = 1;
  Task task;
  task.body = &body;
  task.wake = &wake;
  task.errors.assign(static_cast<std::size_t>(n), nullptr);
  std::vector<Worker> workers(static_cast<std::size_t>(n));
  std::vector<pthread_t> threads(static_cast<std::size_t>(n));
  int started = 0;
  int failure = 0;
  for (; started < n; ++started) {
    workers[static_cast<std::size_t>(started)] = Worker{&task, started};
    failure = pthread_create(&threads[static_cast<std::size_t>(started)], nullptr, workerMain,
                             &workers[static_cast<std::size_t>(started)]);
    if (failure != 0) break;
  }
  task.gate.store(failure == 0 ? kGateGo : kGateAbort, std::memory_order_release);
  task.gate.notify_all();
  for (int t = 0; t < started; ++t) pthread_join(threads[static_cast<std::size_t>(t)], nullptr);
  const bool nested = tlsTask != nullptr;
  if (failure != 0) {
    std::string text;
    try {
      text = "Error: cannot start " + std::string(work) + " thread " + std::to_string(started) + " of " +
             std::to_string(n) + " (" + std::strerror(failure) +
             "): the system gives this process no more threads, or no more address space for their stacks (" +
             std::to_string(threadStackReserve() >> 10) + " kB each; " + memoryLimitsText() +
             "). Nothing of this work was done; run with fewer threads (-numThreads, or BRIX_MAX_THREADS).";
    } catch (...) {
    }
    reportWorkerFailure(text, "Error: cannot start a worker thread. Nothing of this work was done; run with fewer "
                              "threads (-numThreads, or BRIX_MAX_THREADS).");
    if (nested) throw WorkerFailureReported{};
    haltWithError();
  }
  int first = -1;
  for (int t = 0; t < n && first < 0; ++t)
    if (task.errors[static_cast<std::size_t>(t)]) first = t;
  if (first < 0) return;
  const std::exception_ptr& e = task.errors[static_cast<std::size_t>(first)];
  // The stops that unwind (the fuzz targets' hook) and a nested work's reported failure travel on as they are.
  bool reported = false;
  try {
    std::rethrow_exception(e);
  } catch (const StopSignal&) {
    throw;
  } catch (const WorkerFailureReported&) {
    reported = true;
  } catch (...) {
  }
  if (!reported) {
    std::string text;
    try {
      text = "Error: " + std::string(work) + " thread " + std::to_string(first) + " of " + std::to_string(n) +
             " failed: " + failureText(e) + ". Every " + work + " thread was stopped and the run ends here";
      if (isAllocationFailure(e))
        text += " (" + memoryLimitsText() +
                "). Run with fewer threads (-numThreads, or BRIX_MAX_THREADS), or give the process more memory.";
      else
        text += ".";
    } catch (...) {
    }
    reportWorkerFailure(text, "Error: a worker thread failed; every worker was stopped and the run ends here.");
  }
  if (nested) throw WorkerFailureReported{};
  haltWithError();
}

}  // namespace brix
