// The installation environment and the settings file.
//
// brix finds its installation, the user's own resources and extra search directories through environment
// variables (BRIXDIR, required; USERBRIXDIR, BRIXDATADIR, BRIXPLUGINDIR, BRIX_SEARCHPATH), and remembers a
// few machine-specific settings between runs as shell lines "export NAME=VALUE" in "$HOME/.brixrc", which
// the user's shell sources. brix writes that file and never reads it back for its own settings.
#pragma once

#include <cstdint>
#include <string>

namespace brix {

// Reads the installation variables into brix::brixdir, userbrixdir, datadir, plugindir (the last three
// echoed on standard output when set) and puts the directories of BRIX_SEARCHPATH (':'-separated, each
// trimmed, empty items skipped) in front of brix::searchPath, one after the other, so the last listed is
// searched first. BRIXDIR unset or empty: reported, then an error stop (status 1). A BRIX_SEARCHPATH item
// that is not a directory: reported, then exit status 255, without closing plugins. Returns 0. The
// arguments are not used.
int initEnv(int argc, char** argv);

// Puts an existing directory at the front of brix::searchPath: 0; -12 and nothing changed when dir is not
// an existing directory.
int addSearchPathDirectory(const std::string& dir);

// The value of an environment variable, or the empty string when it is unset.
void getEnvVariable(const std::string& name, std::string& value);
std::string getEnvVariable(const std::string& name);

// Records "export NAME=VALUE" in $HOME/.brixrc: the first line that sets NAME (white space ignored) is
// replaced, later ones dropped, and the line appended when none sets it; every other byte of the file stays
// as the user wrote it (core/settings_file.h), and a symbolic link stays a link to the file it rewrites. The
// old lines are listed on standard output, numbered from 0 (blank ones left out, without indentation). The
// new file is written beside the old one and renamed over it, so a failed write never truncates the
// settings. Returns 0 on success. With HOME unset or empty, or when the file cannot be read or written,
// nothing changes, a message goes to standard error and the result is non-zero: 1 for HOME unset (a
// warning), 2 or more for a setting that cannot be recorded (an error, which the caller ends non-zero). The
// running process's environment is not changed.
int setEnvVariable(const std::string& name, const std::string& value);

// Physical memory of the machine [bytes]: pages times page size.
std::uint64_t getTotalSystemMemory();

// On the master: creates dir with its parents and empties it; then every process waits at the barrier.
void layoutFileTree(const std::string& dir);

}  // namespace brix
