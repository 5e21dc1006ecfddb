/*
 * Parses a text into a tree of sections, one per line or per multi-line block, and parses each
 * sub-block by a recursive init one level deeper. A line is classified by the first of ':', '<'
 * and '=' it contains, after any comment has been cut away. Once the sections are complete,
 * buildParameters turns the parameter lines into Parameter objects, and getStrippedBlock and info
 * walk the tree to write it out. The comment markers, the ID-less names and the line-naming hook
 * are static and shared by every block; gBRIX is the root. Syntax errors print a message and end
 * the process with status 1.
 */
#include "input/parsed_block.h"

#include <cstdio>
#include <utility>
#include <cstdlib>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "input/line_readers.h"
#include "input/string_tools.h"

namespace brix {

// Empty here; init reads it for whole-line and trailing comments, so it must be filled before the
// first init.
std::vector<std::string> ParsedBlock::comments;
std::vector<std::string> ParsedBlock::IDlessNames = {"pbmaster", "plugin", "activation", "varianceReduction"};
// While null, lineName and whereInInput fall back to plain line numbers.
std::string (*ParsedBlock::mainInputLineName)(int line) = nullptr;

ParsedBlock gBRIX;

namespace {

// Never returns: endProcess ends the run, so callers continue parsing only on the error-free path.
[[noreturn]] void syntaxError(const std::string& first, const std::string& where, const std::string& work) {
  std::cerr << redcolor << first << "\n" << "Offending " << where << ":\n" << work << "\n" << normalcolor;
  endProcess(1, false);
}

// Every section starts as one line. Only multi-line blocks later widen numLines, and only blank
// lines are created already used.
std::shared_ptr<ParsedBlock::section> makeSection(int firstLine, int kind, const std::string& text,
                                                  bool used = false) {
  auto s = std::make_shared<ParsedBlock::section>();
  s->firstLine = firstLine;
  s->numLines = 1;
  s->kind = kind;
  s->text = text;
  s->used = used;
  return s;
}

std::string nestingTooDeep() {
  return "Syntax error: blocks nested more than " + std::to_string(ParsedBlock::kMaxLevel) + " levels deep";
}

// A null format, as before init has chosen one, falls back to "[%d] ". snprintf cuts the label at
// 63 characters.
std::string label(const char* format, int line) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format != nullptr ? format : "[%d] ", line);
  return buf;
}

}  // namespace

// Zero-padded widths 1 to 5; init picks one by the block's line count.
ParsedBlock::ParsedBlock()
    : lineLabelFormats{"[%1d] ", "[%02d] ", "[%03d] ", "[%04d] ", "[%05d] "} {}

