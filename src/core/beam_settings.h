// Pencil-beam, scan-grid and source parameters given in the input.
#pragma once

#include <cstdint>
#include <vector>

namespace brix {

//! The most particles a pencil beam can stand for (N): 1e20 protons carry 16 coulomb, far beyond any beam.
//! A step scores products of its particle's weight (at most N, for one primary), its deposit (at most its
//! energy, some 1e5 MeV for the heaviest ions the tables span) and a stopping power (below 1e4 MeV cm2/g) in
//! single precision: each product stays below 1e29 and the sum of 1e9 of them in one voxel inside single
//! precision (3.4e38). A larger count takes the doses beyond it (N = 3e38 makes them infinite).
inline constexpr double kMaxBeamParticles = 1e20;

extern std::vector<int> jpb2jpb_all;              //!< index of each beam of the run in the beams of the plan
extern int numAvailFilters;                       //!< number of beam-line filters
extern std::int64_t currField;                    //!< current field index
extern std::int64_t pbXsec;                       //!< cross-section profile of the pencil beams
extern std::int64_t npblinepb;                    //!< beam-line voxels that hit the target (skimmer)
extern int beamType;                              //!< beam type
extern int beamParticleIdx;                       //!< particle index of the beams
extern int pbNEStep;                              //!< energy steps of the pencil beams
extern double pbPSpread;                          //!< momentum spread [%]
extern double pbDeltaE;                           //!< energy step [MeV]
extern double pbBPDeltaz;                         //!< Bragg-peak spacing [cm]
extern double pbE;                                //!< kinetic energy [MeV]
extern double pbEFWHM;                            //!< energy FWHM [MeV]
extern double pbEmin;                             //!< lowest energy [MeV]
extern double pbEmax;                             //!< highest energy [MeV]
extern double pbESpread;                          //!< energy spread [MeV]
extern double pbEu;                               //!< kinetic energy per nucleon [MeV/u]
extern double pbEumin;                            //!< lowest energy per nucleon [MeV/u]
extern double pbEumax;                            //!< highest energy per nucleon [MeV/u]
extern double pbDeltaEu;                          //!< energy step per nucleon [MeV/u]
extern double pbP;                                //!< momentum [MeV/c]
extern double pbdx;                               //!< spot spacing along x [cm]
extern double pbdy;                               //!< spot spacing along y [cm]
extern double pbFWHM;                             //!< spot FWHM [cm]
extern double pbSpacing;                          //!< spot spacing [cm]
extern double pbFWHMx;                            //!< spot FWHM along x [cm]
extern double pbFWHMy;                            //!< spot FWHM along y [cm]
extern double pbFWHMalpha;                        //!< rotation of an elliptic spot [deg]
extern double pbRmin;                             //!< inner radius of a disc spot [cm]
extern double pbRmax;                             //!< outer radius of a disc spot [cm]
extern double pbVSD;                              //!< virtual source distance [cm]
extern double pbLineFilterDs;                     //!< step of the beam-line filter [cm]
extern double scanGridLx;                         //!< scan-grid extent along x [cm]
extern double scanGridLy;                         //!< scan-grid extent along y [cm]
extern double scanGridDx;                         //!< scan-grid spacing along x [cm]
extern double scanGridDy;                         //!< scan-grid spacing along y [cm]
extern double scanGridAlpha;                      //!< scan-grid rotation [deg]
extern double rfSpacing;                          //!< ripple-filter spacing [cm]
extern double rfD0;                               //!< ripple-filter thickness d0 [cm]
extern double rfD1;                               //!< ripple-filter thickness d1 [cm]
extern float rfRho;                               //!< ripple-filter density [g/cm3]
extern float sourceDistanceToIsoCenterPlane;      //!< source distance to the isocentre plane [cm]
extern float beamlineWETDASK;                     //!< water-equivalent thickness of the beam-line filter [cm]
extern bool lScanGrid;                            //!< spots on a scan grid
extern bool lPBRoiSelect;                         //!< keep only spots that reach the region of interest
extern bool lPBUnitFluence;                       //!< unit fluence per spot
extern bool lRippleFilter;                        //!< ripple filter in the beam line
extern bool lApplyDASKBeamlineFilter;             //!< beam-line filter applied
extern bool lBeamlinePhaseSpace;                  //!< primaries from a beam-line phase space
extern bool lKALPPhaseSpace;                      //!< primaries from a phase-space library
extern bool lTestSphereSource;                    //!< spherical test source
extern float testSphereSource_radius;             //!< radius of the spherical test source [cm]
extern bool lUseUserSource;                       //!< primaries from a plugin source
extern std::uint64_t userSourceNumPrimRequested;  //!< primaries requested from the plugin source

}  // namespace brix
