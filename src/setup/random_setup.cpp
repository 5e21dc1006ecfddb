#include "setup/random_setup.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "beam/pencil_beam.h"
#include "beam/pencil_beams.h"
#include "core/atomic_file.h"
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
#include "input/line_readers.h"
#include "input/named_files.h"
#include "setup/run_setup.h"

namespace brix {

namespace {

// The seed logs replay a run (log/pbseed.txt copied to pbseed.txt, randSeedRoot from its log): one that
// cannot be written ends the run naming it, since the run could not be reproduced. An engine without a log
// folder (embedded in a host program, which makes none) writes no logs.
void writeSeedLog(const std::string& path, const std::string& text) {
  if (!dir_exists(joinPath(outputDir, "log"))) return;
  AtomicFile file(path);
  if (file.ok()) file.stream() << text;
  if (!file.ok() || !file.commit()) {
    std::cout.flush();
    std::cerr << redcolor << "Error: cannot write the seed log " << path
              << (file.error().empty() ? std::string() : ": " + file.error()) << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
}

}  // namespace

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

  writeSeedLog(joinPath(outputDir, "log", "randSeedRoot.txt"), "randSeedRoot=" + std::to_string(randSeedRoot) + "\n");
}

namespace {

struct SeedPair {
  int tag;
  uint64_t seed;
};

// The pairs of pbseed.txt: whitespace-separated pencil-beam tags (whole numbers of 32 bits) and seeds (whole
// numbers from 0 to 2^64 - 1, as a run writes them to log/pbseed.txt). A word that is neither, or a tag
// without its seed, ends the run naming the line: read as the end of the list, it would leave every beam
// after it its own seed without a word.
std::vector<SeedPair> readSeedPairs(std::istream& in) {
  std::vector<SeedPair> pairs;
  std::string text;
  bool haveTag = false;
  long long tag = 0;
  int tagLine = 0;
  auto refuse = [](int line, const std::string& what) {
    std::cout.flush();
    std::cerr << redcolor << "Error: pbseed.txt, line " << line << ": " << what
              << "; the file lists pencil-beam tags and seeds in pairs, as a run writes them to log/pbseed.txt"
              << "\n\tasked for by " << keywordRequestName("lLoadPBRseed", "true") << normalcolor << "\n";
    endProcess(kExitErrorMinusOne, true);
  };
  for (int line = 1; readTextLine(in, text); ++line) {
    std::istringstream words(text);
    for (std::string w; words >> w;) {
      char* end = nullptr;
      errno = 0;
      if (!haveTag) {
        tag = std::strtoll(w.c_str(), &end, 10);
        if (w.empty() || *end != '\0' || errno == ERANGE || tag < INT32_MIN || tag > INT32_MAX)
          refuse(line, "'" + w + "' is not a pencil-beam tag (a whole number)");
        haveTag = true;
        tagLine = line;
        continue;
      }
      const bool digits = w.find_first_not_of("0123456789") == std::string::npos;
      const unsigned long long seed = digits ? std::strtoull(w.c_str(), &end, 10) : 0;
      if (!digits || errno == ERANGE)
        refuse(line, "'" + w + "' is not a seed (a whole number from 0 to 18446744073709551615)");
      pairs.push_back({static_cast<int>(tag), static_cast<uint64_t>(seed)});
      haveTag = false;
    }
  }
  if (haveTag) refuse(tagLine, "the tag " + std::to_string(tag) + " has no seed after it");
  return pairs;
}

}  // namespace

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
    for (const SeedPair& pair : readSeedPairs(in)) {
      const int tag = pair.tag;
      const uint64_t seed = pair.seed;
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

  std::ostringstream seeds;
  for (const auto& [tag, beam] : byTag) seeds << tag << " " << beam->randState << "\n";
  writeSeedLog(joinPath(outputDir, "log", "pbseed.txt"), seeds.str());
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