void ParsedBlock::init(std::string blockName, std::string text, int first, int lvl) {
  name = blockName;
  firstLine = first;
  level = lvl;
  const std::vector<std::string> lines = getLines(text, false, false);
  numLines = static_cast<int>(lines.size());
  sections.clear();  // drops this block's references; copies keep theirs
  parameters.clear();

  bool commentOpen = false;
  int commentFirstLine = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // N is the absolute line number, the block's own first line plus the offset within its text.
    const int N = firstLine + static_cast<int>(i);
    std::string line = lines[i];
    std::string work = trim(std::as_const(line));

    if (isMultilineComment_start(work)) {
      if (commentOpen) syntaxError("Syntax error: cannot have nested multiline comments ", lineName(N), work);
      sections.push_back(makeSection(N, kComment, line));
      commentFirstLine = N;
      commentOpen = !isMultilineComment_end(work);
      continue;
    }
    if (isMultilineComment_end(work)) {
      if (!commentOpen) syntaxError("Syntax error: unbalanced end of a multiline comment", lineName(N), work);
      sections.push_back(makeSection(N, kComment, line));
      commentOpen = false;
      continue;
    }
    if (commentOpen) {
      sections.push_back(makeSection(N, kComment, line));
      continue;
    }
    // Blank sections are created already used, so the unparsed-section checks never count them.
    if (work.empty()) {
      sections.push_back(makeSection(N, kBlank, "", true));
      continue;
    }
    if (isComment(work, comments)) {
      sections.push_back(makeSection(N, kComment, line));
      continue;
    }

    // Trailing comment: the earliest marker outside quotes and brackets ("/" alone does not count, so
    // paths and divisions survive).
    std::size_t cut = std::string::npos;
    // For each marker only its first occurrence outside quotes and brackets counts, and the
    // smallest position over all markers wins. With "#" and "//", "a = 1 # x // y" is cut at "#".
    for (const auto& m : comments) {
      if (m == "/" || m.empty()) continue;
      for (std::size_t p = line.find(m); p != std::string::npos; p = line.find(m, p + 1)) {
        if (!isInsideQuotes(line, p, m.size()) && !isInsideBrackets(line, p, m.size())) {
          if (p < cut) cut = p;
          break;
        }
      }
    }
    if (cut != std::string::npos) {
      sections.push_back(makeSection(N, kTrailingComment, line.substr(cut)));
      line = line.substr(0, cut);
      work = trim(std::as_const(line));
    }

    // Closing lines are consumed by the scan of their head, so any '>' still present here ends the
    // process.
    if (work.find('>') != std::string::npos) {
      std::cerr << redcolor << "Syntax error: unbalanced end of multiline block at " << lineName(N) << ":\n"
                << work << "\n" << normalcolor;
      endProcess(1, false);
    }

    // The first of ':', '<', '=' decides the kind: "x = a:b" is a parameter line, while "pxs: 5 ;
    // O = [0,0,10]" goes to the ':' branch.
    const std::size_t j = work.find_first_of(":<=");
    if (j == std::string::npos) {
      sections.push_back(makeSection(N, kUnknown, line));
    } else if (work[j] == '=') {
      sections.push_back(makeSection(N, kParameters, line));
    } else if (work[j] == ':') {
      const std::string rest = work.substr(j + 1);
      // Text after ':' containing any of ";<=>[]" makes a one-line block; plain words such as
      // "output: dose" make a directive.
      if (rest.find_first_of(";<=>[]") != std::string::npos) {
        if (level >= kMaxLevel) syntaxError(nestingTooDeep(), lineName(N), work);
        auto s = makeSection(N, kOneLineBlock, line);
        s->block = std::make_shared<ParsedBlock>();
        s->block->kind = kOneLineBlock;
        s->block->mainInput = mainInput;
        // mainInput is copied before init, so line names inside the sub-block already go through
        // the hook; the sub-block's text is the rest of the line, on line N.
        s->block->init(work.substr(0, j), rest, N, level + 1);
        sections.push_back(s);
      } else {
        sections.push_back(makeSection(N, kDirective, line));
      }
    } else {
      // Head of a multi-line block: collect up to the closing line of matching depth.
      if (level >= kMaxLevel) syntaxError(nestingTooDeep(), lineName(N), work);
      const std::string subName = work.substr(0, j);
      const std::string openTag = subName + "<", closeTag = subName + ">";
      // The head raises depth to 1 and is not copied. Inner heads of the same name raise depth and
      // closings lower it, and both stay in content. For the lines "a<", "a<", "a>", "a>" the
      // content is "a<\na>\n".
      int depth = 0;
      std::string content;
      std::size_t k = i;
      bool closed = false;
      for (; k < lines.size(); ++k) {
        const std::string t = trim(lines[k]);
        if (beginsWith(t, openTag)) {
          if (depth++ == 0) continue;  // the head line itself
        } else if (beginsWith(t, closeTag)) {
          if (--depth == 0) {
            closed = true;
            break;
          }
        }
        // Inner lines are kept as written, untrimmed, and re-parsed by the sub-block's init.
        content += lines[k];
        content += "\n";
      }
      if (!closed) {
        std::cerr << "Error: did not find the closing clause " << closeTag << "\n"
                  << "Offending " << lineName(N) << ":\n" << work << "\n" << normalcolor;
        endProcess(1, false);
      }
      auto s = makeSection(N, kMultiLineBlock, content);
      // Counts the head line through the closing line: a head, three inner lines and a closing
      // line give 5.
      s->numLines = static_cast<int>(k - i) + 1;
      s->block = std::make_shared<ParsedBlock>();
      s->block->kind = kMultiLineBlock;
      s->block->mainInput = mainInput;
      // The final newline is dropped, and the inner text starts on the line after the head.
      s->block->init(subName, content.empty() ? content : content.substr(0, content.size() - 1), N + 1,
                     level + 1);
      sections.push_back(s);
      // The loop then resumes after the closing line, so inner lines are not classified again at
      // this level.
      i = k;
    }
  }

  // Each block is parsed separately, so a comment opened inside a block but closed outside it, or
  // the reverse, leaves one of the two levels unbalanced.
  if (commentOpen) {
    std::cerr << redcolor << "Syntax error: unbalanced multiline comment\n"
              << "multiline comments cannot start and end at different block levels\n"
              << "Check multiline comment starting at " << lineName(commentFirstLine) << "\n" << normalcolor;
    endProcess(1, false);
  }

  // Each trailing comment follows the section of its own line.
  for (std::size_t k = 1; k < sections.size(); ++k)
    if (sections[k - 1]->kind == kTrailingComment && sections[k]->firstLine == sections[k - 1]->firstLine)
      std::swap(sections[k - 1], sections[k]);

  // The width is only a minimum: labels show absolute line numbers, which can have more digits
  // than the block has lines (9 lines use "[%1d] ", 150 lines use "[%03d] ").
  if (numLines < 10) lineLabelFormat = lineLabelFormats[0];
  else if (numLines < 100) lineLabelFormat = lineLabelFormats[1];
  else if (numLines < 1000) lineLabelFormat = lineLabelFormats[2];
  else if (numLines < 10000) lineLabelFormat = lineLabelFormats[3];
  else lineLabelFormat = lineLabelFormats[4];

  // Must follow classification. Sections holding plugin, def and func sub-blocks are marked used
  // so that they never appear as unparsed.
  buildParameters();
  for (auto& s : sections)
    if (s->block && (s->block->name == "plugin" || s->block->name == "def" || s->block->name == "func"))
      s->used = true;
}

