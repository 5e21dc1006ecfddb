// How much memory a request for a large block may take: checked before a size that comes from outside
// (a plugin's grid or sample count) is allocated, so that a size beyond the machine is refused with a
// message instead of ending the process in the allocator or the out-of-memory killer.
#pragma once

#include <cstdint>

namespace brix {

//! Memory the process can still take [bytes]: the kernel's estimate of available memory (MemAvailable of
//! /proc/meminfo, else the free pages), lowered to what the process's control group still allows; the
//! machine's physical memory when neither is known.
std::uint64_t availableMemory();

//! count elements of the given size fit in availableMemory() (the product computed without overflow).
bool fitsInMemory(std::uint64_t count, std::uint64_t elementBytes);

}  // namespace brix
