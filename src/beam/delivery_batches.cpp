// The cut of the delivery phases into batches, and the per-batch queries of the run loop.
//
// Primary mode: a batch holds at most `limit` primaries (the size of the primary list); a pencil beam
// that does not fit is split, the rest going on in the next batch. Spot mode (influence-matrix scoring):
// a batch holds at most S whole spots (one scorer buffer each) and at most `limit` primaries; a spot is
// never split. In both modes a phase starts in a new batch, so that a phase ends with a batch.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "beam/delivery_manager.h"
#include "beam/delivery_messages.h"
#include "core/gpu_settings.h"
#include "core/output_switches.h"
#include "core/primary_counters.h"
#include "core/thread_locks.h"

namespace brix {

using delivery::fail;

namespace {

constexpr double kBytesPerPrimary = 192;  // one CPU primary record (brix::Ray) [bytes]

[[noreturn]] void spotTooLarge(uint64_t nprim, int64_t limit) {
  std::ostringstream msg;
  msg << "\n\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n"
      << "nprim for this spot: " << nprim << "\n"
      << "max num of primaries per batch: " << limit << "\n"
      << "Error in creating delivery batch: too many primaries for this spot\n"
      << "Try to increase the size of primary buffer using BRIX_PRIMARY_MAXMEM_GB env var\n"
      << "or reduce number of primaries per spot\n";
  fail(msg.str());
}

}  // namespace

void DeliveryManager::splitDeliveryInBatches(int64_t limit) {
  // With a limit below 1 no element could ever be placed and the cut would not end.
  if (limit < 1)
    fail("Error in creating delivery batches: the limit of primaries per batch is " + std::to_string(limit) +
         ", it must be at least 1.\nCheck the key maxPrimaryPerBatch of the input and the environment "
         "variable BRIX_PRIMARY_MAXMEM_GB.");
  const uint64_t L = static_cast<uint64_t>(limit);
  const bool spotMode = lScoringij;
  const int S = numGPUDevAvail > 0 ? kSpotsPerGpuBatch : std::max(1, pthreads_max_num);
  int32_t n = 0;

  if (spotMode) {
    if (delivery::verbosity() > 4)
      std::cout << "Splitting delivery in batches with " << S << " spots each\nbatchSize " << limit << "\n";
    for (DeliveryPhase& phase : phases) {
      int k = 0;
      uint64_t s = 0;
      for (DeliveryPhaseElement& e : phase.elements) {
        if (e.nprim > L) spotTooLarge(e.nprim, limit);
        if (s + e.nprim > L) {  // the batch is full: the spot opens the next one
          ++n;
          k = 0;
          s = 0;
        }
        e.nqueued = e.nprim;
        e.ibatch = n;
        ++k;
        s += e.nprim;
        if (k == S) {
          ++n;
          k = 0;
          s = 0;
        }
      }
      if (k > 0) ++n;
    }
  } else {
    if (delivery::verbosity() > 4) {
      const double gib = std::trunc(double(limit) * 100.0 * kBytesPerPrimary / 1073741824.0) / 100.0;
      std::cout << "Splitting delivery in batches with size: " << limit << " = " << gib << " GB \n";
    }
    for (DeliveryPhase& phase : phases) {
      uint64_t f = 0;
      bool open = false;  // the current batch holds an element
      auto& els = phase.elements;
      for (std::size_t i = 0; i < els.size(); ++i) {
        DeliveryPhaseElement& e = els[i];
        if (f + e.nprim > L) {
          e.nqueued = L - f;
          e.ibatch = n;
          DeliveryPhaseElement rest = e;
          rest.nprim = e.nprim - e.nqueued;
          rest.nqueued = 0;
          rest.ibatch = -1;
          els.insert(els.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
          ++n;
          f = 0;
          open = false;
        } else {
          e.nqueued = e.nprim;
          e.ibatch = n;
          if (f + e.nprim == L) {
            ++n;
            f = 0;
            open = false;
          } else {
            f += e.nprim;
            open = true;
          }
        }
      }
      if (open) ++n;
    }
  }

  // Batch tables.
  int32_t nb = 0;
  for (const DeliveryPhase& p : phases)
    for (const DeliveryPhaseElement& e : p.elements) nb = std::max(nb, e.ibatch + 1);
  batchEndsPhase.assign(static_cast<std::size_t>(nb), false);
  for (DeliveryPhase& p : phases) {
    if (p.elements.empty()) continue;
    p.elements.back().isLastOfPhase = true;
    batchEndsPhase[static_cast<std::size_t>(p.elements.back().ibatch)] = true;
  }
  batches.assign(static_cast<std::size_t>(nb), {});
  for (DeliveryPhase& p : phases)
    for (DeliveryPhaseElement& e : p.elements) batches[static_cast<std::size_t>(e.ibatch)].push_back(&e);
  const bool perSpotBuffers = spotMode && numGPUDevAvail <= 0;
  pbBufferIndex.clear();
  for (auto& batch : batches)
    for (std::size_t j = 0; j < batch.size(); ++j) {
      batch[j]->ibuff = perSpotBuffers ? static_cast<int32_t>(j % static_cast<std::size_t>(S)) : 0;
      pbBufferIndex[batch[j]->isource] = batch[j]->ibuff;
    }
}

int DeliveryManager::getNumBatches() { return static_cast<int>(batches.size()); }

void DeliveryManager::updateCurrPhase(int ibatch) {
  if (ibatch < 0 || ibatch >= getNumBatches()) {
    std::cout.flush();
    std::cerr << redcolor << "fatal error in delivery manager: ibatch OOB" << normalcolor << "\n";
    std::cerr.flush();
    endProcess(kExitErrorMinusOne, true);
  }
  for (std::size_t p = 0; p < phases.size(); ++p)
    for (const DeliveryPhaseElement& e : phases[p].elements)
      if (e.ibatch == ibatch) {
        currPhase = static_cast<int32_t>(p);
        return;
      }
}

void DeliveryManager::updateBatchJPBlist(int ibatch) {
  batchJpbs.clear();
  if (ibatch < 0 || ibatch >= getNumBatches()) return;
  for (const DeliveryPhaseElement* e : batches[static_cast<std::size_t>(ibatch)]) batchJpbs.push_back(e->isource);
  std::sort(batchJpbs.begin(), batchJpbs.end());
  batchJpbs.erase(std::unique(batchJpbs.begin(), batchJpbs.end()), batchJpbs.end());
}

bool DeliveryManager::lastBatchOfPhase(int ibatch) {
  if (ibatch < 0 || ibatch >= static_cast<int>(batchEndsPhase.size())) return false;
  return batchEndsPhase[static_cast<std::size_t>(ibatch)];
}

uint64_t DeliveryManager::getTotalNumOfPrimaries() {
  uint64_t sum = 0;
  for (const DeliveryPhase& p : phases)
    for (const DeliveryPhaseElement& e : p.elements) sum += e.nqueued;
  return sum;
}

}  // namespace brix
