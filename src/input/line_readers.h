// Readers of texts made of "name = value" lines (image headers, ROI lists, texts handed to plugins), and
// the line utilities that cut a text or file into lines and pick lines by prefix or by name.
//
// Each stream reader clears the stream's error state and rewinds it first, so one stream can be searched
// many times in any order. The readers never fail: a missing name, an unreadable stream or a value that
// does not convert gives the default. Lines read through the fixed line buffer hold at most 1022
// characters; a longer line is examined cut and ends the search.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "core/vec3d.h"

namespace brix {

//! Echo of the numeric, bool and three-number readers on standard output; the global keyword reader
//! clears it.
extern bool verboseInput;

// ---- readers on a stream --------------------------------------------------------------------------

bool paramIsPresent(std::istream& in, const char* name);
double getFloatParam(std::istream& in, const char* name, double def);
unsigned long long getUint64Param(std::istream& in, const char* name, unsigned long long def);
int getIntParam(std::istream& in, const char* name, int def);
bool getBoolParam(std::istream& in, const char* name, bool def);
//! A new array (release with delete[]) holding the value, or a copy of the default.
char* getStringParam(std::istream& in, const char* name, const char* def);
//! Copies the rest of the line whose first blank-separated word is the name (or the default) into dest,
//! cut to fit size bytes with its NUL.
void getNamedLine(std::istream& in, char* dest, int size, const char* name, const char* def);
vec3dRT getVec3dRT(std::istream& in, const char* name, vec3dRT def);
i3d getI3d(std::istream& in, const char* name, i3d def);

// ---- the same on a text ---------------------------------------------------------------------------

double getFloatParam(std::string& text, const char* name, double def);
double getFloatParam(const char* text, const char* name, double def);
int getIntParam(std::string& text, const char* name, int def);
int getIntParam(const char* text, const char* name, int def);
bool getBoolParam(std::string& text, const char* name, bool def);
bool getBoolParam(const char* text, const char* name, bool def);
void getStringParam(std::string& result, std::istream& in, const char* name, const char* def);
char* getStringParam(const char* text, const char* name, const char* def);
vec3dRT getVec3dRT(std::string& text, const char* name, vec3dRT def);
i3d getI3d(std::string& text, const char* name, i3d def);

// ---- line utilities -------------------------------------------------------------------------------

//! The UTF-8 byte-order mark (U+FEFF). Some editors (Windows Notepad, spreadsheet exports) write it before
//! the first character of a text file: there it is the writer's mark, not part of the first line, and every
//! text reader passes over it. Anywhere else it is an invisible character inside a line: a bad byte.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
//! 3 when the text begins with the byte-order mark, else 0: where the text's own first character stands.
std::size_t byteOrderMarkSize(std::string_view text);
//! Removes a byte-order mark from the start of the text; true when there was one.
bool dropByteOrderMark(std::string& text);
//! Passes over a byte-order mark when the stream stands at its very start (a stream that cannot tell its
//! position, a pipe, is left alone).
std::istream& skipByteOrderMark(std::istream& in);
//! For messages that quote a text: " (it holds a byte-order mark, U+FEFF, an invisible character that
//! marks the start of a file only)" when the text holds one, else "".
std::string byteOrderMarkNote(std::string_view text);
//! Where the first byte-order mark of a text stands: "line L, column C" (from 1, columns in bytes), or ""
//! when the text holds none.
std::string byteOrderMarkPlace(std::string_view text);

//! std::getline for text files: a CRLF line end reads as LF (the carriage return is not in the line), and
//! a byte-order mark at the start of the stream is not part of the first line. Every reader of a text file
//! cuts its lines here or through getLines, so that files written on any system read alike.
std::istream& readTextLine(std::istream& in, std::string& line);
//! The lines of a text without their line ends (CRLF or LF); a text ending with a line end gives a last empty line
//! unless skipBlank; an empty text gives one empty line.
std::vector<std::string> getLines(const std::string& text, bool skipBlank, bool leftTrim);
//! The same for a file; an unreadable file is reported and gives an empty list.
std::vector<std::string> readLines(const std::string& path, bool skipBlank, bool leftTrim);
//! The non-blank lines, left-trimmed, that begin with the prefix.
std::vector<std::string> getNamedLines(const std::string& text, const char* prefix);
//! Values given for a name after "name:" (first) or in groups between "name<" and "name>" (after);
//! a nested or unclosed group ends the program with status 1.
std::vector<std::string> getParamLines(const std::string& text, std::string name);
//! Shrinks runs of whitespace and removes whitespace around '=' in place.
void equalSignEducator(char* line);
//! One blank-separated token per line of the result, each line of the text normalised first.
void buffer2ParamLines(std::string& text, std::string& result);
//! Discontinued: ends the program with status 1.
void stripCommentLines(std::vector<std::string>& lines);

}  // namespace brix
