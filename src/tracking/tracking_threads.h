// The tracking threads of a batch and the order-independent scoring they use.
//
// Work split: primary j of the list goes to thread j mod n, in increasing j; each thread tracks its
// primary and then every particle of its own first-in-first-out list (the primary's whole shower) before
// its next primary, so one primary's shower always runs on one thread with the primary's own random
// stream, whatever the thread count.
//
// Scoring on several threads: a thread does not add into the shared scorer arena while it tracks; it
// collects its additions per arena value in a private table (values summed in the thread's own, fixed
// order). The batch runs in rounds of primaries: at the end of each the threads wait for each other and
// add the tables into the arena, each thread a share of the elements, every element's sums in thread
// order. A round's size follows from the table sizes of the last one (the tables stay small however long
// the batch), and those sizes depend on the primaries only. The sums are therefore the same bit for bit
// on every run with the same thread count and seeds, and agree between thread counts to the rounding of
// double sums (~1e-15 relative). With one thread the additions go straight into the arena, without a
// lock: nothing else writes the arena until that thread is joined.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tracking/ray.h"

namespace brix {

//! Adds value at the arena element p: into the calling tracking thread's private table when it has one,
//! directly on the only tracking thread of a one-thread batch, else under ivoxel_scoring_mutex[voxel mod 67].
void scoreAdd(double* p, double value, uint64_t voxel);

extern std::string progressMark;  //!< one mark of the tracking progress meter ("#")
extern int minorTicMarked;        //!< number of the last mark printed, modulo 10

//! Tracks list[jmin..jmax] (all when jmin and jmax are -1) on pthreads_max_num threads and all their
//! secondaries; every tracked entry ends with T = -666, entries with T < 0 or a UID outside the tracked
//! window are skipped. Returns the number of secondaries tracked.
//! With progress, thread 0 prints the progress meter: mark k (k = 1, 2, ...) once the number of list
//! entries from jmin up to the primary it has just tracked reaches k % of the range, at most one mark per
//! tracked primary, and after every tenth mark " k% tracked" on its own line.
long trackParticles(std::vector<Ray>& list, int jmin = -1, int jmax = -1, bool progress = false);

//! Closing report of the tracks cut at the step cap (nothing when none was cut); called once per run.
void reportTracksCutAtStepCap();

}  // namespace brix
