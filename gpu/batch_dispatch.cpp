// Tracking one batch of primaries on every queue of every selected device.
//
// Each queue owns a primary and a secondary particle buffer of NRayBufferMax records on its device. A launch
// of the tracking kernel takes the primary buffer and appends the secondaries it creates to the secondary
// buffer; at the queue's next visit the two buffers swap roles, so secondaries never leave the device, and
// the queue tracks them in front of its next chunk of primaries. A queue is done when it has handed out its
// share of the batch and its last launch made no secondaries.
//
// Recalculation mode pools the primaries: chunks of the batch sized by the device's workload share.
// Influence-matrix mode gives each queue one whole pencil beam at a time, tracks its secondaries until none
// remain (as recalculation mode does), then collects the beam's depth-dose integrals and its column.
//
// A full secondary buffer loses nothing: the device counts the records that did not fit, and the host
// re-tracks the parents of that launch with a scratch scorer buffer (scores and counters thrown away) in
// groups small enough for the buffer, collects every secondary they make and queues them on the host for the
// queue's next launches (in place of those the device kept). Tracking is a function of the particle record
// alone (its random state travels with it), so the second run makes the same secondaries; the host checks
// that the device's kept records are among them and that the counts agree.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "engine.h"
#include "output/scorer_accumulator.h"

