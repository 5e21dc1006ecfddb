// Debug, replay and test modes.
#pragma once

#include <cstdint>

namespace brix {

extern int currGeomIdxForPlottingTracks;   //!< geometry set-up whose tracks are plotted, -1 = none
extern int trackingDebugMode;              //!< tracking debug mode
extern int istartPrimaryLog;               //!< first primary of the primary log
extern int dirReplayPrimaryLog;            //!< direction of the primary-log replay
extern int replayUIDFromPrimaryLog;        //!< UID replayed from the primary log
extern int debugNegativeEdep;              //!< report negative energy deposits
extern int nprimBenchmark;                 //!< primaries of the built-in benchmark
extern int benchmarkType;                  //!< built-in benchmark input
extern std::uint64_t trackingDebugMinUID;  //!< lowest UID debugged
extern std::uint64_t trackingDebugMaxUID;  //!< highest UID debugged
extern float errorBatchProbability;        //!< probability of an injected batch error
extern bool lplotray;                      //!< write particle tracks for plotting
extern bool trackingDebug_plotray;         //!< plot the tracks of the debugged UIDs
extern bool lWriteEachUID;                 //!< write every particle UID
extern bool lDebugPrimaryLog;              //!< log the primaries
extern bool lReplayPrimaryLog;             //!< replay the primary log
extern bool lDumpPrimaryList;              //!< dump the primary list
extern bool lUndumpPrimaryList;            //!< read back a dumped primary list
extern bool lUndumpRay;                    //!< read back a dumped particle
extern int lDumpOnPhantomExit;             //!< dump particles leaving the phantom: 0 off, else 1; while
                                           //!< tracking on the CPU the phantom's region UID (255: none)
extern bool lErrorFinderMode;              //!< error-finder mode
extern bool lReshufflePB;                  //!< reshuffle the pencil beams
extern bool lLoadPBRseed;                  //!< load the pencil-beam seeds
extern bool lTest_fluc;                    //!< straggling test run
extern bool lTest_mcs;                     //!< multiple-scattering test run
extern bool lTest_dint;                    //!< discrete-interaction test run
extern bool lAirBoneBrain;                 //!< built-in air-bone-brain phantom
extern bool lTormasBox;                    //!< built-in box test phantom
extern bool lPinocchio;                    //!< built-in test phantom with a protrusion
extern bool lStressMode;                   //!< stress mode
extern bool lHelpUsage;                    //!< help asked on the command line
extern bool dryRun;                        //!< stop after the set-up
extern bool lUsePlugins;                   //!< plugins in use

}  // namespace brix
