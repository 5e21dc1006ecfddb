#include "core/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>

#include "core/environment.h"

namespace brix {

namespace {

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

}  // namespace

std::uint64_t availableMemory() {
  std::uint64_t room = meminfoBytes("MemAvailable");
  if (room == 0) {
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) room = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  }
  if (room == 0) room = getTotalSystemMemory();
  if (const std::uint64_t cg = cgroupRoom(); cg > 0) room = room == 0 ? cg : std::min(room, cg);
  return room;
}

bool fitsInMemory(std::uint64_t count, std::uint64_t elementBytes) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, elementBytes, &bytes)) return false;
  const std::uint64_t room = availableMemory();
  return room == 0 || bytes <= room;
}

}  // namespace brix
