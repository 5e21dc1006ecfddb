// Memory of large zeroed arrays that a run writes only in part (per-voxel score grids on a 12-million-voxel
// phantom of which a beam reaches a few percent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brix {

//! Hands the whole memory pages inside [p, p + bytes) back to the system; the range must hold zeroes
//! only. The values do not change: a released page reads as zeroes and is taken again, zeroed, at its
//! first write. Until then it costs no memory. The range is marked for large pages where the system has
//! them, so that a run writing it page by page pays one fault per large page instead of one per small
//! page. Nothing happens where the system offers no such release.
void releaseZeroedPages(void* p, std::size_t bytes);

//! Marks the whole memory pages inside [p, p + bytes) for large pages where the system has them, before
//! they are first written: filling a fresh array of many megabytes then costs one fault per large page
//! instead of one per small page. Values are not touched; nothing happens where the system offers no
//! such mark.
void preferLargePages(void* p, std::size_t bytes);

//! Which memory pages of a range of zero-started private memory (heap blocks, anonymous mappings, the
//! arrays above) may hold values other than zero: a page the process has never touched is neither in
//! memory nor swapped out, and reads as zeroes. Reading such a page would cost a page of memory on many
//! systems, so a read-out of a large, mostly unwritten array asks this map first and takes a zero for the
//! pages that were never touched. Where the system does not tell, every page may hold values.
class TouchedPages {
 public:
  TouchedPages(const void* p, std::size_t bytes);
  //! False only when q (inside the range) lies on a page that was never touched.
  bool mayHoldValues(const void* q) const {
    if (touched_.empty()) return true;
    const std::size_t i = (reinterpret_cast<std::uintptr_t>(q) - first_) >> shift_;
    return i >= touched_.size() || touched_[i] != 0;
  }

 private:
  std::uintptr_t first_ = 0;  // address of the first page
  unsigned shift_ = 12;       // log2 of the page size
  std::vector<unsigned char> touched_;  // empty: not known
};

}  // namespace brix
