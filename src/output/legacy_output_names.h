// Legacy output names: "Dose.mhd" (and "Dose.raw" when the dose map has a separate data file) in the
// output directory, symbolic links with relative targets to the dose map of the region "Phantom" in the
// folder "score". Links are made by a direct file-system call, never through a shell. A link left by an
// earlier run into the same directory is replaced; a link that cannot be made ends the run naming it.
#pragma once

#include <string>

namespace brix {

//! Links "Dose.mhd", "Dose.raw" and "Dose.m3d" to "score/<PID>.Dose.mhd", ".raw" and ".m3d" (each where it
//! exists), PID the Phantom region's ID as spelled; nothing without a region "Phantom".
void layoutLegacyFiles();

//! When outputDir/target names an existing file, makes outputDir/linkName a symbolic link whose content is
//! target (relative to the output directory). An earlier symbolic link of that name is replaced at once
//! (the new link is renamed over it); an entry of that name that is not a symbolic link is left alone with
//! a warning. It never copies.
void LinkOrCopyLegacyFile(std::string target, std::string linkName);

}  // namespace brix
