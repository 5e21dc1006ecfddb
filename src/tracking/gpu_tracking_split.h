// The GPU branch of the batch tracking: the GPU engine tracks batch k on one thread while a second thread
// generates the primaries of batch k+1 on the CPU, so that a GPU run does not wait for its primary lists.
//
// The two threads share nothing but the two alternating GPU primary lists: the list of an even batch is
// primaryListGPU_A, of an odd batch primaryListGPU_B. The tracking thread hands the current batch's list
// (getCurrGPUPrimaryList, chosen by ibatchcurr) to the engine; the generation thread fills the other one
// with batch ibatchnext. The generator carries every pencil beam's random state forward from batch to
// batch in batch order, exactly as a generation between two trackings does, so the primaries, and with
// them the dose, are the same as in the serial order.
#pragma once

namespace brix {

//! Runs splitTrackAndPrim as role 0 and role 1 on two worker threads (core/worker_threads.h: when one
//! cannot be started, neither role runs and the run stops with status 1). An exception leaving a role is
//! thrown again after both are joined.
void splitGPUTrackingAndCPUPrimGen();

//! Thread body; arg points to the pair (role, 2). Role 0: bge_preparePrimaryList with the current batch's
//! GPU list, then bge_trackParticles. Role 1: unless lDumpPrimaryList or lUndumpPrimaryList is set,
//! generatePrimaryList_v4(ibatchnext) when ibatchnext is the batch after ibatchcurr (so never into the
//! list being tracked; -1, the last batch, generates nothing). Returns null.
void* splitTrackAndPrim(void* arg);

//! The work of each role, called by splitTrackAndPrim: [0] tracks the current batch on the GPU engine,
//! [1] generates the next batch. Tests put their own in place to watch the two threads.
extern void (*splitRoleWork[2])();

//! Delivery verbosity from which the two roles print their start and end marks ("\tGPU tracking of batch
//! k: start" and "end", "\tprimaries of batch k+1: generation start" and "end", batches counted from 1).
inline constexpr int kSplitMarksVerbosity = 5;

}  // namespace brix
