/*
 * Rewrites a shell settings file so that one line sets a variable: settingsTextWith replaces the
 * first "export name=" line and drops later ones, or appends the line when none exists.
 * rewriteSettingsFile follows links from the path, reads the current text and writes the result
 * through AtomicFile, reporting each failure by a status code and a message.
 */
#include "core/settings_file.h"

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "core/atomic_file.h"

namespace brix {

namespace {

// The line (without its LF) sets name: its text without white space begins with "export" name "=".
bool setsName(const std::string& line, const std::string& key) {
  // White space is dropped, so "export  X = 1" matches key "exportX=", and the trailing "=" keeps
  // X from matching a line that sets XY.
  std::string squeezed;
  for (char c : line)
    if (!std::isspace(static_cast<unsigned char>(c))) squeezed += c;
  return squeezed.compare(0, key.size(), key) == 0;
}

}  // namespace

std::string settingsTextWith(const std::string& text, const std::string& name, const std::string& value) {
  const std::string newLine = "export " + name + "=" + value;
  const std::string key = "export" + name + "=";
  std::string out;
  out.reserve(text.size() + newLine.size() + 1);
  bool written = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool hasEnd = end != std::string::npos;
    if (!hasEnd) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (!setsName(line, key)) {
      out.append(text, start, end - start + (hasEnd ? 1 : 0));
    } else if (!written) {
      out += newLine + "\n";
      written = true;
    }
    start = end + 1;
  }
  if (!written) {
    // A last line without LF gets one before the appended line; empty text gives just the new
    // line.
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += newLine + "\n";
  }
  return out;
}

SettingsFileRewrite rewriteSettingsFile(const std::string& path, const std::string& name, const std::string& value) {
  SettingsFileRewrite r;
  std::string linkError;
  r.target = followSymbolicLinks(path, linkError);
  r.shown = r.target == path ? path : path + " (a link to " + r.target + ")";
  if (!linkError.empty()) {
    r.status = 7;
    r.error = "the settings file " + path + " cannot be followed to a file: " + linkError;
    return r;
  }
  struct stat st;
  // A missing target is no error: oldText stays empty and the file gets only the new line.
  r.existed = stat(r.target.c_str(), &st) == 0;
  if (r.existed) {
    std::ifstream in(r.target, std::ios::binary);
    std::ostringstream all;
    if (S_ISREG(st.st_mode) && in) all << in.rdbuf();
    if (!S_ISREG(st.st_mode) || !in || in.bad()) {
      r.status = 6;
      r.error = "the settings file " + r.shown + " cannot be read" +
                (S_ISREG(st.st_mode) ? std::string() : std::string(": it is no regular file"));
      return r;
    }
    r.oldText = all.str();
  }
  AtomicFile f(path);
  // Status 3 when the atomic file cannot be opened, 4 when its commit fails.
  if (!f.ok()) {
    r.status = 3;
    r.error = "cannot write the settings file " + r.shown + ": " + f.error();
    return r;
  }
  const std::string text = settingsTextWith(r.oldText, name, value);
  f.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!f.commit()) {
    r.status = 4;
    r.error = "writing the settings file " + r.shown + " failed: " + f.error();
  }
  return r;
}

}  // namespace brix
