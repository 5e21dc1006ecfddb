// Checks over a parsed block: the syntax check of the main input (malformed definitions, block IDs) and
// the consumption checks that list what nothing has read. They look at the block's own sections and
// definitions only, never into sub-blocks, and report without ending the process.
#include <cstdio>
#include <iostream>

#include "core/colors.h"
#include "input/definition_list.h"
#include "input/parameter_conflicts.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"

namespace brix {

int ParsedBlock::checkSyntax() {
  const int structure = checkParamStructure() ? 1 : 0;
  const int ids = checkUniqueID();
  return structure | ids;
}

bool ParsedBlock::checkParamStructure() {
  bool any = false;
  for (const auto& p : parameters) {
    if (p.message.empty()) continue;
    char label[64];
    std::snprintf(label, sizeof label, lineLabelFormat != nullptr ? lineLabelFormat : "[%d] ", p.lineNumber);
    // A parameter's number is its line's plus one.
    std::cout << redcolor << label << "  " << p.definition << " " << p.message << whereInInput(p.lineNumber - 1)
              << "\n" << normalcolor;
    any = true;
  }
  return any;
}

bool ParsedBlock::isIDlessBlock(const std::string& blockName) { return findInList(blockName, IDlessNames); }

int ParsedBlock::checkUniqueID() {
  std::vector<int> lines;
  std::vector<std::string> names, ids;
  // A head fault is reported as an error, ends the scan and fails the check: the run stops, since a block
  // whose head cannot be read would otherwise be read as something else (a line of beam columns as a beam
  // without values). The blocks whose heads are not IDs are left to their readers: those whose one-line
  // form holds only definitions ("rasterInput: file = ...", "spectraScorer: spectrumType = Edep ; ..."), the
  // material blocks (named by an ID, by ID = ... or by their HU value, and refused by their reader when
  // neither is given) and the blocks that plugins read.
  int result = 0;
  static const std::vector<std::string> kHeadsOfTheirOwn = {"rasterInput", "spectraScorer", "ionizationDetail",
                                                            "material", "def", "func"};

  for (const auto& s : sections) {
    if (s->kind != kOneLineBlock && s->kind != kMultiLineBlock) continue;
    const int L = s->firstLine;
    const std::string blockName = s->block->name;
    if (findInList(blockName, IDlessNames)) continue;
    if (findInList(blockName, kHeadsOfTheirOwn)) continue;

    const auto faultHead = [&] {
      std::cerr << redcolor << "Error in " << blockName << " definition starting at " << lineName(L) << "\n";
      result = 1;
    };
    const std::string oneLineRule =
        "In single-line definition mode the first parameter must be the " + blockName + " ID";
    std::string id;
    if (s->kind == kMultiLineBlock) {
      if (blockName == "set" || blockName == "varianceReduction") continue;
      std::vector<std::string> defs;
      for (const auto& sub : s->block->sections)
        if (sub->kind == kParameters)
          for (const auto& piece : strtokens(sub->text, ";")) defs.push_back(piece);
      if (getParam_Unique_Required(defs, "ID", id) != 0) {
        faultHead();
        std::cerr << "In multi-line definition mode the ID parameter must be explicitly declared as ID = ... ;\n"
                  << normalcolor;
        break;
      }
    } else {
      const std::string firstText = s->block->sections.empty() ? std::string() : s->block->sections[0]->text;
      auto pieces = strtokens(firstText, ";");
      if (pieces.empty()) {
        std::cout << "Empty param list\n";
        pieces.push_back("");
      }
      const std::string first = pieces[0];
      const auto words = strtokens(first, " \t");
      if (blockName == "pb") {
        if (words.size() != 2) {
          faultHead();
          std::cerr << oneLineRule << " and the second one must be referenced ID\n"
                    << "Instead I've found: " << trim(first) << "\n"
                    << normalcolor;
          break;
        }
        id = words[0] + "_" + words[1];
      } else if (blockName == "pxs" && first.find('=') != std::string::npos &&
                 trim(first.substr(0, first.find('='))) == "ID") {
        // A plane-crossing scorer may name its ID as a definition in the one-line form too
        // ("pxs: ID = 5 ; O = [0,0,10]"): its reader takes the ID from it.
        id = trim(first.substr(first.find('=') + 1));
      } else {
        if (words.size() != 1) {
          faultHead();
          std::cerr << oneLineRule << "\n";
          if (first.empty()) std::cerr << "Instead I've found an empty string\n";
          std::cerr << normalcolor;
          break;
        }
        id = words[0];
      }
    }
    if (id.find('=') != std::string::npos) {
      faultHead();
      if (s->kind == kOneLineBlock) std::cerr << oneLineRule << "\n";
      std::cerr << "Instead I've found a parameter assignment: " << id << "\n" << normalcolor;
      break;
    }
    if (!isAlphaNumOnly(id)) {
      faultHead();
      std::cerr << "Only alphanumeric characters and underscore are allowed in ID definition\n"
                << "namely: " << alphanumericCharacters << "\n"
                << "Instead I've found: " << id << "\n" << normalcolor;
      break;
    }
    lines.push_back(L);
    names.push_back(blockName);
    ids.push_back(id);
  }

  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      if (ids[i] != ids[j] || names[i] != names[j]) continue;
      std::cerr << redcolor << "\n"
                << "Error: Multiple definitions for ID " << ids[i] << "\n"
                << "ID must be unique within the same object class\n"
                << names[i] << " starting at " << lineName(lines[i]) << " has the same ID of " << names[j]
                << " starting at " << lineName(lines[j]) << "\n"
                << normalcolor;
      result = 1;
    }
  }
  return result;
}

int ParsedBlock::checkUnparsedParameters() {
  int n = 0;
  for (const auto& p : parameters)
    if (p.unparsed) ++n;
  return n;
}

void ParsedBlock::listUnparsedParameters(std::ostream& out) {
  for (const auto& p : parameters)
    if (p.unparsed) out << p.definition << whereInInput(p.lineNumber - 1) << "\n";
}

int ParsedBlock::checkUnknownLines() {
  int n = 0;
  for (const auto& s : sections)
    if (s->kind == kUnknown) ++n;
  return n;
}

void ParsedBlock::listUnknownLines(std::ostream& out) {
  for (const auto& s : sections)
    if (s->kind == kUnknown) out << s->text << whereInInput(s->firstLine) << "\n";
}

int ParsedBlock::checkUnparsedSections() {
  int n = 0;
  for (const auto& s : sections)
    if (!s->used) ++n;
  return n;
}

void ParsedBlock::listUnparsedSections(std::ostream& out) {
  for (const auto& s : sections) {
    if (s->used) continue;
    if (s->kind == kMultiLineBlock)
      out << s->block->name << "<" << whereInInput(s->firstLine) << "\n" << s->text << s->block->name << ">\n";
    else
      out << s->text << whereInInput(s->firstLine) << "\n";
  }
}

bool ParsedBlock::detectXORParams(const std::string& list) {
  std::vector<std::string> names;
  for (const auto& p : parameters) names.push_back(p.name);
  return detectXORSymbols(names, list);
}

int ParsedBlock::checkDiscontinued(const std::string& parName, const std::string& version) {
  for (const auto& p : parameters) {
    if (p.name == parName) {
      std::cerr << redcolor << "parameter " << parName << " has been discontinued since version " << version
                << normalcolor << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace brix
