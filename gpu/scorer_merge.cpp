// Device copies of the host's scorer arena and their merge back into it.
//
// Recalculation mode: one buffer per device, shared by the device's queues, created at the first batch and
// kept, so it holds the totals since then. Influence-matrix mode: one buffer per queue, re-created zeroed at
// every batch; before a batch's buffers are released their values are folded into the engine's running
// total, so that a merge gives the totals of every batch and every queue (the influence-matrix scorers'
// values leave the buffers through their compaction after each beam and are not in them).
#include <sys/mman.h>

#include <algorithm>
#include <iostream>

#include "engine.h"

namespace brix {

std::vector<cl_mem> Reg_scorers_d;
bool scorersAreMerged = false;

namespace {

std::vector<double> earlierBatches;  //!< influence-matrix mode: the arena's totals of the released buffers

std::vector<double>* arena() { return runProperties.scorerArray; }

// Adds every distinct device buffer once into sum (same length as the arena), read in place through a
// mapping (no copy on a CPU device).
void addDeviceBuffers(std::vector<double>& sum) {
  std::vector<cl_mem> seen;
  for (std::size_t k = 0; k < Reg_scorers_d.size() && k < availcqueue.size(); ++k) {
    cl_mem m = Reg_scorers_d[k];
    if (!m || std::find(seen.begin(), seen.end(), m) != seen.end()) continue;
    seen.push_back(m);
    if (debugLev > 0) std::cout << "iqueue idev " << k << " " << int(k) / nqueuedev << "\n";
    cl_int err;
    const auto* v = static_cast<const double*>(clEnqueueMapBuffer(
        availcqueue[k], m, CL_TRUE, CL_MAP_READ, 0, sum.size() * sizeof(double), 0, nullptr, nullptr, &err));
    CL_CHECK(err);
    double s = 0;
    for (std::size_t i = 0; i < sum.size(); ++i) {
      sum[i] += v[i];
      s += v[i];
    }
    CL_CHECK(clEnqueueUnmapMemObject(availcqueue[k], m, const_cast<double*>(v), 0, nullptr, nullptr));
    CL_CHECK(clFinish(availcqueue[k]));
    if (debugLev > 1) std::cout << "\tbuffer sum = " << s << "\n";
  }
}

struct Pages {
  void* address;
  std::size_t bytes;
};

void CL_CALLBACK releasePages(cl_mem, void* pages) {
  auto* p = static_cast<Pages*>(pages);
  ::munmap(p->address, p->bytes);
  delete p;
}

// A zeroed device buffer of the arena's size. On a CPU device the buffer is the device's view of fresh
// anonymous pages, zero until written and each one taken when a kernel first scores in it: nothing is
// uploaded, and neither the host's arena nor the pages of voxels no particle reaches are touched. Other
// devices receive the arena, zeroed first (once: arenaZeroed).
cl_mem zeroedScorerBuffer(int d, std::size_t k, std::vector<double>& arena, bool& arenaZeroed) {
  const std::size_t bytes = arena.size() * sizeof(double);
  cl_int err;
  if (isCpuDevice(d)) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
#if defined(MADV_HUGEPAGE)
      ::madvise(p, bytes, MADV_HUGEPAGE);  // one fault per large page as the kernels score page by page
#endif
      cl_mem m = clCreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, bytes, p, &err);
      if (err == CL_SUCCESS) {
        CL_CHECK(clSetMemObjectDestructorCallback(m, releasePages, new Pages{p, bytes}));
        return m;
      }
      ::munmap(p, bytes);
    }
  }
  if (!arenaZeroed) std::fill(arena.begin(), arena.end(), 0.0);
  arenaZeroed = true;
  cl_mem m = clCreateBuffer(context, CL_MEM_READ_WRITE, bytes, nullptr, &err);
  CL_CHECK(err);
  CL_CHECK(clEnqueueWriteBuffer(availcqueue[k], m, CL_FALSE, 0, bytes, arena.data(), 0, nullptr, nullptr));
  return m;
}

}  // namespace

