#include "output/legacy_output_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "geometry/region_manager.h"

namespace brix {

void LinkOrCopyLegacyFile(std::string target, std::string linkName) {
  if (!file_exists(joinPath(outputDir, target))) return;
  const std::string link = joinPath(outputDir, linkName);
  struct stat st;
  if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    std::cerr << redcolor << "Warning: " << link << " exists and is not a symbolic link: it is left as it is"
              << normalcolor << "\n";
    return;
  }
  // The link is made under a temporary name and renamed over the old one, so a stale link of an earlier
  // run is replaced in one step.
  const std::string tmp = link + ".tmp" + std::to_string(static_cast<long>(getpid()));
  std::remove(tmp.c_str());
  if (symlink(target.c_str(), tmp.c_str()) != 0 || std::rename(tmp.c_str(), link.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(tmp.c_str());
    fatalError("cannot make the symbolic link " + link + " -> " + target + ": " + why);
  }
}

void layoutLegacyFiles() {
  const Region* phantom = getRegion(std::string("Phantom"));
  if (phantom == nullptr) return;
  LinkOrCopyLegacyFile(joinPath("score", phantom->ID + ".Dose.mhd"), "Dose.mhd");
  LinkOrCopyLegacyFile(joinPath("score", phantom->ID + ".Dose.raw"), "Dose.raw");
  LinkOrCopyLegacyFile(joinPath("score", phantom->ID + ".Dose.m3d"), "Dose.m3d");  // map3d output
}

}  // namespace brix
