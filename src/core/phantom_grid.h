// The program-wide phantom grid: voxel counts, sizes, edges and CT-number range.
#pragma once

#include "core/arr3d.h"

namespace brix {

extern int nz[3];             //!< voxel counts nx, ny, nz of the phantom grid
extern int nn[3];             //!< voxel counts of the resampled grid
extern float hs[3];           //!< voxel size [cm]
extern float hs_resample[3];  //!< voxel size after resampling [cm]
extern float legacyL[3];      //!< phantom extent of the legacy phantom keywords [cm]
extern float xc[3];           //!< grid centre [cm]
extern float ROIcm[3];        //!< centre of the region of interest [cm]
extern float isoCenter[3];    //!< isocentre [cm]
extern float* x;              //!< voxel edge coordinates along x [cm], nz[0]+1 entries
extern float* y;              //!< voxel edge coordinates along y [cm], nz[1]+1 entries
extern float* z;              //!< voxel edge coordinates along z [cm], nz[2]+1 entries
extern float xmin;            //!< lower grid edge along x [cm]
extern float ymin;            //!< lower grid edge along y [cm]
extern float zmin;            //!< lower grid edge along z [cm]
extern bool lResample;        //!< resample the CT grid
extern short cthumin;         //!< lowest CT number of the loaded CT [HU]
extern short cthumax;         //!< highest CT number of the loaded CT [HU]
extern int phantomHU;         //!< CT number given to the box phantom [HU]
extern int roomHU;            //!< CT number given to the room [HU]
extern int slice_track[7];    //!< slice selection of the embedding API

// Per-voxel maps of the phantom grid; empty until the set-up sizes them. The _track copies serve the
// embedding interface.
extern Arr3d<float> rho;            //!< mass density [g/cm3]
extern Arr3d<float> rho_track;      //!< mass density, copy for the embedding interface [g/cm3]
extern Arr3d<int> ROI;              //!< region-of-interest labels
extern Arr3d<int> ROIskim;          //!< region-of-interest labels used by the spot skimmer
extern Arr3d<int> PBSpace;          //!< pencil-beam space labels
extern Arr3d<double> Edep;          //!< energy deposit [MeV]
extern Arr3d<double> Dose;          //!< dose [Gy]
extern Arr3d<double> dosePB;        //!< dose of one pencil beam [Gy]
extern Arr3d<double> OptiDose;      //!< optimised dose [Gy]
extern Arr3d<double> LETd;          //!< dose-averaged LET of the Phantom [MeV cm2/g], for plugins
extern Arr3d<double> LETd_s0;       //!< LETd numerator sum
extern Arr3d<double> alphaD;        //!< alpha times dose (dimensionless)
extern Arr3d<double> sqrtBetaD;     //!< sqrt(beta) times dose (dimensionless)
extern Arr3d<double> weightD;       //!< weight per voxel
extern Arr3d<double> Edep_track;    //!< energy deposit, copy for the embedding interface [MeV]
extern Arr3d<double> dosePB_track;  //!< pencil-beam dose, copy for the embedding interface [Gy]

}  // namespace brix
