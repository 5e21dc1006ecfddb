// The tracking threads of a batch and the order-independent scoring they use.
//
// Work split: primary j of the list goes to thread j mod n, in increasing j; each thread tracks its
// primary and then every particle of its own first-in-first-out list (the primary's whole shower) before
// its next primary, so one primary's shower always runs on one thread with the primary's own random
// stream, whatever the thread count.
//
// Scoring on several threads: a thread does not add into the shared scorer arena while it tracks; it
// appends its additions to a private log (consecutive additions to one element summed first), cut into
// segments of a fixed number of additions at primary boundaries. Round r is the r-th segment of every
// thread; each thread adds a share of the elements of a complete round into the arena, the segments in
// thread order, round after round, while it tracks on (it waits only when it runs a whole ring of
// segments ahead of the slowest thread). Where a thread cuts its log depends on its own primaries only,
// so the sums are the same bit for bit on every run with the same thread count and seeds, and agree
// between thread counts to the rounding of double sums (~1e-15 relative). With one thread the additions
// go straight into the arena, without a lock: nothing else writes the arena until that thread is joined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/ray.h"

namespace brix {

//! Adds value at the arena element p: into the calling tracking thread's log when it has one, directly on
//! the only tracking thread of a one-thread batch, else under ivoxel_scoring_mutex[voxel mod 67].
void scoreAdd(double* p, double value, uint64_t voxel);

//! Additions a tracking thread logs before it hands the segment on to be added into the arena (32,768;
//! tests set small values to hand over at every primary). 0 restores the default.
void setScoreSegmentEntries(std::size_t entries);

extern std::string progressMark;  //!< one mark of the tracking progress meter ("#")
extern int minorTicMarked;        //!< number of the last mark printed, modulo 10

//! Tracks list[jmin..jmax] (all when jmin and jmax are -1) on pthreads_max_num threads and all their
//! secondaries; every tracked entry ends with T = -666, entries with T < 0 or a UID outside the tracked
//! window are skipped. Returns the number of secondaries tracked.
//! With progress, thread 0 prints the progress meter: mark k (k = 1, 2, ...) once the number of list
//! entries from jmin up to the primary it has just tracked reaches k % of the range, at most one mark per
//! tracked primary, and after every tenth mark " k% tracked" on its own line.
long trackParticles(std::vector<Ray>& list, int jmin = -1, int jmax = -1, bool progress = false);

//! Memory that n tracking threads take beside the run's own arrays [bytes], when full: each keeps a ring of
//! score-log segments of up to 32,768 additions, every segment split into n parts, so the need grows with
//! n squared (~3 MB a thread for a few threads, 1.4 TB for 100,000).
double trackingThreadsMemory(int n);

//! Address space n tracking threads take beside the run's arrays [bytes]: their score logs when full and
//! their stacks (which count against an address-space limit, touched or not).
double trackingThreadsAddressSpace(int n);

//! n tracking threads fit the memory the process can still take, and their address space the room left
//! under its address-space limit.
bool trackingThreadsFit(int n);

//! The largest thread count up to n that fits (trackingThreadsFit); 0 when not even one does.
int trackingThreadsThatFit(int n);

//! Stops the run with status 1 and a message naming the thread count, what the threads need, the memory
//! limits and the count that fits, when n tracking threads do not fit; checked before they start.
void refuseTrackingThreadsBeyondMemory(int n);

//! Closing report of the tracks cut at the step cap (nothing when none was cut); called once per run.
void reportTracksCutAtStepCap();

}  // namespace brix
