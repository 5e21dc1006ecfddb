/*
 * Defines the run's primary, batch and particle-UID counters; the user primary limits start at -1
 * (no limit), the rest at zero or empty.
 */
#include "core/primary_counters.h"

namespace brix {

int iprim_min_user = -1;
int iprim_max_user = -1;
std::uint64_t maxtrackUID = 1000000000000000ULL;
std::uint64_t mintrackUID = 0;
int nprim = 0;
bool lNprimIsSet = false;
std::vector<std::uint64_t> pbstart;
std::vector<std::uint64_t> jnprim;
std::vector<std::uint64_t> pblast;
std::vector<int> batchJpbs;
std::vector<bool> batchHasBeenGenerated;
std::int64_t MaxPrimaryPerBatch = 0;
int nprimbatch = 0;
int ibatchcurr = 0;
int ibatchnext = 0;
int jpbmin_batch = 0;
int jpbmax_batch = 0;
int numsectot = 0;
// Starts at kNoRayUIDYet (all bits set): the first newRayUID adds one and wraps to UID 0.
std::atomic<std::uint64_t> lastRayUID{kNoRayUIDYet};
int ntrackOnly = 0;
int trackBegin = 0;
int nrepetitions = 0;
int currRepetition = 0;
std::uint64_t nraytot = 0;
std::uint64_t numprimtot = 0;
std::int64_t nray = 0;
std::int64_t nprimtotMPI = 0;
std::int64_t numprimrep = 0;
double totprimweight = 0;
double totprimweight_rep = 0;

}  // namespace brix
