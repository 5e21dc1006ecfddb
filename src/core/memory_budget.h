// How much memory a request for a large block may take: checked before a size that comes from outside
// (a plugin's grid or sample count, a thread count, the GPU engine's particle buffers) is allocated, so
// that a size beyond the machine is refused with a message instead of ending the process in the allocator,
// the out-of-memory killer or a runtime library that cannot report it.
//
// Three limits bound the room: the memory the kernel can still give (MemAvailable), the process's control
// group, and the process's address-space limit (RLIMIT_AS, set by "ulimit -v"), which counts every byte
// the process maps (thread stacks and malloc's per-thread arenas included), touched or not.
#pragma once

#include <cstdint>
#include <string>

namespace brix {

//! Memory the process can still take [bytes]: the kernel's estimate of available memory (MemAvailable of
//! /proc/meminfo, else the free pages), lowered to what the process's control group still allows and to the
//! room left under its address-space limit; the machine's physical memory when none is known.
std::uint64_t availableMemory();

//! count elements of the given size fit in availableMemory() (the product computed without overflow).
bool fitsInMemory(std::uint64_t count, std::uint64_t elementBytes);

//! The process's address-space limit (soft RLIMIT_AS) [bytes]; 0 when none is set.
std::uint64_t addressSpaceLimit();

//! Address space the process maps now (VmSize) [bytes]; 0 when it cannot be read.
std::uint64_t addressSpaceInUse();

//! Room left under the address-space limit [bytes]: the limit less the address space in use (at least 1);
//! 0 when no limit is set.
std::uint64_t addressSpaceRoom();

//! Address space a thread started with default attributes reserves for its stack [bytes], guard included.
std::uint64_t threadStackReserve();

//! The limits that bound the memory, for messages: "memory available 14.2 GB; address-space limit
//! (ulimit -v) 390.6 MB, 120.3 MB of it left" (the control group's room when it sets one).
std::string memoryLimitsText();

//! Under an address-space limit, caps the number of malloc arenas so that their reservations (64 MB of
//! address space each, one per thread up to eight per core) take at most an eighth of the limit: without
//! the cap, eight idle arenas alone fill a limit of 512 MB. Threads beyond the cap share arenas. Does
//! nothing without a limit or when MALLOC_ARENA_MAX is set. Call once at start, before threads start.
void fitMallocArenasToAddressSpaceLimit();

}  // namespace brix