namespace brix {

std::vector<DispatchRecord> batchDispatches;
uint64_t batchTraced = 0;
uint64_t batchTracked = 0;
uint64_t batchRecovered = 0;
std::vector<std::vector<float>> ddd_x_bin, ddd_y_bin, ddd_z_bin;

namespace {

constexpr std::size_t kRecordBytes = sizeof(RayGPU_s);
constexpr int kBox = 0;  //!< geometry primitive the device steps through

// Per-queue device objects, created at the first batch after each set-up (trackPBAllocatedMemObjects and
// scoringAllocatedMemObjects own them; the clean-up releases them).
std::vector<cl_mem> SecondaryBuffer_d, PrimaryInfo_d, SecondaryInfo_d, trackedParticles_d, ntraced_d,
    parentCopy_d, placeholderScorer_d;
std::vector<cl_mem> sliceIntegral_d[3];

// Host state of a queue.
struct QueueState {
  RayBufferInfo prim, sec;            //!< read back after each launch
  bool launched = false;              //!< a launch whose results the next visit reads
  uint32_t ndispatch = 0;             //!< records of that launch
  int beam = -1;                      //!< influence-matrix mode: beam in flight (position in the batch)
  bool finished = false;
  std::vector<RayGPU_s> pending;      //!< recovered secondaries waiting for a launch
  std::vector<RayGPU_s> staging;      //!< records being uploaded
  std::vector<RayGPU_s> recall;       //!< final states of the last launch (phantom-exit dump)
  std::vector<double> slice[3];       //!< depth-dose slice sums of the last beam
  std::vector<double> previous[3];    //!< slice sums of the buffer after the previous beam (not compacted)
};
std::vector<QueueState> queueState;

// The phantom: voxel counts and sizes, and its energy-deposit scorer (-1: none usable).
int phantomN[3] = {0, 0, 0};
float phantomH[3] = {0, 0, 0};
int ndimmax = -1;
cl_ulong phantomScorerOffset = 0;
cl_int phantomScorerStride = 0;
int phantomScorerSlot = -1;
bool phantomScorerUsable = false;

std::ofstream fdumprays;  //!< the phantom-exit dump, appended to by every batch
std::string dumpPath;      //!< its path (a run with another output directory opens its own)

int deviceOf(std::size_t k) { return int(k) / nqueuedev; }

const std::string& outputDirectory() {
  static std::string dir;
  dir = runProperties.outputDir ? runProperties.outputDir : ".";
  return dir;
}

bool anyDepthDose() {
  const RunProperties_s& rp = runProperties;
  return rp.lwriteddd_x || rp.lwriteddd_y || rp.lwriteddd_z || rp.lwriteddd_x_bin || rp.lwriteddd_y_bin ||
         rp.lwriteddd_z_bin;
}
bool axisText(int a) {
  const RunProperties_s& rp = runProperties;
  return a == 0 ? rp.lwriteddd_x : a == 1 ? rp.lwriteddd_y : rp.lwriteddd_z;
}
bool axisBinary(int a) {
  const RunProperties_s& rp = runProperties;
  return a == 0 ? rp.lwriteddd_x_bin : a == 1 ? rp.lwriteddd_y_bin : rp.lwriteddd_z_bin;
}
std::vector<std::vector<float>>& dddTable(int a) { return a == 0 ? ddd_x_bin : a == 1 ? ddd_y_bin : ddd_z_bin; }

cl_mem createBuffer(std::vector<MemObjectCL>& list, std::size_t k, std::size_t bytes) {
  cl_int err;
  cl_mem m = clCreateBuffer(context, CL_MEM_READ_WRITE, bytes, nullptr, &err);
  CL_CHECK(err);
  list.push_back(MemObjectCL{deviceOf(k), int(k), m});
  return m;
}

void fillZero(std::size_t k, cl_mem m, std::size_t bytes) {
  const cl_uchar zero = 0;
  CL_CHECK(clEnqueueFillBuffer(availcqueue[k], m, &zero, 1, 0, bytes, 0, nullptr, nullptr));
}

// [[noreturn]] stop of the batch with a message; every OpenCL object is released first.
[[noreturn]] void stopBatch(const std::string& message) {
  std::cout.flush();
  std::cerr << message << std::flush;
  halt();
}

// The particle buffers and counters of every queue, at the first batch after a set-up.
void allocateQueueObjects() {
  const std::size_t nq = availcqueue.size();
  // A new set-up: handles of an earlier one were released by the clean-up.
  std::fill(PrimaryBuffer_d.begin(), PrimaryBuffer_d.end(), nullptr);
  PrimaryBuffer_d.resize(nq, nullptr);
  for (auto* v : {&SecondaryBuffer_d, &PrimaryInfo_d, &SecondaryInfo_d, &trackedParticles_d, &ntraced_d,
                  &parentCopy_d, &placeholderScorer_d, &sliceIntegral_d[0], &sliceIntegral_d[1], &sliceIntegral_d[2]})
    v->assign(nq, nullptr);
  if (scoringAllocatedMemObjects.empty()) {
    buff_Scoreij_d.assign(nq, nullptr);
    ni_d.assign(nq, nullptr);
  }
  queueState.assign(nq, QueueState{});
  const std::size_t bufferBytes = std::size_t(NRayBufferMax) * kRecordBytes;
  const std::size_t lanes = std::size_t(std::max(PWS, 1));
  // The set-up fitted the buffers to the memory; what the run took since (its tables, the host's lists)
  // may leave less. A runtime that takes the pages at first use could not report their lack.
  const uint64_t perQueue = runProperties.lDumpOnPhantomExit ? 3 : 2;
  requireHostRoom("the GPU engine's particle buffers (" + std::to_string(nq) + " queues, " +
                      std::to_string(perQueue) + " buffers of " + std::to_string(NRayBufferMax) +
                      " records each: BGE_PRIMARY_MAX_BATCH = " + std::to_string(NPrimBatchMax) +
                      " x BGE_SECONDARY_MULT_FACTOR = " + std::to_string(secMultFactor) + ")",
                  uint64_t(nq) * perQueue * uint64_t(bufferBytes),
                  "Lower BGE_PRIMARY_MAX_BATCH (unset, the engine fits it to the memory at its set-up), or "
                  "maxPrimaryPerBatch (the primaries the host holds at once: " +
                      std::to_string(runProperties.primaryList ? runProperties.primaryList->size() : 0) +
                      " in this batch), or give the process more memory.");
  for (std::size_t k = 0; k < nq; ++k) {
    ntraced_d[k] = createBuffer(trackPBAllocatedMemObjects, k, sizeof(TrackCounts));
    PrimaryBuffer_d[k] = createBuffer(trackPBAllocatedMemObjects, k, bufferBytes);
    SecondaryBuffer_d[k] = createBuffer(trackPBAllocatedMemObjects, k, bufferBytes);
    PrimaryInfo_d[k] = createBuffer(trackPBAllocatedMemObjects, k, sizeof(RayBufferInfo));
    SecondaryInfo_d[k] = createBuffer(trackPBAllocatedMemObjects, k, sizeof(RayBufferInfo));
    trackedParticles_d[k] = createBuffer(trackPBAllocatedMemObjects, k, lanes * sizeof(cl_int));
    placeholderScorer_d[k] = createBuffer(trackPBAllocatedMemObjects, k, sizeof(double));
    if (runProperties.lDumpOnPhantomExit) parentCopy_d[k] = createBuffer(trackPBAllocatedMemObjects, k, bufferBytes);
    // Without a phantom the slice sums have one element and are never used.
    const std::size_t sliceBytes = std::size_t(std::max(ndimmax, 1)) * sizeof(double);
    for (auto& s : sliceIntegral_d) s[k] = createBuffer(scoringAllocatedMemObjects, k, sliceBytes);
    if (debugLev > 0)
      std::cout << "buffer allocation for queue: " << k << "\nprimaryBuffer size (host and device) "
                << bufferBytes / 1024 / 1024 << " MB\n";
  }
}

// The phantom's voxel grid and the scorer that its depth-dose integrals sum (the first energy deposit).
void takePhantom() {
  const RunProperties_s& rp = runProperties;
  ndimmax = -1;
  phantomScorerUsable = false;
  if (rp.iregPhantom <= 0 || !rp.regions || std::size_t(rp.iregPhantom) >= rp.regions->size()) return;
  const Region_s& r = (*rp.regions)[std::size_t(rp.iregPhantom)];
  phantomN[0] = r.nn.x, phantomN[1] = r.nn.y, phantomN[2] = r.nn.z;
  phantomH[0] = r.hs.x, phantomH[1] = r.hs.y, phantomH[2] = r.hs.z;
  ndimmax = std::max({phantomN[0], phantomN[1], phantomN[2]});
  const uint64_t nvox = uint64_t(phantomN[0]) * uint64_t(phantomN[1]) * uint64_t(phantomN[2]);
  for (const Scorer& s : r.scorerManager.scorers)
    if (s.type == 1) {
      // A masked scorer numbers its elements by mask rank, not by voxel: the slices cannot be summed.
      phantomScorerUsable = s.nel == nvox && nvox > 0;
      phantomScorerOffset = s.base_offset;
      phantomScorerStride = cl_int(s.stride);
      phantomScorerSlot = int(&s - r.scorerManager.scorers);
      break;
    }
}

void setTrackingArgs(std::size_t k, cl_mem primary, cl_mem secondary, cl_mem primaryInfo, cl_mem secondaryInfo,
                     cl_mem scorers, cl_mem tracked, cl_mem traced) {
  const int d = deviceOf(k);
  const cl_mem args[27] = {brixEnv_d[d],
                           SPTables_d[d],
                           SPTables_Restricted_d[d],
                           Materials_d[d],
                           MAC_d[d],
                           layeredNuclearTables_d[d],
                           MCSTables_d[d],
                           VAVLUT_d[d],
                           ResidualProtonLET_d[d],
                           ResidualProtonRange_d[d],
                           ResidualProtonEvsRange_d[d],
                           ActivationParams_d[d],
                           ActivationCSLUT_d[d],
                           IDLUT_d[d],
                           IDLUT_delta_d[d],
                           RBEAlphaBetaParams_d[d],
                           RBEAlphaBetaLUT_d[d],
                           C_X_Tables_d[d],
                           SamplFrag_d[d],
                           SamplETheta_d[d],
                           primary,
                           secondary,
                           primaryInfo,
                           secondaryInfo,
                           scorers,
                           tracked,
                           traced};
  cl_int err = CL_SUCCESS;
  for (cl_uint i = 0; i < 27; ++i) err |= clSetKernelArg(gputrace3, i, sizeof(cl_mem), &args[i]);
  CL_CHECK(err);
}

// One launch over the whole capacity of the buffer: work-items past the count return at once.
void launchTracking(std::size_t k, uint32_t ndispatch) {
  const std::size_t local = std::size_t(std::max(PWS, 1));
  const std::size_t global = (std::size_t(NRayBufferMax) / local + 1) * local;
  if (debugLev > 1) std::printf("gputrace[%d] invocation: %u => %zu => %zu\n", int(k), ndispatch, local, global);
  CL_CHECK(clEnqueueNDRangeKernel(availcqueue[k], gputrace3, 1, nullptr, &global, &local, 0, nullptr,
                                  getTimingEvent()));
}

cl_mem scorerBuffer(std::size_t k) {
  return k < Reg_scorers_d.size() && Reg_scorers_d[k] ? Reg_scorers_d[k] : placeholderScorer_d[k];
}

// Byte-wise order of records, to match the secondaries of two runs of the same parents.
struct RecordLess {
  bool operator()(const RayGPU_s& a, const RayGPU_s& b) const { return std::memcmp(&a, &b, kRecordBytes) < 0; }
};

// Secondaries of the parents [first, last) tracked again in a scratch scorer buffer: appended to out.
// Groups whose secondaries do not fit are split; a single particle that alone fills the buffer stops the run.
void retrack(std::size_t k, const std::vector<RayGPU_s>& parents, cl_mem scratchScorer, cl_mem scratchTracked,
             cl_mem scratchTraced, std::vector<RayGPU_s>& out) {
  cl_command_queue q = availcqueue[k];
  std::vector<std::pair<std::size_t, std::size_t>> todo{{0, parents.size()}};
  while (!todo.empty()) {
    const auto [first, last] = todo.back();
    todo.pop_back();
    if (first == last) continue;
    const uint32_t n = uint32_t(last - first);
    CL_CHECK(clEnqueueWriteBuffer(q, PrimaryBuffer_d[k], CL_FALSE, 0, n * kRecordBytes, &parents[first], 0, nullptr,
                                  nullptr));
    const RayBufferInfo primInfo{int32_t(n), 0}, secInfo{0, 0};
    CL_CHECK(clEnqueueWriteBuffer(q, PrimaryInfo_d[k], CL_FALSE, 0, sizeof primInfo, &primInfo, 0, nullptr, nullptr));
    CL_CHECK(clEnqueueWriteBuffer(q, SecondaryInfo_d[k], CL_FALSE, 0, sizeof secInfo, &secInfo, 0, nullptr, nullptr));
    setTrackingArgs(k, PrimaryBuffer_d[k], SecondaryBuffer_d[k], PrimaryInfo_d[k], SecondaryInfo_d[k], scratchScorer,
                    scratchTracked, scratchTraced);
    launchTracking(k, n);
    RayBufferInfo made;
    CL_CHECK(clEnqueueReadBuffer(q, SecondaryInfo_d[k], CL_TRUE, 0, sizeof made, &made, 0, nullptr, nullptr));
    if (made.nskipped > 0) {
      if (n == 1)
        stopBatch("Error: one particle created more than " + std::to_string(NRayBufferMax) +
                  " secondaries, more than a particle buffer holds; raise BGE_SECONDARY_MULT_FACTOR or "
                  "BGE_PRIMARY_MAX_BATCH\n");
      const std::size_t mid = first + n / 2;
      todo.emplace_back(first, mid);
      todo.emplace_back(mid, last);
      continue;
    }
    const std::size_t old = out.size();
    out.resize(old + std::size_t(made.n));
    if (made.n > 0)
      CL_CHECK(clEnqueueReadBuffer(q, SecondaryBuffer_d[k], CL_TRUE, 0, std::size_t(made.n) * kRecordBytes,
                                   &out[old], 0, nullptr, nullptr));
  }
}

// The last launch of queue k filled its secondary buffer: all its secondaries are made again on the host
// and queued on k (the device's copies are dropped). Returns their number.
std::size_t recoverSkipped(std::size_t k) {
  QueueState& st = queueState[k];
  cl_command_queue q = availcqueue[k];
  const std::size_t kept = std::size_t(std::min(st.sec.n, NRayBufferMax));
  const std::size_t skipped = std::size_t(st.sec.nskipped);
  std::vector<RayGPU_s> parents(st.ndispatch), stored(kept), all;
  cl_mem parentSource = runProperties.lDumpOnPhantomExit ? parentCopy_d[k] : PrimaryBuffer_d[k];
  CL_CHECK(clEnqueueReadBuffer(q, parentSource, CL_TRUE, 0, parents.size() * kRecordBytes, parents.data(), 0, nullptr,
                               nullptr));
  CL_CHECK(clEnqueueReadBuffer(q, SecondaryBuffer_d[k], CL_TRUE, 0, kept * kRecordBytes, stored.data(), 0, nullptr,
                               nullptr));
  // Scratch scorer buffer and counters: the second run's scores and counts are not the batch's.
  const std::size_t arenaBytes =
      std::max<std::size_t>(runProperties.scorerArray ? runProperties.scorerArray->size() : 0, 1) * sizeof(double);
  const std::size_t lanes = std::size_t(std::max(PWS, 1));
  requireHostRoom("the GPU engine's scratch scorer buffer for re-tracking a full secondary buffer", arenaBytes,
                  "Raise BGE_SECONDARY_MULT_FACTOR so that the secondaries fit, or give the process more memory.");
  cl_int err;
  cl_mem scratchScorer = clCreateBuffer(context, CL_MEM_READ_WRITE, arenaBytes, nullptr, &err);
  CL_CHECK(err);
  cl_mem scratchTracked = clCreateBuffer(context, CL_MEM_READ_WRITE, lanes * sizeof(cl_int), nullptr, &err);
  CL_CHECK(err);
  cl_mem scratchTraced = clCreateBuffer(context, CL_MEM_READ_WRITE, sizeof(TrackCounts), nullptr, &err);
  CL_CHECK(err);
  fillZero(k, scratchScorer, arenaBytes);
  retrack(k, parents, scratchScorer, scratchTracked, scratchTraced, all);
  CL_CHECK(clFinish(q));
  for (cl_mem m : {scratchScorer, scratchTracked, scratchTraced}) CL_CHECK(clReleaseMemObject(m));
  // all minus stored (as multisets of records).
  std::sort(all.begin(), all.end(), RecordLess{});
  std::sort(stored.begin(), stored.end(), RecordLess{});
  std::vector<RayGPU_s> lost;
  std::set_difference(all.begin(), all.end(), stored.begin(), stored.end(), std::back_inserter(lost), RecordLess{});
  if (lost.size() != skipped || all.size() != kept + skipped)
    stopBatch("Error: the secondary buffer of queue " + std::to_string(k) + " overflowed by " +
              std::to_string(skipped) + " records, but tracking the launch again made " + std::to_string(all.size()) +
              " secondaries of which " + std::to_string(lost.size()) +
              " were missing; the device program is not repeatable, the batch cannot be completed.\n"
              "Raise BGE_SECONDARY_MULT_FACTOR so that the secondaries fit.\n");
  st.pending.insert(st.pending.end(), all.begin(), all.end());
  if (debugLev > 0)
    std::cout << "queue " << k << ": secondary buffer full, " << lost.size() << " secondaries made again\n";
  return all.size();
}

// Writes the final states of queue k's last launch to the phantom-exit dump: the device marks every
// record whose track did not leave the phantom as a ghost (particle index 0), which is skipped.
void writeDump(std::size_t k) {
  const RunProperties_s& rp = runProperties;
  const QueueState& st = queueState[k];
  for (const RayGPU_s& r : st.recall) {
    if (r.iray == 0) continue;
    const int pdg = rp.PData && r.iray < rp.PData->size() ? (*rp.PData)[r.iray].ID : 0;
    fdumprays << pdg << " " << r.x.x << " " << r.x.y << " " << r.x.z << " " << r.v.x << " " << r.v.y << " "
              << r.v.z << " " << r.T << "\n";
  }
  if (!fdumprays) stopBatch("Error: writing the phantom-exit dump under " + outputDirectory() + " failed\n");
}

// Depth-dose slice sums of the beam just finished on queue k, read back (influence-matrix mode).
void reduceDepthDose(std::size_t k) {
  if (!phantomScorerUsable) return;
  cl_command_queue q = availcqueue[k];
  cl_mem scorers = scorerBuffer(k);
  cl_uint n[3] = {cl_uint(phantomN[0]), cl_uint(phantomN[1]), cl_uint(phantomN[2])};
  cl_int err = clSetKernelArg(sum_reduce_axis, 0, sizeof(cl_mem), &scorers);
  err |= clSetKernelArg(sum_reduce_axis, 1, sizeof phantomScorerOffset, &phantomScorerOffset);
  err |= clSetKernelArg(sum_reduce_axis, 2, sizeof phantomScorerStride, &phantomScorerStride);
  err |= clSetKernelArg(sum_reduce_axis, 4, sizeof(cl_uint), &n[0]);
  err |= clSetKernelArg(sum_reduce_axis, 5, sizeof(cl_uint), &n[1]);
  err |= clSetKernelArg(sum_reduce_axis, 6, sizeof(cl_uint), &n[2]);
  CL_CHECK(err);
  QueueState& st = queueState[k];
  for (int a = 0; a < 3; ++a) {
    if (!axisText(a) && !axisBinary(a)) continue;
    const cl_uint dir = cl_uint(a);
    std::size_t local[2], global[2];
    std::size_t scratch;
    if (a < 2) {
      scratch = 32;
      local[0] = 32, local[1] = 1;
      global[0] = 32 * ((std::size_t(n[0]) + 31) / 32), global[1] = n[1];
    } else {
      scratch = 256;
      const std::size_t g = std::clamp<std::size_t>(std::size_t(n[0]) * n[1] / 256, 1, 256);
      local[0] = 256, local[1] = 1;
      global[0] = 256 * g, global[1] = n[2];
    }
    err = clSetKernelArg(sum_reduce_axis, 3, scratch * sizeof(double), nullptr);
    err |= clSetKernelArg(sum_reduce_axis, 7, sizeof dir, &dir);
    err |= clSetKernelArg(sum_reduce_axis, 8, sizeof(cl_mem), &sliceIntegral_d[a][k]);
    CL_CHECK(err);
    CL_CHECK(clEnqueueNDRangeKernel(q, sum_reduce_axis, 2, nullptr, global, local, 0, nullptr, getTimingEvent()));
    std::vector<double> sums(std::size_t(ndimmax), 0.0);
    CL_CHECK(clEnqueueReadBuffer(q, sliceIntegral_d[a][k], CL_TRUE, 0, std::size_t(ndimmax) * sizeof(double),
                                 sums.data(), 0, nullptr, getTimingEvent()));
    fillZero(k, sliceIntegral_d[a][k], std::size_t(ndimmax) * sizeof(double));
    // The buffer still holds the earlier beams of this queue unless the compaction took them out.
    std::vector<double>& prev = st.previous[a];
    prev.resize(sums.size(), 0.0);
    st.slice[a].resize(sums.size());
    for (std::size_t i = 0; i < sums.size(); ++i) st.slice[a][i] = sums[i] - prev[i];
    prev = sums;
  }
}

// After the column of a beam: a compacted energy-deposit scorer starts again from zero.
void phantomScorerCompacted(std::size_t k) {
  using InfluenceMap = std::map<int, std::map<int, std::map<int, tag_ZeroSuppressedMap>>>;
  const auto* im = static_cast<const InfluenceMap*>(runProperties.influenceMatrix);
  if (!im) return;
  const auto r = im->find(runProperties.iregPhantom);
  if (r == im->end() || !r->second.count(phantomScorerSlot)) return;
  for (auto& prev : queueState[k].previous) std::fill(prev.begin(), prev.end(), 0.0);
}

// Files and tables of the beam's slice sums: text file ddd/ddd_x_NNNN.txt and the row of the binary table,
// both by the beam's index in the delivery (a later batch does not overwrite an earlier batch's beams).
void collectDepthDose(std::size_t k, int beamPos) {
  if (!phantomScorerUsable) return;
  const RunProperties_s& rp = runProperties;
  const int jpb = rp.batchJpbs && std::size_t(beamPos) < rp.batchJpbs->size() ? (*rp.batchJpbs)[beamPos] : beamPos;
  if (debugLev > 1) std::cout << "ddd " << beamPos << "\n";
  const QueueState& st = queueState[k];
  static const char axisName[3] = {'x', 'y', 'z'};
  for (int a = 0; a < 3; ++a) {
    if (!axisText(a) && !axisBinary(a)) continue;
    const std::vector<double>& s = st.slice[a];
    if (axisText(a)) {
      char name[32];
      std::snprintf(name, sizeof name, "ddd_%c_%04d.txt", axisName[a], jpb);
      const std::string path = joinPath(outputDirectory(), "ddd", name);
      std::ofstream out(path);
      for (int i = 0; i < phantomN[a]; ++i) out << (i + 0.5) * double(phantomH[a]) << " " << s[std::size_t(i)] << "\n";
      out.close();
      if (!out) stopBatch("Error: cannot write the depth-dose file " + path + "\n");
    }
    if (axisBinary(a)) {
      auto& table = dddTable(a);
      if (std::size_t(jpb) >= table.size()) table.resize(std::size_t(jpb) + 1);
      table[std::size_t(jpb)].assign(s.begin(), s.begin() + phantomN[a]);
    }
  }
}

bool allFinished() {
  for (const QueueState& st : queueState)
    if (!st.finished) return false;
  return true;
}

// Progress line of the batch.
struct Progress {
  float next = 0;
  double rate = -1, lastTime = -1;
  uint64_t lastIprim = 0;
  bool done = false;
  void update(std::size_t k, float f, uint64_t iprim, bool recalc, int beam) {
    const double now = wallClock();
    if (lastTime < 0) {
      rate = -1;
    } else if (now > lastTime) {
      rate = recalc ? double(iprim - lastIprim) / (now - lastTime) : 1.0 / (now - lastTime);
    }
    lastTime = now;
    lastIprim = iprim;
    if (done || deviceOf(k) != 0 || verbLevel < 1) return;
    const RunProperties_s& rp = runProperties;
    double eta = 0;
    if (rate > 0) {
      if (recalc) {
        const double frac = rp.totalPrimaries ? double(rp.primariesDispatched) / double(rp.totalPrimaries) : 1.0;
        eta = double(rp.totalPrimaries) * (1 - frac) / rate;
      } else {
        eta = double(rp.npb - beam + 1) / rate;
      }
    }
    if (f >= next) {
      const bool line = k == 0 || f >= 1;
      if (line) std::printf("tracking %5.1f %%", 100.0 * double(f));
      next += 0.05f;
      if (rate > 0 && k == 0 && !rp.lVarianceReduction) std::printf("%s", formatEta(eta).c_str());
      if (line) std::printf("\n");
      std::fflush(stdout);
    }
    if (f >= 1) done = true;
  }
};

void printBox(std::ostream& out, std::initializer_list<const char*> lines) {
  for (const char* l : lines) out << l << "\n";
}

// Influence-matrix mode: the beams of the batch as the records give them. A record belongs to the beam its
// jpb names; the list is taken beam after beam in the order of the batch's beam list, a record of a beam
// outside that list stops the batch. When the host's list is not grouped that way, a grouped copy is
// tracked instead.
std::vector<uint64_t> beamCount;        //!< primaries of each beam of the batch
std::vector<RayGPU_s> groupedPrimaries;  //!< the batch list grouped by beam, when the host's is not
bool useGrouped = false;

void groupBeams() {
  RunProperties_s& rp = runProperties;
  const std::vector<RayGPU_s> none;
  const std::vector<RayGPU_s>& list = rp.primaryList ? *rp.primaryList : none;
  const int npb = std::max(rp.npb, 0);
  if (npb > 0 && (!rp.batchJpbs || rp.batchJpbs->size() < std::size_t(npb)))
    stopBatch("Error: the batch names " + std::to_string(npb) + " pencil beams but lists fewer\n");
  std::map<uint32_t, std::size_t> position;
  for (int b = 0; b < npb; ++b) position.emplace(uint32_t((*rp.batchJpbs)[std::size_t(b)]), std::size_t(b));
  beamCount.assign(std::size_t(npb), 0);
  std::vector<std::size_t> beamOf(list.size());
  bool grouped = true;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto p = position.find(list[i].jpb);
    if (p == position.end())
      stopBatch("Error: primary " + std::to_string(i) + " of the batch belongs to pencil beam " +
                std::to_string(list[i].jpb) + ", which is not one of the batch's beams\n");
    beamOf[i] = p->second;
    ++beamCount[p->second];
    if (i > 0 && beamOf[i] < beamOf[i - 1]) grouped = false;
  }
  rp.pbStart.assign(std::size_t(npb), 0);
  for (int b = 0; b + 1 < npb; ++b) rp.pbStart[std::size_t(b) + 1] = rp.pbStart[std::size_t(b)] + beamCount[std::size_t(b)];
  useGrouped = !grouped;
  groupedPrimaries.clear();
  if (grouped) return;
  groupedPrimaries.resize(list.size());
  std::vector<uint64_t> next(rp.pbStart.begin(), rp.pbStart.end());
  for (std::size_t i = 0; i < list.size(); ++i) groupedPrimaries[next[beamOf[i]]++] = list[i];
}

// What the host can refuse before anything is sent: regions the device cannot step, a dump without a
// phantom, and in influence-matrix mode a record of no beam of the batch or a beam that does not fit a batch.
// Whether the batch holds carbon-12 ions that could undergo a nonelastic event while no carbon event library
// is loaded: the host stops such a run at the first event, the device could only end those tracks with its
// error flag.
bool carbonIonsWithoutLibrary() {
  const RunProperties_s& rp = runProperties;
  if (!rp.lTracking_nuc_inel || !rp.primaryList || !rp.PData) return false;
  constexpr int32_t kCarbon12Id = 1000060120;
  constexpr int kFirstCarbonLibrary = 6;  // slots 6-12: carbon-12 on H, C, N, O, P, S, Ca
  for (int s = kFirstCarbonLibrary; s < kEventLibraryCount; ++s)
    if (rp.eventLibraryPointers && rp.eventLibraryPointers[s]) return false;
  const std::vector<pdata_s>& pd = *rp.PData;
  for (const RayGPU_s& r : *rp.primaryList)
    if (r.iray < pd.size() && pd[r.iray].ID == kCarbon12Id) return true;
  return false;
}

void checkBatch() {
  const RunProperties_s& rp = runProperties;
  std::string why;
  if (!regionsSteppableOnDevice(why)) stopBatch("Error: this run cannot be tracked on the GPU: " + why + "\n");
  if (carbonIonsWithoutLibrary())
    stopBatch("Error: carbon ions need a carbon-ion event library for their nuclear interactions (data/nuc/"
              "libEvents_C12_*.dat), and none was loaded\n");
  if (rp.lDumpOnPhantomExit && rp.iregPhantom < 0)
    stopBatch("Error: lDumpOnPhantomExit needs a region named Phantom; this run has none\n");
  if (rp.recalculationMode) return;
  groupBeams();
  const uint64_t largest = beamCount.empty() ? 0 : *std::max_element(beamCount.begin(), beamCount.end());
  if (largest > uint64_t(NPrimBatchMax)) {
    std::cout.flush();
    std::cerr << "\n";
    printBox(std::cerr, {"++++++++++++++++++++++++++++++++++++++++++++++++", "+                                              +",
                         "+                  ERROR !!!                   +", "+                                              +",
                         "++++++++++++++++++++++++++++++++++++++++++++++++"});
    std::cerr << "\nin Dij mode the number of primary per batch must be\nlarger than the number of primary of any "
                 "spot \ninstead I found: \nmax num of prim for a pencil beam: "
              << largest << "\nmax num of primary per batch     : " << NPrimBatchMax
              << "\n\n    ---> try to increase primary buffer size by setting BGE_PRIMARY_MAX_BATCH >= " << largest
              << "\n\n\n";
    halt();
  }
}

}  // namespace

