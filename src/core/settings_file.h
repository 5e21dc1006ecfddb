// The rewrite of the settings file $HOME/.brixrc with one setting, shared by the program and the GPU
// engine (which builds this unit into its library: it depends on the C and C++ libraries alone).
//
// The file is the user's: only the program's own line for the name changes. Every other byte stays as it
// was written (blank lines, indentation, comments, CR LF or lone CR, even a NUL), since the shell that
// sources the file reads it so. A symbolic link stays a link and the file it names is rewritten; a
// dangling link creates the file it names (a folder that does not exist is refused, naming it). The new
// text is written whole (core/atomic_file.h): a failed write keeps the old file.
#pragma once

#include <string>

namespace brix {

//! text with the line "export NAME=VALUE" in place of the first line that sets NAME (a line whose text
//! without white space begins with "export" NAME "="), later such lines removed with their line ends, or
//! appended at the end (after a line end of its own when the text does not end with one) when no line sets
//! it. Lines end at LF only; the replaced line's CR, if any, goes with it.
std::string settingsTextWith(const std::string& text, const std::string& name, const std::string& value);

//! What rewriteSettingsFile did.
struct SettingsFileRewrite {
  //! 0: written. 6: the file (or what its link names) exists but is no regular file that can be read, and
  //! is left alone. 7: a link that cannot be followed. 3: the new file cannot be created. 4: writing it
  //! failed; the old file is kept.
  int status = 0;
  std::string target;   //!< the file rewritten: path, or the file its links lead to
  std::string shown;    //!< path for messages: "path", or "path (a link to target)"
  bool existed = false; //!< the file existed (its text is in oldText)
  std::string oldText;  //!< the bytes it held
  std::string error;    //!< why not, naming the file; empty when written
};

//! Rewrites the settings file at path with "export NAME=VALUE" (settingsTextWith).
SettingsFileRewrite rewriteSettingsFile(const std::string& path, const std::string& name, const std::string& value);

}  // namespace brix
