// Path text and small file-system tasks: normalising and joining paths, parent directory and last
// component, existence tests, directory creation and removal, listings, the search of a file in an
// ordered list of places, marker files in the output directory, a yes/no prompt.
//
// Directories are created and removed by direct file-system calls; no path is ever handed to a command
// interpreter, so every character of a path is part of the name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace brix {

extern std::string pathSeparator;  //!< "/"; functions use its first character, joinPath the whole string
extern std::string brixdir;        //!< installation directory (BRIXDIR)
extern std::string userbrixdir;    //!< user repository directory (USERBRIXDIR)
extern std::string datadir;        //!< data directory of the installation (BRIXDATADIR)
extern std::string plugindir;      //!< plugin directory of the installation (BRIXPLUGINDIR)

// ---- Path text ----

// Trims white space at both ends, collapses every run of separators into one and drops one trailing
// separator. "." and ".." stay; "/" becomes the empty string.
void educatePath(std::string& path);
// Collapses every run of separators of a C string into one, in place; nothing else.
void educatePath(char* path);

// Joins up to six parts with the separator, skipping empty parts after the first (no part counts as
// absolute); "." goes in front when the first part is empty; the result is normalised with educatePath.
std::string joinPath(std::string a, std::string b = "", std::string c = "", std::string d = "",
                     std::string e = "", std::string f = "");

// Directory part of a path: the text before its last "/" or "\" after normalisation; "." when there is
// none (a plain name, the empty path, "/").
std::string ParentDir(std::string const& path);

// Last non-empty component of a path; empty for the empty path and for separators only.
std::string basename(std::string const& path);

// False when the path starts with the separator; the empty path is relative.
bool isRelativePath(std::string path);

// The file name dir/name.ext (index < 0) or dir/nameNNNN.ext (index zero-filled to at least four
// digits), with runs of separators collapsed.
std::string buildFileName(char const* dir, char const* name, int index, char const* ext);
// The same written into buf of bufSize bytes, cut to fit and always terminated.
void buildFileName(char* buf, std::size_t bufSize, char const* dir, char const* name, int index,
                   char const* ext);

// a, then one blank and each of b to f that is not empty. Builds text only; runs nothing.
std::string joinCommands(std::string a, std::string b = "", std::string c = "", std::string d = "",
                         std::string e = "", std::string f = "");

// ---- Existence tests ----

// True when the file can be opened for reading.
bool file_exists(char const* path);
bool file_exists(std::string const& path);
// True when the path's status can be read and it is a directory.
bool dir_exists(char const* path);
bool dir_exists(std::string const& path);

// ---- Directories ----

// Creates the directory and every missing parent (default permissions). An existing directory is
// success. 0 on success; non-zero on failure (empty path, a part of the path exists as a file, no
// permission). Prints nothing.
int mkdir_c(char const* path);
int mkdir(std::string path);
int mkdir_s(std::string path);
// Creates the directory that is to hold the file named by path.
int makeParentDir(std::string path);
// Removes path and everything beneath it (a symbolic link is removed, not followed). A path that does
// not exist is no error. 0 on success, non-zero when something cannot be removed. Prints nothing.
int cleandir(std::string path);

// ---- Listings ----

// Names of the entries of dir that the listing reports as regular files, unsorted; empty when dir
// cannot be opened.
std::vector<std::string> filesInDir(std::string dir);
// The same for directories ("." and ".." included).
std::vector<std::string> dirsInDir(std::string dir);

// ---- Search of a file in places ----

// Every readable place + "/" + name, in the order of the places. With verbose, one trace line per place:
// "i : candidate OK" or "... NO".
std::vector<std::string> findInPlaces(std::string name, std::vector<std::string> places, bool verbose);
// The first readable place + "/" + name (a trace line per place tried). When there is none, lists the
// places in red and stops the run with an error status.
std::string brixGetMandatoryFile(std::string name, std::vector<std::string> places);

// ---- File flags: empty marker files in the output directory ----

inline constexpr const char* kStopIterationsFlag =
    "brixstopiterations";  //!< stops variance-reduction iterations

bool getFileFlag(std::string name);    // true when the marker can be opened for reading
void setFileFlag(std::string name);    // creates the marker (emptied when it exists)
void unsetFileFlag(std::string name);  // deletes the marker; nothing when it does not exist

// ---- Prompt ----

// Reads whitespace-delimited words from standard input until one is y, yes, n or no (any case) and
// answers it; any other word asks again with "Please answer yes or no: ". When the input ends before an
// answer, the answer is no.
bool yesOrNo();

}  // namespace brix
