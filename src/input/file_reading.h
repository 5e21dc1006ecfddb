// Whole-file reading of auxiliary files: the bytes of a file at once, or its lines with header and
// comment lines dropped. Neither stops the program: the caller decides what an unreadable file means.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brix {

//! Why `path` cannot be read as a file: "" when it names a readable regular file (symbolic links followed);
//! else "does not exist", "is a folder", "is not a regular file" (a device, a pipe, a socket) or "cannot be
//! read (<reason>)". Callers name the key, the line and the path around it.
std::string unreadableFileReason(const std::string& path);

//! Why `path` cannot be read as input text read as a stream (the main input, `include:`): "" when it names a
//! readable regular file, pipe or device (/dev/stdin, a named pipe, /dev/null); else as unreadableFileReason
//! ("is a folder", "is not a file, a pipe or a device" for a socket).
std::string unreadableStreamReason(const std::string& path);

//! The file's bytes followed by a NUL in a new array (release with delete[]): 0; -1 on failure with
//! nothing stored in buffer.
int slurpFile(const char* path, char** buffer);
int slurpFile(const std::string& path, char** buffer);
//! The file's text up to its first NUL byte, a byte-order mark at its start passed over; text is emptied
//! first.
int slurpFile(const std::string& path, std::string& text);

//! The file's bytes, NUL bytes included: 0; -1 on failure with bytes emptied. A pipe or a character device
//! (/dev/stdin) is read to its end; a folder is refused.
int readFileBytes(const std::string& path, std::string& bytes);

//! The first control byte of a text: a byte below 32 other than tab, form feed, vertical tab, line feed and
//! carriage return (a NUL, an escape...), or a byte-order mark anywhere but at the very start of the text
//! (there it is the writer's mark). Such a byte in an input text is a damaged file or a file that is not
//! text: read on, a control byte would cut the line it stands in, and a byte-order mark is an invisible
//! character inside a word. line and column count from 1 (lines end at line feeds, columns count bytes);
//! line 0 when the text holds none.
struct ControlByte {
  int line = 0;
  int column = 0;
  unsigned char value = 0;     //!< the byte; 0xEF for a byte-order mark
  bool byteOrderMark = false;  //!< the three bytes EF BB BF of U+FEFF
};
ControlByte findControlByte(std::string_view text);
//! The refusal of a text read from path that holds a control byte or a misplaced byte-order mark, naming
//! the file, the line, the column and the byte; "" when it holds none.
std::string controlByteRefusal(const std::string& path, std::string_view text);

//! The file's lines, left-trimmed (blank ones dropped when skipBlank), without the first nSkip lines
//! and without the lines beginning with one of the prefixes: 0. An unreadable file: a message, 1, and
//! lines untouched.
int getLinesFromFile(const std::string& path, std::vector<std::string>& lines, bool skipBlank, int nSkip,
                     const std::vector<std::string>& prefixes);

}  // namespace brix
