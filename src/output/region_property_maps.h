// Region property maps: on request of its region block ("lWriteDensity", "lWriteImat", "lWriteCTHU",
// "lWriteRSP", "lWriteAlphaBetaX"), a region's set-up properties as float32 MetaImages in the folder
// "region" of the output directory: "<ID>.rho", ".Imat", ".CTHU", ".RSP", ".AlphaX", ".BetaX" (".mhd").
// A map that cannot be written ends the run naming the file.
#pragma once

namespace brix {

struct Region;

//! Every region in region order, each map whose switch is on, in the order density, material index, CT
//! numbers, relative stopping power, alphaX/betaX.
void writeRegionMaps();

void writeRegionDensity(Region* region);     //!< voxel density [g/cm3]
void writeRegionImat(Region* region);        //!< material index
void writeRegionHU(Region* region);          //!< CT number [HU]; nothing without CT numbers
void writeRegionRSP(Region* region);         //!< relative stopping power; nothing without CT numbers
void writeRegionAlphaBetaX(Region* region);  //!< alphaX and betaX (whatever the MetaImage switch)

}  // namespace brix
