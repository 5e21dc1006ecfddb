// Region property maps: on request of its region block ("lWriteDensity", "lWriteImat", "lWriteCTHU",
// "lWriteRSP", "lWriteAlphaBetaX"), a region's set-up properties as float32 MetaImages in the folder
// "region" of the output directory: "<ID>.rho", ".Imat", ".CTHU", ".RSP", ".AlphaX", ".BetaX" (".mhd"), and
// the material-index map's bill of materials "<ID>.Imat.bom.txt". The maps of CT numbers and material indices
// read back through CTscan and ImatMap (their float32 values are whole numbers).
// A map that cannot be written ends the run naming the file.
#pragma once

#include <string>

namespace brix {

struct Region;

//! Every region in region order, each map whose switch is on, in the order density, material index, CT
//! numbers, relative stopping power, alphaX/betaX. lWriteCTHU on a region without CT numbers says once that
//! it writes nothing.
void writeRegionMaps();

void writeRegionDensity(Region* region);     //!< voxel density [g/cm3]
//! Material index, and beside the map its bill of materials "<ID>.Imat.bom.txt" (one line "index material"
//! per index the map holds), so that ImatMap reads the map back as the same materials.
void writeRegionImat(Region* region);
//! The bill of materials of the region's material-index map: "<ID>.Imat.bom.txt" in the folder "region".
//! A material whose name would read back as another material of the run is named in a warning.
void writeRegionImatBOM(const Region& r);
//! The name of material imat in a bill of materials: its ID without blanks (an HU material "HU -120" is
//! "HU-120", which names the same CT number).
std::string bomMaterialName(int imat);
void writeRegionHU(Region* region);          //!< CT number [HU]; nothing without CT numbers
//! Stopping power relative to water (StopPowManager::relativeStoppingPower): RMSP x rho for HU materials,
//! for a material with tables of its own (an override, a reassignHU) the ratio of its proton table to
//! water's at 100 MeV times rho: a CT, a material map or a region of one material alike.
void writeRegionRSP(Region* region);
void writeRegionAlphaBetaX(Region* region);  //!< alphaX and betaX (whatever the MetaImage switch)

}  // namespace brix
