#include "app/verbosity_levels.h"

#include <cstdlib>

#include "core/verbosity.h"
#include "input/parsed_block.h"

namespace brix {

void checkVerbosityLevels(std::string /*unused*/, int level) {
  setVerbLevelForAll(3);
  if (const char* env = std::getenv("BRIX_VERBOSE")) parseVerboseDirective(env);
  // Every "verbose:" directive of the input, in input order. The previous line handed back is the whole
  // directive line, never empty, so the search always goes on after it (an empty directive text must not
  // send it back to the first directive).
  std::string line = gBRIX.getNamedDirective("verbose:", "");
  while (!line.empty()) {
    const std::size_t colon = line.find(':');
    parseVerboseDirective(colon == std::string::npos ? line : line.substr(colon + 1));
    line = gBRIX.getNamedDirective("verbose:", line);
  }
  if (level >= 0) setVerbLevelForAll(level);
}

}  // namespace brix
