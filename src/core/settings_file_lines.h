// The lines the settings file $HOME/.brixrc may hold. The user loads it into a shell (`source ~/.brixrc`),
// and the program rewrites it line by line: a line it does not understand would stay in the file and make
// the shell stop there, so that a set-up that appended its settings after it would report a success the
// shell then refuses. Header only: the GPU engine checks the file with the same rule before it writes.
#pragma once

#include <cstddef>
#include <string>

namespace brix {

//! True for a line a shell reads as a setting or nothing: blank, a comment (#), or `export NAME=VALUE`
//! (blanks around, NAME a shell name, VALUE one word: plain characters, or one '...' or "..." string), with
//! no control byte but tabs (and the CR of a CR LF line end).
inline bool isSettingsFileLine(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();  // CRLF reads as LF
  // A control byte (a NUL, a lone CR) is no part of a setting: shells drop it, stop at it or take it into
  // the value.
  for (char c : line)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return false;
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line[first] == '#') return true;
  std::size_t last = line.find_last_not_of(" \t");
  std::string t = line.substr(first, last - first + 1);
  if (t.compare(0, 6, "export") != 0 || t.size() < 8 || (t[6] != ' ' && t[6] != '\t')) return false;
  std::size_t p = t.find_first_not_of(" \t", 6);
  auto nameChar = [](char c, bool lead) {
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (!lead && c >= '0' && c <= '9');
  };
  if (p == std::string::npos || !nameChar(t[p], true)) return false;
  while (p < t.size() && nameChar(t[p], false)) ++p;
  if (p >= t.size() || t[p] != '=') return false;
  const std::string value = t.substr(p + 1);
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front()) {
    const std::string inner = value.substr(1, value.size() - 2);
    if (value.front() == '\'') return inner.find('\'') == std::string::npos;
    return inner.find_first_of("\"`\\") == std::string::npos;
  }
  // One plain word: none of the characters that end, quote or redirect a shell word.
  return value.find_first_of(" \t;&|<>()'\"`\\") == std::string::npos;
}

//! line with its control bytes written as \xHH (a NUL as \x00), so that a message shows them.
inline std::string visibleBytes(const std::string& line) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (char c : line) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

//! Names the lines of text that isSettingsFileLine refuses (at most three, with their 1-based numbers, and
//! how many more); empty when every line passes.
inline std::string foreignSettingsLines(const std::string& text) {
  std::string listed;
  std::size_t number = 0, start = 0, count = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ++number;
    std::string line = text.substr(start, end - start);
    if (!isSettingsFileLine(line)) {
      if (++count <= 3) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 60) line = line.substr(0, 57) + "...";
        line = visibleBytes(line);
        listed += (count > 1 ? ", " : "") + std::string("line ") + std::to_string(number) + " \"" + line + "\"";
      }
    }
    start = end + 1;
  }
  if (count > 3) listed += " and " + std::to_string(count - 3) + " more";
  return listed;
}

}  // namespace brix
