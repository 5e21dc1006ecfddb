// The run's seeds. One 64-bit root seed (randSeedRoot) fixes every stream of a run: initRand derives the
// root generator, the plugin generator, the stream of added rays, the region manager's seed and, unless
// the input gives one, the pencil-beam seed; initRandSeedPB gives every pencil beam its own xorshift64
// state from the pencil-beam seed, optionally replaces some from "pbseed.txt", and writes the states used
// to log/pbseed.txt so that a run can be replayed beam by beam. A seed handed on is always the bitwise
// complement of a state.
#pragma once

#include <cstdint>
#include <string>

namespace brix {

//! Derives the run's seeds from randSeedRoot (drawn from the clock only when it is 0) and writes
//! log/randSeedRoot.txt.
void initRand();

//! Gives every beam of penbeams its state from randSeedPB, applies "pbseed.txt" when lLoadPBRseed is set
//! (a missing file or an unknown tag ends the run with status -1), and writes log/pbseed.txt.
void initRandSeedPB();

//! The root seed drawn from the clock: the IEEE-754 bits of the wall time in seconds, in reverse order.
uint64_t clockRootSeed(double wallSeconds);

}  // namespace brix
