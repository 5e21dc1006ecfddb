// Error-finder mode: for runs that crash while tracking. The primaries of the first batch are tracked in
// chunks; each chunk's size and first primary are appended to "errorFinder.log" in the working directory
// (and flushed) before it is tracked. When a chunk crashes the process, the log's last line names it; the
// next run resumes at that chunk with a smaller chunk size (10000000 -> 100000 -> 1000 -> 10 -> 1), so
// repeated runs narrow the failure down to one primary. A search that tracks every chunk closes the log with
// the line "# search ended: no tracking error found": the log keeps its history, and the next run starts a
// new search (in a new log) instead of resuming one that found nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace brix {

//! The search on a batch of n primaries with the log at logPath: reads the log's last pair, chooses the
//! chunks, logs each before calling trackChunk(first, end) for primaries [first, end). Returns when every
//! chunk has been tracked, after closing the log with the line of a search that ended. A log so closed, or
//! one whose last line cannot be resumed on this batch (a chunk size below 1, a first primary outside the
//! batch), starts a new search after saying so.
void errorFinderSearch(const std::string& logPath, std::size_t n,
                       const std::function<void(std::size_t first, std::size_t end)>& trackChunk);

//! The mode: searches the current batch's primary list (CPU or GPU) and ends the process with status 0
//! and "Happy ending: no tracking error found!" when no chunk fails.
[[noreturn]] void errorFinder();

}  // namespace brix
