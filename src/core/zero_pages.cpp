#include "core/zero_pages.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace brix {

namespace {

// The whole pages inside [p, p + bytes): false when there is none.
bool wholePages(void* p, std::size_t bytes, std::uintptr_t& first, std::uintptr_t& last) {
#if defined(__linux__)
  static const long page = sysconf(_SC_PAGESIZE);
  if (p == nullptr || page <= 0) return false;
  const auto size = static_cast<std::uintptr_t>(page);
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  first = (begin + size - 1) / size * size;
  last = (begin + bytes) / size * size;
  return last > first;
#else
  (void)p;
  (void)bytes;
  (void)first;
  (void)last;
  return false;
#endif
}

}  // namespace

void preferLargePages(void* p, std::size_t bytes) {
  std::uintptr_t first = 0, last = 0;
  if (!wholePages(p, bytes, first, last)) return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

void releaseZeroedPages(void* p, std::size_t bytes) {
  std::uintptr_t first = 0, last = 0;
  if (!wholePages(p, bytes, first, last)) return;
#if defined(__linux__)
  // Private anonymous memory released this way reads as zeroes afterwards; file-backed or shared memory
  // would not, and a heap block of this size is never either. A refusal leaves the pages (and zeroes) as
  // they are.
  madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#endif
  preferLargePages(p, bytes);
}

TouchedPages::TouchedPages(const void* p, std::size_t bytes) {
#if defined(__linux__)
  const long page = sysconf(_SC_PAGESIZE);
  if (p == nullptr || bytes == 0 || page <= 0 || (page & (page - 1)) != 0) return;
  while ((std::uintptr_t(1) << shift_) < std::uintptr_t(page)) ++shift_;
  while ((std::uintptr_t(1) << shift_) > std::uintptr_t(page)) --shift_;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  first_ = begin >> shift_ << shift_;
  const std::size_t pages = ((begin + bytes - 1) >> shift_) - (first_ >> shift_) + 1;
  // One 64-bit entry a page: bit 63 "in memory", bit 62 "swapped out".
  const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<unsigned char> touched(pages);
  std::vector<std::uint64_t> entries(std::min<std::size_t>(pages, 4096));
  bool ok = true;
  for (std::size_t done = 0; ok && done < pages;) {
    const std::size_t m = std::min(entries.size(), pages - done);
    const off_t at = off_t(((first_ >> shift_) + done) * sizeof(std::uint64_t));
    ok = pread(fd, entries.data(), m * sizeof(std::uint64_t), at) == ssize_t(m * sizeof(std::uint64_t));
    for (std::size_t i = 0; ok && i < m; ++i) touched[done + i] = (entries[i] >> 62) != 0;
    done += m;
  }
  close(fd);
  if (ok) touched_ = std::move(touched);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace brix
