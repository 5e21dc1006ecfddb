// The memory the particle and scorer buffers of the engine take, sized before anything is created.
//
// Each queue holds a primary and a secondary particle buffer (and a copy of the parents when the
// phantom-exit dump is on) of NRayBufferMax = BGE_PRIMARY_MAX_BATCH x BGE_SECONDARY_MULT_FACTOR records, and
// the device a scorer buffer of the run's scorer arena (each queue its own when the influence matrix is
// scored), beside the region arrays it is given. On a device that shares the host's memory (a CPU device, an
// integrated GPU) every one of them is host memory of this process: it counts against the memory the
// kernel can still give, the control group and the address-space limit ("ulimit -v"), and a runtime that
// takes the pages only at first use cannot report their lack (it stops the process inside a command). So
// the buffers are held against the host's budget as well as the device's, before the device program is
// built with their size: a default batch whose buffers do not fit is cut to one that does (the default
// queue count too, while not even a small batch fits beside them), and said so, naming each share; a batch
// that cannot be cut far enough, or whose product of variables no buffer can hold, stops the run naming
// the variables and the memory needed.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "core/memory_budget.h"
#include "engine.h"

namespace brix {

namespace {

constexpr std::uint64_t kRecordBytes = sizeof(RayGPU_s);
// Memory the OpenCL runtime takes beside the buffers it is asked for (its command and event records,
// kernel arguments, the work-items' private memory) [bytes].
constexpr std::uint64_t kRuntimeMargin = std::uint64_t(128) << 20;
// On a device that shares the host's memory, the host writes the run's maps through copies of the scorer
// arena in the same memory, after the engine's buffers exist: two arenas' worth kept aside. (Measured on a
// 256 x 256 x 200 CT, 100 MB an arena, under a 2 GB address-space limit: from this fit to the end of the
// run it took 2.4 arenas beside the engine's buffers, the region arrays and the runtime's margin, the
// host's primary lists included; with none kept aside it could not allocate its maps, 44 MB left.)
constexpr double kHostMapArenas = 2.0;
// The particle buffers may take this share of the host memory the process can still take when the device
// shares it: the run needs the rest (the tables uploaded after the build, the host's next primary list,
// the output).
constexpr double kHostShareForParticles = 0.5;
// And this share of a device's own memory: the tables and the scorers take the rest.
constexpr double kDeviceShareForParticles = 0.9;
// The smallest batch worth cutting to [primaries]: below it the launches are too small to keep a device busy.
constexpr std::uint64_t kSmallestBatch = 1000;

std::string gigabytes(std::uint64_t bytes) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(1);
  if (bytes >= (std::uint64_t(1) << 30))
    s << double(bytes) / double(std::uint64_t(1) << 30) << " GB";
  else
    s << double(bytes) / double(std::uint64_t(1) << 20) << " MB";
  return s.str();
}

cl_ulong deviceValue(cl_device_id dev, cl_device_info what) {
  cl_ulong v = 0;
  return clGetDeviceInfo(dev, what, sizeof v, &v, nullptr) == CL_SUCCESS ? v : 0;
}

int particleBuffersPerQueue() { return runProperties.lDumpOnPhantomExit ? 3 : 2; }

// The region arrays the set-up copies to every device: a float density, a short material index and a u32
// scoring-mask index for every voxel of every region (130 MB for a 256 x 256 x 200 CT).
std::uint64_t regionArrayBytes() {
  const RunProperties_s& rp = runProperties;
  std::uint64_t bytes = 0;
  if (rp.rhoAllRegions) bytes += rp.rhoAllRegions->size() * sizeof(rp.rhoAllRegions->front());
  if (rp.ImatAllRegions) bytes += rp.ImatAllRegions->size() * sizeof(rp.ImatAllRegions->front());
  if (rp.ScoringMaskAllRegions)
    bytes += rp.ScoringMaskAllRegions->size() * sizeof(rp.ScoringMaskAllRegions->front());
  return bytes;
}

std::uint64_t scorerArenaBytes() {
  const std::vector<double>* a = runProperties.scorerArray;
  return a ? std::uint64_t(a->size()) * sizeof(double) : 0;
}

[[noreturn]] void stopForMemory(const std::string& message) {
  std::cout.flush();
  std::cerr << message << std::flush;
  halt();
}

// Who set the batch: the variables as the run has them, for messages.
std::string batchVariables() {
  return "BGE_PRIMARY_MAX_BATCH = " + std::to_string(NPrimBatchMax) +
         " and BGE_SECONDARY_MULT_FACTOR = " + std::to_string(secMultFactor);
}

}  // namespace

