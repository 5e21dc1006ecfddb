// The last guard on written results: every map a run writes (MetaImage and map3d maps, spectra, influence
// matrices, RBE, error and variance maps, on either engine) is scanned once at write time. A map that holds
// NaN or inf is written as it stands (its other voxels may help to find the fault), its fault is recorded and
// reported at once, the run goes on writing its other results, and its orderly end (halt(), with the
// success check everyWrittenMapFinite that the program sets at start) has status 1, repeating every fault.
// The checks where values enter (input, files, plugin hooks) stay the first line; this one catches what slips
// past them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/vec3d.h"

namespace brix {

//! Where a scan found values that are not finite.
struct NonFiniteScan {
  uint64_t voxels = 0;      //!< voxels holding at least one non-finite value
  uint64_t firstVoxel = 0;  //!< flat index (x fastest) of the first of them, when voxels > 0
};

//! Mask entry of a voxel left out of scoring: such voxels are written as NaN on purpose and not scanned.
inline constexpr uint32_t kMaskedOutVoxel = 0xFFFFFFFFu;

//! Scans `voxels` voxels of `channels` values each (channels innermost); a voxel whose mask entry (when a
//! mask is given) is kMaskedOutVoxel is passed over.
NonFiniteScan scanNonFinite(const float* values, uint64_t voxels, int channels, const uint32_t* mask);
NonFiniteScan scanNonFinite(const double* values, uint64_t voxels, int channels, const uint32_t* mask);

//! The voxel index [i,j,k] of flat index v on a grid of dims (x fastest).
i3d voxelIndexOf(uint64_t v, i3d dims);

//! The fault's text: "the map NAME holds non-finite values (NaN or inf) in N voxel(s), the first at voxel
//! [i,j,k]".
std::string nonFiniteMapText(const std::string& name, const NonFiniteScan& scan, i3d dims);

//! Scans a map about to be written (see scanNonFinite). A finite map returns true; otherwise the fault is
//! recorded, printed as an error naming the map, the count and the first voxel, and false returned.
bool guardMapValues(const std::string& name, const float* values, i3d dims, int channels,
                    const uint32_t* mask);
bool guardMapValues(const std::string& name, const double* values, i3d dims, int channels,
                    const uint32_t* mask);

//! Records a fault found by a writer that scans its own values (an influence matrix): printed at once, and
//! repeated when the run ends.
void recordNonFiniteMap(const std::string& text);

//! The faults recorded since the start (or since the last take), oldest first.
std::vector<std::string> nonFiniteMapFaults();

//! Returns the recorded faults and forgets them (a host of the embedding interface reports them per call).
std::vector<std::string> takeNonFiniteMapFaults();

//! The success check of a run (brix::setSuccessCheck): true when no fault was recorded; otherwise lists
//! every fault on standard error ("Error: the run wrote N map(s) holding values that are not finite:", one
//! indented line per map) and returns false.
bool everyWrittenMapFinite();

}  // namespace brix
