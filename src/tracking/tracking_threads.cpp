#include "tracking/tracking_threads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <iomanip>
#include <iostream>
#include <list>
#include <memory>
#include <sstream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/hook_values.h"
#include "core/memory_budget.h"
#include "core/plugin_hooks.h"
#include "core/primary_counters.h"
#include "core/semaphores.h"
#include "core/thread_locks.h"
#include "core/version.h"
#include "core/worker_threads.h"
#include "tracking/transport.h"

namespace brix {

namespace {

// Scoring on several threads. A thread appends its additions to a private log (element, value) instead of
// adding into the shared arena; the log is split into n parts by a hash of the arena cache line, and part k
// of every thread's log is added into the arena by thread k, so the threads add in parallel, never into
// the same element nor the same cache line, and without a lock.
// A thread's log is cut into segments at primary boundaries, once a segment holds kSegmentEntries
// additions. Round r is the r-th segment of every thread; thread k adds part k of round r for thread 0, 1,
// ..., n-1 in that order, round after round. Where a thread cuts depends on its own primaries only, so
// every element receives the same additions in the same order on every run with the same thread count and
// seeds. Consecutive additions to the same element are summed before they enter the log (a step often
// scores the voxel the previous one scored).
// The segments of a thread are a ring of kRingSegments: a thread tracks on while the others add its
// earlier segments, and waits only when it would overwrite a segment some thread has not added yet (it is
// a whole ring ahead of the slowest thread). Threads add a round as soon as it is complete, between two of
// their primaries or while they wait.
// 512 KB of log a segment, ~200 primaries of 150 MeV protons in water (158 additions a primary): the
// logs of 8 threads hold ~25 MB, and a thread waits only when it is ~1,000 primaries ahead.
constexpr std::size_t kSegmentEntries = std::size_t(1) << 15;
constexpr int kRingSegments = 6;
std::size_t segmentEntries = kSegmentEntries;

struct LoggedScore {
  double* p;
  double value;
};

// Where the threads of a batch stand. A thread's state is 2 * (segments it has closed) + 1 once it has
// tracked all its primaries (its count is then final). Progress on any of them is announced on `epoch`.
struct Rounds {
  explicit Rounds(int n) : state(std::size_t(n)), applied(std::size_t(n)) {}
  std::vector<std::atomic<long>> state;
  std::vector<std::atomic<long>> applied;  // rounds thread k has added (part k)
  std::atomic<uint32_t> epoch{0};
  void announce() {
    epoch.fetch_add(1, std::memory_order_release);
    epoch.notify_all();
  }
};

class ScoreLog {
 public:
  void prepare(int t, int n, Rounds* rounds) {
    t_ = t;
    n_ = n;
    rounds_ = rounds;
    ring_.resize(std::size_t(kRingSegments));
    for (auto& seg : ring_) {
      seg.resize(std::size_t(n));
      for (auto& part : seg) part.clear();
    }
    segment_ = 0;
    entries_ = 0;
    last_ = nullptr;
    lastValue_ = 0;
    cur_ = &ring_[0];
  }
  //! Hands the storage back (the logs are empty after every batch; the output needs the memory more).
  void release() {
    std::vector<std::vector<std::vector<LoggedScore>>>().swap(ring_);
    cur_ = nullptr;
  }
  void add(double* p, double value) {
    if (p == last_) {
      lastValue_ += value;
      return;
    }
    if (last_) push();
    last_ = p;
    lastValue_ = value;
  }
  //! At a primary boundary: closes the segment once it is full, and adds whatever round is complete.
  void primaryDone() {
    if (entries_ + (last_ != nullptr) >= segmentEntries) closeSegment(false);
    while (applyRound()) {
    }
  }
  //! After the thread's last primary: closes the last segment, then adds rounds until every thread's are in.
  void finish() {
    closeSegment(true);
    for (;;) {
      const uint32_t e = rounds_->epoch.load(std::memory_order_acquire);
      if (applyRound()) continue;
      if (allAdded()) return;
      leaveIfWorkersStopped();
      rounds_->epoch.wait(e, std::memory_order_acquire);
    }
  }

