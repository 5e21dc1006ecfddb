/*
 * Defines the program-wide beam, scan-grid, ripple-filter and source parameters that the header
 * declares, one object each, starting at zero, false or empty. Every unit that includes the header
 * reads and writes these same objects, so a reader that runs before the input sets a value sees
 * that starting value.
 */
#include "core/beam_settings.h"

namespace brix {

// Starts empty, so any lookup by beam index needs it filled first.
std::vector<int> jpb2jpb_all;
int numAvailFilters = 0;
std::int64_t currField = 0;
std::int64_t pbXsec = 0;
std::int64_t npblinepb = 0;
int beamType = 0;
int beamParticleIdx = 0;
int pbNEStep = 0;
double pbPSpread = 0;
double pbDeltaE = 0;
double pbBPDeltaz = 0;
double pbE = 0;
double pbEFWHM = 0;
double pbEmin = 0;
double pbEmax = 0;
double pbESpread = 0;
double pbEu = 0;
double pbEumin = 0;
double pbEumax = 0;
double pbDeltaEu = 0;
double pbP = 0;
double pbdx = 0;
double pbdy = 0;
double pbFWHM = 0;
double pbSpacing = 0;
double pbFWHMx = 0;
double pbFWHMy = 0;
double pbFWHMalpha = 0;
double pbRmin = 0;
double pbRmax = 0;
double pbVSD = 0;
double pbLineFilterDs = 0;
double scanGridLx = 0;
double scanGridLy = 0;
double scanGridDx = 0;
double scanGridDy = 0;
double scanGridAlpha = 0;
double rfSpacing = 0;
double rfD0 = 0;
double rfD1 = 0;
float rfRho = 0;
float sourceDistanceToIsoCenterPlane = 0;
float beamlineWETDASK = 0;
bool lScanGrid = false;
bool lPBRoiSelect = false;
bool lPBUnitFluence = false;
bool lRippleFilter = false;
bool lApplyDASKBeamlineFilter = false;
bool lBeamlinePhaseSpace = false;
bool lKALPPhaseSpace = false;
bool lTestSphereSource = false;
float testSphereSource_radius = 0;
bool lUseUserSource = false;
std::uint64_t userSourceNumPrimRequested = 0;

}  // namespace brix
