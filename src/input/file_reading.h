// Whole-file reading of auxiliary files: the bytes of a file at once, or its lines with header and
// comment lines dropped. Neither stops the program: the caller decides what an unreadable file means.
#pragma once

#include <string>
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

//! The bytes of a file, a pipe or a device read to its end, followed by a NUL, in a new array (release with
//! delete[]): 0; -1 on failure with nothing stored in buffer. A regular file is read as slurpFile does.
int slurpStream(const char* path, char** buffer);

//! The file's bytes followed by a NUL in a new array (release with delete[]): 0; -1 on failure with
//! nothing stored in buffer.
int slurpFile(const char* path, char** buffer);
int slurpFile(const std::string& path, char** buffer);
//! The file's contents up to its first NUL byte; text is emptied first.
int slurpFile(const std::string& path, std::string& text);

//! The file's lines, left-trimmed (blank ones dropped when skipBlank), without the first nSkip lines
//! and without the lines beginning with one of the prefixes: 0. An unreadable file: a message, 1, and
//! lines untouched.
int getLinesFromFile(const std::string& path, std::vector<std::string>& lines, bool skipBlank, int nSkip,
                     const std::vector<std::string>& prefixes);

}  // namespace brix
