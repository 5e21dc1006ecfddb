/*
 * Holds the run's two line maps of the parsed main input in file-scope state and resolves a parsed
 * line through both to the user's file and line. The setters replace the maps, usePreparedInput
 * drops a prepared-input map that cannot belong to the text about to be parsed, and
 * sourceOfInputLine reads them.
 */
#include "input/source_lines.h"

#include <utility>

namespace brix {

namespace {

std::string preparedInputPath;             // log/run.inp of the run, or empty
std::vector<SourceLine> preparedSources;   // prepared line k+1 -> the user's file and line
std::vector<int> parsedOrigins;            // parsed line k+1 -> prepared line

}  // namespace

void setPreparedInputSources(std::string preparedPath, std::vector<SourceLine> sources) {
  preparedInputPath = std::move(preparedPath);
  preparedSources = std::move(sources);
}

void setParsedLineOrigins(std::vector<int> origins) { parsedOrigins = std::move(origins); }

void usePreparedInput(const std::string& path, std::size_t lines) {
  // The path is kept even when the map is dropped, so sourceOfInputLine can still name the
  // prepared input itself.
  if (path != preparedInputPath || lines != preparedSources.size()) preparedSources.clear();
  preparedInputPath = path;
}

void clearInputLineMaps() {
  preparedInputPath.clear();
  preparedSources.clear();
  parsedOrigins.clear();
}

namespace {

int preparedLineOf(int line) {
  if (parsedOrigins.empty()) return line;
  // A line outside the stripped text's map gives 0, and sourceOfInputLine then falls back to the
  // line as given.
  if (line < 1 || line > static_cast<int>(parsedOrigins.size())) return 0;
  return parsedOrigins[static_cast<std::size_t>(line - 1)];
}

}  // namespace

SourceLine sourceOfInputLine(int line) {
  const int prepared = preparedLineOf(line);
  if (prepared >= 1 && prepared <= static_cast<int>(preparedSources.size()))
    return preparedSources[static_cast<std::size_t>(prepared - 1)];
  if (prepared >= 1 && !preparedInputPath.empty()) return {preparedInputPath, prepared};
  return {std::string(), prepared >= 1 ? prepared : line};
}

}  // namespace brix