void ParsedBlock::buildParameters() {
  parameters.clear();
  for (auto& s : sections) {
    if (s->kind != kParameters) continue;
    s->used = true;
    for (auto piece : strtokens(s->text, ";")) {
      trim(piece);
      if (piece.empty()) continue;
      parameters.emplace_back(piece, s->firstLine + 1, 0, 0);
    }
  }
}

std::string ParsedBlock::getStrippedBlock(std::vector<int>* origins) {
  // Four blanks per level; a negative level is treated as 0.
  const std::string indent(4 * static_cast<std::size_t>(level > 0 ? level : 0), ' ');
  std::string out;
  for (const auto& s : sections) {
    switch (s->kind) {
      case kBlank:
      case kComment:
      case kTrailingComment:
        break;
      case kMultiLineBlock:
        out += indent + s->block->name + "<\n";
        // origins receives exactly one entry per output line, in order: the head, the sub-block's
        // lines recursively, then the closing line at firstLine + numLines - 1.
        if (origins) origins->push_back(s->firstLine);
        out += s->block->getStrippedBlock(origins);
        out += indent + s->block->name + ">\n";
        if (origins) origins->push_back(s->firstLine + s->numLines - 1);
        break;
      default:
        // Parameters, directives, one-line blocks and unknown lines are all written as their
        // trimmed line text.
        out += indent + trim(std::as_const(s->text)) + "\n";
        if (origins) origins->push_back(s->firstLine);
    }
  }
  return out;
}

std::string ParsedBlock::lineName(int line) const {
  // The hook is used only for main-input blocks and only when it is set; otherwise messages say
  // "line N".
  return mainInput && mainInputLineName ? mainInputLineName(line) : "line " + std::to_string(line);
}

std::string ParsedBlock::whereInInput(int line) const {
  return mainInput && mainInputLineName ? "   (" + mainInputLineName(line) + ")" : std::string();
}

// The head is indented one unit less than the contents, so the root's head is flush left. Only the
// root prints its own closing line; each sub-block's closing line is printed by its parent.
void ParsedBlock::info(std::ostream& out) {
  const std::string unit(8, ' ');
  std::string headIndent;
  for (int l = 1; l < level; ++l) headIndent += unit;
  out << headIndent << magentacolor << name << "<" << normalcolor << "\n";
  std::string prefix;
  for (int l = 0; l < level; ++l) prefix += unit;

  for (std::size_t k = 0; k < sections.size(); ++k) {
    const section& s = *sections[k];
    // init moved each trailing comment right after the section of its own line, so the pairing
    // below can print it beside that line.
    if (s.kind == kTrailingComment) continue;  // shown only beside the line it was cut from
    if (s.used)
      out << greencolor << "\u221A " << normalcolor;
    else
      out << redcolor << "X " << normalcolor;
    const std::string lab = label(lineLabelFormat, s.firstLine);
    const std::string text = ltrim(s.text);  // a copy: the dump leaves the block unchanged
    switch (s.kind) {
      case kBlank: out << normalcolor << lab << prefix; break;
      case kComment: out << whitecolor << lab << prefix << text; break;
      case kParameters: out << greencolor << lab << prefix << text; break;
      case kOneLineBlock: out << bluecolor << lab << prefix << text; break;
      case kDirective: out << cyancolor << lab << prefix << text; break;
      case kMultiLineBlock:
        out << magentacolor << lab << normalcolor;
        // The sub-block prints its own "name<" head and contents after the parent's label.
        s.block->info(out);
        out << magentacolor << label(lineLabelFormat, s.firstLine + s.numLines - 1) << prefix << s.block->name
            << ">" << "\n";
        // Skips the trailing-comment pairing and the newline below, because the closing line
        // already ends with "\n".
        continue;
      default: out << redcolor << lab << prefix << text; break;
    }
    if (k + 1 < sections.size() && sections[k + 1]->kind == kTrailingComment &&
        sections[k + 1]->firstLine == s.firstLine) {
      out << whitecolor << sections[k + 1]->text;
      ++k;
    }
    out << "\n" << normalcolor;
  }
  if (level == 0) out << magentacolor << name << ">" << normalcolor << "\n";
}

}  // namespace brix
