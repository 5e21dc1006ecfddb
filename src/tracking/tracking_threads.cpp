#include "tracking/tracking_threads.h"

#include <pthread.h>

#include <algorithm>
#include <iostream>
#include <list>
#include <memory>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/primary_counters.h"
#include "core/thread_locks.h"
#include "setup/semaphores.h"
#include "tracking/transport.h"

namespace brix {

namespace {

// A thread's private sums, split into parts by a hash of the arena address: part k of every thread's
// table is added into the arena by thread k, so the threads add their sums in parallel and never into
// the same element. Each part is open addressing with linear probing, grown at three-quarter load (16 B a
// slot). A table keeps its storage from round to round of a batch, so a thread allocates only while a
// part grows.
// The layout does not change a sum: each element's additions are summed in the thread's own order
// whatever its part and slot, and each thread's sum is added into the arena in thread order.
class DeferredScores {
 public:
  void setParts(int n) { parts_.assign(std::size_t(n), Part()); }
  //! Hands the storage back (the tables are empty after every batch; the output needs the memory more).
  void release() {
    std::vector<Part>().swap(parts_);
    entries_ = 0;
  }
  void add(double* p, double value) {
    const uint64_t h = hash(p);
    Part& part = parts_[std::size_t(((h >> 32) * parts_.size()) >> 32)];
    if (4 * (part.used + 1) > 3 * part.keys.size()) part.grow();
    const std::size_t mask = part.keys.size() - 1;
    std::size_t i = std::size_t(h >> 20) & mask;
    while (part.keys[i] && part.keys[i] != p) i = (i + 1) & mask;
    if (!part.keys[i]) {
      part.keys[i] = p;
      ++part.used;
      ++entries_;
    }
    part.values[i] += value;
  }
  //! Elements held (all parts); read by the table's own thread only.
  std::size_t entries() const { return entries_; }
  //! Adds part k's sums into the arena and empties it.
  void flushPart(int k) {
    Part& part = parts_[std::size_t(k)];
    if (part.used == 0) return;
    for (std::size_t i = 0; i < part.keys.size(); ++i)
      if (part.keys[i]) {
        *part.keys[i] += part.values[i];
        part.keys[i] = nullptr;
        part.values[i] = 0;
      }
    part.used = 0;
  }
  //! Called by the table's own thread once every part is flushed.
  void flushed() { entries_ = 0; }

 private:
  static uint64_t hash(const double* p) { return (reinterpret_cast<uintptr_t>(p) >> 3) * 0x9E3779B97F4A7C15ull; }
  struct Part {
    std::vector<double*> keys;
    std::vector<double> values;
    std::size_t used = 0;
    void grow() {
      std::vector<double*> k = std::move(keys);
      std::vector<double> v = std::move(values);
      const std::size_t n = k.empty() ? std::size_t(1) << 12 : 2 * k.size();
      keys.assign(n, nullptr);
      values.assign(n, 0.0);
      for (std::size_t i = 0; i < k.size(); ++i)
        if (k[i]) {
          std::size_t j = std::size_t(hash(k[i]) >> 20) & (n - 1);
          while (keys[j]) j = (j + 1) & (n - 1);
          keys[j] = k[i];
          values[j] = v[i];
        }
    }
  };
  std::vector<Part> parts_;
  std::size_t entries_ = 0;
};

thread_local DeferredScores* tlsDeferred = nullptr;
// Set on the only tracking thread of a one-thread batch: no other thread adds into the arena until it is
// joined, so its additions need no lock.
thread_local bool tlsSoleWriter = false;
std::vector<std::unique_ptr<DeferredScores>> deferredTables;  // one per thread index, kept for the run

// Rounds of a several-thread batch: the threads track a round's primaries, wait for each other, add their
// private sums into the arena (thread k adds part k of every table), and wait again before the next
// round. A round's size follows the size the tables reached in the last one, so a table stays near
// kRoundEntries elements however many primaries the batch has; the sizes depend on the primaries only, so
// every run with the same thread count and seeds adds the same sums in the same order.
// The number of elements a round touches grows much more slowly than its primaries (water, 150 MeV: 58 k
// elements for 1,024 primaries, 76 k for 2,048), so large rounds add few elements per primary.
constexpr std::size_t kRoundEntries = std::size_t(1) << 18;  // ~8 MB of table a thread
constexpr long kFirstRoundPrimaries = 64;                     // a thread's primaries in the first round
constexpr long kMaxRoundPrimaries = long(1) << 20;

struct Rounds {
  pthread_barrier_t barrier;
  std::vector<std::size_t> entries;  // a table's elements at the end of the round, written by its thread
};

long nextRoundPrimaries(long primaries, std::size_t largestTable) {
  if (largestTable > kRoundEntries) return std::max(primaries / 2, long(1));
  if (2 * largestTable < kRoundEntries) return std::min(2 * primaries, kMaxRoundPrimaries);
  return primaries;
}

struct ThreadTask {
  int t = 0, n = 1;
  std::vector<Ray>* list = nullptr;
  int jmin = 0, jmax = -1;
  long secondaries = 0;
  bool progress = false;  // thread 0 prints the progress meter
  Rounds* rounds = nullptr;  // several threads only
};

// The progress meter of thread 0: mark k once j + 1 - jmin reaches k % of the range (single precision).
class ProgressMeter {
 public:
  ProgressMeter(int jmin, int jmax) : jmin_(jmin), count_(jmax - jmin + 1) { next_ = long(0.01f * float(count_)); }
  void tracked(int j) {
    if (long(j) + 1 - jmin_ < next_) return;
    std::cout << progressMark;
    minorTicMarked = k_ % 10;
    if (k_ % 10 == 0) {
      if (k_ <= 99) std::cout << " ";
      std::cout << " " << k_ << "% tracked \n";
    }
    std::cout.flush();
    ++k_;
    next_ = long(float(k_) / 100.0f * float(count_));
  }

