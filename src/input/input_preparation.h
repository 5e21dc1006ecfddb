// Preparation of the run's input: the text comes from a built-in benchmark case, from the prepared input
// "run.inp" in the "log" folder of the output directory, or is empty; it is parsed into gBRIX, checked,
// and parsed again from its stripped form. Also the include expander that prepares "run.inp" from the
// main input, and the whole-file readers of input texts.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "input/source_lines.h"

namespace brix {

extern const char* const benchmarkInput0;  //!< box phantom with one Gaussian pencil beam
extern const char* const benchmarkInput1;  //!< built-in CT "MrHead" with one disc pencil beam
extern const char* const empytInput;       //!< a single line feed

//! Parses the run's input into gBRIX (see above); name is the main input file name, only its being
//! empty matters. Syntax errors end the process with status 1. Does nothing in help mode.
void prepareInputFile(std::string name);

//! Expands the "include:" directives of a text in place.
void buildMainInputBuffer(std::string& text);
//! The same for the main input named sourceName; sources receives, for each line of the expanded text,
//! the file and line it came from (a directive's marker line: the directive's own).
void buildMainInputBuffer(std::string& text, const std::string& sourceName, std::vector<SourceLine>& sources);
//! Expands the include directives of a list of lines in place; chain holds the resolved paths of the
//! files being expanded (null: an empty chain). A cycle or a missing file ends the process with status 1
//! after a report naming the include chain. Directives inside "/* ... */" comments are left alone.
void parseIncludeDirectives(std::list<std::string>& lines, std::vector<std::string>* chain);
//! The file names of an include line, split at commas, blanks and tabs.
std::vector<std::string> parse_include(std::string line);

//! The whole content of a text file, a pipe or a device (/dev/stdin) read to its end, line ends normalised
//! to line feeds; an unreadable one (or a folder) ends the process with status 1 after "Fatal error: could
//! not open inputfile <path>", and so does a file that holds a control byte (input/file_reading.h), after a
//! message naming the file, the line and the column.
void slurpFileAndDistribString(const char* path, std::string& text);
void slurpFileAndDistribString(const std::string& path, std::string& text);
//! The whole content of a file as a new byte array (release with delete[]); returns 0. An unreadable
//! file ends the process as above.
int slurpFileAndDistribBuff(const char* path, void** buffer);

}  // namespace brix
