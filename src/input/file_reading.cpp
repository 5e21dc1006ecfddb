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
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return "does not exist";
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::string("cannot be read (") + std::strerror(errno) + ")";
  std::fclose(f);
  return "";
}

std::string unreadableStreamReason(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return "does not exist";
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return unreadableFileReason(path);
  if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode))
    return "is not a file, a pipe or a device";
  // A pipe is not opened here: opening and closing its reading end could cut off its writer.
  if (::access(path.c_str(), R_OK) != 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
  return "";
}

int slurpStream(const char* path, char** buffer) {
  if (path == nullptr || buffer == nullptr) return -1;
  struct stat st;
  if (::stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  if (S_ISREG(st.st_mode)) return slurpFile(path, buffer);
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return -1;
  std::string bytes;
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return -1;
  char* data = new char[bytes.size() + 1];
  std::memcpy(data, bytes.data(), bytes.size());
  data[bytes.size()] = '\0';
  *buffer = data;
  return 0;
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
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {  // not a seekable regular file
    std::fclose(f);
    return -1;
  }
  char* data = new char[static_cast<std::size_t>(size) + 1];
  const std::size_t got = std::fread(data, 1, static_cast<std::size_t>(size), f);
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
  }
  return code;
}

int getLinesFromFile(const std::string& path, std::vector<std::string>& lines, bool skipBlank, int nSkip,
                     const std::vector<std::string>& prefixes) {
  std::string text;
  if (slurpFile(path, text) != 0) {
    std::cerr << "\tError: could not open file: " << path << "\n";
    return 1;
  }
  lines = getLines(text, skipBlank, true);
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
