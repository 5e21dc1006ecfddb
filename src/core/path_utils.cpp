/*
 * Implements path text handling, existence tests, recursive directory creation, tree removal,
 * listings, the search of a file in ordered places, output-directory marker files and a yes/no
 * prompt. Most functions read the separator through separatorChar, which takes the first character
 * of pathSeparator, while joinPath inserts the whole string. The normalising educatePath runs
 * inside joinPath, ParentDir and buildFileName. Directory creation walks the path prefix by prefix
 * through makeOneDir, and the marker functions build their names with joinPath from outputDir.
 */
#include "core/path_utils.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/run_paths.h"

namespace brix {

std::string pathSeparator = "/";
std::string brixdir;
std::string userbrixdir;
std::string datadir;
std::string plugindir;

namespace {

// Falls back to '/' so that an empty pathSeparator is never indexed.
char separatorChar() {
  return pathSeparator.empty() ? '/' : pathSeparator[0];
}

std::string trimmed(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool isDirectory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates one directory level; an existing directory is success.
bool makeOneDir(const std::string& path) {
  // On EEXIST the entry may be a file, so success is reported only when the existing entry is a
  // directory.
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return isDirectory(path.c_str());
  return false;
}

// Compares d_type only, so entries a file system reports as DT_UNKNOWN match neither type; names
// come in readdir order.
std::vector<std::string> entriesOfType(const std::string& dir, unsigned char type) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* entry = ::readdir(d)) {
    if (entry->d_type == type) names.emplace_back(entry->d_name);
  }
  ::closedir(d);
  return names;
}

// With an empty outputDir, joinPath puts the marker under ".".
std::string flagPath(const std::string& name) {
  return joinPath(outputDir, name, "", "", "", "");
}

void traceCandidate(std::size_t i, const std::string& candidate, bool readable) {
  std::cout << i << " : " << candidate << " " << (readable ? "OK" : "NO") << "\n";
}

}  // namespace

// ---- Path text ----

void educatePath(std::string& path) {
  const char sep = separatorChar();
  path = trimmed(path);
  const std::string twice(2, sep);
  // After an erase pos stays put, so a longer run shrinks one character at a time: "a///b" becomes
  // "a//b", then "a/b".
  for (std::size_t pos = path.find(twice); pos != std::string::npos; pos = path.find(twice, pos)) {
    path.erase(pos, 1);
  }
  // One drop is enough because runs were already collapsed; "/" becomes empty.
  if (!path.empty() && path.back() == sep) path.pop_back();
}

void educatePath(char* path) {
  if (path == nullptr) return;
  const char sep = separatorChar();
  char* out = path;
  for (const char* in = path; *in != '\0'; ++in) {
    // A separator is skipped when the last written character is one too; out never runs ahead of
    // in, so each character is read before it can be overwritten.
    if (*in == sep && out != path && out[-1] == sep) continue;
    *out++ = *in;
  }
  *out = '\0';
}

std::string joinPath(std::string a, std::string b, std::string c, std::string d, std::string e,
                     std::string f) {
  std::string result = a;
  // a is kept even when empty; a part such as "/x" is appended as it is, and educatePath then
  // collapses "a//x" to "a/x".
  for (const std::string* part : {&b, &c, &d, &e, &f}) {
    if (!part->empty()) result += pathSeparator + *part;
  }
  // Example: ("", "out", "f.txt") first gives "/out/f.txt", then "./out/f.txt", so an empty first
  // part yields a relative path.
  if (a.empty()) result = "." + result;
  educatePath(result);
  return result;
}

std::string ParentDir(std::string const& path) {
  std::string p = path;
  educatePath(p);
  if (!p.empty() && p.back() == separatorChar()) p.pop_back();
  // Looks for either slash regardless of pathSeparator. Example: "a/b/c" gives "a/b"; "/x" finds k
  // = 0 and gives the empty string.
  const std::size_t k = p.find_last_of("/\\");
  if (k == std::string::npos) return ".";
  return p.substr(0, k);
}

// Keeps the last piece closed by a separator or by the end: "a/b/" gives "b", "//" gives the empty
// string.
std::string basename(std::string const& path) {
  const char sep = separatorChar();
  std::string last;
  std::string piece;
  for (char ch : path) {
    if (ch == sep) {
      if (!piece.empty()) last = piece;
      piece.clear();
    } else {
      piece += ch;
    }
  }
  if (!piece.empty()) last = piece;
  return last;
}

bool isRelativePath(std::string path) {
  // Only the first character counts, with no trimming, so " /x" is relative.
  return path.empty() || path[0] != separatorChar();
}

std::string buildFileName(char const* dir, char const* name, int index, char const* ext) {
  const std::string d = dir != nullptr ? dir : "";
  const std::string n = name != nullptr ? name : "";
  const std::string x = ext != nullptr ? ext : "";
  // The dot is added even for an empty ext: ("d", "f", -1, "") gives "d/f.".
  std::string result = d + "/" + n;
  if (index >= 0) {
    char digits[16];
    // Pads to four digits and widens beyond: 7 gives "0007", 12345 gives "12345".
    std::snprintf(digits, sizeof digits, "%04d", index);
    result += digits;
  }
  result += "." + x;
  // The C-string overload only collapses runs, so unlike the string overload it neither trims nor
  // drops a trailing separator.
  std::vector<char> buf(result.begin(), result.end());
  buf.push_back('\0');
  educatePath(buf.data());
  return std::string(buf.data());
}

