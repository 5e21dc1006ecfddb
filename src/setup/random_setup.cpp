#include "setup/random_setup.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>

#include "beam/pencil_beam.h"
#include "beam/pencil_beams.h"
#include "core/colors.h"
#include "core/debug_settings.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/random.h"
#include "core/random_seeds.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "core/version.h"
#include "geometry/region_manager.h"
#include "input/file_reading.h"
#include "input/input_location.h"
#include "input/named_files.h"
#include "setup/run_setup.h"

namespace brix {

uint64_t clockRootSeed(double wallSeconds) {
  uint64_t bits;
  std::memcpy(&bits, &wallSeconds, sizeof bits);
  uint64_t reversed = 0;
  for (int i = 0; i < 64; ++i)
    if (bits & (uint64_t(1) << i)) reversed |= uint64_t(1) << (63 - i);
  return reversed;
}

void initRand() {
  if (Verbose[kVerbosityInput] > 0) std::cout << "Rand seed initialisation:\n";
  if (randSeedRoot == 0) {
    // Only an unset root seed comes from the clock; a given one is always used as it is.
    if (Verbose[kVerbosityInput] > 0) std::cout << "Input randSeedRoot=0: using system clock for initial seed\n";
    randSeedRoot = clockRootSeed(walltime());
  }
  if (Verbose[kVerbosityEnvironment] >= 3) std::cout << "randSeedRoot=" << randSeedRoot << "\n";

  delete rootRNG;
  rootRNG = new MadHatterPRNG{randSeedRoot, randSeedRoot, 0.0, false};
  uint64_t s = randSeedRoot;
  for (int i = 0; i < 3; ++i) s = xorshift64(s);  // s1..s3: drawn and not used
  s = xorshift64(s);                               // s4
  randSeedPlugin = ~s;
  s = xorshift64(s);                               // s5
  randSeedAddRays = ~s;
  s = xorshift64(s);                               // s6
  rootRNG->state = s;
  regManager.setRandSeed(~s);
  if (randSeedPB == 0) randSeedPB = ~rootRNG->step();  // s7

  delete pluginRNG;
  pluginRNG = new MadHatterPRNG{randSeedPlugin, randSeedPlugin, 0.0, false};

  std::srand(static_cast<unsigned>(rootRNG->step() >> 32));
  if (Verbose[kVerbosityInput] > 0) std::cout << "\n";

  std::ofstream out(joinPath(outputDir, "log", "randSeedRoot.txt"), std::ios::trunc);
  if (out) out << "randSeedRoot=" << randSeedRoot << "\n";
}

void initRandSeedPB() {
  uint64_t s = randSeedPB;
  std::map<int, PencilBeam*> byTag;
  for (PencilBeam& b : penbeams) {
    s = xorshift64(s);
    b.randState = ~s;
    byTag[b.pbtag] = &b;  // a later beam with the same tag replaces the earlier in the map only
  }
  randSeedPB = s;

  if (lLoadPBRseed) {
    const bool talk = Verbose[kVerbositySource] >= 5;
    if (talk) std::cout << "Importing PB seeds form pbseed.txt: \n";
    // A folder of that name opens as a stream that reads nothing: every beam would keep its own seed.
    if (unreadableFileReason("pbseed.txt") != "does not exist")
      requireNamedFile(keywordRequestName("lLoadPBRseed", "true"), "pbseed.txt", kExitErrorMinusOne,
                       "put there the seeds a run wrote to its log/pbseed.txt");
    std::ifstream in("pbseed.txt");
    if (!in) {
      std::cerr << redcolor << "Error: could not find or open pbseed.txt as requested\n"
                << "\tasked for by " << keywordRequestName("lLoadPBRseed", "true")
                << ", which reads the pencil beams' seeds from pbseed.txt in the working directory" << normalcolor
                << "\n";
      endProcess(kExitErrorMinusOne, true);
    }
    int count = 0;
    for (;;) {
      int tag;
      uint64_t seed;
      if (!(in >> tag >> seed)) break;  // end of file or a malformed pair: stop reading
      if (talk) std::cout << "pbtag pbseed: " << tag << " " << seed << "\n";
      auto it = byTag.find(tag);
      if (it == byTag.end()) {
        std::cerr << redcolor << "Error: trying to set randseed for PB " << tag << " which does not exists!"
                  << normalcolor << "\n";
        endProcess(kExitErrorMinusOne, true);
      }
      it->second->randState = seed;
      ++count;
    }
    if (talk) std::cout << "Num of imported PB seeds: " << count << "\n";
  }

  std::ofstream out(joinPath(outputDir, "log", "pbseed.txt"), std::ios::trunc);
  if (out)
    for (const auto& [tag, beam] : byTag) out << tag << " " << beam->randState << "\n";
}

void refreshRandSeedPB() {
  // Fresh, reproducible streams for the next iteration: the same randSeedPB gives the same states.
  uint64_t s = randSeedPB;
  for (PencilBeam& b : penbeams_all) {
    s = xorshift64(s);
    b.randState = ~s;
  }
  randSeedPB = s;
}

}  // namespace brix
