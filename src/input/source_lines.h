// Where a line of the parsed main input comes from. The run's input is the main input file with its
// include files spliced in (the prepared input, log/run.inp), parsed once as written and then again from
// its stripped form (no blank or comment lines). A line number of the parsed input therefore goes through
// two maps: from the stripped text to the prepared input, and from the prepared input to the file and
// line the user wrote. Messages about the input name the latter (input/input_location.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace brix {

//! A line of a file the user wrote.
struct SourceLine {
  std::string file;  //!< the file's path as the run names it (input directory joined)
  int line = 0;      //!< 1-based
};

//! The prepared input: its path and, for each of its lines (index 0 = line 1), the line it came from.
void setPreparedInputSources(std::string preparedPath, std::vector<SourceLine> sources);
//! The lines of the text the main input was last parsed from, mapped to prepared-input lines (index 0 =
//! line 1); empty when the parsed text is the prepared input itself.
void setParsedLineOrigins(std::vector<int> origins);
//! The prepared input about to be parsed, at path with the given number of lines: a map recorded for
//! another file, or for a text of another length, is dropped (it cannot be this text's).
void usePreparedInput(const std::string& path, std::size_t lines);
//! Forgets both maps (a built-in input, or a new preparation).
void clearInputLineMaps();

//! The file and line of a line of the parsed main input: the user's file when the prepared input's map is
//! known, else the prepared input itself when the run has one, else an empty file with the line as given.
//! Messages name lines through inputLineName (input/input_location.h), which reads this.
SourceLine sourceOfInputLine(int line);

}  // namespace brix