std::string formatEta(double eta) {
  char buf[64];
  const double h = eta / 3600, m = eta / 60;
  if (h > 1)
    std::snprintf(buf, sizeof buf, "  ETA = %d h : %d m ", int(h), int(m - 60 * int(h)));
  else if (m > 1)
    std::snprintf(buf, sizeof buf, "  ETA = %d m : %d s ", int(m), int(eta - 60 * int(m)));
  else
    std::snprintf(buf, sizeof buf, "  ETA = %.1f s ", eta);
  return buf;
}

bool regionsSteppableOnDevice(std::string& why) {
  const RunProperties_s& rp = runProperties;
  if (!rp.regions) return true;
  static const char* shapes[] = {"box", "cylinder", "sphere", "custom shape"};
  for (std::size_t i = 0; i < rp.regions->size() && i < std::size_t(std::max(rp.Nreg, 0)); ++i) {
    const int g = (*rp.regions)[i].geomPrimitive;
    if (g == kBox) continue;
    why = "region " + std::to_string(i) + " is a " + (g >= 0 && g < 4 ? shapes[g] : "shape " + std::to_string(g)) +
          "; the GPU engine steps through box regions only. Run with -nogpu to track on the CPU.";
    return false;
  }
  return true;
}

void save_ddd_bin() {
  static const char axisName[3] = {'x', 'y', 'z'};
  for (int a = 0; a < 3; ++a) {
    if (!axisBinary(a) || !phantomScorerUsable) continue;
    const std::string path = joinPath(outputDirectory(), "ddd", std::string("ddd_") + axisName[a] + ".bin");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto& table = dddTable(a);
    const int32_t n = phantomN[a], m = int32_t(table.size());
    out.write(reinterpret_cast<const char*>(&n), 4);
    out.write(reinterpret_cast<const char*>(&m), 4);
    for (int i = 0; i < n; ++i) {
      const float c = float((i + 0.5) * double(phantomH[a]));
      out.write(reinterpret_cast<const char*>(&c), 4);
    }
    // A beam not tracked yet has an empty row: written as zeros, so every row has n values.
    const std::vector<float> zeros(std::size_t(n), 0.0f);
    for (const auto& row : table) {
      const std::vector<float>& r = row.size() == std::size_t(n) ? row : zeros;
      out.write(reinterpret_cast<const char*>(r.data()), std::streamsize(r.size() * 4));
    }
    out.close();
    if (!out) stopBatch("Error: cannot write the depth-dose file " + path + "\n");
    std::cout << "ddd_" << axisName[a] << " saved to binary file\n";
  }
}

