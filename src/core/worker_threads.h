// Worker threads of a task (tracking, primary sampling, table building, geometry checks, resampling, the
// optimiser): started together, joined together, and never left running when one of them cannot start.
#pragma once

#include <functional>

namespace brix {

//! Runs task(t) for t = 0 .. n-1 (at least one), each on a thread of its own, and returns once every
//! thread is joined. The threads begin their task together, once all of them exist: when the system cannot
//! start one (a limit on threads or on the address space for their stacks), none runs its task, the threads
//! already started are joined, and the run stops with status 1 and a message naming the work, the thread
//! and the reason ("Error: cannot start tracking thread 37 of 2000 (...)"). An exception a task throws does
//! not leave its thread: the first one by thread index is thrown again here, after the join.
void runWorkerThreads(const char* work, int n, const std::function<void(int)>& task);

}  // namespace brix