 private:
  static std::size_t partOf(const double* p, int n) {
    const uint64_t h = (reinterpret_cast<uintptr_t>(p) >> 6) * 0x9E3779B97F4A7C15ull;
    return std::size_t(((h >> 32) * uint64_t(n)) >> 32);
  }
  void push() {
    (*cur_)[partOf(last_, n_)].push_back({last_, lastValue_});
    ++entries_;
  }
  long closedBy(int t) const { return rounds_->state[std::size_t(t)].load(std::memory_order_acquire) >> 1; }
  // Closes the current segment (empty ones too, except the last) and moves to the next slot of the ring,
  // waiting until every thread has added what that slot held.
  void closeSegment(bool last) {
    if (last_) push();
    last_ = nullptr;
    const bool empty = entries_ == 0;
    if (!(last && empty)) ++segment_;
    rounds_->state[std::size_t(t_)].store(2 * segment_ + (last ? 1 : 0), std::memory_order_release);
    rounds_->announce();
    if (last) return;
    entries_ = 0;
    // The slot of segment s held segment s - kRingSegments: free once every thread has added that round.
    const long needed = segment_ - kRingSegments + 1;
    for (;;) {
      const uint32_t e = rounds_->epoch.load(std::memory_order_acquire);
      bool free = true;
      for (int k = 0; k < n_ && free; ++k) free = rounds_->applied[std::size_t(k)].load(std::memory_order_acquire) >= needed;
      if (free) break;
      if (applyRound()) continue;
      leaveIfWorkersStopped();  // a thread that failed never adds its part
      rounds_->epoch.wait(e, std::memory_order_acquire);
    }
    cur_ = &ring_[std::size_t(segment_ % kRingSegments)];
    for (auto& part : *cur_) part.clear();
  }
  // Adds part t_ of the next round when every thread has closed its segment of it (or finished without
  // one); false when there is none to add yet.
  bool applyRound() {
    const long r = rounds_->applied[std::size_t(t_)].load(std::memory_order_relaxed);
    bool any = false;
    for (int u = 0; u < n_; ++u) {
      const long st = rounds_->state[std::size_t(u)].load(std::memory_order_acquire);
      if ((st >> 1) > r)
        any = true;
      else if (!(st & 1))
        return false;
    }
    if (!any) return false;
    for (int u = 0; u < n_; ++u) {
      if (closedBy(u) <= r) continue;
      const auto& part = logs[std::size_t(u)]->ring_[std::size_t(r % kRingSegments)][std::size_t(t_)];
      for (const LoggedScore& s : part) *s.p += s.value;
    }
    rounds_->applied[std::size_t(t_)].store(r + 1, std::memory_order_release);
    rounds_->announce();
    return true;
  }
  bool allAdded() const {
    const long r = rounds_->applied[std::size_t(t_)].load(std::memory_order_relaxed);
    for (int u = 0; u < n_; ++u) {
      const long st = rounds_->state[std::size_t(u)].load(std::memory_order_acquire);
      if (!(st & 1) || (st >> 1) > r) return false;
    }
    return true;
  }

 public:
  static std::vector<std::unique_ptr<ScoreLog>> logs;  // one per thread index, kept for the run

