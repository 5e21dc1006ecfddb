/*
 * Defines the region-of-interest, prescription, optimiser and mode settings declared in the
 * header, each starting at zero, false or an empty list, so every mode is off until something sets
 * it.
 */
#include "core/roi_settings.h"

namespace brix {

std::vector<int> CT2PTVIdx;
std::vector<int> CT2OARIdx;
// These counts start at 0 while CT2PTVIdx and CT2OARIdx start empty, so counts and lists agree
// before any region is defined.
int nptv = 0;
int noar = 0;
int ptvMask = 0;
int oarMask = 0;
int roiType = 0;
int binningDVH = 0;
int optIterMax = 0;
float roiP1 = 0;
float roiP2 = 0;
float roiP3 = 0;
float roiOffx = 0;
float roiOffy = 0;
float roiOffz = 0;
float oarDefaultWeight = 0;
double roiSmoothLen = 0;
double doseLevel = 0;
double optConv = 0;
double optScalingFactor = 0;
bool lOptimize = false;
bool lOptimizeOnly = false;
bool lRecalculationMode = false;
bool lTPSMode = false;
bool lPencilBeamMode = false;
bool lSkimmerMode = false;
bool lROIselect = false;
bool lloadCT = false;
bool lloadROI = false;
bool lflipZCT = false;
bool lWaterPhantom = false;
bool lPhantomCanOverlap = false;
bool lCTClipping = false;
int nprimClipping = 0;
bool ldensityripple = false;
bool lOldROIDefinitionFound = false;

}  // namespace brix
