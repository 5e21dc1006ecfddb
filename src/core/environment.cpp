/*
 * Reads the installation variables into the run-path globals and the search path, records settings
 * in $HOME/.brixrc through the settings-file rewriter, reports physical memory and prepares an
 * output directory for all processes. initEnv stops the process when BRIXDIR is unset or empty or
 * a BRIX_SEARCHPATH item is no directory, so later code can rely on brixdir and the search path.
 * setEnvVariable checks the pair, rewrites the file, lists its old lines and warns on lines that
 * are no settings. layoutFileTree lets only the master touch the directory and then makes every
 * process wait.
 */
#include "core/environment.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "core/colors.h"
#include "core/communicator.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "core/settings_file.h"
#include "core/settings_file_lines.h"
#include "input/line_readers.h"
#include "input/string_tools.h"

namespace brix {

namespace {

// Value of a variable that is set and not empty, or the empty string.
std::string nonEmptyEnv(const char* name) {
  // getenv gives null for an unset variable; a set but empty one comes back empty too, so callers
  // treat both alike.
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

}  // namespace

int addSearchPathDirectory(const std::string& dir) {
  if (!dir_exists(dir)) return -12;
  // Inserting at the front makes each call outrank the earlier ones: for BRIX_SEARCHPATH "a:b", b
  // ends up before a and is searched first.
  searchPath.insert(searchPath.begin(), dir);
  return 0;
}

int initEnv(int /*argc*/, char** /*argv*/) {
  const std::string root = nonEmptyEnv("BRIXDIR");
  if (root.empty()) {
    std::cout << "\t" << magentacolor << "Error: internal repository not defined." << normalcolor << "\n";
    std::cout.flush();
    // haltWithError does not return, so brixdir is never set from an empty value.
    haltWithError();
  }
  brixdir = root;

  struct Echoed {
    const char* variable;
    std::string* target;
  };
  // Each optional variable replaces its global only when set and non-empty; otherwise the global
  // keeps the value it had.
  const Echoed echoed[] = {{"USERBRIXDIR", &userbrixdir}, {"BRIXDATADIR", &datadir}, {"BRIXPLUGINDIR", &plugindir}};
  for (const auto& e : echoed) {
    const std::string value = nonEmptyEnv(e.variable);
    if (value.empty()) continue;
    *e.target = value;
    std::cout << "\t" << e.variable << ":   " << value << "\n";
  }

  const std::string list = nonEmptyEnv("BRIX_SEARCHPATH");
  if (!list.empty()) {
    // Items are trimmed and empty ones skipped, so a doubled separator or a blank item adds
    // nothing.
    for (const auto& token : strtokens(list, ":")) {
      const std::string item = trim(token);
      if (item.empty()) continue;
      if (addSearchPathDirectory(item) != 0) {
        std::cout.flush();
        std::cerr << redcolor << "Error in extending searchpath: \n"
                  << "\t=> directory \"" << item << "\" not found\n"
                  << "Check environment variable BRIX_SEARCHPATH = " << list << "\n"
                  << normalcolor << "\n";
        std::cerr.flush();
        // The first missing directory ends the process with status 255 and no clean-ups;
        // directories added before it are not taken out.
        endProcess(kExitErrorMinusOne, false);
      }
    }
  }
  return 0;
}

void getEnvVariable(const std::string& name, std::string& value) {
  const char* v = std::getenv(name.c_str());
  // Unset and set-but-empty variables both give the empty string here.
  value = v != nullptr ? v : "";
}

std::string getEnvVariable(const std::string& name) {
  std::string value;
  getEnvVariable(name, value);
  return value;
}

int setEnvVariable(const std::string& name, const std::string& value) {
  const std::string home = getEnvVariable("HOME");
  if (home.empty()) {
    std::cerr << redcolor << "Warning: HOME is not set; " << name << "=" << value
              << " is not recorded in the settings file .brixrc" << normalcolor << "\n";
    return 1;
  }
  // The file is sourced by a shell: a line end inside the name or value would add lines of its own.
  if (name.empty() || name.find_first_of("\r\n") != std::string::npos ||
      value.find_first_of("\r\n") != std::string::npos) {
    std::cerr << redcolor << "Error: setting \"" << name
              << "\" not recorded in .brixrc: names and values must be one line and the name not empty"
              << normalcolor << "\n";
    return 2;
  }

  // Statuses 6 and 7 return before anything is listed; any other non-zero status lists the old
  // lines first and then returns.
  const SettingsFileRewrite w = rewriteSettingsFile(home + "/.brixrc", name, value);
  if (w.status == 6 || w.status == 7) {
    std::cerr << redcolor << "Error: " << w.error << "; " << name << "=" << value << " is not recorded" << normalcolor
              << "\n";
    return w.status;
  }
  // The listing shows the lines the file held (blank ones left out, each without its indentation).
  std::cout << "Brix configuration file in $HOME directory:\n";
  if (w.existed) {
    // Mapping '\r' to '\n' makes CR-only and CRLF files list one entry per line; blank lines this
    // adds are dropped by getLines.
    std::string shown = w.oldText;
    for (char& c : shown)
      if (c == '\r') c = '\n';  // a listing line per line the file holds, whatever its line ends
    const std::vector<std::string> oldLines = getLines(shown, true, true);
    // Numbered from 0 in a four-wide field, for example "[   0] export A=1".
    for (std::size_t j = 0; j < oldLines.size(); ++j) std::printf("[%4d] %s\n", static_cast<int>(j), oldLines[j].c_str());
  }
  std::fflush(stdout);
  if (w.status != 0) {
    std::cerr << redcolor << "Error: " << w.error << "; the settings file is left unchanged" << normalcolor << "\n";
    return w.status;
  }
  // Lines that are no settings stay as the user wrote them; the shell that sources the file may stop there.
  if (const std::string foreign = foreignSettingsLines(w.oldText); !foreign.empty())
    std::cerr << orangecolor << "Warning: the settings file " << w.shown
              << " holds lines that are neither `export NAME=VALUE` settings, comments nor blank: " << foreign
              << ". They are kept as they are, but `source " << w.target
              << "` may stop at them before the settings: mend or remove them." << normalcolor << "\n";
  // Lines that are no settings only warn: the setting was recorded, so the result is still 0.
  return 0;
}

std::uint64_t getTotalSystemMemory() {
  // sysconf returns -1 on failure, which the check below turns into a result of 0.
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // Both factors are widened first so the product is formed in 64 unsigned bits: 4194304 pages of
  // 4096 bytes give 17179869184.
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void layoutFileTree(const std::string& dir) {
  // Only the master cleans and creates the directory, so processes do not race on it.
  if (cmanager.isMaster()) {
    cleandir(dir);
    mkdir(dir);
  }
  // Every process, the master included, waits here until the directory is ready.
  cmanager.syncBarrier(worldComm);
}

}  // namespace brix
