#include "core/zero_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace brix {

void releaseZeroedPages(void* p, std::size_t bytes) {
#if defined(__linux__)
  static const long page = sysconf(_SC_PAGESIZE);
  if (p == nullptr || page <= 0) return;
  const auto size = static_cast<std::uintptr_t>(page);
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + size - 1) / size * size;
  const std::uintptr_t last = (begin + bytes) / size * size;
  if (last <= first) return;
  // Private anonymous memory released this way reads as zeroes afterwards; file-backed or shared memory
  // would not, and a heap block of this size is never either. A refusal leaves the pages (and zeroes) as
  // they are.
  madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#if defined(MADV_HUGEPAGE)
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace brix
