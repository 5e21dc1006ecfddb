// Handing a batch of primaries to the devices.
//
// This first engine dispatches the batch list named in the run-properties record through the device
// program's entry gpuTrackParticles, chunk by chunk over every queue, and waits for all queues. The device
// program does not transport yet, so this serves the interactive set-up's trial (program, buffers and
// queues exercised on each device) and nothing else: the host does not hand its transport to the GPU
// until the tracking kernel and its secondaries exist. The device scorer buffers are prepared for every
// batch (scorer_merge.cpp).
#include <algorithm>
#include <iostream>

#include "engine.h"

namespace brix {

namespace {

// One particle buffer of NRayBufferMax records per queue, created on first use after each set-up.
void allocateParticleBuffers() {
  cl_int err;
  const std::size_t bytes = std::size_t(NRayBufferMax) * sizeof(RayGPU_s);
  for (std::size_t k = 0; k < availcqueue.size(); ++k) {
    if (PrimaryBuffer_d[k]) continue;
    PrimaryBuffer_d[k] = clCreateBuffer(context, CL_MEM_READ_WRITE, bytes, nullptr, &err);
    CL_CHECK(err);
    trackPBAllocatedMemObjects.push_back(MemObjectCL{int(k) / nqueuedev, int(k), PrimaryBuffer_d[k]});
  }
}

}  // namespace

}  // namespace brix

using namespace brix;

BGE_EXPORT int bge_trackParticles() {
  addBGE_Event("trackParticles_start");
  RunProperties_s& rp = runProperties;
  if (debugLev > 0) outputRunProperties();
  if (!context || availcqueue.empty()) {
    std::cerr << "Error: GPU tracking called before the devices were set up\n";
    halt();
  }
  // A buffer left from an earlier set-up was released by the clean-up.
  if (trackPBAllocatedMemObjects.empty()) std::fill(PrimaryBuffer_d.begin(), PrimaryBuffer_d.end(), nullptr);
  scorersAreMerged = false;
  updateScorers();
  allocateParticleBuffers();
  allocatedMemReport();
  addBGE_Event("ckp1");

  updateRegions();
  for (cl_command_queue q : availcqueue) CL_CHECK(clFinish(q));

  std::vector<RayGPU_s>* list = rp.primaryList;
  const std::size_t n = list ? list->size() : 0;
  const std::size_t nq = availcqueue.size();
  std::size_t chunk = 0;
  for (std::size_t first = 0; first < n; first += std::size_t(NRayBufferMax), ++chunk) {
    const std::size_t count = std::min(n - first, std::size_t(NRayBufferMax));
    // Queues in device-major order; a queue's commands run in enqueue order, so its buffer is reused
    // safely after the previous chunk's read.
    const std::size_t k = chunk % nq;
    cl_command_queue q = availcqueue[k];
    cl_mem buf = PrimaryBuffer_d[k];
    const std::size_t bytes = count * sizeof(RayGPU_s);
    CL_CHECK(clEnqueueWriteBuffer(q, buf, CL_FALSE, 0, bytes, list->data() + first, 0, nullptr, getTimingEvent()));
    // The tracking kernel takes the full argument list (tables, secondary buffer, scorers, counters),
    // which this trial dispatch does not set up: the records make the round trip without a launch.
    CL_CHECK(clEnqueueReadBuffer(q, buf, CL_FALSE, 0, bytes, list->data() + first, 0, nullptr, getTimingEvent()));
    rp.primariesDispatched += count;
  }
  addBGE_Event("ckp2");
  for (cl_command_queue q : availcqueue) CL_CHECK(clFinish(q));
  addBGE_Event("ckp3");
  addBGE_Event("trackParticles_end");
  return 0;
}
