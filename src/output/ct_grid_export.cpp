// The CT grid export "CT.bin" and the ROI text export (which writes nothing).
#include <cstdint>
#include <iostream>
#include <string>

#include "core/atomic_file.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/phantom_ct.h"
#include "core/phantom_grid.h"
#include "core/run_paths.h"
#include "output/run_output.h"

namespace brix {

int writeCT_bin_00(const char* path) {
  const int64_t count = int64_t(nz[0]) * int64_t(nz[1]) * int64_t(nz[2]);
  if (nz[0] < 1 || nz[1] < 1 || nz[2] < 1 || CTHU.data == nullptr || CTHU.N != count) return kCTGridMismatch;
  AtomicFile file(path);
  if (!file.ok()) return kCTWriteFailed;
  // 28-byte header, nothing padded: i32 version 0, i32 nx ny nz, f32 hx hy hz [cm]; then the i16 HU.
  const int32_t head[4] = {0, nz[0], nz[1], nz[2]};
  const float h[3] = {hs[0], hs[1], hs[2]};
  static_assert(sizeof head + sizeof h == 28, "CT.bin header is 28 bytes");
  file.stream().write(reinterpret_cast<const char*>(head), sizeof head);
  file.stream().write(reinterpret_cast<const char*>(h), sizeof h);
  file.stream().write(reinterpret_cast<const char*>(CTHU.data), static_cast<std::streamsize>(count * 2));
  return file.commit() ? 0 : kCTWriteFailed;
}

void writeCT_bin() {
  const std::string path = joinPath(outputDir, "CT.bin");
  const int rc = writeCT_bin_00(path.c_str());
  if (rc == kCTGridMismatch) {
    std::cerr << redcolor << "Warning: " << path << " is not written (lwriteCTbin): the CT grid " << nz[0] << " x "
              << nz[1] << " x " << nz[2] << " does not match the " << CTHU.N
              << " CT values held; a CT loaded into a region is written by lWriteCTHU = true in its block"
              << normalcolor << "\n";
    return;
  }
  if (rc != 0) fatalError("cannot write the CT grid file " + path);
  // Written, but from a grid no CT was read into (in a run, the grid of the global keys after resampling):
  // a file named CT.bin that holds no CT number of the run is said to be so. Nor does any key read it back:
  // its layout has no place for the grid's origin, so the run says that too, once.
  std::cerr << orangecolor << "Warning: " << path << " (lwriteCTbin) ";
  if (!phantomGridHoldsCT)
    std::cerr
        << "holds the program-wide phantom grid of " << nz[0] << " x " << nz[1] << " x " << nz[2]
        << " voxels of " << hs[0] << " x " << hs[1] << " x " << hs[2] << " cm (the keys nx, ny, nz and Lx, "
        << "Ly, Lz, after lResample when it is on), into which this run loaded no CT: its CT numbers are all "
        << "0. It ";
  else
    std::cerr << "holds the program-wide CT grid. It ";
  std::cerr << "is not read back by any key: its layout holds no grid origin, and CTscan and fPhantom read "
            << "MetaImage and map3d CTs. The CT of a region is written by lWriteCTHU = true in its block and "
            << "reads back through CTscan" << normalcolor << "\n";
}

void writeROI_ASCII() {}

}  // namespace brix
