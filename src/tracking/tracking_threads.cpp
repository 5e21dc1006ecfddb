#include "tracking/tracking_threads.h"

#include <pthread.h>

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

// A thread's private sums: open addressing over arena addresses, linear probing, grown at three-quarter
// load (a table holds every element its thread touched in the batch, 16 B a slot, so the load factor sets
// the memory that grows with the thread count). It keeps its storage from batch to batch, so a thread
// allocates only while its table grows. The layout does not change a sum: each element's additions are
// summed in the thread's own order whatever its slot, and added to the arena once per thread.
class DeferredScores {
 public:
  void add(double* p, double value) {
    if (4 * (used_ + 1) > 3 * keys_.size()) grow();
    std::size_t i = slot(p);
    while (keys_[i] && keys_[i] != p) i = (i + 1) & (keys_.size() - 1);
    if (!keys_[i]) {
      keys_[i] = p;
      ++used_;
    }
    values_[i] += value;
  }
  // Adds every sum into the arena and empties the table.
  void flush() {
    if (used_ == 0) return;
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i]) {
        *keys_[i] += values_[i];
        keys_[i] = nullptr;
        values_[i] = 0;
      }
    used_ = 0;
  }

 private:
  std::size_t slot(double* p) const {
    uint64_t h = reinterpret_cast<uintptr_t>(p) >> 3;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> 20) & (keys_.size() - 1);
  }
  void grow() {
    std::vector<double*> k = std::move(keys_);
    std::vector<double> v = std::move(values_);
    const std::size_t n = k.empty() ? std::size_t(1) << 16 : 2 * k.size();
    keys_.assign(n, nullptr);
    values_.assign(n, 0.0);
    used_ = 0;
    for (std::size_t i = 0; i < k.size(); ++i)
      if (k[i]) add(k[i], v[i]);
  }
  std::vector<double*> keys_;
  std::vector<double> values_;
  std::size_t used_ = 0;
};

thread_local DeferredScores* tlsDeferred = nullptr;
// Set on the only tracking thread of a one-thread batch: no other thread adds into the arena until it is
// joined, so its additions need no lock.
thread_local bool tlsSoleWriter = false;
std::vector<std::unique_ptr<DeferredScores>> deferredTables;  // one per thread index, kept for the run

struct ThreadTask {
  int t = 0, n = 1;
  std::vector<Ray>* list = nullptr;
  int jmin = 0, jmax = -1;
  long secondaries = 0;
  bool progress = false;  // thread 0 prints the progress meter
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

void* trackingThreadBody(void* arg) {
  ThreadTask& task = *static_cast<ThreadTask*>(arg);
  if (task.n > 1) tlsDeferred = deferredTables[std::size_t(task.t)].get();
  tlsSoleWriter = task.n == 1;
  std::list<Ray> particles;
  std::vector<Ray>& list = *task.list;
  ProgressMeter meter(task.jmin, task.jmax);
  const bool progress = task.progress && task.t == 0;
  for (int j = task.jmin; j <= task.jmax; ++j) {
    if (j % task.n != task.t) continue;
    Ray& primary = list[std::size_t(j)];
    if (uint64_t(primary.UID) < mintrackUID || uint64_t(primary.UID) > maxtrackUID || primary.T < 0) continue;
    locate(primary);
    traceRay(primary, particles);
    while (!particles.empty()) {
      Ray local = particles.front();
      particles.pop_front();
      locate(local);
      traceRay(local, particles);
      ++task.secondaries;
    }
    if (progress) meter.tracked(j);
  }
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
  if (n > 1)
    while (deferredTables.size() < std::size_t(n)) deferredTables.push_back(std::make_unique<DeferredScores>());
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
  if (n > 1)
    for (int t = 0; t < n; ++t) deferredTables[std::size_t(t)]->flush();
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
