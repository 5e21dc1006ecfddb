// The output files the program entry opens or writes before the run loop: influence matrices, the legacy
// CT file and the legacy ROI text.
#pragma once

#include "output/influence_matrix_files.h"  // Scoringij_openFiles

namespace brix {

//! Writes "CT.bin" in the output directory from the program-wide CT grid (nz, hs, CTHU). When the grid
//! counts and the CT values held disagree (no CT was loaded on that grid) nothing is written and a warning
//! says why; a file that cannot be written ends the run naming it.
void writeCT_bin();
//! "CT.bin" layout, little-endian and unpadded: i32 version 0 at byte 0, i32 nx, ny, nz at 4, 8, 12, f32 hx,
//! hy, hz [cm] at 16, 20, 24, then from byte 28 nx*ny*nz i16 CT numbers, x fastest (the version-0 CT reader,
//! readCT_bin_00, takes it back). 0 when written; kCTGridMismatch when the counts and
//! the values held disagree (nothing written); kCTWriteFailed when the file cannot be written (no
//! half-written file is left).
int writeCT_bin_00(const char* path);
inline constexpr int kCTGridMismatch = 1;
inline constexpr int kCTWriteFailed = 2;
//! Legacy ROI text output: writes nothing.
void writeROI_ASCII();

}  // namespace brix
