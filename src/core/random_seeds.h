// Seeds of the random-number generators.
#pragma once

#include <cstdint>

#include "core/mad_hatter_prng.h"

namespace brix {

extern std::uint64_t randSeedRoot;       //!< root seed of the run
extern bool lRandSeedRootIsSet;          //!< the root seed was given
extern std::uint64_t randSeedPB;         //!< seed of the pencil-beam generators
extern std::uint64_t randSeedPlugin;     //!< seed of the plugin generator
extern std::uint64_t randSeedAddRays;    //!< seed of added particles
extern std::uint64_t randSeedSkimmer;    //!< seed of the spot skimmer
extern std::uint64_t randSeedTracer;     //!< seed of the tracer
extern std::uint64_t randSeedOptimizer;  //!< seed of the optimiser
extern MadHatterPRNG* rootRNG;           //!< the run's root generator, made by the random set-up
extern MadHatterPRNG* pluginRNG;         //!< the generator behind the plugin callbacks

}  // namespace brix
