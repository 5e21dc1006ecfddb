// Primaries, batches and run counters.
// Worker threads write the counters under the locks of thread_locks.h; the UID counter is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace brix {

extern int iprim_min_user;                  //!< first primary index to track, -1 = no limit
extern int iprim_max_user;                  //!< last primary index to track, -1 = no limit
extern std::uint64_t maxtrackUID;           //!< highest particle UID tracked (10^15)
extern std::uint64_t mintrackUID;           //!< lowest particle UID tracked
extern int nprim;                           //!< number of primaries of the run
extern bool lNprimIsSet;                    //!< the number of primaries was given
extern std::vector<std::uint64_t> pbstart;  //!< first primary index of each pencil beam
extern std::vector<std::uint64_t> jnprim;   //!< primaries of each pencil beam of the GPU batch, as batchJpbs
extern std::vector<std::uint64_t> pblast;   //!< last primary index of each pencil beam
extern std::vector<int> batchJpbs;          //!< pencil-beam indexes of the current batch, sorted, distinct
extern std::vector<bool> batchHasBeenGenerated;  //!< the primaries of batch i were generated
extern std::int64_t MaxPrimaryPerBatch;          //!< largest number of primaries per batch
extern int nprimbatch;                           //!< primaries of the current batch
extern int ibatchcurr;                           //!< current batch
extern int ibatchnext;                           //!< next batch
extern int jpbmin_batch;                         //!< lowest pencil-beam index of the current batch
extern int jpbmax_batch;                         //!< highest pencil-beam index of the current batch
extern int numsectot;                            //!< secondaries tracked
extern std::atomic<std::uint64_t> lastRayUID;    //!< the last particle UID given out (kNoRayUIDYet: none)
extern int ntrackOnly;                           //!< number of primaries to track only
extern int trackBegin;                           //!< first primary to track
extern int nrepetitions;                         //!< repetitions of the run
extern int currRepetition;                       //!< current repetition
extern std::uint64_t nraytot;                    //!< particles tracked
extern std::uint64_t numprimtot;                 //!< primaries tracked
extern std::int64_t nray;                        //!< particles tracked in the current batch
extern std::int64_t nprimtotMPI;                 //!< primaries tracked over all processes
extern std::int64_t numprimrep;                  //!< primaries of the current repetition
extern double totprimweight;                     //!< summed weight of the primaries
extern double totprimweight_rep;                 //!< summed weight of the primaries of the current repetition

//! The counter's value before any particle is made ("-1"): the first particle of a run takes UID 0.
inline constexpr std::uint64_t kNoRayUIDYet = ~std::uint64_t{0};

// A new particle UID: one more than the last given out. Safe from any thread; UIDs never repeat.
inline std::uint64_t newRayUID() {
  return lastRayUID.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Particles that bring their UIDs with them (primaries read back from a dump): the counter moves on to the
// highest of them unless it is past it already, so that no particle made later takes one of theirs.
inline void takeRayUIDsUpTo(std::uint64_t uid) {
  std::uint64_t last = lastRayUID.load(std::memory_order_relaxed);
  while ((last == kNoRayUIDYet || last < uid) &&
         !lastRayUID.compare_exchange_weak(last, uid, std::memory_order_relaxed)) {
  }
}

// A block of count consecutive new UIDs, as count calls of newRayUID would give them: returns the first.
inline std::uint64_t newRayUIDs(std::uint64_t count) {
  return lastRayUID.fetch_add(count, std::memory_order_relaxed) + 1;
}

}  // namespace brix
