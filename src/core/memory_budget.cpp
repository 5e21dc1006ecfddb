#include "core/memory_budget.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

namespace brix {

namespace {

// Address space glibc reserves for each malloc arena beyond the main one (HEAP_MAX_SIZE on 64-bit
// systems: twice the largest mmap threshold, 2 x 32 MB) [bytes].
constexpr std::uint64_t kArenaReserve = std::uint64_t(64) << 20;
// Share of the address-space limit the arenas may reserve together.
constexpr std::uint64_t kArenaShareDivisor = 8;

// The value of a "Name: value kB" line of /proc/meminfo [bytes]; 0 when absent.
std::uint64_t meminfoBytes(const std::string& name) {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kB = 0;
  std::string unit;
  while (in >> key >> kB >> unit)
    if (key == name + ":") return kB * 1024;
  return 0;
}

// The first number of a file; 0 when it cannot be read (or says "max").
std::uint64_t numberIn(const char* path) {
  std::ifstream in(path);
  std::uint64_t v = 0;
  return in >> v ? v : 0;
}

// What the control group still allows [bytes]; 0 when it sets no limit.
std::uint64_t cgroupRoom() {
  const std::pair<const char*, const char*> files[] = {
      {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory.current"},
      {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "/sys/fs/cgroup/memory/memory.usage_in_bytes"}};
  for (const auto& [limitFile, usageFile] : files) {
    const std::uint64_t limit = numberIn(limitFile);
    if (limit == 0 || limit >= (std::uint64_t{1} << 62)) continue;  // none, or "no limit"
    const std::uint64_t used = numberIn(usageFile);
    return limit > used ? limit - used : 1;
  }
  return 0;
}

// Memory the kernel can still give and the control group still allows [bytes] (no address-space limit).
std::uint64_t memoryRoom() {
  std::uint64_t room = meminfoBytes("MemAvailable");
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (room == 0) {
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    if (pages > 0 && pageSize > 0) room = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  }
  if (room == 0) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    if (pages > 0 && pageSize > 0) room = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  }
  if (const std::uint64_t cg = cgroupRoom(); cg > 0) room = room == 0 ? cg : std::min(room, cg);
  return room;
}

std::string sizeText(std::uint64_t bytes) {
  char buf[48];
  const double b = static_cast<double>(bytes);
  if (bytes < (std::uint64_t(1) << 20))
    std::snprintf(buf, sizeof buf, "%.1f KB", b / 1024.0);
  else if (bytes < (std::uint64_t(1) << 30))
    std::snprintf(buf, sizeof buf, "%.1f MB", b / 1048576.0);
  else
    std::snprintf(buf, sizeof buf, "%.1f GB", b / 1073741824.0);
  return buf;
}

}  // namespace

std::uint64_t addressSpaceLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::uint64_t addressSpaceInUse() {
  // The first field of statm: the whole mapped size, in pages.
  std::ifstream in("/proc/self/statm");
  std::uint64_t pages = 0;
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (!(in >> pages) || pageSize <= 0) return 0;
  return pages * static_cast<std::uint64_t>(pageSize);
}

std::uint64_t addressSpaceRoom() {
  const std::uint64_t limit = addressSpaceLimit();
  if (limit == 0) return 0;
  const std::uint64_t used = addressSpaceInUse();
  return limit > used ? limit - used : 1;
}

std::uint64_t availableMemory() {
  std::uint64_t room = memoryRoom();
  if (const std::uint64_t as = addressSpaceRoom(); as > 0) room = room == 0 ? as : std::min(room, as);
  return room;
}

bool fitsInMemory(std::uint64_t count, std::uint64_t elementBytes) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, elementBytes, &bytes)) return false;
  const std::uint64_t room = availableMemory();
  return room == 0 || bytes <= room;
}

std::uint64_t threadStackReserve() {
  std::size_t stack = 0, guard = 0;
  pthread_attr_t attr;
#if defined(__GLIBC__)
  if (pthread_getattr_default_np(&attr) == 0) {
#else
  if (pthread_attr_init(&attr) == 0) {
#endif
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
  }
  if (stack == 0) stack = std::size_t(8) << 20;
  return static_cast<std::uint64_t>(stack) + static_cast<std::uint64_t>(guard);
}

std::string memoryLimitsText() {
  std::string text = "memory available " + sizeText(memoryRoom());
  if (const std::uint64_t cg = cgroupRoom(); cg > 0) text += " (control group: " + sizeText(cg) + " left)";
  if (const std::uint64_t limit = addressSpaceLimit(); limit > 0)
    text += "; address-space limit (ulimit -v) " + std::to_string(limit >> 10) + " kB, " +
            sizeText(addressSpaceRoom()) + " of it left";
  else
    text += "; no address-space limit";
  return text;
}

void fitMallocArenasToAddressSpaceLimit() {
#if defined(__GLIBC__)
  const std::uint64_t limit = addressSpaceLimit();
  if (limit == 0 || std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
  const std::uint64_t arenas = std::max<std::uint64_t>(limit / kArenaShareDivisor / kArenaReserve, 1);
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  // glibc's own cap: eight arenas per core. Nothing to do when the limit allows that many.
  if (cores > 0 && arenas >= 8 * static_cast<std::uint64_t>(cores)) return;
  mallopt(M_ARENA_MAX, static_cast<int>(std::min<std::uint64_t>(arenas, 1 << 20)));
#endif
}

}  // namespace brix