bool isCpuDevice(int d) {
  cl_device_type type = 0;
  return d >= 0 && std::size_t(d) < device_id.size() &&
         clGetDeviceInfo(device_id[std::size_t(d)], CL_DEVICE_TYPE, sizeof type, &type, nullptr) == CL_SUCCESS &&
         (type & CL_DEVICE_TYPE_CPU) != 0;
}

void updateScorers() {
  const RunProperties_s& rp = runProperties;
  const bool dbg = debugLev > 2;
  const std::string rule(30, '+');
  if (dbg) std::cout << rule << "\nupdateScorers  -->\n";
  // Buffers released by a clean-up are gone: a new set-up starts afresh.
  if (regionScorersAllocatedMemObjects.empty()) {
    Reg_scorers_d.assign(availcqueue.size(), nullptr);
    earlierBatches.clear();
  }
  const bool recalc = rp.recalculationMode != 0;
  if (recalc && !regionScorersAllocatedMemObjects.empty()) {
    if (dbg) std::cout << "scorers already allocated in recalculationMode\nupdateScorers  <--\n" << rule << "\n";
    return;
  }
  std::vector<double>* a = arena();
  const std::size_t n = a ? a->size() : 0;
  if (n == 0) return;
  const std::size_t bytes = n * sizeof(double);
  bool arenaZeroed = false;
  if (dbg) std::cout << "single scoring buffer size: " << float(bytes) / 1024 / 1024 / 1024 << " GB\n";
  // Influence-matrix mode: the last batch's buffers are folded into the running total before release.
  if (!regionScorersAllocatedMemObjects.empty()) {
    earlierBatches.resize(n, 0.0);
    addDeviceBuffers(earlierBatches);
  }
  for (std::size_t i = 0; i < regionScorersAllocatedMemObjects.size(); ++i) {
    if (dbg) std::cout << "Releasing mem object " << i << "/" << regionScorersAllocatedMemObjects.size() << "\n";
    CL_CHECK(clReleaseMemObject(regionScorersAllocatedMemObjects[i].obj));
  }
  regionScorersAllocatedMemObjects.clear();
  Reg_scorers_d.assign(availcqueue.size(), nullptr);
  // One buffer a queue (a device in recalculation mode), each of the arena's size.
  const uint64_t buffers = recalc ? uint64_t(std::max(numActiveGPU, 1)) : uint64_t(availcqueue.size());
  requireHostRoom("the GPU engine's scorer buffers (" + std::to_string(buffers) + " of " +
                      std::to_string(bytes >> 20) + " MB, one a queue)",
                  buffers * uint64_t(bytes),
                  "Lower BGE_CL_NQUEUEDEV or the number of scored voxels, or give the process more memory.");
  std::vector<cl_mem> perDevice(std::size_t(std::max(numActiveGPU, 1)), nullptr);
  for (std::size_t k = 0; k < availcqueue.size(); ++k) {
    const int d = int(k) / nqueuedev;
    if (dbg) std::cout << "iqueue idev " << k << " " << d << "\n";
    if (recalc && perDevice[std::size_t(d)]) {
      if (dbg) std::cout << "  copying pointer for device " << d << "\n";
      Reg_scorers_d[k] = perDevice[std::size_t(d)];
      continue;
    }
    if (dbg) std::cout << " new pointer\n";
    cl_mem m = zeroedScorerBuffer(d, k, *a, arenaZeroed);
    regionScorersAllocatedMemObjects.push_back(MemObjectCL{d, int(k), m});
    if (recalc) perDevice[std::size_t(d)] = m;
    Reg_scorers_d[k] = m;
  }
  for (cl_command_queue q : availcqueue) CL_CHECK(clFinish(q));
  if (dbg)
    std::cout << "num of allocated region scorer buffers: " << regionScorersAllocatedMemObjects.size()
              << "\nupdateScorers  <--\n" << rule << "\n";
}

