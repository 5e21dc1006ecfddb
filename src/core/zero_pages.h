// Memory of large zeroed arrays that a run writes only in part (per-voxel score grids on a 12-million-voxel
// phantom of which a beam reaches a few percent).
#pragma once

#include <cstddef>

namespace brix {

//! Hands the whole memory pages inside [p, p + bytes) back to the system; the range must hold zeroes
//! only. The values do not change: a released page reads as zeroes and is taken again, zeroed, at its
//! first write. Until then it costs no memory. The range is marked for large pages where the system has
//! them, so that a run writing it page by page pays one fault per large page instead of one per small
//! page. Nothing happens where the system offers no such release.
void releaseZeroedPages(void* p, std::size_t bytes);

}  // namespace brix
