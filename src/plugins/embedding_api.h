// The embedding interface: C functions through which another program (a planning system, a script through
// a foreign-function interface) drives the engine in-process without an input file: initialise, switch
// physics, set threads, seed and search path, build regions, add and read back scorers, query materials,
// add beams and particles, track. The C declarations and their codes are those of the installed header
// brix_embedding.h, the one source of the interface; this header adds what only the engine sees.
//
// Functions marked routed send std::cout and std::cerr into the engine's sinks (console_streams.h) for
// the call. Every entry holds one recursive lock for its whole call (console_streams.h), so that calls
// from several host threads run one after the other.
#pragma once

#include <cstddef>

#include "brix_embedding.h"

namespace brix {
//! The buffer exchange with a plugin that brixPluginShareBuffer / brixPluginObtainBuffer call; none is
//! installed yet (both calls then return 1).
extern int (*pPlugin_shareBuffer)(int, void*, std::size_t, std::size_t);
extern int (*pPlugin_obtainBuffer)(int, void**, std::size_t*, std::size_t*);
}  // namespace brix
