// Influence-matrix columns of finished pencil beams (influence-matrix mode): every scorer that takes part
// in influence-matrix scoring is compacted on the device, which moves its non-zero elements out of the
// queue's scorer buffer, and the list becomes the beam's column; the same values are added to the scorer's
// dense accumulator, so the columns of all beams sum to the accumulator.
#include <algorithm>
#include <cstring>
#include <iostream>

#include "engine.h"
#include "output/scorer_accumulator.h"

namespace brix {

std::vector<cl_mem> buff_Scoreij_d, ni_d;

namespace {

constexpr std::size_t kCompactionItems = 512;  //!< one work-group of the compaction kernel

using InfluenceMap = std::map<int, std::map<int, std::map<int, tag_ZeroSuppressedMap>>>;
using AccumulatorMap = std::map<int, std::map<int, tag_DenseMap>>;

// The compaction of one scorer as the device's compaction kernel makes it (the same list in the same order,
// the same values zeroed), done by the host through a mapping of the scorer buffer: on a CPU device the
// mapping costs no copy, while the kernel, one work-group with a barrier per pass, scans the whole scorer
// on one core. Returns the number of listed elements; list holds them as ncomp + 1 words each.
cl_ulong compactOnHost(cl_command_queue queue, cl_mem scorers, cl_ulong nel, cl_int ncomp, cl_ulong offset,
                       cl_int stride, std::vector<unsigned char>& list) {
  list.clear();
  if (nel == 0 || ncomp < 1 || std::size_t(ncomp) > kCompactionItems || stride < 1) return 0;
  const std::size_t words = std::size_t(nel - 1) * std::size_t(stride) + std::size_t(ncomp);
  cl_int err;
  auto* v = static_cast<double*>(clEnqueueMapBuffer(queue, scorers, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE,
                                                    std::size_t(offset) * sizeof(double), words * sizeof(double), 0,
                                                    nullptr, nullptr, &err));
  CL_CHECK(err);
  const std::size_t entry = std::size_t(ncomp + 1) * 8;
  cl_ulong count = 0;
  for (cl_ulong e = 0; e < nel; ++e) {
    double* x = v + std::size_t(e) * std::size_t(stride);
    bool any = false;
    for (cl_int c = 0; c < ncomp; ++c) any = any || x[c] != 0.0;
    if (!any) continue;
    list.resize(std::size_t(count + 1) * entry);
    unsigned char* p = &list[std::size_t(count) * entry];
    const uint64_t index = e;
    std::memcpy(p, &index, 8);
    std::memcpy(p + 8, x, std::size_t(ncomp) * sizeof(double));
    std::fill(x, x + ncomp, 0.0);
    ++count;
  }
  CL_CHECK(clEnqueueUnmapMemObject(queue, scorers, v, 0, nullptr, nullptr));
  CL_CHECK(clFinish(queue));
  return count;
}

// The compaction list and count buffers of queue q, sized for the largest influence-matrix scorer.
void ensureCompactionBuffers(std::size_t q, const InfluenceMap& im) {
  if (scoringAllocatedMemObjects.empty()) {
    buff_Scoreij_d.assign(availcqueue.size(), nullptr);
    ni_d.assign(availcqueue.size(), nullptr);
  }
  if (buff_Scoreij_d.size() != availcqueue.size()) buff_Scoreij_d.resize(availcqueue.size(), nullptr);
  if (ni_d.size() != availcqueue.size()) ni_d.resize(availcqueue.size(), nullptr);
  if (buff_Scoreij_d[q]) return;
  std::size_t words = 1;
  for (const auto& [ireg, slots] : im)
    for (const auto& [islot, columns] : slots) {
      const Scorer& s = (*runProperties.regions)[std::size_t(ireg)].scorerManager.scorers[islot];
      words = std::max<std::size_t>(words, std::size_t(s.nel) * std::size_t(s.ncomp + 1));
    }
  cl_int err;
  const int d = int(q) / nqueuedev;
  buff_Scoreij_d[q] = clCreateBuffer(context, CL_MEM_READ_WRITE, words * 8, nullptr, &err);
  CL_CHECK(err);
  scoringAllocatedMemObjects.push_back(MemObjectCL{d, int(q), buff_Scoreij_d[q]});
  ni_d[q] = clCreateBuffer(context, CL_MEM_READ_WRITE, 8, nullptr, &err);
  CL_CHECK(err);
  scoringAllocatedMemObjects.push_back(MemObjectCL{d, int(q), ni_d[q]});
}

}  // namespace

void collectInfluenceColumn(std::size_t q, int beamPos) {
  RunProperties_s& rp = runProperties;
  auto* im = static_cast<InfluenceMap*>(rp.influenceMatrix);
  auto* acc = static_cast<AccumulatorMap*>(rp.scorerAccumulator);
  if (!im || !acc || !rp.regions || q >= Reg_scorers_d.size() || !Reg_scorers_d[q]) return;
  cl_command_queue queue = availcqueue[q];
  CL_CHECK(clFinish(queue));
  const int jpbglobal = rp.batchJpbs && std::size_t(beamPos) < rp.batchJpbs->size() ? (*rp.batchJpbs)[beamPos] : beamPos;
  ensureCompactionBuffers(q, *im);
  cl_int err = clSetKernelArg(kernel_inflateScorerBuffer, 0, kCompactionItems * sizeof(cl_int), nullptr);
  err |= clSetKernelArg(kernel_inflateScorerBuffer, 3, sizeof(cl_mem), &Reg_scorers_d[q]);
  err |= clSetKernelArg(kernel_inflateScorerBuffer, 6, sizeof(cl_mem), &buff_Scoreij_d[q]);
  err |= clSetKernelArg(kernel_inflateScorerBuffer, 7, sizeof(cl_mem), &ni_d[q]);
  CL_CHECK(err);
  if (debugLev > 1) std::cout << "BGE inflate and collect ijscorers --->\n";
  const bool onCpu = isCpuDevice(int(q) / nqueuedev);
  std::vector<unsigned char> list;
  for (auto& [ireg, slots] : *im)
    for (auto& [islot, columns] : slots) {
      const Scorer& s = (*rp.regions)[std::size_t(ireg)].scorerManager.scorers[islot];
      const cl_ulong nel = s.nel, offset = s.base_offset;
      const cl_int ncomp = s.ncomp, stride = cl_int(s.stride);
      if (debugLev > 1)
        std::cout << "region: " << ireg << "\n\tscorer[" << islot << "]: type " << s.type << "\n\tnel offset stride "
                  << nel << " " << offset << " " << stride << "\n";
      err = clSetKernelArg(kernel_inflateScorerBuffer, 1, sizeof nel, &nel);
      err |= clSetKernelArg(kernel_inflateScorerBuffer, 2, sizeof ncomp, &ncomp);
      err |= clSetKernelArg(kernel_inflateScorerBuffer, 4, sizeof offset, &offset);
      err |= clSetKernelArg(kernel_inflateScorerBuffer, 5, sizeof stride, &stride);
      CL_CHECK(err);
      const std::size_t entry = std::size_t(ncomp + 1);
      cl_ulong count = 0;
      if (onCpu) {
        count = compactOnHost(queue, Reg_scorers_d[q], nel, ncomp, offset, stride, list);
      } else {
        const std::size_t size = kCompactionItems;
        CL_CHECK(
            clEnqueueNDRangeKernel(queue, kernel_inflateScorerBuffer, 1, nullptr, &size, &size, 0, nullptr, nullptr));
        CL_CHECK(clEnqueueReadBuffer(queue, ni_d[q], CL_TRUE, 0, sizeof count, &count, 0, nullptr, nullptr));
        list.resize(std::size_t(count) * entry * 8);
        if (count)
          CL_CHECK(clEnqueueReadBuffer(queue, buff_Scoreij_d[q], CL_TRUE, 0, list.size(), list.data(), 0, nullptr,
                                       nullptr));
      }
      if (debugLev > 1) std::cout << q << " gpu compression : numon " << count << "\n";
      tag_DenseMap& A = (*acc)[ireg][islot];
      if (debugLev > 1)
        std::cout << "BGE dmap: ireg iscorer ncomp ni " << ireg << " " << islot << " " << A.ncomp << " " << A.ni << "\n";
      tag_ZeroSuppressedMap column;
      column.ncomp = A.ncomp;
      if (count) {
        // Every element must lie in the accumulator before anything is written.
        for (cl_ulong k = 0; k < count; ++k) {
          uint64_t e = 0;
          std::memcpy(&e, &list[std::size_t(k) * entry * 8], 8);
          if (e >= A.ni || !A.Ai) {
            std::cerr << "OOB error in dense map scoring\n" << e << " " << A.ni << "\n" << std::flush;
            clCleanup();
            std::exit(1);
          }
        }
        column.ni = uint32_t(count);
        column.Vi = new uint32_t[count];
        column.Ai = new float[std::size_t(count) * A.ncomp];
        for (cl_ulong k = 0; k < count; ++k) {
          const unsigned char* p = &list[std::size_t(k) * entry * 8];
          uint64_t e = 0;
          std::memcpy(&e, p, 8);
          column.Vi[k] = uint32_t(e);
          for (uint32_t c = 0; c < A.ncomp; ++c) {
            double v = 0;
            if (c < uint32_t(ncomp)) std::memcpy(&v, p + 8 * (1 + c), 8);
            A.Ai[std::size_t(e) * A.ncomp + c] += v;
            column.Ai[std::size_t(k) * A.ncomp + c] = float(v);
          }
        }
      }
      auto old = columns.find(jpbglobal);
      if (old != columns.end()) {
        delete[] old->second.Vi;
        delete[] old->second.Ai;
      }
      columns[jpbglobal] = column;
    }
  if (debugLev > 1) std::cout << "BGE inflate and collect ijscorers <---\n";
}

}  // namespace brix
