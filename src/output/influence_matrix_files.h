// Influence-matrix files: per pencil beam and per region quantity marked for influence-matrix output, the
// beam's own contribution in every voxel (one sparse column of the plan's Dij matrix), written to the folder
// "scoreij" of the output directory, one file per region and quantity.
//
// The run drives four steps on the main thread: Scoringij_openFiles after the set-up (folder, files and
// headers), Scoringij_updateInfluenceMatrix after every tracked batch (each beam's scorer buffer harvested
// into its column and added into the quantity's accumulator), Scoringij_closeFiles after the last batch
// (bodies written, header patched with the count of beams written, files closed).
//
// File layout (little-endian, 4-byte fields, floats single precision, lengths in cm). Header, 84 bytes:
//   0  i32     version, 21 or 31
//   4  i32 x3  nx, ny, nz of the region's grid
//   16 f32 x3  voxel size hx, hy, hz
//   28 f32 x3  centre of voxel (0,0,0) in room coordinates
//   40 f32 x9  the region's axes l, u, f (room coordinates)
//   76 i32     components per voxel (1 when below 2)
//   80 i32     pencil beams: the plan's count when opened, the count written when closed
// Version 21 body, one record per delivered beam: i32 numeric beam identifier (field*1000000 + beam), i32 n,
// then (when n > 0) n i32 linear voxel indices (x fastest), increasing, and n*components f32 values.
// Version 31 body: one 12-byte PBinfoV30 per beam of the plan in beam-index order; K u32 entry counts (one
// per component); then per component k its entries' i32 beam indices, u32 voxel indices and f32 values.
// Values: fluence [1/cm2], deposit [MeV], dose and dose to water [Gy], LETd numerator and denominator,
// counts, track ends, ionization-detail quantities per unit mass; divided by the beam's particle count when
// the region's lWriteIJPerPrim is on (the default).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace brix {

//! One influence-matrix output file.
struct ScoringijFile {
  std::FILE* fp = nullptr;  //!< open for writing from Scoringij_openFiles to Scoringij_closeFiles
  std::string path;         //!< where the file lies
  int ireg = -1;            //!< region UID
  int islot = -1;           //!< scorer slot of the quantity
  int ncomp = 1;            //!< components per voxel (1 for ionization-detail files)
  int icomp = 0;            //!< 0; -1 for LETd files; the quantity of an ionization-detail file
  int npbWritten = 0;       //!< beam records written so far
};

//! The beam record of version 31 (12 bytes).
struct PBinfoV30 {
  int32_t ipb;   //!< pencil-beam index in the plan's list
  int32_t fid;   //!< field number
  int32_t pbid;  //!< beam number within the field
};
static_assert(sizeof(PBinfoV30) == 12);

inline constexpr int kInfluenceMatrixHeaderBytes = 84;

extern std::vector<ScoringijFile> files_ij;    //!< the output files, in creation order
extern std::vector<int> Scoringij_addedPBidx;  //!< beam indices whose columns exist, in delivery order
extern int npbOffset;                          //!< byte offset of the beam count in every header (80)

//! Builds files_ij (regions in order, slots in order, every slot with scoreij and ijoutputRequested set),
//! makes the folder "scoreij", opens every file and writes its header. A version other than 21 or 31 ends
//! the run (status 1), as does a run that also iterates for variance reduction; a quantity without an
//! influence-matrix form (alpha/beta, activation, spectra) ends it with status -1 naming the quantity; a file
//! that cannot be opened or written ends it naming the file.
void Scoringij_openFiles();

//! After batch `batch` was tracked: harvests each element's scorer buffer into its beam's column (CPU
//! transport only; the GPU engine builds its own) and records the beam index.
void Scoringij_updateInfluenceMatrix(int batch);

//! Harvests scorer buffer `buffer` of every influence-matrix scorer into the column of pencil beam
//! `pencilBeam`: every location with a non-zero component is kept, its components are added into the
//! scorer's accumulator, and the buffer is cleared. A beam harvested again has its new column added to the
//! one it has.
void updateInfluenceMatrix_CPU(int buffer, int pencilBeam);

//! Writes every file's body (version 21 or 31), patches each header (frame and beam count) and closes the
//! files. A write that fails ends the run naming the file.
void Scoringij_closeFiles();

//! The two body writers Scoringij_closeFiles uses.
void addToFiles_v2();
void addToFiles_v3();

//! The values of column `pencilBeam` of file f as written: linear voxel indices and f.ncomp values per
//! voxel (both replaced). A missing column ends the run ("not found!", status -1).
void influenceColumnValues(const ScoringijFile& f, int pencilBeam, std::vector<int32_t>& voxels,
                           std::vector<float>& values);

//! The refusal of a run asking for variance reduction and influence matrices together (status 1).
[[noreturn]] void refuseInfluenceMatrixWithVarianceReduction();

}  // namespace brix
