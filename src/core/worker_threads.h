// Worker threads of a task (tracking, primary sampling, table building, geometry checks, resampling, the
// optimiser): started together, joined together, and never left running when one of them cannot start,
// cannot allocate or throws.
#pragma once

#include <functional>

namespace brix {

//! Runs task(t) for t = 0 .. n-1 (at least one), each on a thread of its own, and returns once every
//! thread is joined. The threads begin their task together, once all of them exist: when the system cannot
//! start one (a limit on threads or on the address space for their stacks), none runs its task, the threads
//! already started are joined, and the run stops with status 1 and a message naming the work, the thread,
//! the thread count, the reason and the memory limits ("Error: cannot start tracking thread 37 of 2000
//! (...)"). A task that throws (std::bad_alloc when it cannot allocate) does not take its thread down: the
//! other tasks of the work are told to stop (workersStopped(), and wake() is called so that a task waiting
//! for another wakes up to see it), every thread is joined, and the run stops with status 1 and a message
//! naming the work, the failed thread (the first by index), the thread count, what it threw and the memory
//! limits. No thread waits for one that has gone. The stop of a nested call (a worker's own workers) reaches
//! the outer work, which stops its other workers in turn; the message is printed once. A StopSignal (the
//! stop hook of the fuzz targets) is thrown again on the calling thread after the join.
void runWorkerThreads(const char* work, int n, const std::function<void(int)>& task,
                      const std::function<void()>& wake = nullptr);

//! On a worker thread of runWorkerThreads: true once another worker of the same work has failed. A task that
//! runs long, or waits for other workers, polls it and leaves (leaveIfWorkersStopped()). False elsewhere.
bool workersStopped();

//! Leaves the task (by an exception runWorkerThreads catches and does not report) when workersStopped().
void leaveIfWorkersStopped();

//! True on a worker thread of runWorkerThreads (a tracking thread running a plugin's step hooks, say).
bool onWorkerThread();

//! What runWorkerThreads throws, called on a worker thread (a worker's own workers), once it has reported
//! the failure of its work: the outer work stops its other workers and ends the run without a second
//! message. Code that carries a worker's exception to its caller by hand (the GPU branch's two roles) may
//! bring it to the program's last guard, which ends the run with status 1 and no further message.
struct WorkerFailureReported {};

}  // namespace brix
