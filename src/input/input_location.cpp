/*
 * Turns input line numbers, blocks, keywords and directives into "line N of FILE" texts for
 * messages. Keyword lookups split parameter sections into ";"-separated pieces and match the
 * trimmed text before '='. A lookup that finds nothing returns 0, and keyRequestName then adds no
 * location.
 */
#include "input/input_location.h"

#include <utility>

#include "core/path_utils.h"
#include "core/run_paths.h"
#include "input/parsed_block.h"
#include "input/source_lines.h"
#include "input/string_tools.h"

namespace brix {

// Without a recorded file, the returned line is named against run.inp in the output directory's
// log folder if that file exists. Otherwise it uses the main input file, and otherwise "the
// input".
std::string inputLineName(int line) {
  // The user's own file and line when the input preparation recorded where each line came from.
  const SourceLine source = sourceOfInputLine(line);
  if (!source.file.empty()) return "line " + std::to_string(source.line) + " of " + source.file;
  line = source.line;
  const std::string prepared = joinPath(outputDir, "log", "run.inp");
  std::string where = "the input";
  if (!outputDir.empty() && file_exists(prepared))
    where = prepared;
  else if (!mainInputFile.empty())
    where = mainInputFile;
  return "line " + std::to_string(line) + " of " + where;
}

int blockHeadLine(const ParsedBlock& block) {
  // A multi-line block's text starts on the line after its head "name<".
  return block.kind == ParsedBlock::kMultiLineBlock ? block.firstLine - 1 : block.firstLine;
}

std::string blockLineName(const ParsedBlock& block) { return inputLineName(blockHeadLine(block)); }

// Only top-level parameter sections are searched. The result is the first line of the matching
// section, not the line of the piece. In "nprim = 50000; lTracking_mcs = f", the piece "nprim "
// trims to "nprim". A piece without '=' is compared whole.
int keywordLine(const std::string& name) {
  for (const auto& sec : gBRIX.sections) {
    if (sec->kind != ParsedBlock::kParameters) continue;
    for (const std::string& piece : strtokens(sec->text, ";"))
      if (trim(piece.substr(0, piece.find('='))) == name) return sec->firstLine;
  }
  return 0;
}

std::string keywordRequestName(const std::string& name, const std::string& value) {
  return keyRequestName(name, value, keywordLine(name));
}

std::string keyRequestName(const std::string& key, const std::string& value, int line) {
  return key + " = " + value + (line > 0 ? " (" + inputLineName(line) + ")" : std::string());
}

// Only a multi-line block's own parameter sections are searched. A single-line block, or a name
// not found, falls back to the block's head line.
int blockKeyLine(const ParsedBlock& block, const std::string& name) {
  if (block.kind == ParsedBlock::kMultiLineBlock)
    for (const auto& sec : block.sections) {
      if (sec->kind != ParsedBlock::kParameters) continue;
      for (const std::string& piece : strtokens(sec->text, ";"))
        if (trim(piece.substr(0, piece.find('='))) == name) return sec->firstLine;
    }
  return blockHeadLine(block);
}

// Matches the whole trimmed directive text and returns the first equal one.
int directiveLine(const std::string& text) {
  for (const auto& sec : gBRIX.sections)
    if (sec->kind == ParsedBlock::kDirective && trim(std::as_const(sec->text)) == trim(text)) return sec->firstLine;
  return 0;
}

}  // namespace brix
