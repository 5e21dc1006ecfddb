// Switches of the result output.
#pragma once

#include <cstdint>

namespace brix {

extern bool lOutput_mhd;             //!< write maps as MetaImage
extern bool lOutput_m3d;             //!< write maps as map3d
extern bool lMap3d_deflate;          //!< compress map3d files
extern bool lScoringij;              //!< score influence matrices
extern bool lStoreDijInMemory;       //!< keep influence matrices in memory
extern bool lSaveDijToDisk;          //!< save influence matrices
extern bool lwriteDij;               //!< write influence matrices as text
extern bool lwriteDijbin;            //!< write influence matrices as binary
extern bool lwriteROItxt;            //!< write the ROI list as text
extern bool lwriteROImap3d;          //!< write the ROI map as map3d
extern bool lwriteCTtxt;             //!< write the CT as text
extern bool lwriteCTbin;             //!< write "CT.bin"
extern bool lwriteDVH;               //!< write dose-volume histograms
extern bool lwriteDoseML;            //!< write dose for MATLAB
extern bool lwriteBinMatlab;         //!< write binary MATLAB files
extern bool lwriteddd_x;             //!< write depth-dose along x
extern bool lwriteddd_y;             //!< write depth-dose along y
extern bool lwriteddd_z;             //!< write depth-dose along z
extern bool lwriteddd_x_bin;         //!< write binary depth-dose along x
extern bool lwriteddd_y_bin;         //!< write binary depth-dose along y
extern bool lwriteddd_z_bin;         //!< write binary depth-dose along z
extern bool lWriteGeometryEachStep;  //!< write the geometry at each step
extern bool lWritePrimaryRasterBin;  //!< write the primary raster as binary
extern bool lWritePrimaryRasterTxt;  //!< write the primary raster as text
extern bool lTransmittedFileIsOpen;  //!< the transmitted-particle file is open
extern bool lScore_LETd;             //!< score dose-averaged LET
extern bool lScore_alphaD;           //!< score alpha times dose
extern bool lScore_sqrtBetaD;        //!< score sqrt(beta) times dose
extern bool lRBE_write_Alpha;        //!< write RBE alpha maps
extern bool lRBE_write_Beta;         //!< write RBE beta maps
extern bool lRBE_write_RBE;          //!< write RBE maps
extern bool lRBE_write_DoseBio;      //!< write RBE-weighted dose
extern bool useExternalRBEManager;   //!< the RBE calculation comes from a plugin
extern std::int64_t VERSIONIJ;       //!< format version of the influence-matrix files

}  // namespace brix
