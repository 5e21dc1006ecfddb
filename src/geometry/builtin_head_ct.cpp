#include "geometry/builtin_head_ct.h"

#include <fstream>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#if __has_include("core/data_manager.h")
#include "core/data_manager.h"
#define BRIX_HAVE_DATA_MANAGER 1
#endif

namespace brix {

std::string writeBuiltInHeadCT() {
#ifdef BRIX_HAVE_DATA_MANAGER
  BufferObject buf = dataManager.getBinaryFile(kBuiltInHeadCTEntry);
  const bool empty = buf.size == 0;
#else
  const bool empty = true;
#endif
  if (empty) {
    std::cerr << redcolor << "Error in reading MrHead.mhd CT scan from built-in library" << normalcolor << "\n"
              << std::flush;
    endProcess(kExitErrorMinusOne, true);
  }
  const std::string path = joinPath(outputDir, kBuiltInHeadCTFile);
#ifdef BRIX_HAVE_DATA_MANAGER
  mkdir(outputDir);
  std::ofstream out(path, std::ios::binary);
  out.write(buf.data, static_cast<std::streamsize>(buf.size));
  out.close();
  buf.release();
  if (!out) {
    std::cerr << redcolor << "Error: could not write the built-in head CT to " << path << normalcolor << "\n"
              << std::flush;
    endProcess(kExitError, true);
  }
#endif
  return path;
}

}  // namespace brix
