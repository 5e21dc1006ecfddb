// Keys and blocks of the main input that a run reads but does not act on. None is silent: each one the
// input gives prints one warning naming it, its line and what the run does instead, so that a user never
// gets a different case from the one written without being told. (A field's "filters" would change the
// dose too much to run on: the field loader stops on them.) A key that acts in part, lBeamlinePhaseSpace,
// says what it does.
#pragma once

#include <string>
#include <vector>

namespace brix {

//! A global key the run reads (or accepts from older inputs) without acting on it.
struct DormantKey {
  const char* name;    //!< the key as written in the input
  const char* effect;  //!< what the run does instead, said to the user
};

//! Every dormant global key, in the order the warnings come.
const std::vector<DormantKey>& dormantKeys();

//! The warnings for the main input gBRIX: one for lBeamlinePhaseSpace set to true (what it does), one per
//! dormant key it gives, one per setting of every "set" block; on the error stream, each naming the key and
//! its line. Returns the warnings printed.
int warnDormantKeys();

//! The warnings, once the engine is chosen, for switches this run reads but does not act on: the
//! depth-dose files (lwriteddd_*) on the CPU engine, the broken-line correction (lPenelopeLDA) on the GPU
//! engine, lOutput_mhd off with no other map format, lScore_LETd where no region writes an LETd map,
//! lMap3d_deflate with no map3d file written
//! (mapsRepeated: the variance-reduction iterations write their map3d estimates). Returns the warnings.
int warnKeysThisRunIgnores(bool gpuEngine, bool mapsRepeated);

}  // namespace brix
