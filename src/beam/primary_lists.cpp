/*
 * Builds each batch's primary list for the engine that tracks it. On the CPU engine that is
 * primaryList. With GPU devices it is primaryListGPU, which points at list A for even batches and
 * list B for odd ones. generatePrimaryList_v4 gathers the batch's delivery phase elements into
 * batchPhaseElements and picks and clears the list. It then either reads a dump back, or seeds the
 * records serially and samples them on worker threads. Afterwards it may seed an error, write
 * rasters and write a dump. Energies above the stopping-power tables are tallied in aboveTables
 * across all batches, and reportPrimariesAboveTables reports the tally once.
 */
#include "beam/primary_lists.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "beam/delivery_manager.h"
#include "beam/pencil_beams.h"
#include "beam/primary_dump.h"
#include "beam/primary_sampling.h"
#include "beam/user_source.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/communicator.h"
#include "core/debug_settings.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/primary_counters.h"
#include "core/random.h"
#include "core/run_paths.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "core/version.h"
#include "core/worker_threads.h"
#include "geometry/region.h"
#include "geometry/region_manager.h"
#include "input/file_reading.h"
#include "input/input_location.h"
#include "input/named_files.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "records/step.h"

namespace brix {

std::vector<Ray> primaryList;
std::vector<RayGPU> primaryListGPU_A;
std::vector<RayGPU> primaryListGPU_B;
// Null until the first GPU batch is generated; the readers here that may run earlier test it
// before use.
std::vector<RayGPU>* primaryListGPU = nullptr;
// Pointers into the element vectors of deliveryManager.phases, refilled by generatePrimaryList_v4
// for each batch.
std::vector<DeliveryPhaseElement*> batchPhaseElements;
// Set only on the planned, non-plugin path; a read-back dump or a source plugin leaves the
// previous value.
uint64_t iprimbatch_start = 0;

namespace {

// Start values of a seeded record; identifiers and the CPU tail are the caller's.
template <class R>
void startValues(R& r, const PrimaryRun& run, uint64_t state) {
  // Clears the leading RayGPU_s-sized part of the record, so fields not set below start at zero
  // for both record types.
  std::memset(static_cast<void*>(&r), 0, sizeof(RayGPU_s));
  r.randState = ~state;
  r.T = 0;
  r.x = vec3dRT(0, 0, 0);
  r.v = vec3dRT(0, 0, 1);
  r.wei = 1;
  r.jpb = static_cast<uint32_t>(run.jpb);
  r.igeom = static_cast<uint16_t>(run.igeom);
  // 255 stands for "no region"; sampling replaces it with the region found at the start point.
  r.ireg = 255;
  r.generation = 1;
}

void setTail(Ray& r, uint64_t uid) {
  // A primary is its own ancestor and parent, so all three identifiers are equal.
  r.UID = r.ancestorUID = r.parentUID = static_cast<int64_t>(uid);
  std::memset(r.pluginBuffer, 0, sizeof r.pluginBuffer);
  r.reserved0 = 0;
  r.reserved1 = std::numeric_limits<float>::infinity();
}
// GPU records take no identifiers, yet seedT still calls newRayUIDs, so the counter advances as on
// the CPU engine.
void setTail(RayGPU&, uint64_t) {}

template <class R>
void seedT(const std::vector<PrimaryRun>& runs, std::vector<R>& list) {
  // Runs are laid back to back, so the list holds exactly the sum of their counts.
  uint64_t total = 0;
  for (const PrimaryRun& run : runs) total += run.count;
  list.resize(total);
  std::size_t i = 0;
  // loaded is the beam whose state sits in state; -1 means none yet.
  int loaded = -1;
  uint64_t state = 0;
  for (const PrimaryRun& run : runs) {
    // An empty run loads no beam and takes no identifiers.
    if (run.count == 0) continue;
    if (run.jpb != loaded) {
      // Before switching beams, the stream reached is saved, so a later run of the same beam
      // resumes it. Example: runs (beam 3, 2), (beam 5, 4), (beam 3, 1): beam 3 gives its 1st and
      // 2nd successors, is saved, and the third run continues with its 3rd.
      if (loaded >= 0) penbeams_all[loaded].randState = state;
      loaded = run.jpb;
      state = penbeams_all[loaded].randState;
    }
    // One block of identifiers for the run: consecutive, following the last one given out (a secondary of
    // the batch before included), and never shared with another thread's.
    const uint64_t firstUID = newRayUIDs(run.count);
    for (uint64_t k = 0; k < run.count; ++k, ++i) {
      // The state is advanced before use, so the first primary never gets the beam's stored state
      // itself.
      state = xorshift64(state);
      startValues(list[i], run, state);
      setTail(list[i], firstUID + k);
    }
  }
  // The state reached goes back into the beam, also for the last beam of the batch, so that the beam's
  // next batch continues its stream instead of repeating it.
  if (loaded >= 0) penbeams_all[loaded].randState = state;
}

}  // namespace

void seedPrimaries(const std::vector<PrimaryRun>& runs, std::vector<Ray>& list) { seedT(runs, list); }
void seedPrimaries(const std::vector<PrimaryRun>& runs, std::vector<RayGPU>& list) { seedT(runs, list); }

// Each thread gets an (index, count) pair in args. fillPrimList_v4 then samples records index,
// index+count, and so on. Example with n = 3: args = {0,3, 1,3, 2,3}, and thread 1 samples records
// 1, 4, 7, ...
void samplePrimaryList(int nthreads) {
  // At least one thread: an unsampled list would carry seeds but no energy or position.
  const int n = std::max(nthreads, 1);
  std::vector<int> args(2 * n);
  for (int i = 0; i < n; ++i) {
    args[2 * i] = i;
    args[2 * i + 1] = n;
  }
  runWorkerThreads("primary sampling", n, [&args](int i) { fillPrimList_v4(&args[2 * i]); });
}

// Same parity rule as generatePrimaryList_v4 (even to A); a negative odd ibatchcurr gives a
// remainder of -1 and also selects B.
std::vector<RayGPU>& getCurrGPUPrimaryList() { return (ibatchcurr % 2 != 0) ? primaryListGPU_B : primaryListGPU_A; }

void updateBatchJPBlistUsingDumpedRays() {
  // A std::set both sorts the indices and drops duplicates before they are copied into batchJpbs.
  std::set<int> jpbs;
  if (numGPUDevAvail == 0) {
    for (const Ray& r : primaryList) jpbs.insert(int(r.jpb));
  } else if (primaryListGPU) {
    for (const RayGPU& r : *primaryListGPU) jpbs.insert(int(r.jpb));
  }
  batchJpbs.assign(jpbs.begin(), jpbs.end());
}

void writePrimaryList(std::ostream& os) {
  // CPU records are printed through toRayGPU so that both engines print the same fields, with the
  // CPU ancestor UID added in parentheses.
  auto line = [&](std::size_t j, const RayGPU_s& r, const Ray* cpu) {
    os << j;
    if (cpu) os << " (" << cpu->ancestorUID << ")";
    os << " " << r.igeom << " " << r.jpb << " " << r.randState << " " << r.x << " " << r.v << " " << r.T << " \n";
  };
  if (numGPUDevAvail == 0) {
    for (std::size_t j = 0; j < primaryList.size(); ++j) line(j, toRayGPU(primaryList[j]), &primaryList[j]);
  } else if (primaryListGPU) {
    for (std::size_t j = 0; j < primaryListGPU->size(); ++j) line(j, (*primaryListGPU)[j], nullptr);
  }
}

void generatePrimaryList(unsigned long&) {
  std::cerr << redcolor << "Error in generatePrimaryList\n"
            << "This feature has been discontinued\n"
            << "Contact developers for help\n"
            << normalcolor;
  endProcess(kExitError, true);
}

void* pbFilledAsyncChecker(void*) {
  std::cout << "Error: pbFilledAsyncChecker has been discontinued\n" << std::flush;
  endProcess(kExitError, true);
}

// Example with 12 tags and full false: tags 0 to 4 are printed, "...," is inserted once at i = 5,
// indices 5 and 6 are skipped, and 7 to 11 are printed. Ten tags or fewer are always printed
// whole.
std::string formatBatchTags(const std::vector<int>& tags, bool full) {
  if (tags.empty()) return "";
  if (tags.size() == 1) return "pbtag = " + std::to_string(tags[0]);
  const std::size_t n = tags.size();
  std::string out = "pbtags = [";
  for (std::size_t i = 0; i < n; ++i) {
    if (!full && n > 10 && i >= 5 && i < n - 5) {
      if (i == 5) out += "...,";
      continue;
    }
    out += std::to_string(tags[i]);
    if (i + 1 < n) out += ",";
  }
  return out + "]";
}

// ---- the batch ----

namespace {

// One run per element in element order, empty ones included; seedT skips those.
std::vector<PrimaryRun> runsOfBatch() {
  std::vector<PrimaryRun> runs;
  for (const DeliveryPhaseElement* e : batchPhaseElements) {
    PrimaryRun r;
    r.igeom = e->igeom;
    r.jpb = e->isource;
    r.count = e->nqueued;
    runs.push_back(r);
  }
  return runs;
}

// The dump read back must hold what every batch it replaces plans: checked whole at each batch, so the
// first one stops before anything is tracked. A run of several batches replays the one batch of the dump in
// each of them, and says so once.
void requireDumpOfThisPlan(const char* dumpName) {
  // Per batch, queued primaries are summed by the pair (geometry set-up, source), so elements of
  // one beam in different phases add up.
  std::map<int, PrimaryShares> planned;  // by batch
  for (const DeliveryPhase& phase : deliveryManager.phases)
    for (const DeliveryPhaseElement& e : phase.elements)
      if (e.nqueued > 0) planned[e.ibatch][{e.igeom, e.isource}] += e.nqueued;
  // The GPU list was already chosen and filled by generatePrimaryList_v4 before this is called.
  const PrimaryShares dumped = numGPUDevAvail == 0 ? primarySharesOf(primaryList) : primarySharesOf(*primaryListGPU);
  for (const auto& [ibatch, shares] : planned) {
    const std::string why = compareDumpWithBatch(dumped, shares, dumpName, ibatch, [](int j) {
      // Names a beam by its 1-based place in penbeams_all, with its ID and field.
      const PencilBeam& b = penbeams_all[std::size_t(j)];
      return std::to_string(j + 1) + " (ID " + b.ID + " of " + b.fieldID + ")";
    });
    if (!why.empty()) refusePrimaryDump(why);
  }
  // exchange returns the old value, so only the first call that sees two or more batches prints;
  // later batches stay silent.
  static std::atomic<bool> told{false};
  if (planned.size() < 2 || told.exchange(true)) return;
  std::cout.flush();
  std::cerr << orangecolor << "Warning: " << keywordRequestName("lUndumpPrimaryList", "true")
            << " replays the one batch " << dumpName << " holds in each of this run's " << planned.size()
            << " batches: the same primaries are tracked " << planned.size()
            << " times over, in place of the run's own (give maxPrimaryPerBatch at least the run's primaries to dump "
               "and replay the run in one batch)."
            << normalcolor << "\n"
            << std::flush;
}

template <class R>
void writeDump(const char* name, const std::vector<R>& list) {
  // The records' raw bytes, with no header; an empty list gives an empty file.
  std::FILE* f = std::fopen(name, "wb");
  const bool ok = f && (list.empty() || std::fwrite(list.data(), sizeof(R), list.size(), f) == list.size());
  // A failing fclose is treated like a failed write by clearing f.
  if (f && std::fclose(f) != 0) f = nullptr;
  if (!ok || !f) {
    std::cerr << redcolor << "cannot write " << name << normalcolor << "\n";
    endProcess(kExitError, true);
  }
  std::cout << "Primary list for this batch dumped to file " << name << "\n";
}

void writeRasterTxt() {
  // Opened in append mode, so each batch adds its lines after those of earlier batches and earlier
  // runs.
  std::ofstream out(joinPath(outputDir, "primary.txt"), std::ios::app);
  if (!out) {
    std::cerr << redcolor << "cannot open " << joinPath(outputDir, "primary.txt") << normalcolor << "\n";
    endProcess(kExitError, true);
  }
  out.precision(8);
  // The vector output mode is set to 0 for these lines and restored afterwards, so other output
  // keeps its mode.
  const int mode = vec3dRT::outMode;
  vec3dRT::outMode = 0;
  // The list holds what the run tracks: not the primaries outside the user's window of run indices
  // ("iprim_min", "iprim_max"; -1 = no limit), nor those that started outside their field (T < 0). The
  // records are those of the engine that tracks the batch: the GPU engine's list carries every field a line
  // holds.
  auto writeList = [&](const auto& list) {
    // Bounded by both nprimbatch and the list size, whichever is smaller.
    for (int i = 0; i < nprimbatch && i < int(list.size()); ++i) {
      const auto& r = list[i];
      const uint64_t k = iprimbatch_start + uint64_t(i);
      if (r.T < 0) continue;
      if (iprim_min_user >= 0 && k < uint64_t(iprim_min_user)) continue;
      if (iprim_max_user >= 0 && k > uint64_t(iprim_max_user)) continue;
      out << k << " " << getGlobalPosition(r) << " " << getGlobalDirection(r) << " " << r.T << " " << r.randState
          << " " << r.currvxl << " " << int(r.idxin) << " " << int(r.idxout) << " " << r.x << "\n";
    }
  };
  if (numGPUDevAvail == 0)
    writeList(primaryList);
  else if (primaryListGPU != nullptr)
    writeList(*primaryListGPU);
  vec3dRT::outMode = mode;
  // The stream state is checked after writing, so a failed write stops the run.
  if (!out) {
    std::cerr << redcolor << "cannot write " << joinPath(outputDir, "primary.txt") << normalcolor << "\n";
    endProcess(kExitError, true);
  }
}

void writeRasterBin() {
  const std::string path = joinPath(outputDir, "primary.bin");
  // Only the CPU record layout is written here; with GPU devices the run stops.
  if (numGPUDevAvail != 0) {
    std::cerr << redcolor
              << "Error: lWritePrimaryRasterBin = true writes the primary list of the CPU engine, and this run "
                 "tracks on the GPU engine, which does not write it: set lWritePrimaryRasterBin = false, or run on "
                 "the CPU engine with -nogpu"
              << normalcolor << "\n";
    endProcess(kExitError, true);
  }
  // "wb" truncates, so the file holds only the latest batch this writes.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::cerr << redcolor << "cannot open primaryRasterBinFile" << normalcolor << "\n";
    endProcess(kExitError, true);
  }
  const bool ok = primaryList.empty() ||
                  std::fwrite(primaryList.data(), sizeof(Ray), primaryList.size(), f) == primaryList.size();
  if (std::fclose(f) != 0 || !ok) {
    std::cerr << redcolor << "cannot write " << path << normalcolor << "\n";
    endProcess(kExitError, true);
  }
}

}  // namespace

