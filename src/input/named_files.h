// The one check of a file that the input names: the value of a key ("CTscan = ct.mhd"), the argument of a
// directive ("run_script: s.sh"), or a file of fixed name that a switch reads ("lUndumpPrimaryList = true"
// reads dumpRayCPU.bin). The path must name a readable regular file. A folder, a device, a pipe, a missing or
// an unreadable file is refused with a message that names the request, its line and the path, before any
// reader opens it: a reader handed a folder would fail in ways that name none of them (or crash).
#pragma once

#include <string>

namespace brix {

inline constexpr const char* kNamedFileRemedy = "give the path of a readable file";

//! The refusal of `path`, the file that `request` names (a request as brix::keyRequestName writes it: "CTscan =
//! dir.mhd (line 3 of case/brix.inp)"), when it is no readable regular file (brix::unreadableFileReason):
//! "CTscan = dir.mhd (line 3 of case/brix.inp) names case/dir.mhd, which is a folder: give the path of a
//! readable file"; "" when the file can be read. `remedy` replaces "give the path of a readable file" where the
//! request names a file of fixed name ("put there the list a run with lDumpPrimaryList = true wrote").
std::string namedFileRefusal(const std::string& request, const std::string& path,
                             const std::string& remedy = kNamedFileRemedy);

//! Returns when `path` names a readable regular file. Otherwise prints "Error: " and the refusal in red on the
//! standard error, then "Nothing has been tracked." and stops the run with `status` (1: an input error; a check
//! whose documented status is -1 passes 255).
void requireNamedFile(const std::string& request, const std::string& path, int status = 1,
                      const std::string& remedy = kNamedFileRemedy);

}  // namespace brix
