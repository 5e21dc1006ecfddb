// The region scorer maps written at the end of a run: for every region with scorers, one float32
// MetaImage per scored quantity in the sub-folder of the output directory ("score" in a run), named
// "<region ID>.<map>.mhd": Edep [MeV], Dose and DoseToWater [Gy], LETd (and its two sums on request),
// Fluence [cm^-2], Counts, TrackEnd, Activation_<isotope>, the spectrum map and the ionization-detail maps.
// The same pass refills the program-wide grids Edep and LETd from the region "Phantom".
//
// Dose to water: where the region's dose-to-water slot has a component (the region holds a material with
// stopping-power tables of its own), the deposit water would take, scored step by step, turned into dose;
// otherwise the dose divided by the RMSP of each voxel's material (HU materials: their tables are the
// reference material's times RMSP).
//
// A read-out that fails skips that slot's maps and report lines (its buffer would otherwise still hold
// the previous slot's values); a map that cannot be written ends the run naming the file.
#pragma once

#include <cstddef>
#include <string>

namespace brix {

struct Region;

//! Every region of the region list, in list order, into the sub-folder of the output directory.
void writeScorersForAllRegions(std::string subFolder);

//! All maps of one region; a null region or one without scorer slots writes nothing (and makes no folder).
void writeRegionScorers(Region* region, std::string subFolder);

//! values[0..n) := the region's energy deposit per voxel [MeV] turned into dose [Gy]: deposit x 1.602e-10
//! / (density x voxel volume), 0 where the density is not above 0. n is the region's voxel count.
void depositToDose(const Region& r, float* values, std::size_t n);
//! values[0..n) := dose [Gy] divided by the relative mass stopping power of each voxel's material (to
//! water), where the density is above 0: the dose to water of a dose-to-water slot without a component.
void doseToDoseToWater(const Region& r, float* values, std::size_t n);

}  // namespace brix