void mergeDeviceScorers() {
  if (scorersAreMerged) return;
  if (debugLev > 1) std::cout << "mergeDeviceScorers -->\n";
  std::vector<double>* a = arena();
  if (!a || a->empty()) return;
  if (debugLev > 1) std::cout << "arraySize   " << a->size() * sizeof(double) << "\nbuffer Size " << a->size() << "\n";
  std::fill(a->begin(), a->end(), 0.0);
  if (earlierBatches.size() == a->size()) std::copy(earlierBatches.begin(), earlierBatches.end(), a->begin());
  addDeviceBuffers(*a);
  if (debugLev > 1) std::cout << "mergeDeviceScorers <--\n";
  scorersAreMerged = true;
}

}  // namespace brix

using namespace brix;

BGE_EXPORT int bge_resetScorer(int ireg, int iscorer) {
  const RunProperties_s& rp = runProperties;
  if (debugLev > 2) std::cout << "bge_resetScorer  -->\nresetting ireg iscorer: " << ireg << " " << iscorer << "\n";
  if (!rp.regions || ireg < 0 || std::size_t(ireg) >= rp.regions->size() || iscorer < 0 ||
      iscorer >= kNumScorerSlots) {
    std::cerr << "GPU engine: no scorer " << iscorer << " in region " << ireg << " to reset\n";
    return 1;
  }
  const Scorer& s = (*rp.regions)[std::size_t(ireg)].scorerManager.scorers[iscorer];
  const cl_ulong nel = s.nel, offset = s.base_offset;
  const cl_int ncomp = s.ncomp, stride = cl_int(s.stride);
  std::vector<cl_mem> done;
  for (std::size_t k = 0; k < Reg_scorers_d.size() && k < availcqueue.size(); ++k) {
    cl_mem m = Reg_scorers_d[k];
    const bool first = m && std::find(done.begin(), done.end(), m) == done.end();
    if (debugLev > 2)
      std::cout << "iqueue idev " << k << " " << int(k) / nqueuedev << " : "
                << (first ? "should reset this buffer" : "buffer already reset") << "\n";
    if (!first) continue;
    done.push_back(m);
    cl_int err = clSetKernelArg(kernel_resetScorerBuffer, 0, sizeof nel, &nel);
    err |= clSetKernelArg(kernel_resetScorerBuffer, 1, sizeof ncomp, &ncomp);
    err |= clSetKernelArg(kernel_resetScorerBuffer, 2, sizeof(cl_mem), &m);
    err |= clSetKernelArg(kernel_resetScorerBuffer, 3, sizeof offset, &offset);
    err |= clSetKernelArg(kernel_resetScorerBuffer, 4, sizeof stride, &stride);
    CL_CHECK(err);
    const std::size_t size = 32;
    CL_CHECK(clEnqueueNDRangeKernel(availcqueue[k], kernel_resetScorerBuffer, 1, nullptr, &size, &size, 0, nullptr,
                                    nullptr));
  }
  for (cl_command_queue q : availcqueue) CL_CHECK(clFinish(q));
  // The totals of released batches hold the scorer too.
  if (!earlierBatches.empty())
    for (cl_ulong e = 0; e < nel; ++e)
      for (cl_int c = 0; c < ncomp; ++c) {
        const std::size_t i = std::size_t(offset + e * cl_ulong(stride) + cl_ulong(c));
        if (i < earlierBatches.size()) earlierBatches[i] = 0.0;
      }
  if (debugLev > 2) std::cout << "bge_resetScorer  <--\n" << std::string(30, '+') << "\n";
  return 0;
}

BGE_EXPORT int bge_updateScorerAccumulators() {
  mergeDeviceScorers();
  return 0;
}

BGE_EXPORT void bge_obtainScorers() { mergeDeviceScorers(); }