namespace {

// What notePrimariesAboveTables found over the run.
struct AboveTables {
  uint64_t count = 0;   // primaries above the tables of their particle
  uint64_t seen = 0;    // primaries looked at
  double highest = 0;   // the highest energy among them [MeV]
  double tableEnd = 0;  // where the tables of its particle end [MeV]
  int particle = -1;    // its particle
  int jpb = -1;         // its pencil beam
};
// A run-wide accumulator that is never reset; each batch's list adds to it.
AboveTables aboveTables;

template <class R>
void noteAbove(const std::vector<R>& list) {
  for (const R& r : list) {
    if (r.T == kRayFinishedT) continue;  // discarded outside its field
    ++aboveTables.seen;
    const double end = spManager.highestTableEnergy(r.iray);
    // A NaN energy fails the comparison and is not counted. Energies up to end times (1 +
    // kTableEndRounding) count as on the tables.
    if (!(r.T > end * (1 + kTableEndRounding))) continue;  // at the end of its tables: on them
    ++aboveTables.count;
    // A strictly higher energy replaces the recorded one, so ties keep the first primary met.
    if (!(r.T > aboveTables.highest)) continue;
    aboveTables.highest = r.T;
    aboveTables.tableEnd = end;
    aboveTables.particle = int(r.iray);
    aboveTables.jpb = int(r.jpb);
  }
}

}  // namespace

