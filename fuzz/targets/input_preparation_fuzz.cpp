// Input preparation and block parsing: the main input as a file, its include directives expanded, parsed
// into blocks, checked, stripped and parsed again, then queried as the set-up queries it.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/run_paths.h"
#include "fuzz_support.h"
#include "input/input_preparation.h"
#include "input/parsed_block.h"

using namespace brix;

namespace {

// Queries one block as the set-up does: each typed getter with a different selection mode, then
// the directive and parameter listings, then the sub-blocks named below, recursively.
void queryBlock(ParsedBlock& b, int depth) {
  double d = 0;
  int i = 0;
  bool flag = false;
  std::string s;
  vec3dRT v{};
  unsigned long long u = 0;
  b.getParam("value", d, 0.0, ParsedBlock::kUnique);
  b.getParam("count", i, 0, ParsedBlock::kLast);
  b.getParam("flag", flag, false, 0);
  b.getParam("name", s, "", ParsedBlock::kUnique);
  b.getParam("position", v, vec3dRT{}, ParsedBlock::kLast);
  b.getParam("seed", u, 0ULL, 0);
  b.getNamedDirective("verbose:", "");
  b.parNames();
  b.getParameters();
  // Recursion stops at depth 8, so a deeply nested input cannot recurse without bound; blocks
  // below that depth are never queried.
  if (depth < 8)
    for (const char* name : {"region", "material", "scorer", "pb", "field"})
      for (ParsedBlock* sub : b.getNamedBlockList(name)) queryBlock(*sub, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp();
  // inputDir points at the scratch directory, the same one main.inp is written into.
  inputDir = fuzz::scratchDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeScratchFile("main.inp", {reinterpret_cast<const char*>(data), size});
  fuzz::refusalIsFine([&] {
    std::string text;
    slurpFileAndDistribString(path, text);
    buildMainInputBuffer(text);
    ParsedBlock block;
    block.init("gBRIX", text, 1, 0);
    // A block that fails its syntax check ends the input before stripping or any query.
    if (block.checkSyntax() != 0) return;
    std::string stripped = block.getStrippedBlock();
    // The stripped text is parsed again into the same block, so every later query sees the
    // stripped form.
    block.init("gBRIX", stripped, 1, 0);
    queryBlock(block, 0);
    // The reports are written to a string stream and discarded, keeping the fuzzer's output quiet.
    std::ostringstream sink;
    block.info(sink);
    block.getWholeBlock();
    block.listUnparsedParameters(sink);
    block.listUnknownLines(sink);
  });
  return 0;
}
