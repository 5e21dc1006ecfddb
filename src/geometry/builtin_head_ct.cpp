/*
 * Copies the built-in head CT from the data repository into the output directory, ending the run
 * on a missing entry or a failed write.
 */
#include "geometry/builtin_head_ct.h"

#include <fstream>
#include <iostream>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/run_paths.h"

namespace brix {

std::string writeBuiltInHeadCT() {
  BufferObject buf = dataManager.getBinaryFile(kBuiltInHeadCTEntry);
  if (buf.size == 0) {
    std::cerr << redcolor << "Error in reading MrHead.mhd CT scan from built-in library" << normalcolor << "\n"
              << std::flush;
    endProcess(kExitErrorMinusOne, true);
  }
  const std::string path = joinPath(outputDir, kBuiltInHeadCTFile);
  // The directory is made first so that opening the file does not fail for want of it.
  mkdir(outputDir);
  std::ofstream out(path, std::ios::binary);
  out.write(buf.data, static_cast<std::streamsize>(buf.size));
  out.close();
  buf.release();
  // Checked after close, so a failure in opening, writing or closing is reported.
  if (!out) {
    std::cerr << redcolor << "Error: could not write the built-in head CT to " << path << normalcolor << "\n"
              << std::flush;
    endProcess(kExitError, true);
  }
  return path;
}

}  // namespace brix