void notePrimariesAboveTables() {
  if (numGPUDevAvail == 0)
    noteAbove(primaryList);
  else if (primaryListGPU)
    noteAbove(*primaryListGPU);
}

void reportPrimariesAboveTables() {
  const AboveTables& a = aboveTables;
  if (a.count == 0) return;
  const std::string particle = particleManager.idx2name(static_cast<uint8_t>(a.particle));
  std::cout.flush();
  std::cerr
      << orangecolor << "Warning: " << a.count << " of the run's " << a.seen
      << " primaries drew an energy above the stopping-power tables of their particle (the highest, "
      << a.highest << " MeV, a " << particle << " of pencil beam "
      << (std::size_t(a.jpb) < penbeams_all.size() ? penbeams_all[std::size_t(a.jpb)].ID
                                                   : std::to_string(a.jpb))
      << ", whose tables end at " << a.tableEnd
      << " MeV): the energy spread of a beam reaches above the tables. They were tracked from the energy "
         "drawn, with the stopping power of the tables' last energy above it; give the beams' particles "
         "tables that reach their highest energies to have them tracked on tabulated values."
      << normalcolor << "\n"
      << std::flush;
}

// Requires generatePrimaryList_v4 to have filled batchPhaseElements and, with GPU devices, to have
// chosen primaryListGPU.
void fillPrimarySeed_v4() {
  const double t0 = walltime();
  const std::vector<PrimaryRun> runs = runsOfBatch();
  std::size_t n;
  if (numGPUDevAvail == 0) {
    seedPrimaries(runs, primaryList);
    n = primaryList.size();
  } else {
    seedPrimaries(runs, *primaryListGPU);
    n = primaryListGPU->size();
  }
  if (Verbose[kVerbosityDelivery] >= 5) {
    const double dt = walltime() - t0;
    std::cout << "iprim " << n << "\n"
              << "Time for primary seed generation: " << dt << " s\n"
              << "Primary seed generation rate: " << (dt > 0 ? double(n) / dt : 0.0) << " #/s\n";
  }
}