void warmUpTrackingKernel() {
  const std::size_t lanes = std::size_t(std::max(PWS, 1));
  for (int d = 0; d < numActiveGPU; ++d) {
    const std::size_t k = std::size_t(d) * std::size_t(nqueuedev);
    if (k >= availcqueue.size()) break;
    // Buffers of zeros: empty particle buffers (n = 0, so every work-item returns at once), one scorer value,
    // the counters.
    const std::size_t sizes[] = {kRecordBytes, kRecordBytes, sizeof(RayBufferInfo), sizeof(RayBufferInfo),
                                 sizeof(double), lanes * sizeof(cl_int), sizeof(TrackCounts)};
    std::vector<unsigned char> zeros(*std::max_element(std::begin(sizes), std::end(sizes)), 0);
    cl_int err;
    std::vector<cl_mem> m;
    for (std::size_t bytes : sizes) {
      m.push_back(clCreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, bytes, zeros.data(), &err));
      CL_CHECK(err);
    }
    setTrackingArgs(k, m[0], m[1], m[2], m[3], m[4], m[5], m[6]);
    const std::size_t global = (std::size_t(NRayBufferMax) / lanes + 1) * lanes;
    CL_CHECK(clEnqueueNDRangeKernel(availcqueue[k], gputrace3, 1, nullptr, &global, &lanes, 0, nullptr, nullptr));
    CL_CHECK(clFinish(availcqueue[k]));
    for (cl_mem b : m) CL_CHECK(clReleaseMemObject(b));
  }
}

