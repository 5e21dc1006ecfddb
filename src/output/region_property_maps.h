// Region property maps: on request of its region block ("lWriteDensity", "lWriteImat", "lWriteCTHU",
// "lWriteRSP", "lWriteAlphaBetaX"), a region's set-up properties as float32 MetaImages in the folder
// "region" of the output directory: "<ID>.rho", ".Imat", ".CTHU", ".RSP", ".AlphaX", ".BetaX" (".mhd").
// A map that cannot be written ends the run naming the file.
#pragma once

namespace brix {

struct Region;

//! Every region in region order, each map whose switch is on, in the order density, material index, CT
//! numbers, relative stopping power, alphaX/betaX. lWriteCTHU on a region without CT numbers says once that
//! it writes nothing.
void writeRegionMaps();

void writeRegionDensity(Region* region);     //!< voxel density [g/cm3]
void writeRegionImat(Region* region);        //!< material index
void writeRegionHU(Region* region);          //!< CT number [HU]; nothing without CT numbers
//! Stopping power relative to water (StopPowManager::relativeStoppingPower): RMSP x rho for HU materials,
//! for a material with tables of its own (an override, a reassignHU) the ratio of its proton table to
//! water's at 100 MeV times rho: a CT, a material map or a region of one material alike.
void writeRegionRSP(Region* region);
void writeRegionAlphaBetaX(Region* region);  //!< alphaX and betaX (whatever the MetaImage switch)

}  // namespace brix
