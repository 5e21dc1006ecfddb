// A parsed block of input text: its sections (one per line, or per multi-line block), its sub-blocks and
// the parameter definitions of its parameter lines.
//
// Line kinds: blank, comment (whole line or inside "/* ... */"), parameter line ("name = value; ..."),
// directive ("name: words"), one-line block ("name: ID; definitions"), multi-line block (a head line
// "name<", inner lines, a closing line "name>"), unknown. A trailing comment is cut from its line and kept
// as its own section right after the section of its line.
//
// Ownership: section records and sub-blocks are reference counted. Copies of a block share them (a query
// on a copy marks the original's sections used); init() drops the block's own references, so a copy keeps
// the contents it was made with and nothing is freed while a block still refers to it.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "input/parameter.h"

namespace brix {

class ParsedBlock {
 public:
  // Kinds of section.
  static constexpr int kUnknown = 0;
  static constexpr int kBlank = 1;
  static constexpr int kComment = 2;
  static constexpr int kParameters = 3;
  static constexpr int kOneLineBlock = 4;
  static constexpr int kMultiLineBlock = 5;
  static constexpr int kTrailingComment = 6;
  static constexpr int kDirective = 7;
  //! The deepest nesting of blocks a text may use. Each level keeps its own copy of the rest of its line
  //! (or lines), so without a bound a long line of "a:a:a:..." parsed for minutes, took gigabytes and
  //! overflowed the stack.
  static constexpr int kMaxLevel = 64;

  // Getter flags (may be combined; bit 1 is not tested).
  static constexpr int kLast = 2;      //!< take the last definition (otherwise the first)
  static constexpr int kUnique = 4;    //!< more than one definition is an error (-601)
  static constexpr int kRequired = 8;  //!< no definition is an error (-600)

  struct section {
    int firstLine;                       //!< line number; for a multi-line block its head line
    int numLines;                        //!< 1; for a multi-line block head to closing line included
    int kind;                            //!< one of the kinds above
    std::string text;                    //!< see the kinds; a multi-line block holds its inner lines
    std::shared_ptr<ParsedBlock> block;  //!< sub-block of kinds 4 and 5
    bool used;                           //!< consumed by a query
  };

  ParsedBlock();

  //! Replaces the contents by the parse of text. Syntax errors end the process with status 1.
  void init(std::string name, std::string text, int firstLine, int level);
  //! Rebuilds parameters from the parameter lines.
  void buildParameters();
  //! The coloured structure dump (check mark for used sections, line labels, nesting).
  void info(std::ostream& out);
  //! The text without blank lines and comments, re-indented four blanks per level. origins, when given,
  //! receives for each line of the result the line number it stands for in this block's text.
  std::string getStrippedBlock(std::vector<int>* origins = nullptr);
  //! A line of this block's text as messages name it: for the main input through mainInputLineName (the
  //! user's file and line, "line 3 of case/beam.inp"), for any other text "line 3".
  std::string lineName(int line) const;
  //! For the main input, "   (line 3 of case/beam.inp)" to follow a listed line; empty for other texts,
  //! whose listings stay as they are.
  std::string whereInInput(int line) const;

  // ---- queries and typed getters ----

  //! Next direct sub-block named name after previous (null: from the start); marks it used.
  ParsedBlock* getNamedBlock(const std::string& name, ParsedBlock* previous);
  std::vector<ParsedBlock*> getNamedBlockList(const std::string& name);
  //! Next directive section beginning with prefix (empty previous: from the start); marks it used.
  std::string getNamedDirective(const std::string& prefix, const std::string& previous);
  std::string getNamedDirective(const std::vector<std::string>& prefixes, const std::string& previous);

  std::vector<std::string> getParamLines();   //!< the parameter lines as written
  std::vector<std::string> getParameters();   //!< the parameter lines split at ';' (pieces untrimmed)
  std::string getContent();                   //!< all section texts, sub-block contents after each
  std::string getWholeBlock();                //!< the block written back in its own form
  std::vector<std::string> parNames();        //!< names of the non-hidden parameters, repeats kept

  bool paramIsPresent(const std::string& name);
  //! Value text of the chosen definition; result code 0, -600 or -601.
  int getParamDefinition(const std::string& name, int flags, std::string& value, int* index = nullptr);
  int getParam(const std::string& name, double& out, double def, int flags);
  int getParam(const std::string& name, float& out, float def, int flags);
  int getParam(const std::string& name, int& out, int def, int flags);
  int getParam(const std::string& name, short& out, short def, int flags);
  int getParam(const std::string& name, unsigned long& out, unsigned long def, int flags);
  int getParam(const std::string& name, unsigned long long& out, unsigned long long def, int flags);
  int getParam(const std::string& name, vec3dRT& out, vec3dRT def, int flags);
  int getParam(const std::string& name, bool& out, bool def, int flags);
  int getParam(const std::string& name, std::string& out, std::string def, int flags);
  //! Of the listed names that are defined, the one defined earliest; empty outputs when none.
  int getFirstOccurrenceInParamList(const std::vector<std::string>& names, std::string& name,
                                    std::string& value);

  // ---- checks ----

  int checkSyntax();          //!< checkParamStructure | checkUniqueID
  bool checkParamStructure(); //!< prints every malformed definition; true when there is one
  int checkUniqueID();        //!< 1 when two blocks of the same name share an ID
  bool isIDlessBlock(const std::string& name);
  int checkUnparsedParameters();
  void listUnparsedParameters(std::ostream& out);
  int checkUnknownLines();
  void listUnknownLines(std::ostream& out);
  int checkUnparsedSections();
  void listUnparsedSections(std::ostream& out);
  bool detectXORParams(const std::string& names);
  int checkDiscontinued(const std::string& name, const std::string& version);

  int kind = 0;        //!< 0 parsed directly, 4 one-line sub-block, 5 multi-line sub-block
  int firstLine = 0;   //!< line number of the first line of the text
  int numLines = 0;    //!< lines of the text
  int level = 0;       //!< nesting depth
  bool mainInput = false;  //!< part of the parsed main input (gBRIX and its sub-blocks)
  std::vector<std::shared_ptr<section>> sections;
  std::string name;
  std::vector<Parameter> parameters;
  const char* lineLabelFormats[5];
  const char* lineLabelFormat = nullptr;

  //! Comment markers; the input preparation appends "#", "%", "/" and "//".
  static std::vector<std::string> comments;
  //! Block names that need no ID.
  static std::vector<std::string> IDlessNames;
  //! How lines of the main input are named (the engine sets inputLineName; null: plain numbers).
  static std::string (*mainInputLineName)(int line);

 private:
  // The common lookup of the getters: registers the name, collects the matching definitions and checks
  // the flags; on 0 with matches, chosen is the index to read.
  int lookup(const std::string& name, int flags, std::vector<std::size_t>& matches, std::size_t& chosen);
  void markRead(const std::vector<std::size_t>& matches);
  std::string getNamedDirective(const std::vector<std::string>& prefixes, const std::string& previous,
                                int& cursor);
};

//! The root block: the parsed main input.
extern ParsedBlock gBRIX;

}  // namespace brix