int rayBufferRecordsFor(int batch, int factor) {
  const std::int64_t records = std::int64_t(std::max(batch, 0)) * std::int64_t(std::max(factor, 0));
  return int(std::min<std::int64_t>(records, INT_MAX));
}

bool sharesHostMemory(cl_device_id dev) {
  cl_device_type type = 0;
  cl_bool unified = CL_FALSE;
  if (clGetDeviceInfo(dev, CL_DEVICE_TYPE, sizeof type, &type, nullptr) == CL_SUCCESS && (type & CL_DEVICE_TYPE_CPU))
    return true;
  return clGetDeviceInfo(dev, CL_DEVICE_HOST_UNIFIED_MEMORY, sizeof unified, &unified, nullptr) == CL_SUCCESS &&
         unified == CL_TRUE;
}

namespace {

// The room of the device that limits the buffers, for q queues a device, and how it is shared out.
struct BufferRoom {
  std::uint64_t records = 0;  // records a particle buffer can have
  double total = 0;           // memory the device's buffers can take [bytes]: host room or device memory
  double scorers = 0;         // the scorer buffers of the device [bytes]
  double regions = 0;         // the region arrays (density, material, scoring mask of every voxel) [bytes]
  double maps = 0;            // the host's result maps, when it shares the memory [bytes]
  double particles = 0;       // what the particle buffers may have of the rest [bytes]
  bool host = false;          // the host's memory limits (the device shares it)
  bool known = true;          // false when nothing is known of the memory (no limit applies)
};

// Scorer buffers a device holds: one (the queues share it) unless the influence matrix is scored, which
// gives every queue its own (the scorer merge allocates them so).
std::uint64_t scorerBuffersPerDevice(std::uint64_t queues) {
  return runProperties.recalculationMode != 0 ? 1 : queues;
}

BufferRoom roomFor(std::uint64_t queues) {
  const std::uint64_t perQueue = std::uint64_t(particleBuffersPerQueue());
  const std::uint64_t arena = scorerArenaBytes();
  int sharing = 0;
  for (int d = 0; d < numActiveGPU && std::size_t(d) < device_id.size(); ++d)
    sharing += sharesHostMemory(device_id[std::size_t(d)]) ? 1 : 0;
  const std::uint64_t hostRoom = sharing > 0 ? availableMemory() : 0;
  BufferRoom limit;
  limit.records = UINT64_MAX;
  limit.known = false;
  for (int d = 0; d < numActiveGPU && std::size_t(d) < device_id.size(); ++d) {
    BufferRoom r;
    r.host = sharesHostMemory(device_id[std::size_t(d)]);
    if (r.host && hostRoom == 0) continue;  // nothing known of the host's memory
    r.scorers = double(arena) * double(scorerBuffersPerDevice(queues));
    r.regions = double(regionArrayBytes());
    if (r.host) {
      r.total = double(hostRoom) / double(sharing);
      r.maps = double(arena) * kHostMapArenas / double(sharing);
      r.particles = (r.total - r.scorers - r.regions - r.maps - double(kRuntimeMargin)) * kHostShareForParticles;
    } else {
      r.total = double(deviceValue(device_id[std::size_t(d)], CL_DEVICE_GLOBAL_MEM_SIZE));
      r.particles = r.total * kDeviceShareForParticles - r.scorers - r.regions;
    }
    r.particles = std::max(r.particles, 0.0);
    r.records = std::uint64_t(r.particles / double(kRecordBytes * perQueue * queues));
    if (r.records < limit.records) limit = r;
  }
  return limit;
}

std::string queuesText(std::uint64_t q) { return std::to_string(q) + (q == 1 ? " queue" : " queues"); }

}  // namespace

