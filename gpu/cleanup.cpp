// Timing logs of the GPU engine (gputiming.log, CPUtiming.log) and the release of every OpenCL object.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "engine.h"

namespace brix {

namespace {

std::ofstream flogtiming;

const char* commandKind(cl_command_type t) {
  switch (t) {
    case CL_COMMAND_NDRANGE_KERNEL:
      return "kernel";
    case CL_COMMAND_READ_BUFFER:
      return "memcpyD2H";
    case CL_COMMAND_WRITE_BUFFER:
      return "memcpyH2D";
    case CL_COMMAND_FILL_BUFFER:
      return "fillBuffer";
    default:
      return "unknown";
  }
}

}  // namespace

cl_event* getTimingEvent() {
  ev_timing.push_back(nullptr);
  return &ev_timing.back();
}

void logTimingEvent(cl_event e) {
  cl_ulong t[4] = {0, 0, 0, 0};
  cl_command_queue q = nullptr;
  cl_command_type type = 0;
  cl_device_id dev = nullptr;
  cl_int err = CL_SUCCESS;
  err |= clGetEventProfilingInfo(e, CL_PROFILING_COMMAND_QUEUED, sizeof t[0], &t[0], nullptr);
  err |= clGetEventProfilingInfo(e, CL_PROFILING_COMMAND_SUBMIT, sizeof t[1], &t[1], nullptr);
  err |= clGetEventProfilingInfo(e, CL_PROFILING_COMMAND_START, sizeof t[2], &t[2], nullptr);
  err |= clGetEventProfilingInfo(e, CL_PROFILING_COMMAND_END, sizeof t[3], &t[3], nullptr);
  err |= clGetEventInfo(e, CL_EVENT_COMMAND_QUEUE, sizeof q, &q, nullptr);
  err |= clGetEventInfo(e, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr);
  if (q) err |= clGetCommandQueueInfo(q, CL_QUEUE_DEVICE, sizeof dev, &dev, nullptr);
  char line[256];
  if (err != CL_SUCCESS) {
    std::snprintf(line, sizeof line, "Error [%d]: %s\n", int(err), clErrorString(err));
  } else {
    int iq = -1, d = 0;
    for (std::size_t k = 0; k < queues.size(); ++k)
      if (queues[k].queue == q) {
        iq = int(k);
        d = queues[k].idev;
        break;
      }
    const uint64_t t0 = d < int(tstart_dev.size()) ? tstart_dev[d] : 0;
    const double base = (d < int(time0_dev.size()) ? time0_dev[d] : 0.0) + time0CPU;
    double ms[4];
    for (int i = 0; i < 4; ++i) ms[i] = (double(uint64_t(t[i] - t0)) * 1e-9 + base) * 1000.0;
    std::snprintf(line, sizeof line, "ocltiming %12s %3d %3d %15f %15f %15f %15f %15f\n", commandKind(type), iq, d,
                  ms[0], ms[1], ms[2], ms[3], ms[3] - ms[2]);
  }
  if (flogtiming.good()) flogtiming << line;
}

void purgeMemObjectCL(std::vector<MemObjectCL>& list, cl_mem object) {
  for (std::size_t i = list.size(); i-- > 0;)
    if (list[i].obj == object) list.erase(list.begin() + long(i));
}

void clCleanup() {
  clCleanupUnderway = true;
  for (auto* list : {&globalAllocatedMemObjects, &trackPBAllocatedMemObjects, &scoringAllocatedMemObjects,
                     &regionScorersAllocatedMemObjects}) {
    const std::size_t count = list->size();
    for (std::size_t i = 0; i < count; ++i) {
      if (debugLev > 1) std::cout << "Releasing mem object " << i << "/" << count << "\n";
      CL_CHECK(clReleaseMemObject((*list)[i].obj));
    }
    list->clear();
  }
  // Buffers outside the lists: region arrays and event libraries.
  for (auto* v : {&Reg_rho_d, &Reg_Imat_d, &Reg_ScoringMask_d, &CarbonFragmentationLibrary_d})
    for (cl_mem& m : *v)
      if (m) {
        clReleaseMemObject(m);
        m = nullptr;
      }
  for (auto& q : queues)
    if (q.marker) {
      clReleaseEvent(q.marker);
      q.marker = nullptr;
    }
  for (cl_command_queue& q : availcqueue) {
    if (!q) continue;
    const cl_int err = clReleaseCommandQueue(q);
    if (debugLev > 2) CL_CHECK(err);
    q = nullptr;
  }
  for (auto& q : queues) q.queue = nullptr;
  if (debugLev > 0) std::cout << "release mem objects complete\n";
  for (cl_kernel* k : {&gputrace3, &debugKernel, &sum_reduce_axis, &eraseBuffer, &kernel_updateBuffInfo,
                       &kernel_inflateScorerBuffer, &kernel_resetScorerBuffer, &setupEnvPointers,
                       &updateGlayoutPointers}) {
    if (!*k) continue;
    const cl_int err = clReleaseKernel(*k);
    if (debugLev > 2) CL_CHECK(err);
    *k = nullptr;
  }
  if (program) {
    const cl_int err = clReleaseProgram(program);
    if (debugLev > 2) CL_CHECK(err);
    program = nullptr;
  }
  if (context) {
    const cl_int err = clReleaseContext(context);
    if (debugLev > 2) CL_CHECK(err);
    context = nullptr;
  }
  // No holder keeps a released handle: a later set-up starts from null handles.
  sizeHolders(numActiveGPU);
  if (debugLev > 0) std::cout << "cleanup CL env: happy ending\n";
  clCleanupUnderway = false;
}

}  // namespace brix

using namespace brix;

BGE_EXPORT void bge_cleanup() {
  const char* out = runProperties.outputDir ? runProperties.outputDir : "";
  flogtiming.open(joinPath(out, "log", "gputiming.log"), std::ios::out | std::ios::trunc);
  for (cl_event e : ev_timing) {
    if (e) logTimingEvent(e);
  }
  flogtiming.close();
  flogtiming.clear();
  // The profiling events are released once logged; the next clean-up logs only what came after.
  for (cl_event e : ev_timing)
    if (e) clReleaseEvent(e);
  ev_timing.clear();

  std::ofstream cpu(joinPath(out, "log", "CPUtiming.log"), std::ios::out | std::ios::trunc);
  if (cpu)
    for (const BGEevent& m : BGE_events) cpu << m.name << " " << m.t + time0CPU << "\n";
  cpu.close();
  clCleanup();
}
