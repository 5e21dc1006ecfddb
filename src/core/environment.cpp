#include "core/environment.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "core/colors.h"
#include "core/communicator.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "core/settings_file_lines.h"
#include "input/line_readers.h"
#include "input/string_tools.h"

namespace brix {

namespace {

// Value of a variable that is set and not empty, or the empty string.
std::string nonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// The whole text of a file with CR and CR LF line ends turned into LF; false when it cannot be read.
bool readSettingsText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  const std::string raw = all.str();
  text.clear();
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      text += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      text += raw[i];
    }
  }
  return true;
}

}  // namespace

int addSearchPathDirectory(const std::string& dir) {
  if (!dir_exists(dir)) return -12;
  searchPath.insert(searchPath.begin(), dir);
  return 0;
}

int initEnv(int /*argc*/, char** /*argv*/) {
  const std::string root = nonEmptyEnv("BRIXDIR");
  if (root.empty()) {
    std::cout << "\t" << magentacolor << "Error: internal repository not defined." << normalcolor << "\n";
    std::cout.flush();
    haltWithError();
  }
  brixdir = root;

  struct Echoed {
    const char* variable;
    std::string* target;
  };
  const Echoed echoed[] = {{"USERBRIXDIR", &userbrixdir}, {"BRIXDATADIR", &datadir}, {"BRIXPLUGINDIR", &plugindir}};
  for (const auto& e : echoed) {
    const std::string value = nonEmptyEnv(e.variable);
    if (value.empty()) continue;
    *e.target = value;
    std::cout << "\t" << e.variable << ":   " << value << "\n";
  }

  const std::string list = nonEmptyEnv("BRIX_SEARCHPATH");
  if (!list.empty()) {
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
        endProcess(kExitErrorMinusOne, false);
      }
    }
  }
  return 0;
}

void getEnvVariable(const std::string& name, std::string& value) {
  const char* v = std::getenv(name.c_str());
  value = v != nullptr ? v : "";
}

std::string getEnvVariable(const std::string& name) {
  std::string value;
  getEnvVariable(name, value);
  return value;
}

int setEnvVariable(const std::string& name, const std::string& value) {
  namespace fs = std::filesystem;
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

  std::string path = home + "/.brixrc";
  std::error_code ec;
  // Rewrite the file a symbolic link points at, not the link itself.
  if (fs::is_symlink(path, ec)) {
    const fs::path target = fs::canonical(path, ec);
    if (!ec) path = target.string();
  }

  std::vector<std::string> oldLines;
  std::string text;
  const bool existed = fs::exists(path, ec);
  // A settings file that exists but cannot be read is left alone: rewriting it would lose its lines.
  if (existed && (!fs::is_regular_file(path, ec) || !readSettingsText(path, text))) {
    std::cerr << redcolor << "Error: the settings file " << path << " cannot be read; " << name << "=" << value
              << " is not recorded" << normalcolor << "\n";
    return 6;
  }
  if (existed) oldLines = getLines(text, true, true);
  // Lines that are no settings stay as the user wrote them; the shell that sources the file may stop there.
  if (const std::string foreign = foreignSettingsLines(text); !foreign.empty())
    std::cerr << orangecolor << "Warning: the settings file " << path
              << " holds lines that are neither `export NAME=VALUE` settings, comments nor blank: " << foreign
              << ". They are kept as they are, but `source " << path
              << "` may stop at them before the settings: mend or remove them." << normalcolor << "\n";

  const std::string newLine = "export " + name + "=" + value;
  const std::string key = "export" + name + "=";

  const std::string tmpPath = path + ".tmp." + std::to_string(::getpid());
  std::ofstream out(tmpPath, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << redcolor << "Error: cannot write the settings file " << tmpPath << "; " << path
              << " is left unchanged" << normalcolor << "\n";
    return 3;
  }
  std::cout << "Brix configuration file in $HOME directory:\n";
  bool written = false;
  for (std::size_t j = 0; j < oldLines.size(); ++j) {
    const std::string& line = oldLines[j];
    std::string squeezed = line;
    zapspaces(squeezed);
    if (squeezed.compare(0, key.size(), key) != 0) {
      out << line << "\n";
    } else if (!written) {
      out << newLine << "\n";
      written = true;
    }
    std::printf("[%4d] %s\n", static_cast<int>(j), line.c_str());
  }
  std::fflush(stdout);
  if (!written) out << newLine << "\n";
  out.flush();
  const bool good = static_cast<bool>(out);
  out.close();
  if (!good || out.fail()) {
    std::remove(tmpPath.c_str());
    std::cerr << redcolor << "Error: writing the settings file " << tmpPath << " failed; " << path
              << " is left unchanged" << normalcolor << "\n";
    return 4;
  }
  if (existed) {
    const auto perms = fs::status(path, ec).permissions();
    if (!ec) fs::permissions(tmpPath, perms, ec);
  }
  fs::rename(tmpPath, path, ec);
  if (ec) {
    std::remove(tmpPath.c_str());
    std::cerr << redcolor << "Error: cannot replace the settings file " << path << ": " << ec.message()
              << normalcolor << "\n";
    return 5;
  }
  return 0;
}

std::uint64_t getTotalSystemMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void layoutFileTree(const std::string& dir) {
  if (cmanager.isMaster()) {
    cleandir(dir);
    mkdir(dir);
  }
  cmanager.syncBarrier(worldComm);
}

}  // namespace brix
