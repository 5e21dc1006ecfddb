// The primary list of a batch. A serial seeding pass gives every primary its own random seed, a unique
// 64-bit identifier and its fixed start values; worker threads then sample it (beam/primary_sampling.h).
//
// Seeds: each pencil beam owns a xorshift64 state; its primaries take, one after the other, the bitwise
// complement of its successive states. The state a beam reaches is written back into the beam at the end
// of every batch, so a beam whose primaries span two batches goes on where it stopped and no two
// primaries of a run share a seed. Seeds and identifiers depend only on the order of the list, never on
// the number of sampling threads.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "records/ray.h"

namespace brix {

struct DeliveryPhaseElement;

extern std::vector<Ray> primaryList;                 //!< the batch's primaries for CPU tracking
extern std::vector<RayGPU> primaryListGPU_A;         //!< GPU list of even batches
extern std::vector<RayGPU> primaryListGPU_B;         //!< GPU list of odd batches
extern std::vector<RayGPU>* primaryListGPU;          //!< the GPU list being filled
extern std::vector<DeliveryPhaseElement*> batchPhaseElements;  //!< the phase elements of the batch
extern uint64_t iprimbatch_start;                    //!< run-wide index of the batch's first primary

//! A run of consecutive primaries of one pencil beam in one geometry set-up (one phase element's share
//! of a batch).
struct PrimaryRun {
  int igeom = 0;        //!< geometry set-up
  int jpb = 0;          //!< pencil beam: index in penbeams_all
  uint64_t count = 0;   //!< primaries
};

//! The seeding pass over runs laid out back to back in list (CPU records; the list is resized).
void seedPrimaries(const std::vector<PrimaryRun>& runs, std::vector<Ray>& list);
//! The same for GPU records (no identifiers, though the UID counter advances alike).
void seedPrimaries(const std::vector<PrimaryRun>& runs, std::vector<RayGPU>& list);

//! Samples the current list (primaryList, or *primaryListGPU with GPU devices) on nthreads threads.
void samplePrimaryList(int nthreads);

//! Primaries of the run whose energy lies above the stopping-power tables of their particle (a beam's
//! energy spread draws them there). They are tracked from the energy drawn, with the values of the tables'
//! last energy above it (stopping power, step limits), as the tables' lookups give off their upper end;
//! the dump of their batch holds that energy and reads back. Counted over each batch's list, generated or
//! read back; reportPrimariesAboveTables says it once at the end of the run.
void notePrimariesAboveTables();
void reportPrimariesAboveTables();

//! The seeding pass over batchPhaseElements into the current list.
void fillPrimarySeed_v4();
//! The GPU list of the batch being tracked: B for an odd ibatchcurr, else A.
std::vector<RayGPU>& getCurrGPUPrimaryList();
//! batchJpbs := the distinct pencil-beam indices of the current list, ascending.
void updateBatchJPBlistUsingDumpedRays();
//! The dump file of the engine that tracks (working directory): "dumpRayCPU.bin", or "dumpRayGPU.bin" with
//! GPU devices.
const char* primaryDumpFileName();
//! The files of fixed name that a switch of the run reads back (the dump of lUndumpPrimaryList, the primary
//! log of replayUIDFromPrimaryLog), checked at the set-up once the engine is chosen: a file of that name that
//! is no readable file stops the run naming the key, its line and the path (a missing dump is told where it
//! is read, by its own message).
void checkReadBackFiles();
//! One line per record of the current list (no run path uses it).
void writePrimaryList(std::ostream& os);
//! Discontinued entry points: each stops the run with its message (status 1).
void generatePrimaryList(unsigned long& n);
void* pbFilledAsyncChecker(void* arg);

//! The tag list of a batch as the delivery report prints it: one tag "pbtag = t"; more "pbtags = [...]";
//! unless full, only the first five and last five with "...," between them.
std::string formatBatchTags(const std::vector<int>& sortedTags, bool full);

}  // namespace brix