void generatePrimaryList_v4(int ibatch) {
  // A negative batch index leaves every list and global untouched.
  if (ibatch < 0) return;
  batchPhaseElements.clear();
  for (DeliveryPhase& phase : deliveryManager.phases)
    for (DeliveryPhaseElement& e : phase.elements)
      if (e.ibatch == ibatch) batchPhaseElements.push_back(&e);
  const int dv = Verbose[kVerbosityDelivery];
  if (dv >= 5) {
    std::cout << "Num of phase elements for this batch: " << batchPhaseElements.size() << "\n";
    for (const DeliveryPhaseElement* e : batchPhaseElements)
      std::cout << "\t" << e->igeom << " " << e->isource << " [" << e->nprim << "," << e->nqueued << "]\t" << e->ibatch
                << "\n";
  }
  if (dv >= 3) {
    std::set<int> tags;
    for (const DeliveryPhaseElement* e : batchPhaseElements) tags.insert(penbeams_all[e->isource].pbtag);
    const std::string text = formatBatchTags(std::vector<int>(tags.begin(), tags.end()), dv >= 5);
    if (!text.empty()) std::cout << greencolor << text << normalcolor << "\n";
  }
  if (numGPUDevAvail == 0) {
    primaryList.clear();
  } else {
    // Alternating lists by parity leaves the other batch's list as it was.
    primaryListGPU = ibatch % 2 == 0 ? &primaryListGPU_A : &primaryListGPU_B;
    primaryListGPU->clear();
  }
  const char* dumpName = primaryDumpFileName();
  // The read-back path returns early, so it skips error seeding, rasters, dumps and the
  // batchHasBeenGenerated mark, and leaves nprimbatch and iprimbatch_start from before.
  if (lUndumpPrimaryList) {
    std::cout << "Overriding delivery sequence!\n" << "Undumping rays from saved file " << dumpName << "\n";
    if (numGPUDevAvail == 0) {
      readPrimaryDump(dumpName, primaryList);
      // Each non-negative UID read back is passed to takeRayUIDsUpTo together with the list.
      for (const Ray& r : primaryList)
        if (r.UID >= 0) takeRayUIDsUpTo(static_cast<uint64_t>(r.UID));
    } else {
      readPrimaryDump(dumpName, *primaryListGPU);  // GPU records carry no UID
    }
    std::cout << nraytot << " rays have been undumped back into the primary list\n";
    notePrimariesAboveTables();
    if (!lUseUserSource) requireDumpOfThisPlan(dumpName);  // a source plugin's batches are its own
    // Beams are taken from what the dump holds, not from the plan.
    updateBatchJPBlistUsingDumpedRays();
    return;
  }
  if (lUseUserSource) {
    fillPrimListUsingUserSource();
  } else {
    uint64_t total = 0;
    for (const DeliveryPhaseElement* e : batchPhaseElements) total += e->nqueued;
    // Summed in 64 bits, then narrowed to int.
    nprimbatch = static_cast<int>(total);
    // The first element's start index places the batch in the run; writeRasterTxt and the skip
    // test below rely on it.
    iprimbatch_start = batchPhaseElements.empty() ? 0 : uint64_t(batchPhaseElements[0]->iprimstart);
    if (dv >= 3) std::cout << "Num of primaries for this batch: " << nprimbatch << "\n";
    fillPrimarySeed_v4();
    // samplePrimaryList raises a thread count below 1 to one thread.
    samplePrimaryList(pthreads_max_num);
    notePrimariesAboveTables();
  }
  // A batch wholly before the user's first primary is not tracked: no error seeding, rasters or dump, and
  // it stays unmarked. The batch holding that primary is tracked from it and written like any other.
  if (iprim_min_user >= 0 && iprimbatch_start + uint64_t(std::max(nprimbatch, 0)) <= uint64_t(iprim_min_user)) return;
  if (errorBatchProbability > 0 && errorBatchProbability > std::rand() / 2147483647.0) {
    const std::size_t size = numGPUDevAvail == 0 ? primaryList.size() : primaryListGPU->size();
    if (size > 0) {
      // A draw of exactly 1 would index one past the end, so min keeps the index at size - 1.
      const std::size_t i = std::min(size - 1, std::size_t(std::rand() / 2147483647.0 * double(size)));
      std::cout << redcolor << "Seeding an error in primary " << i << " of this batch" << normalcolor << "\n";
      if (numGPUDevAvail == 0)
        primaryList[i].randState = 0;
      else
        (*primaryListGPU)[i].randState = 0;
    }
  }
  // Only the master process writes the raster files.
  if (lWritePrimaryRasterTxt && cmanager.isMaster()) writeRasterTxt();
  if (lWritePrimaryRasterBin && cmanager.isMaster()) writeRasterBin();
  if (lDumpPrimaryList) {
    if (numGPUDevAvail == 0)
      writeDump(dumpName, primaryList);
    else
      writeDump(dumpName, *primaryListGPU);
  }
  // A batch index beyond batchHasBeenGenerated's size is left unmarked.
  if (ibatch < int(batchHasBeenGenerated.size())) batchHasBeenGenerated[ibatch] = true;
}

// Both names are relative paths, resolved against the working directory.
const char* primaryDumpFileName() { return numGPUDevAvail == 0 ? "dumpRayCPU.bin" : "dumpRayGPU.bin"; }

void checkReadBackFiles() {
  // A missing dump keeps the message of its reader (the first batch, before anything is tracked).
  if (lUndumpPrimaryList && unreadableFileReason(primaryDumpFileName()) != "does not exist")
    requireNamedFile(keywordRequestName("lUndumpPrimaryList", "true"), primaryDumpFileName(), kExitError,
                     "put there the primary list that a run with lDumpPrimaryList = true wrote");
  if (replayUIDFromPrimaryLog >= 0)
    requireNamedFile(keywordRequestName("replayUIDFromPrimaryLog", std::to_string(replayUIDFromPrimaryLog)),
                     "primary.bin", kExitError,
                     "put there the primary log that a run with lWritePrimaryRasterBin = true wrote to out/primary.bin");
}

}  // namespace brix
