/*
 * Reads whole files into memory and checks input text before it is parsed. Two reason functions
 * say why a path cannot be read, either as a file or as a stream. slurpFile reads a seekable
 * regular file into a NUL-terminated array or a string, while readFileBytes also drains pipes and
 * character devices chunk by chunk. findControlByte finds the first stray control byte or
 * misplaced byte-order mark, and controlByteRefusal turns that hit into a message.
 * getLinesFromFile builds on slurpFile, splits the text into lines and drops the skipped and
 * prefixed ones.
 */
#include "input/file_reading.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "input/line_readers.h"

namespace brix {

std::string unreadableFileReason(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file passes; an empty path is refused
  // before stat is called.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return "does not exist";
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  // Opening the file is the real permission test; errno from fopen gives the strerror text in the
  // parentheses.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::string("cannot be read (") + std::strerror(errno) + ")";
  std::fclose(f);
  return "";
}

std::string unreadableStreamReason(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return "does not exist";
  // Regular files and folders go through the file check, so a folder still gives "is a folder".
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return unreadableFileReason(path);
  if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode))
    return "is not a file, a pipe or a device";
  // A pipe is not opened here: opening and closing its reading end could cut off its writer.
  if (::access(path.c_str(), R_OK) != 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
  return "";
}

int slurpFile(const char* path, char** buffer) {
  if (path == nullptr || buffer == nullptr) return -1;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return -1;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {  // a directory or device has no byte count
    std::fclose(f);
    return -1;
  }
  // ftell returns -1 when it fails, which leaves size negative and refuses the file.
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {  // not a seekable regular file
    std::fclose(f);
    return -1;
  }
  // The extra byte holds the terminating NUL: a 10-byte file gives an 11-byte array with data[10]
  // set to '\0'.
  char* data = new char[static_cast<std::size_t>(size) + 1];
  const std::size_t got = std::fread(data, 1, static_cast<std::size_t>(size), f);
  // A short read, for example a file that shrank between ftell and fread, fails the whole call
  // instead of returning part of the file.
  const bool failed = got != static_cast<std::size_t>(size) || std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    delete[] data;
    return -1;
  }
  data[size] = '\0';
  *buffer = data;
  return 0;
}

int slurpFile(const std::string& path, char** buffer) { return slurpFile(path.c_str(), buffer); }

int slurpFile(const std::string& path, std::string& text) {
  text.clear();
  char* data = nullptr;
  const int code = slurpFile(path.c_str(), &data);
  if (code == 0) {
    text = data;  // up to the first NUL byte
    delete[] data;
    dropByteOrderMark(text);
  }
  return code;
}

int readFileBytes(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  struct stat st;
  // A regular file, or a stream read to its end (a pipe, /dev/stdin); never a folder.
  if (fstat(fileno(f), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    std::fclose(f);
    return -1;
  }
  // The loop ends at end of file or on an error; ferror afterwards tells the two apart.
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  // On an error the bytes read so far are discarded, so a caller never gets only the start of a
  // stream.
  if (failed) bytes.clear();
  return failed ? -1 : 0;
}

ControlByte findControlByte(std::string_view text) {
  ControlByte found;
  int line = 1, column = 0;
  // Form feed and vertical tab are white space (an editor's page break), as blanks and tabs are.
  for (std::size_t i = byteOrderMarkSize(text); i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The column is counted before the line-feed test, so columns count bytes from 1; a line feed
    // resets the column to 0, and the next byte is column 1.
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
      continue;
    }
    const bool mark = text.compare(i, kByteOrderMark.size(), kByteOrderMark) == 0;
    if ((c < 32 && c != '\t' && c != '\r' && c != '\f' && c != '\v') || mark) {
      found.line = line;
      found.column = column;
      found.value = c;
      found.byteOrderMark = mark;
      return found;
    }
  }
  return found;
}

std::string controlByteRefusal(const std::string& path, std::string_view text) {
  const ControlByte b = findControlByte(text);
  // A line of 0 means findControlByte found nothing.
  if (b.line == 0) return "";
  const std::string where =
      " in " + path + " at line " + std::to_string(b.line) + ", column " + std::to_string(b.column) + ": ";
  if (b.byteOrderMark)
    return "byte-order mark (U+FEFF, bytes EF BB BF)" + where +
           "it marks the start of a text file only; inside a line it is an invisible character that would be "
           "read as part of a word: remove it";
  // The table is indexed by the byte's value, which is below 32 whenever the hit is not a mark.
  static const char* const names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",
                                        "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                        "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  char code[8];
  // For example, byte 27 is formatted as "0x1B".
  std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(b.value));
  return "control byte " + std::string(code) + " (" + names[b.value] + ")" + where +
         "an input text holds no control characters but tabs, form feeds, vertical tabs and line ends; the "
         "file is damaged or not a text file (the rest of the line would be lost)";
}

int getLinesFromFile(const std::string& path, std::vector<std::string>& lines, bool skipBlank, int nSkip,
                     const std::vector<std::string>& prefixes) {
  std::string text;
  if (slurpFile(path, text) != 0) {
    std::cerr << "\tError: could not open file: " << path << "\n";
    return 1;
  }
  lines = getLines(text, skipBlank, true);
  // A negative nSkip counts as 0, and a count larger than the number of lines empties the list
  // rather than erasing past its end.
  const std::size_t drop = nSkip > 0 ? static_cast<std::size_t>(nSkip) : 0;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(drop, lines.size())));
  if (!prefixes.empty()) {
    std::vector<std::string> kept;
    for (const auto& l : lines) {
      bool match = false;
      for (const auto& p : prefixes)
        if (l.compare(0, p.size(), p) == 0) match = true;
      if (!match) kept.push_back(l);
    }
    lines = kept;
  }
  return 0;
}

}  // namespace brix
