// The host's calls into the GPU engine library. Each call goes through the engine function the host found
// when it loaded the library; a call whose engine function is missing ends the run.
#pragma once

namespace brix {

//! Engine function that clears scorer iscorer of region ireg on every device queue (0 on success); null
//! while no engine library provides it.
extern int (*bgeResetScorerFn)(int ireg, int iscorer);

//! Clears the scorer on every GPU device queue: 0; -1 after "Could not find or reset scorer " when the
//! engine reports a failure. Without the engine function the run ends (status 1).
int bge_resetScorer(int ireg, int iscorer);

}  // namespace brix
