/*
 * Defines the debug, replay and test switches declared in the header, each starting off: flags
 * false, modes and counts zero, the plotting geometry index and the replayed UID at -1.
 */
#include "core/debug_settings.h"

namespace brix {

int currGeomIdxForPlottingTracks = -1;
int trackingDebugMode = 0;
int istartPrimaryLog = 0;
int dirReplayPrimaryLog = 0;
int replayUIDFromPrimaryLog = -1;
int debugNegativeEdep = 0;
int nprimBenchmark = 0;
int benchmarkType = 0;
std::uint64_t trackingDebugMinUID = 0;
std::uint64_t trackingDebugMaxUID = 0;
float errorBatchProbability = 0;
bool lplotray = false;
bool trackingDebug_plotray = false;
bool lWriteEachUID = false;
bool lDebugPrimaryLog = false;
bool lReplayPrimaryLog = false;
bool lDumpPrimaryList = false;
bool lUndumpPrimaryList = false;
bool lUndumpRay = false;
// An int, not a bool: besides 0 and 1 it may hold the phantom's region UID, with 255 meaning none.
int lDumpOnPhantomExit = 0;
bool lErrorFinderMode = false;
bool lReshufflePB = false;
bool lLoadPBRseed = false;
bool lTest_fluc = false;
bool lTest_mcs = false;
bool lTest_dint = false;
bool lAirBoneBrain = false;
bool lTormasBox = false;
bool lPinocchio = false;
bool lStressMode = false;
bool lHelpUsage = false;
bool dryRun = false;
bool lUsePlugins = false;

}  // namespace brix