 private:
  long jmin_, count_, next_ = 0;
  int k_ = 1;
};

void locate(Ray& r) { resetRayStepperLogic(r); }

// Tracks list[j] and its shower.
void trackPrimary(Ray& primary, std::list<Ray>& particles, long& secondaries) {
  if (uint64_t(primary.UID) < mintrackUID || uint64_t(primary.UID) > maxtrackUID || primary.T < 0) return;
  locate(primary);
  traceRay(primary, particles);
  while (!particles.empty()) {
    Ray local = particles.front();
    particles.pop_front();
    locate(local);
    traceRay(local, particles);
    ++secondaries;
  }
}

void* trackingThreadBody(void* arg) {
  ThreadTask& task = *static_cast<ThreadTask*>(arg);
  DeferredScores* table = task.n > 1 ? deferredTables[std::size_t(task.t)].get() : nullptr;
  tlsDeferred = table;
  tlsSoleWriter = task.n == 1;
  std::list<Ray> particles;
  std::vector<Ray>& list = *task.list;
  ProgressMeter meter(task.jmin, task.jmax);
  const bool progress = task.progress && task.t == 0;
  long perThread = table ? kFirstRoundPrimaries : kMaxRoundPrimaries;
  long secondaries = 0;  // counted here: the tasks of all threads share cache lines
  for (long start = task.jmin; start <= task.jmax;) {
    const long end = std::min(long(task.jmax), start + perThread * task.n - 1);
    for (long j = start; j <= end; ++j) {
      if (j % task.n != task.t) continue;
      trackPrimary(list[std::size_t(j)], particles, secondaries);
      if (progress) meter.tracked(int(j));
    }
    start = end + 1;
    if (!table) continue;
    Rounds& rounds = *task.rounds;
    rounds.entries[std::size_t(task.t)] = table->entries();
    pthread_barrier_wait(&rounds.barrier);
    const std::size_t largest = *std::max_element(rounds.entries.begin(), rounds.entries.end());
    for (int u = 0; u < task.n; ++u) deferredTables[std::size_t(u)]->flushPart(task.t);
    table->flushed();
    perThread = nextRoundPrimaries(perThread, largest);
    pthread_barrier_wait(&rounds.barrier);
  }
  task.secondaries = secondaries;
  tlsDeferred = nullptr;
  tlsSoleWriter = false;
  return nullptr;
}

}  // namespace

void scoreAdd(double* p, double value, uint64_t voxel) {
  if (tlsDeferred) {
    tlsDeferred->add(p, value);
    return;
  }
  if (tlsSoleWriter) {
    *p += value;
    return;
  }
  pthread_mutex_t* m = &ivoxel_scoring_mutex[voxel % kNumVoxelScoringMutexes];
  pthread_mutex_lock(m);
  *p += value;
  pthread_mutex_unlock(m);
}

std::string progressMark = "#";
int minorTicMarked = 0;

long trackParticles(std::vector<Ray>& list, int jmin, int jmax, bool progress) {
  const int n = pthreads_max_num;
  if (n <= 0 || list.empty()) return 0;
  if (jmin < 0) jmin = 0;
  if (jmax < 0 || jmax >= int(list.size())) jmax = int(list.size()) - 1;
  // The voxel mutex pool lives for the run: set up once, by the set-up or by the first tracking call.
  if (!voxelScoringSemaphoresReady()) initSemaphores();
  Rounds rounds;
  if (n > 1) {
    while (deferredTables.size() < std::size_t(n)) deferredTables.push_back(std::make_unique<DeferredScores>());
    for (int t = 0; t < n; ++t) deferredTables[std::size_t(t)]->setParts(n);
    rounds.entries.assign(std::size_t(n), 0);
    pthread_barrier_init(&rounds.barrier, nullptr, unsigned(n));
  }
  // The layout of points printed while tracking, chosen once here: the mode is a process-wide static,
  // and a write from every tracking thread at each ray was a data race.
  vec3dRT::outMode = 0;
  std::vector<ThreadTask> tasks(static_cast<std::size_t>(n));
  std::vector<pthread_t> threads(static_cast<std::size_t>(n));
  for (int t = 0; t < n; ++t) {
    ThreadTask& task = tasks[std::size_t(t)];
    task.t = t;
    task.n = n;
    task.list = &list;
    task.jmin = jmin;
    task.jmax = jmax;
    task.progress = progress;
    task.rounds = n > 1 ? &rounds : nullptr;
    if (pthread_create(&threads[std::size_t(t)], nullptr, trackingThreadBody, &task) != 0) {
      std::cerr << redcolor << "Error: cannot start tracking thread " << t << normalcolor << "\n" << std::flush;
      endProcess(kExitError, true);
    }
  }
  long secondaries = 0;
  for (int t = 0; t < n; ++t) {
    pthread_join(threads[std::size_t(t)], nullptr);
    secondaries += tasks[std::size_t(t)].secondaries;
  }
  if (n > 1) {
    pthread_barrier_destroy(&rounds.barrier);
    for (int t = 0; t < n; ++t) deferredTables[std::size_t(t)]->release();
  }
  pthread_mutex_lock(&cout_mutex);
  numsectot += static_cast<int>(secondaries);
  pthread_mutex_unlock(&cout_mutex);
  return secondaries;
}

void reportTracksCutAtStepCap() {
  const uint64_t n = numTracksCutAtStepCap.load();
  if (n == 0) return;
  std::cout << orangecolor << "Tracks cut at " << kMaxStepsPerTrack << " steps (remaining energy deposited locally): "
            << n << normalcolor << "\n"
            << std::flush;
}

}  // namespace brix
