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

}  // namespace brix