void buildFileName(char* buf, std::size_t bufSize, char const* dir, char const* name, int index,
                   char const* ext) {
  if (buf == nullptr || bufSize == 0) return;
  const std::string s = buildFileName(dir, name, index, ext);
  // At most bufSize - 1 bytes are copied so the terminator fits; bufSize 0 was refused above
  // because bufSize - 1 would wrap.
  const std::size_t n = s.size() < bufSize - 1 ? s.size() : bufSize - 1;
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

std::string joinCommands(std::string a, std::string b, std::string c, std::string d, std::string e,
                         std::string f) {
  std::string result = a;
  for (const std::string* part : {&b, &c, &d, &e, &f}) {
    if (!part->empty()) result += " " + *part;
  }
  return result;
}

// ---- Existence tests ----

bool file_exists(char const* path) {
  if (path == nullptr) return false;
  // Opening for reading rather than reading the status means a file without read permission counts
  // as absent.
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

bool file_exists(std::string const& path) {
  return file_exists(path.c_str());
}

bool dir_exists(char const* path) {
  return path != nullptr && isDirectory(path);
}

bool dir_exists(std::string const& path) {
  return isDirectory(path.c_str());
}

// ---- Directories ----

int mkdir_c(char const* path) {
  if (path == nullptr || *path == '\0') return -1;
  const std::string p = path;
  const char sep = separatorChar();
  // Every prefix that ends before a separator is a parent to create first.
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (p[i] == sep && p[i - 1] != sep) {
      // Stops at the first level that fails; levels already created stay in place.
      if (!makeOneDir(p.substr(0, i))) return -1;
    }
  }
  return makeOneDir(p) ? 0 : -1;
}

int mkdir(std::string path) {
  return mkdir_c(path.c_str());
}

int mkdir_s(std::string path) {
  return mkdir_c(path.c_str());
}

int makeParentDir(std::string path) {
  // A bare name's parent is ".", which exists, so this succeeds without creating anything; for
  // "/x" the parent is empty and the result is -1.
  return mkdir_c(ParentDir(path).c_str());
}

int cleandir(std::string path) {
  if (path.empty()) return 0;
  std::error_code ec;
  // The error_code form reports failure through ec instead of throwing; a missing path removes
  // nothing and sets no error.
  std::filesystem::remove_all(std::filesystem::path(path), ec);
  return ec ? -1 : 0;
}

// ---- Listings ----

std::vector<std::string> filesInDir(std::string dir) {
  return entriesOfType(dir, DT_REG);
}

std::vector<std::string> dirsInDir(std::string dir) {
  return entriesOfType(dir, DT_DIR);
}

// ---- Search of a file in places ----

std::vector<std::string> findInPlaces(std::string name, std::vector<std::string> places, bool verbose) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < places.size(); ++i) {
    // A literal "/" joins place and name; a name present in several places is returned once for
    // each.
    const std::string candidate = places[i] + "/" + name;
    const bool readable = file_exists(candidate);
    if (verbose) traceCandidate(i, candidate, readable);
    if (readable) found.push_back(candidate);
  }
  return found;
}

std::string brixGetMandatoryFile(std::string name, std::vector<std::string> places) {
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::string candidate = places[i] + "/" + name;
    const bool readable = file_exists(candidate);
    // Unlike findInPlaces, tracing here does not depend on a switch.
    traceCandidate(i, candidate, readable);
    if (readable) return candidate;
  }
  std::cout << redcolor << "Error: mandatory file " << name << " not found in one of the following places:\n";
  for (std::size_t j = 0; j < places.size(); ++j) {
    char number[32];
    std::snprintf(number, sizeof number, "%3d : ", static_cast<int>(j + 1));
    std::cout << number;
    // Labels come from exact text comparison, so another spelling of the same directory shows as a
    // local directory.
    if (places[j] == brixdir) {
      std::cout << "built-in library";
    } else if (places[j] == userbrixdir) {
      std::cout << "user repository $USERBRIXDIR: " << userbrixdir;
    } else {
      std::cout << "local directory: " << places[j];
    }
    std::cout << "\n";
  }
  std::cout << normalcolor << "\n";
  // Flushed so the whole list is written before haltWithError is called.
  std::cout.flush();
  haltWithError();
}

// ---- File flags ----

bool getFileFlag(std::string name) {
  return file_exists(flagPath(name));
}

void setFileFlag(std::string name) {
  // The temporary stream opens and closes in one statement, leaving an empty file; trunc empties
  // an existing marker.
  std::ofstream(flagPath(name), std::ios::out | std::ios::trunc);
}

void unsetFileFlag(std::string name) {
  // The result of remove is ignored, so a missing marker is not reported.
  std::remove(flagPath(name).c_str());
}

// ---- Prompt ----

bool yesOrNo() {
  std::string word;
  while (std::cin >> word) {
    // Upper-cased byte by byte, so "Yes" and "yEs" both match.
    for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (word == "Y" || word == "YES") return true;
    if (word == "N" || word == "NO") return false;
    std::cout << "Please answer yes or no: " << std::flush;
  }
  // Reached on end of input or a read failure.
  return false;
}

}  // namespace brix
