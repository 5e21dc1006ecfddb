#include "core/worker_threads.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "core/colors.h"
#include "core/fatal_error.h"

namespace brix {

namespace {

// The start gate: the threads wait on it until every thread of the task exists (go), or one could not be
// started (abort: they return without running the task). A task whose threads wait for one another (the
// tracking threads add each other's scores) would otherwise wait for ever on a thread that never came.
enum Gate : int { kGateClosed = 0, kGateGo = 1, kGateAbort = 2 };

struct Task {
  std::atomic<int> gate{kGateClosed};
  const std::function<void(int)>* body = nullptr;
  std::vector<std::exception_ptr> errors;  //!< one slot per thread, each written by its own thread only
};

struct Worker {
  Task* task = nullptr;
  int index = 0;
};

void* workerMain(void* arg) {
  const Worker& w = *static_cast<const Worker*>(arg);
  Task& task = *w.task;
  task.gate.wait(kGateClosed, std::memory_order_acquire);
  if (task.gate.load(std::memory_order_acquire) != kGateGo) return nullptr;
  try {
    (*task.body)(w.index);
  } catch (...) {
    task.errors[static_cast<std::size_t>(w.index)] = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void runWorkerThreads(const char* work, int n, const std::function<void(int)>& body) {
  if (n < 1) n = 1;
  Task task;
  task.body = &body;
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
  if (failure != 0) {
    std::cout.flush();
    std::cerr << redcolor << "Error: cannot start " << work << " thread " << started << " of " << n << " ("
              << std::strerror(failure)
              << "): the system gives this process no more threads, or no more address space for their stacks. "
                 "Nothing of this work was done; run with fewer threads (-numThreads, or BRIX_MAX_THREADS)."
              << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
  for (const std::exception_ptr& e : task.errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace brix
