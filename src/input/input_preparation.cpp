#include "input/input_preparation.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <utility>

#include "core/colors.h"
#include "core/debug_settings.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "input/file_reading.h"
#include "input/line_readers.h"
#include "input/parsed_block.h"
#include "input/input_location.h"
#include "input/source_lines.h"
#include "input/string_tools.h"

namespace brix {

const char* const benchmarkInput0 =
    "nprim=100000\nLx=20.2\nLy=20.2\nLz=20\nnx=101\nny=101\nnz=100\npbE=150\npbXsec=gauss\npbFWHM=1\n";
const char* const benchmarkInput1 =
    "region: phantom; CTscan=MrHead; pivot=[0.5,0.5,0.0]; O=[0,0,0]; score= Dose\n"
    "pbXsec=disc\npbFWHM=5\npbE = 100\nnprim=1e5\n";
const char* const empytInput = "\n";

namespace {

constexpr int kInputSection = 7;  // index of the input section in Verbose

std::string parsedInputPath() { return joinPath(outputDir, "log", "parsed.inp"); }

}  // namespace

void prepareInputFile(std::string name) {
  if (lHelpUsage) return;
  if (nprimBenchmark > 0)
    inputFileBuffer = std::string(benchmarkType == 1 ? benchmarkInput1 : benchmarkInput0);
  else if (!name.empty()) {
    const std::string prepared = joinPath(outputDir, "log", "run.inp");
    slurpFileAndDistribString(prepared, inputFileBuffer);
    usePreparedInput(prepared, static_cast<std::size_t>(
                                   std::count(inputFileBuffer.begin(), inputFileBuffer.end(), '\n')));
  } else
    inputFileBuffer = std::string(empytInput);

  // Each marker once: the input may be prepared again (an embedded engine initialised once more).
  for (const char* marker : {"#", "%", "/", "//"})
    if (std::find(ParsedBlock::comments.begin(), ParsedBlock::comments.end(), marker) == ParsedBlock::comments.end())
      ParsedBlock::comments.push_back(marker);

  // Lines of the first parse are those of the prepared input; the set-up's messages name the user's files.
  if (nprimBenchmark > 0 || name.empty()) clearInputLineMaps();
  setParsedLineOrigins({});
  gBRIX.mainInput = true;
  ParsedBlock::mainInputLineName = &inputLineName;
  gBRIX.init("gBRIX", inputFileBuffer, 1, 0);

  // The parsed structure is written at input verbosity 5, and whenever the syntax check fails, since the
  // message of the failure points the user at it.
  auto writeParsedInput = [] {
    std::ofstream out(parsedInputPath(), std::ios::trunc);
    if (!out) return false;
    out << "\nParsed input file structure: \n";
    gBRIX.info(out);
    return static_cast<bool>(out);
  };
  if (Verbose[kInputSection] >= 5) writeParsedInput();

  if (gBRIX.checkSyntax() != 0) {
    if ((Verbose[kInputSection] >= 5 || writeParsedInput()) && file_exists(parsedInputPath()))
      std::cerr << redcolor << "Checked parsed input file in " << parsedInputPath() << normalcolor << "\n";
    endProcess(kExitError, false);
  }

  std::vector<int> origins;
  inputFileBuffer = gBRIX.getStrippedBlock(&origins);
  setParsedLineOrigins(std::move(origins));
  gBRIX.init("gBRIX", inputFileBuffer, 1, 0);
}

// ---- include expansion ----------------------------------------------------------------------------

void buildMainInputBuffer(std::string& text) {
  const auto lines = getLines(text, false, false);
  std::list<std::string> list(lines.begin(), lines.end());
  parseIncludeDirectives(list, nullptr);
  text.clear();
  for (const auto& l : list) text += l + "\n";
}

std::vector<std::string> parse_include(std::string line) {
  auto names = strtokens(line, ", \t");
  trim(names);
  return names;
}

namespace {

[[noreturn]] void includeError(const std::string& detail) {
  std::cerr << redcolor << "Error in include: directives.\n" << detail << normalcolor;
  endProcess(kExitError, false);
}

// The identity of a file for cycle detection: its canonical path when it can be resolved, so that one
// file named relatively and absolutely (or through a link) is recognised.
std::string fileIdentity(const std::string& path) {
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  return ec ? path : canonical.string();
}

bool isIncludeDirective(const std::string& trimmed) {
  const std::string key = "include:";
  return trimmed.compare(0, key.size(), key) == 0 && trimmed.find(key, key.size()) == std::string::npos;
}

}  // namespace

namespace {

// The expansion; origins, when given, runs beside lines and is kept in step with it: each line's file and
// line (a directive's marker line keeps the directive's).
void expandIncludes(std::list<std::string>& lines, std::vector<std::string>* chain,
                    std::list<SourceLine>* origins) {
  std::vector<std::string> emptyChain;
  if (chain == nullptr) chain = &emptyChain;
  auto origin = origins != nullptr ? origins->begin() : std::list<SourceLine>::iterator();

  bool inComment = false;  // inside a "/* ... */" comment: directives there are comment text
  for (auto it = lines.begin(); it != lines.end();) {
    const std::string t = trim(std::as_const(*it));
    const auto next = [&] {
      ++it;
      if (origins != nullptr) ++origin;
    };
    if (isMultilineComment_start(t)) {
      inComment = !isMultilineComment_end(t);
      next();
      continue;
    }
    if (inComment) {
      if (isMultilineComment_end(t)) inComment = false;
      next();
      continue;
    }
    if (!isIncludeDirective(t)) {
      next();
      continue;
    }

    const auto names = parse_include(t.substr(t.find(':') + 1));
    it = lines.erase(it);  // it now points at the line after the directive
    SourceLine directive;
    if (origins != nullptr) {
      directive = *origin;
      origin = origins->erase(origin);
    }
    for (const auto& fileName : names) {
      const std::string path = isRelativePath(fileName) ? joinPath(inputDir, fileName) : fileName;
      const std::string id = fileIdentity(path);
      bool cycle = false;
      for (const auto& entry : *chain)
        if (entry == path || fileIdentity(entry) == id) cycle = true;
      if (cycle) {
        std::string report = "circular or recursive chain of file to be included: \n";
        for (const auto& entry : *chain) report += entry + " -> ";
        report += path + " -> this would lead to an infinite loop\n";
        includeError(report);
      }
      // A path that is there but cannot be read (a folder, a device, no permission) is said as it is.
      if (const std::string why = unreadableStreamReason(path); !why.empty()) {
        const std::string where = directive.line > 0 ? " (named on line " + std::to_string(directive.line) +
                                                           " of " + directive.file + ")"
                                                     : std::string();
        if (why == "does not exist") includeError("cannot find file to be included: " + path + where + "\n");
        includeError("cannot include " + path + where + ": it " + why + "; include: takes input files\n");
      }

      std::string content;
      slurpFileAndDistribString(path, content);
      const auto fileLines = getLines(content, false, false);
      std::list<std::string> expanded(fileLines.begin(), fileLines.end());
      std::list<SourceLine> expandedOrigins;
      if (origins != nullptr)
        for (std::size_t k = 0; k < fileLines.size(); ++k)
          expandedOrigins.push_back({path, static_cast<int>(k) + 1});
      chain->push_back(path);
      expandIncludes(expanded, chain, origins != nullptr ? &expandedOrigins : nullptr);
      chain->pop_back();

      lines.insert(it, "### " + t);
      lines.splice(it, expanded);
      if (origins != nullptr) {
        origins->insert(origin, directive);
        origins->splice(origin, expandedOrigins);
      }
    }
  }
}

}  // namespace

void parseIncludeDirectives(std::list<std::string>& lines, std::vector<std::string>* chain) {
  expandIncludes(lines, chain, nullptr);
}

void buildMainInputBuffer(std::string& text, const std::string& sourceName, std::vector<SourceLine>& sources) {
  const auto lines = getLines(text, false, false);
  std::list<std::string> list(lines.begin(), lines.end());
  std::list<SourceLine> origins;
  for (std::size_t k = 0; k < lines.size(); ++k) origins.push_back({sourceName, static_cast<int>(k) + 1});
  expandIncludes(list, nullptr, &origins);
  text.clear();
  for (const auto& l : list) text += l + "\n";
  sources.assign(origins.begin(), origins.end());
}

// ---- whole-file readers of input texts ------------------------------------------------------------

namespace {

[[noreturn]] void cannotOpen(const std::string& path) {
  std::cerr << "Fatal error: could not open inputfile " << path << "\n";
  endProcess(kExitError, true);
}

}  // namespace

void slurpFileAndDistribString(const char* path, std::string& text) {
  const std::string name = path != nullptr ? path : "";
  std::string bytes;
  if (path == nullptr || readFileBytes(name, bytes) != 0) cannotOpen(name);
  // A control byte would cut its line (a NUL ends the text where it stands): "T = 1<NUL>00" would run a
  // 1 MeV beam. The file is refused where the byte stands.
  if (const std::string refusal = controlByteRefusal(name, bytes); !refusal.empty()) {
    std::cout.flush();
    std::cerr << redcolor << "Error: " << refusal << normalcolor << "\n";
    endProcess(kExitError, false);
  }
  dropByteOrderMark(bytes);  // the writer's mark, not input
  // Form feed and vertical tab are white space (an editor's page break): blanks to every reader of the deck,
  // which split words at blanks and tabs ("mat:\f0\v1.0" holds two numbers).
  std::replace_if(
      bytes.begin(), bytes.end(), [](char c) { return c == '\f' || c == '\v'; }, ' ');
  educateCarriageReturn(bytes.data(), "\n");
  text = bytes.c_str();  // the line-end repair may have shortened the text
}

void slurpFileAndDistribString(const std::string& path, std::string& text) {
  slurpFileAndDistribString(path.c_str(), text);
}

int slurpFileAndDistribBuff(const char* path, void** buffer) {
  char* data = nullptr;
  if (slurpFile(path, &data) != 0) cannotOpen(path != nullptr ? path : "");
  // The array holds the file's bytes and one NUL byte after them (not part of the contents).
  *buffer = data;
  return 0;
}

}  // namespace brix