 private:
  int t_ = 0, n_ = 1;
  Rounds* rounds_ = nullptr;
  std::vector<std::vector<std::vector<LoggedScore>>> ring_;  // [slot][part]
  std::vector<std::vector<LoggedScore>>* cur_ = nullptr;
  long segment_ = 0;          // segments closed so far = index of the one being written
  std::size_t entries_ = 0;   // additions in the current segment
  double* last_ = nullptr;    // the element of the pending (coalesced) addition
  double lastValue_ = 0;
};
std::vector<std::unique_ptr<ScoreLog>> ScoreLog::logs;

thread_local ScoreLog* tlsLog = nullptr;
// Set on the only tracking thread of a one-thread batch: no other thread adds into the arena until it is
// joined, so its additions need no lock.
thread_local bool tlsSoleWriter = false;

struct ThreadTask {
  int t = 0, n = 1;
  std::vector<Ray>* list = nullptr;
  int jmin = 0, jmax = -1;
  long secondaries = 0;
  double primaryEnergy = 0;  // weighted kinetic energy of the primaries tracked [MeV]
  bool progress = false;     // thread 0 prints the progress meter
};

// The progress meter of thread 0: mark k once j + 1 - jmin reaches k % of the range (single precision).
class ProgressMeter {
 public:
  ProgressMeter(int jmin, int jmax) : jmin_(jmin), count_(jmax - jmin + 1) { next_ = long(0.01f * float(count_)); }
  void tracked(int j) {
    if (long(j) + 1 - jmin_ < next_) return;
    // Under the console lock, which the other threads' messages take too: they start on a line of their own
    // while marks stand open on the console's line.
    pthread_mutex_lock(&cout_mutex);
    std::cout << progressMark;
    minorTicMarked = k_ % 10;
    consoleLineOpen = k_ % 10 != 0;
    if (k_ % 10 == 0) {
      if (k_ <= 99) std::cout << " ";
      std::cout << " " << k_ << "% tracked \n";
    }
    std::cout.flush();
    pthread_mutex_unlock(&cout_mutex);
    ++k_;
    next_ = long(float(k_) / 100.0f * float(count_));
  }