// The batch itself.
void trackParticles() {
  RunProperties_s& rp = runProperties;
  const bool firstCall = trackPBAllocatedMemObjects.empty();
  if (debugLev > 1)
    std::cout << "Num of globally allocated CL mem objects: " << globalAllocatedMemObjects.size()
              << "\nNeeds tracking allocation? " << firstCall << "\n";
  const bool recalc = rp.recalculationMode != 0;
  const std::vector<RayGPU_s> emptyList;
  const std::vector<RayGPU_s>& list =
      !recalc && useGrouped ? groupedPrimaries : rp.primaryList ? *rp.primaryList : emptyList;
  const std::size_t nprimtot = list.size();
  const int npb = recalc ? 0 : std::max(rp.npb, 0);  // beams and their offsets: groupBeams
  const std::size_t nq = availcqueue.size();
  const uint64_t nprimbatch = std::min<uint64_t>(uint64_t(NPrimBatchMax), nprimtot / nq + nq);
  if (debugLev > 0) std::printf("nprimtot   : %d\nnprimbatch : %d\n", int(nprimtot), int(nprimbatch));
  takePhantom();
  if (firstCall) allocateQueueObjects();
  // A fill: its pattern is copied when the command is queued. (A write that does not block reads its
  // source when the device gets to it, after a loop-local zero has gone.)
  for (std::size_t k = 0; k < nq; ++k) fillZero(k, ntraced_d[k], sizeof(TrackCounts));
  if (debugLev > 0) std::printf("recalculationMode : %d\n", int(rp.recalculationMode));
  updateScorers();
  for (std::size_t k = 0; k < nq; ++k) {
    QueueState& st = queueState[k];
    st.prim = st.sec = RayBufferInfo{};
    st.launched = false;
    st.ndispatch = 0;
    st.beam = -1;
    st.finished = false;
    st.pending.clear();
    for (auto& prev : st.previous) prev.clear();
    fillZero(k, PrimaryInfo_d[k], sizeof(RayBufferInfo));
    fillZero(k, SecondaryInfo_d[k], sizeof(RayBufferInfo));
    fillZero(k, trackedParticles_d[k], std::size_t(std::max(PWS, 1)) * sizeof(cl_int));
    for (auto& s : sliceIntegral_d) fillZero(k, s[k], std::size_t(std::max(ndimmax, 1)) * sizeof(double));
  }
  for (std::size_t k = 0; k < nq; ++k) CL_CHECK(clFinish(availcqueue[k]));
  allocatedMemReport();
  if (verbLevel > 2) std::printf("Num primary   tot: %12u\n", unsigned(nprimtot));
  addBGE_Event("ckp1");

  batchDispatches.clear();
  batchRecovered = 0;
  uint64_t iprim = 0, nsent = 0, nknown = nprimtot;
  int nextBeam = 0;
  Progress progress;
  const uint32_t cap = uint32_t(NRayBufferMax);
  for (std::size_t visit = 0; !allFinished(); ++visit) {
    const std::size_t k = visit % nq;
    QueueState& st = queueState[k];
    if (st.finished) continue;
    const int d = deviceOf(k);
    cl_command_queue q = availcqueue[k];
    if (debugLev > 3) std::cout << "visit " << visit << " device " << d << " queue " << k << "\n";
    CL_CHECK(clFinish(q));

    // What the last launch left: the dump, its secondaries (on the device), and any it could not keep.
    uint32_t nsec = 0;
    if (st.launched) {
      if (rp.lDumpOnPhantomExit) writeDump(k);
      if (debugLev > 1) std::cout << "nsec= " << st.sec.n << "\n";
      nsec = uint32_t(std::clamp(st.sec.n, 0, NRayBufferMax));
      if (st.sec.nskipped > 0) {
        batchRecovered += uint64_t(st.sec.nskipped);
        nknown += recoverSkipped(k);
        nsec = 0;  // the host holds all of them now
      }
      std::swap(PrimaryBuffer_d[k], SecondaryBuffer_d[k]);
      st.launched = false;
      nknown += nsec;
    }
    const uint32_t npend = uint32_t(std::min<std::size_t>(st.pending.size(), cap - nsec));
    uint64_t w = 0;
    if (recalc) {
      const float share = std::size_t(d) < gpuTrackingLoad.size() ? gpuTrackingLoad[std::size_t(d)] : 1.0f;
      const uint64_t quota = std::max<uint64_t>(uint64_t(share * float(nprimbatch)), 1);
      const uint64_t have = uint64_t(nsec) + npend;
      w = quota > have ? std::min<uint64_t>(quota - have, cap - have) : 0;
      if (iprim + w >= nprimtot) w = nprimtot - iprim;
      if (have + w == 0) {
        st.finished = true;
        continue;
      }
    } else {
      if (st.beam >= 0 && nsec + npend == 0) {
        // The beam in flight on k has no particle left: collect it.
        if (anyDepthDose()) {
          reduceDepthDose(k);
          collectDepthDose(k, st.beam);
        }
        if (debugLev > 1)
          std::printf("[%2d,%2d] has finished jpb %d\n", d, int(k), st.beam);
        if (rp.lScoringij) {
          collectInfluenceColumn(k, st.beam);
          phantomScorerCompacted(k);
        }
        st.beam = -1;
      }
      if (st.beam < 0) {
        if (nextBeam >= npb) {
          if (debugLev > 1) std::cout << "Device" << d << " queue " << k << " has finished\n";
          st.finished = true;
          continue;
        }
        if (debugLev > 1) std::cout << "Dispatching " << nextBeam << " to [" << d << "," << k << "]\n";
        st.beam = nextBeam++;
        iprim = rp.pbStart[std::size_t(st.beam)];
        w = beamCount[std::size_t(st.beam)];
        if (w == 0) continue;  // an empty beam: collected at the next visit
      }
    }
    const uint32_t ndispatch = nsec + npend + uint32_t(w);
    rp.primariesDispatched += w;
    nsent += ndispatch;
    if (debugLev > 1)
      std::printf("[%u,%u] %d : %u+%u+%u = %u \n", unsigned(iprim), unsigned(nknown), -1, unsigned(w), nsec, npend,
                  ndispatch);
    batchDispatches.push_back(DispatchRecord{int(k), recalc ? -1 : st.beam, nsec, npend, uint32_t(w), iprim});

    // Upload behind the secondaries already on the device: recovered ones first, then new primaries.
    const uint32_t nup = npend + uint32_t(w);
    if (nup) {
      st.staging.resize(nup);
      std::copy(st.pending.begin(), st.pending.begin() + npend, st.staging.begin());
      st.pending.erase(st.pending.begin(), st.pending.begin() + npend);
      std::copy(list.begin() + long(iprim), list.begin() + long(iprim + w), st.staging.begin() + npend);
      CL_CHECK(clEnqueueWriteBuffer(q, PrimaryBuffer_d[k], CL_FALSE, std::size_t(nsec) * kRecordBytes,
                                    std::size_t(nup) * kRecordBytes, st.staging.data(), 0, nullptr, getTimingEvent()));
      if (debugLev > 1) std::cout << "idev iqueue nraynew iprim " << d << " " << k << " " << nup << " " << iprim << "\n";
    }
    iprim += w;
    st.prim = RayBufferInfo{int32_t(ndispatch), 0};
    st.sec = RayBufferInfo{};
    CL_CHECK(clEnqueueWriteBuffer(q, PrimaryInfo_d[k], CL_FALSE, 0, sizeof st.prim, &st.prim, 0, nullptr,
                                  getTimingEvent()));
    CL_CHECK(clEnqueueWriteBuffer(q, SecondaryInfo_d[k], CL_FALSE, 0, sizeof st.sec, &st.sec, 0, nullptr,
                                  getTimingEvent()));
    if (rp.lDumpOnPhantomExit)
      CL_CHECK(clEnqueueCopyBuffer(q, PrimaryBuffer_d[k], parentCopy_d[k], 0, 0, std::size_t(ndispatch) * kRecordBytes,
                                   0, nullptr, nullptr));
    setTrackingArgs(k, PrimaryBuffer_d[k], SecondaryBuffer_d[k], PrimaryInfo_d[k], SecondaryInfo_d[k], scorerBuffer(k),
                    trackedParticles_d[k], ntraced_d[k]);
    launchTracking(k, ndispatch);
    CL_CHECK(clEnqueueReadBuffer(q, PrimaryInfo_d[k], CL_FALSE, 0, sizeof st.prim, &st.prim, 0, nullptr,
                                 getTimingEvent()));
    CL_CHECK(clEnqueueReadBuffer(q, SecondaryInfo_d[k], CL_FALSE, 0, sizeof st.sec, &st.sec, 0, nullptr,
                                 getTimingEvent()));
    if (rp.lDumpOnPhantomExit) {
      st.recall.resize(ndispatch);
      CL_CHECK(clEnqueueReadBuffer(q, PrimaryBuffer_d[k], CL_FALSE, 0, std::size_t(ndispatch) * kRecordBytes,
                                   st.recall.data(), 0, nullptr, getTimingEvent()));
    }
    st.launched = true;
    st.ndispatch = ndispatch;
    CL_CHECK(clFlush(q));
    const float f = recalc ? (nknown ? float(nsent) / float(nknown) : 1.0f) : float(st.beam + 1) / float(std::max(npb, 1));
    progress.update(k, f, iprim, recalc, st.beam);
  }

  // End of the batch: counters of every queue.
  addBGE_Event("ckp2");
  if (debugLev > 1) std::cout << "End of main loop: waiting for completion of all queues\n";
  const std::size_t lanes = std::size_t(std::max(PWS, 1));
  uint64_t ntracked = 0, ntraced = 0, ncut = 0;
  double cutEnergy = 0;
  std::vector<cl_int> counters(lanes);
  for (std::size_t k = 0; k < nq; ++k) {
    CL_CHECK(clEnqueueReadBuffer(availcqueue[k], trackedParticles_d[k], CL_TRUE, 0, lanes * sizeof(cl_int),
                                 counters.data(), 0, nullptr, getTimingEvent()));
    for (cl_int c : counters) ntracked += uint64_t(c);
    TrackCounts t;
    CL_CHECK(clEnqueueReadBuffer(availcqueue[k], ntraced_d[k], CL_TRUE, 0, sizeof t, &t, 0, nullptr, getTimingEvent()));
    if (debugLev > 0) std::cout << "Queue " << k << ": ntraced= " << t.traced << "\n";
    ntraced += t.traced;
    ncut += t.cutAtStepCap;
    cutEnergy += t.energyAtStepCap;
  }
  if (debugLev > 1) std::cout << "All queues completed.\n";
  addBGE_Event("ckp3");
  batchTraced = ntraced;
  batchTracked = ntracked;
  // Tracks cut at the step cap are tracked, not in error: the host counts them for the end of the run.
  rp.batchTracksCutAtStepCap = ncut;
  rp.batchEnergyAtStepCap = cutEnergy;
  if (verbLevel > 2) {
    std::printf("\nNum traced    tot: %12d\n", int(ntraced));
    if (ntraced > nprimtot)
      std::printf("Num secondary tot: %12d\nAverage secondary multiplicity %g %%\n", int(ntraced - nprimtot),
                  double(100.0f * float(ntraced - nprimtot) / float(nprimtot)));
  }
  if (ntraced != nsent)
    stopBatch("Error: the GPU engine dispatched " + std::to_string(nsent) + " particles but the devices took " +
              std::to_string(ntraced) + "; the batch's dose is incomplete\n");
  if (ntraced != ntracked) {
    printBox(std::cout, {"++++++++++++++++++++++++++++++++++++++++++++++++", "+                 WARNING !!!                  +",
              "+                                              +", "+   number of successfully tracked particles   +",
              "+              is different from               +", "+   number of particles to track               +",
              "++++++++++++++++++++++++++++++++++++++++++++++++"});
    const uint64_t bad = ntraced > ntracked ? ntraced - ntracked : ntracked - ntraced;
    std::cout << "\nnumber of particles to track:             " << ntraced
              << "\nnumber of successfully tracked particles: " << ntracked
              << "\nnumber of particles with errors:          " << bad << "  =  "
              << 100.0f * float(bad) / float(std::max<uint64_t>(ntraced, 1)) << " %\n\n";
  }
  save_ddd_bin();
  if (rp.lDumpOnPhantomExit) {
    fdumprays.flush();
    if (!fdumprays) stopBatch("Error: writing the phantom-exit dump " + dumpPath + " failed\n");
  }
  if (batchRecovered > 0 && verbLevel > 0)
    std::cout << "\tparticle buffers were full: " << batchRecovered
              << " secondaries were made again and tracked; BGE_SECONDARY_MULT_FACTOR above " << secMultFactor
              << " avoids the extra work\n";
  addBGE_Event("ckp4");
}

}  // namespace brix

