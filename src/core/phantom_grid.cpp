/*
 * Defines the phantom grid's sizes, coordinates, CT-number range and per-voxel maps, all zero,
 * null or empty at program start.
 */
#include "core/phantom_grid.h"

namespace brix {

int nz[3] = {};
int nn[3] = {};
float hs[3] = {};
float hs_resample[3] = {};
float legacyL[3] = {};
float xc[3] = {};
float ROIcm[3] = {};
float isoCenter[3] = {};
// The edge arrays stay null until assigned; each then needs nz[i]+1 entries for its axis.
float* x = nullptr;
float* y = nullptr;
float* z = nullptr;
float xmin = 0;
float ymin = 0;
float zmin = 0;
bool lResample = false;
short cthumin = 0;
short cthumax = 0;
int phantomHU = 0;
int roomHU = 0;
int slice_track[7] = {};

Arr3d<float> rho;
Arr3d<float> rho_track;
Arr3d<int> ROI;
Arr3d<int> ROIskim;
Arr3d<int> PBSpace;
Arr3d<double> Edep;
Arr3d<double> Dose;
Arr3d<double> dosePB;
Arr3d<double> OptiDose;
Arr3d<double> LETd;
Arr3d<double> LETd_s0;
Arr3d<double> alphaD;
Arr3d<double> sqrtBetaD;
Arr3d<double> weightD;
Arr3d<double> Edep_track;
Arr3d<double> dosePB_track;

}  // namespace brix