 private:
  long jmin_, count_, next_ = 0;
  int k_ = 1;
};

void locate(Ray& r) { resetRayStepperLogic(r); }

// Tracks list[j] and its shower.
void trackPrimary(Ray& primary, std::list<Ray>& particles, long& secondaries, double& energy) {
  if (uint64_t(primary.UID) < mintrackUID || uint64_t(primary.UID) > maxtrackUID || primary.T < 0) return;
  energy += double(primary.wei) * primary.T;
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
  ScoreLog* log = task.n > 1 ? ScoreLog::logs[std::size_t(task.t)].get() : nullptr;
  tlsLog = log;
  tlsSoleWriter = task.n == 1;
  std::list<Ray> particles;
  std::vector<Ray>& list = *task.list;
  ProgressMeter meter(task.jmin, task.jmax);
  const bool progress = task.progress && task.t == 0;
  long secondaries = 0;  // counted here: the tasks of all threads share cache lines
  double energy = 0;
  // The first primary of this thread at or after jmin (primary j goes to thread j mod n).
  long j = task.jmin + ((task.t - task.jmin % task.n) + task.n) % task.n;
  for (; j <= task.jmax; j += task.n) {
    leaveIfWorkersStopped();  // another thread failed: the batch is not finished
    trackPrimary(list[std::size_t(j)], particles, secondaries, energy);
    if (progress) meter.tracked(int(j));
    if (log) log->primaryDone();
  }
  if (log) log->finish();
  task.secondaries = secondaries;
  task.primaryEnergy = energy;
  tlsLog = nullptr;
  tlsSoleWriter = false;
  return nullptr;
}

}  // namespace

void scoreAdd(double* p, double value, uint64_t voxel) {
  if (tlsLog) {
    tlsLog->add(p, value);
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

double trackingThreadsMemory(int n) {
  const double threads = n > 1 ? double(n) : 0.0;  // one thread adds straight into the arena
  const double segment = double(kSegmentEntries) * sizeof(LoggedScore) +
                         threads * sizeof(std::vector<LoggedScore>);
  return threads * (kRingSegments * segment + sizeof(ScoreLog) + 2 * sizeof(std::atomic<long>));
}

double trackingThreadsAddressSpace(int n) {
  return trackingThreadsMemory(n) + double(std::max(n, 1)) * double(threadStackReserve());
}

bool trackingThreadsFit(int n) {
  const double room = double(availableMemory());
  if (room > 0 && trackingThreadsMemory(n) > room) return false;
  const double addressRoom = double(addressSpaceRoom());
  return addressRoom <= 0 || trackingThreadsAddressSpace(n) <= addressRoom;
}

int trackingThreadsThatFit(int n) {
  if (!trackingThreadsFit(1)) return 0;
  int fit = 1;
  for (int hi = n; fit < hi;) {
    const int mid = fit + (hi - fit + 1) / 2;
    if (trackingThreadsFit(mid))
      fit = mid;
    else
      hi = mid - 1;
  }
  return fit;
}

void refuseTrackingThreadsBeyondMemory(int n) {
  if (trackingThreadsFit(n)) return;
  const int fit = trackingThreadsThatFit(n);
  std::ostringstream text;
  text << redcolor << "Error: " << n << " tracking threads need "
       << humanReadableMemorySize(static_cast<unsigned long>(std::min(trackingThreadsMemory(n), 1e18)))
       << " for their score logs and "
       << humanReadableMemorySize(static_cast<unsigned long>(double(n) * double(threadStackReserve())))
       << " of address space for their stacks, more than this process can still take (" << memoryLimitsText()
       << "). ";
  if (fit > 0)
    text << "Run with at most " << fit << (fit == 1 ? " thread" : " threads")
         << " (-numThreads, or BRIX_MAX_THREADS), or raise the limit.";
  else
    text << "Not even one thread fits: give the process more memory (raise ulimit -v).";
  text << normalcolor << "\n";
  std::cout.flush();
  if (consoleLineOpen) std::cerr << "\n";
  consoleLineOpen = false;
  std::cerr << text.str() << std::flush;
  haltWithError();
}

void setScoreSegmentEntries(std::size_t entries) { segmentEntries = entries > 0 ? entries : kSegmentEntries; }

std::string progressMark = "#";
int minorTicMarked = 0;

long trackParticles(std::vector<Ray>& list, int jmin, int jmax, bool progress) {
  const int n = pthreads_max_num;
  if (n <= 0 || list.empty()) return 0;
  if (jmin < 0) jmin = 0;
  if (jmax < 0 || jmax >= int(list.size())) jmax = int(list.size()) - 1;
  // The voxel mutex pool lives for the run: set up once, by the set-up or by the first tracking call.
  if (!voxelScoringSemaphoresReady()) initSemaphores();
  Rounds rounds(n);
  if (n > 1) {
    while (ScoreLog::logs.size() < std::size_t(n)) ScoreLog::logs.push_back(std::make_unique<ScoreLog>());
    for (int t = 0; t < n; ++t) ScoreLog::logs[std::size_t(t)]->prepare(t, n, &rounds);
  }
  // The layout of points printed while tracking, chosen once here: the mode is a process-wide static,
  // and a write from every tracking thread at each ray was a data race.
  vec3dRT::outMode = 0;
  std::vector<ThreadTask> tasks(static_cast<std::size_t>(n));
  for (int t = 0; t < n; ++t) {
    ThreadTask& task = tasks[std::size_t(t)];
    task.t = t;
    task.n = n;
    task.list = &list;
    task.jmin = jmin;
    task.jmax = jmax;
    task.progress = progress;
  }
  // The threads wait for one another (each adds its part of every thread's scores): they start together
  // or, when one cannot be started, not at all.
  // A thread that fails (cannot allocate, or a plugin throws) wakes the others waiting for its scores: they
  // leave, and the run stops naming it.
  refuseTrackingThreadsBeyondMemory(n);
  runWorkerThreads(
      "tracking", n, [&tasks](int t) { trackingThreadBody(&tasks[std::size_t(t)]); },
      [&rounds] { rounds.announce(); });
  long secondaries = 0;
  double energy = 0;
  for (int t = 0; t < n; ++t) {
    secondaries += tasks[std::size_t(t)].secondaries;
    energy += tasks[std::size_t(t)].primaryEnergy;
  }
  primaryEnergyTracked.store(primaryEnergyTracked.load() + energy);
  consoleLineOpen = false;  // every thread has ended; the caller ends the meter's line (" 100% tracked")
  if (n > 1)
    for (int t = 0; t < n; ++t) ScoreLog::logs[std::size_t(t)]->release();
  pthread_mutex_lock(&cout_mutex);
  numsectot += static_cast<int>(secondaries);
  pthread_mutex_unlock(&cout_mutex);
  return secondaries;
}

void reportTracksCutAtStepCap() {
  const uint64_t n = numTracksCutAtStepCap.load();
  if (n == 0) return;
  double energy = 0;
  for (int c = 0; c < kNumStepCapCauses; ++c) energy += energyDepositedAtStepCap[c].load();
  const double brought = primaryEnergyTracked.load();
  std::ostringstream text;
  text << std::setprecision(3) << orangecolor << "Warning: " << n << (n == 1 ? " track was" : " tracks were")
       << " cut at " << kMaxStepsPerTrack << " steps, the energy left in " << (n == 1 ? "it" : "them")
       << " deposited where it stood: " << energy << " MeV";
  if (brought > 0) text << ", " << 100 * energy / brought << " % of the energy the primaries brought in";
  text << ". That energy is missing where the tracks would have gone on.";
  const uint64_t byPlugin = tracksCutAtStepCap[kCutByPluginStepLimit].load();
  const uint64_t byEngine = tracksCutAtStepCap[kCutByEngineLimits].load();
  if (byPlugin > 0)
    text << "\n  " << byPlugin << " cut by the step limit of plugin hook UserHook_stepLimiter ("
         << pluginLibraryOf(stepCapLimitingHook[kCutByPluginStepLimit].load())
         << "), which set the length of most of their steps: " << kMaxStepsPerTrack
         << " steps of that limit end a track short of its range; give the hook a longer "
         << "limit.";
  const uint64_t byCrossSection = tracksCutAtStepCap[kCutByPluginCrossSection].load();
  if (byCrossSection > 0) {
    const void* fn = stepCapLimitingHook[kCutByPluginCrossSection].load();
    text << "\n  " << byCrossSection << " cut by the cross-section of plugin hook "
         << stepShapingHookName(kShapedByAttenuation, fn) << " (" << pluginLibraryOf(fn)
         << "), whose interactions set the length of most of their steps: " << kMaxStepsPerTrack
         << " interactions that close end a track short of its range; give the hook the cross-section of its "
         << "process.";
  }
  const uint64_t byScattering = tracksCutAtStepCap[kCutByPluginScattering].load();
  if (byScattering > 0)
    text << "\n  " << byScattering << " cut by the scattering angles of plugin hook UserHook_mcs_theta ("
         << pluginLibraryOf(stepCapLimitingHook[kCutByPluginScattering].load())
         << "), which turned most of their steps back by more than a right angle: such angles keep a track "
         << "where it is; give the hook the angles of its process.";
  if (byEngine > 0) {
    text << "\n  " << byEngine
         << " cut by the engine's own step limits (voxel and region faces, the largest step "
         << "of a region, energy loss, scattering, interactions)";
    // Step hooks that change a step (its energy, direction or interaction lengths) can keep a track going.
    const MasterPlugin& h = pluginHooks;
    if (!h.UserHook_step_initial.empty() || !h.UserHook_step_aft.empty() || !h.UserHook_mcs_aft.empty() ||
        !h.UserHook_Ionisation.empty() || !h.UserHook_fluc.empty() || !h.UserHook_dint_event.empty() ||
        !h.UserHook_Edep_Scorer.empty() || !h.UserHook_region_boundary_crossing.empty())
      text << " or by what the plugins' step hooks did to their steps";
    text << ": coarser voxels or a larger userStepMaxLimiter keep tracks under the cap.";
  }
  text << normalcolor << "\n";
  std::cerr << text.str() << std::flush;
}

}  // namespace brix
