// Where a line of the main input stands, named for messages. Every message about a value of the input
// names its line through these, so the naming is decided in one place.
#pragma once

#include <string>

namespace brix {

class ParsedBlock;

//! Line `line` of the parsed main input: the file and line the user wrote it in, "line 4 of case/beam.inp"
//! (an include file's own line for what an include brought in), when the input preparation recorded it
//! (input/source_lines.h); else "line 12 of out/log/run.inp" (the prepared input when it was written, else
//! the main input file); "line 12 of the input" when the run has no input file.
std::string inputLineName(int line);
//! The line of a block's head ("name: ..." or the "name<" of a multi-line block), as inputLineName.
std::string blockLineName(const ParsedBlock& block);
//! The head line number of a block, as blockLineName names it.
int blockHeadLine(const ParsedBlock& block);
//! The line of the main input (the root block gBRIX) that defines the keyword `name`; 0 when none does.
int keywordLine(const std::string& name);
//! The keyword as a message names what it asked for: "lLoadPBRseed = true (line 3 of case/beam.inp)", the
//! value as given; without the line when no line of the input defines it (a default or the command line).
std::string keywordRequestName(const std::string& name, const std::string& value);
//! A key of any block and its value as a message names them: "CTscan = ct.mhd (line 3 of case/beam.inp)";
//! without the line when `line` is 0 or less.
std::string keyRequestName(const std::string& key, const std::string& value, int line);
//! The line of the main input that defines `name` in the block: the line of its definition in a multi-line
//! block; the block's head line for a one-line block, or when no line of the block defines it.
int blockKeyLine(const ParsedBlock& block, const std::string& name);
//! The line of the main input (the root block gBRIX) holding the directive `text`, as
//! brix::ParsedBlock::getNamedDirective hands it back ("run_script: s.sh"); 0 when none does.
int directiveLine(const std::string& text);

}  // namespace brix