using namespace brix;

BGE_EXPORT int bge_trackParticles() {
  addBGE_Event("trackParticles_start");
  RunProperties_s& rp = runProperties;
  if (!context || availcqueue.empty()) {
    std::cerr << "Error: GPU tracking called before the devices were set up\n";
    halt();
  }
  checkBatch();
  const std::string out = outputDirectory();
  if (rp.lDumpOnPhantomExit) {
    const std::string path = joinPath(out, "dumpOnPhantomExit.txt");
    if (!fdumprays.is_open() || path != dumpPath) {
      if (fdumprays.is_open()) fdumprays.close();
      fdumprays.clear();
      dumpPath = path;
      fdumprays.open(path, std::ios::app);
      if (!fdumprays) stopBatch("Error: cannot open the phantom-exit dump " + path + "\n");
    }
  }
  if (anyDepthDose()) {
    const std::string dir = joinPath(out, "ddd");
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
      stopBatch("Error: cannot create the depth-dose directory " + dir + "\n");
  }
  if (debugLev > 2) std::cout << "BGE: updating region information\n";
  updateRegions();
  scorersAreMerged = false;
  rp.batchTracksCutAtStepCap = 0;
  rp.batchEnergyAtStepCap = 0;
  trackParticles();
  addBGE_Event("trackParticles_end");
  return 0;
}
