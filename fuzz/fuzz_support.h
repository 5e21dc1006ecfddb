// Shared pieces of the fuzz targets (libFuzzer). Each target hands the fuzzer's bytes to one reader as
// the engine would meet them: as a file on disk, as an in-memory entry or as input text.
//
// The stops of the engine end the process; in a fuzz target the stop hook throws brix::StopSignal
// instead, so that a reader that refuses a bad file cleanly returns to the target and counts as success.
// A crash, a hang, a leak or a sanitizer report is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/fatal_error.h"
#include "formats/map3d.h"

namespace brix::fuzz {

//! Once per process: installs the throwing stop hook, silences colours and makes the scratch directory.
void setUp();

//! A directory of this process for the files a target writes (under /dev/shm when it exists).
const std::string& scratchDir();

//! Writes the bytes to scratchDir()/name (replacing it) and returns the path.
std::string writeScratchFile(const std::string& name, std::string_view bytes);

//! The input cut at each occurrence of the separator line "\n----\n", at most maxParts pieces (the last
//! piece keeps any further separators). Lets one input carry a header and its data file, or a table and
//! the file beside it.
std::vector<std::string_view> splitParts(const uint8_t* data, std::size_t size, std::size_t maxParts);

//! True when the grid a map3d header declares stays within the allocation the fuzzers allow (1 MiB).
bool fitsAllocationLimit(const StructMap3d& header);

//! Runs f; a clean stop of the engine (StopSignal) counts as a refusal and returns false.
template <typename F>
bool refusalIsFine(F&& f) {
  try {
    f();
    return true;
  } catch (const StopSignal&) {
    return false;
  }
}

}  // namespace brix::fuzz
