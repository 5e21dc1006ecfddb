/*
 * Defines the seeds and the two generator pointers declared in the header; every seed starts at 0,
 * the flag false, both pointers null.
 */
#include "core/random_seeds.h"

namespace brix {

std::uint64_t randSeedRoot = 0;
bool lRandSeedRootIsSet = false;
std::uint64_t randSeedPB = 0;
std::uint64_t randSeedPlugin = 0;
std::uint64_t randSeedAddRays = 0;
std::uint64_t randSeedSkimmer = 0;
std::uint64_t randSeedTracer = 0;
std::uint64_t randSeedOptimizer = 0;
MadHatterPRNG* rootRNG = nullptr;
MadHatterPRNG* pluginRNG = nullptr;

}  // namespace brix