void fitParticleBuffersToMemory() {
  const int ndev = std::max(numActiveGPU, 1);
  const std::uint64_t perQueue = std::uint64_t(particleBuffersPerQueue());
  const std::uint64_t queuesPerDevice = std::uint64_t(std::max(nqueuedev, 1));
  const std::uint64_t factor = std::uint64_t(std::max(secMultFactor, 1));
  const std::uint64_t records = std::uint64_t(std::max(NPrimBatchMax, 1)) * factor;

  // What one buffer can hold: the device program counts records in int, and no device makes a buffer
  // larger than its allocation limit.
  std::uint64_t maxRecords = INT_MAX;
  for (int d = 0; d < numActiveGPU && std::size_t(d) < device_id.size(); ++d)
    if (const cl_ulong alloc = deviceValue(device_id[std::size_t(d)], CL_DEVICE_MAX_MEM_ALLOC_SIZE); alloc > 0)
      maxRecords = std::min<std::uint64_t>(maxRecords, alloc / kRecordBytes);
  if (records > maxRecords) {
    std::ostringstream m;
    m << "Error: " << batchVariables() << " ask for particle buffers of " << records << " records ("
      << NPrimBatchMax << " x " << secMultFactor << "), " << gigabytes(records * kRecordBytes) << " each and "
      << gigabytes(records * kRecordBytes * perQueue * queuesPerDevice * std::uint64_t(ndev)) << " for the "
      << perQueue * queuesPerDevice * std::uint64_t(ndev) << " buffers of the " << queuesPerDevice * std::uint64_t(ndev)
      << " queues; a buffer holds at most " << maxRecords << " records (" << gigabytes(maxRecords * kRecordBytes)
      << ") on the selected devices. Lower BGE_PRIMARY_MAX_BATCH or BGE_SECONDARY_MULT_FACTOR so that their product "
      << "is at most " << maxRecords << ".\n";
    stopForMemory(m.str());
  }
  NRayBufferMax = int(records);

  // A batch or queue count the user set is the user's: kept, or refused naming what fits. The engine's
  // defaults are fitted: the queues are kept while a batch of at least kSmallestBatch primaries fits
  // beside them, the batch is cut to what fits.
  const char* setBatch = std::getenv("BGE_PRIMARY_MAX_BATCH");
  const char* setQueues = std::getenv("BGE_CL_NQUEUEDEV");
  const bool userBatch = setBatch != nullptr && *setBatch != '\0';
  const bool userQueues = setQueues != nullptr && *setQueues != '\0';
  const std::uint64_t smallest =
      std::min<std::uint64_t>(kSmallestBatch, std::uint64_t(std::max(NPrimBatchMax, 1)));
  std::uint64_t queues = queuesPerDevice;
  BufferRoom room = roomFor(queues);
  if (!room.known || room.records >= records) return;
  for (std::uint64_t q = queuesPerDevice; q >= 1 && !userQueues; --q) {
    const BufferRoom r = roomFor(q);
    const std::uint64_t batch = std::min(r.records, records) / factor;
    if (userBatch ? r.records >= records : batch >= smallest) {
      queues = q;
      room = r;
      break;
    }
  }
  const std::uint64_t fitRecords = std::min(room.records, records);
  const std::uint64_t batch = fitRecords / factor;
  const std::string where = room.host ? "the host memory this process can still take (" + memoryLimitsText() + ")"
                                      : "the device's memory";
  auto particleBytes = [&](std::uint64_t b, std::uint64_t q) { return b * factor * kRecordBytes * perQueue * q; };
  const std::uint64_t arena = scorerArenaBytes();
  // The shares of the room, in numbers that add up: scorers, region arrays, maps, runtime, particle buffers.
  auto shares = [&](const BufferRoom& r, std::uint64_t q) {
    std::ostringstream m;
    m << "of the " << gigabytes(std::uint64_t(r.total)) << " of " << where << ", the scorer buffers take "
      << gigabytes(std::uint64_t(r.scorers)) << " (" << scorerBuffersPerDevice(q) << " of " << gigabytes(arena)
      << "), the region arrays " << gigabytes(std::uint64_t(r.regions));
    if (r.host)
      m << ", the host's result maps " << gigabytes(std::uint64_t(r.maps)) << " and the OpenCL runtime "
        << gigabytes(kRuntimeMargin) << "; the particle buffers may have half of the rest, "
        << gigabytes(std::uint64_t(r.particles));
    else
      m << "; the particle buffers may have " << gigabytes(std::uint64_t(r.particles)) << " (90 % of the device's "
        << "memory less the scorer buffers and the region arrays)";
    return m.str();
  };
  const std::string layout = std::to_string(perQueue) + " buffers a queue of " + std::to_string(kRecordBytes) +
                             " bytes a record";
  const bool fits = userBatch ? room.records >= records : batch >= smallest;
  if (!fits) {
    std::ostringstream m;
    m << "Error: " << batchVariables() << ", BGE_CL_NQUEUEDEV = " << queues
      << ": the GPU engine's particle buffers (" << layout << ") would need " << gigabytes(particleBytes(NPrimBatchMax, queues)) << " a device; "
      << shares(room, queues) << ". ";
    if (userBatch && batch >= smallest)
      m << "Set BGE_PRIMARY_MAX_BATCH to at most " << batch << " (" << gigabytes(particleBytes(batch, queues))
        << " a device), or leave it unset for a batch fitted to the memory.\n";
    else
      m << "Even a batch of " << smallest << " primaries on " << queuesText(queues) << " would need "
        << gigabytes(particleBytes(smallest, queues)) << (userQueues ? ": lower BGE_CL_NQUEUEDEV or" : ":")
        << " lower BGE_SECONDARY_MULT_FACTOR or the number of scored voxels, give the process more memory, or run "
           "with -nogpu.\n";
    stopForMemory(m.str());
  }
  std::cout.flush();
  std::cerr << "Warning: the GPU engine's particle buffers (" << batchVariables() << ", "
            << queuesText(queuesPerDevice) << " a device, " << layout << ") would need "
            << gigabytes(particleBytes(NPrimBatchMax, queuesPerDevice)) << " a device; " << shares(room, queues)
            << ": the run uses " << queuesText(queues) << " a device and a batch of " << batch << " primaries ("
            << gigabytes(particleBytes(batch, queues)) << " a device). The dose is the same; the run may take "
            << "longer.\n"
            << std::flush;
  if (queues != queuesPerDevice) {
    nqueuedev = int(queues);
    sizeQueueHolders(numActiveGPU);
  }
  NPrimBatchMax = int(batch);
  NRayBufferMax = rayBufferRecordsFor(NPrimBatchMax, secMultFactor);
}

void requireHostRoom(const std::string& what, std::uint64_t bytes, const std::string& advice) {
  bool shares = false;
  for (int d = 0; d < numActiveGPU && std::size_t(d) < device_id.size(); ++d)
    shares = shares || sharesHostMemory(device_id[std::size_t(d)]);
  if (!shares || bytes == 0) return;
  const std::uint64_t room = availableMemory();
  if (room == 0 || bytes + kRuntimeMargin <= room) return;
  stopForMemory("Error: " + what + " need " + gigabytes(bytes) +
                " of host memory (the device shares it) and the OpenCL runtime " + gigabytes(kRuntimeMargin) +
                " beside them, " + gigabytes(bytes + kRuntimeMargin) + " in all, more than the " +
                gigabytes(room) + " this process can still take (" + memoryLimitsText() + "). " + advice + "\n");
}

}  // namespace brix
