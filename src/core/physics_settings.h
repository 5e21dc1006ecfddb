// Physics parameters, tracking switches and the program-wide physics tables.
#pragma once

#include <vector>

#include "core/lookup_table.h"

namespace brix {

extern float WaterIonizPotential;          //!< mean excitation energy of water [eV]
extern float HUIonizPotential;             //!< mean excitation energy of the HU reference material [eV]
extern float DeltarayProductionThreshold;  //!< kinetic energy above which delta electrons are produced [MeV]
extern float mcsSigmaCRescaleFactor;       //!< scale factor of the multiple-scattering angle width
extern float stoppowPathlengthCutoff;      //!< path-length cut of the stopping-power step limit [cm]
extern float stoppowDTmax;                 //!< largest relative energy loss per step
extern float userStepMaxLimiter;           //!< largest step length set by the user [cm]
extern float Tstart;                       //!< lowest kinetic energy of the tables [MeV]
extern float Tend;                         //!< highest kinetic energy of the tables [MeV]
extern int mcsMode;                        //!< multiple Coulomb scattering model
extern double sp_a;                        //!< stopping-power range fit coefficient a
extern double sp_b;                        //!< stopping-power range fit exponent b
extern double sp_smax;                     //!< largest range of the stopping-power fit [cm]
extern double SP_A;                        //!< stopping-power fit coefficient A
extern double SP_B;                        //!< stopping-power fit exponent B
extern bool lTracking_mcs;                 //!< multiple Coulomb scattering on
extern bool lTracking_fluc;                //!< energy-loss straggling on
extern bool lTracking_dEdx;                //!< continuous energy loss on
extern bool lTracking_nuc_el;              //!< nuclear elastic interactions on
extern bool lTracking_nuc_elpp;            //!< proton-proton elastic interactions on
extern bool lTracking_nuc_elpO;            //!< proton-oxygen elastic interactions on
extern bool lTracking_nuc_inel;            //!< nuclear inelastic interactions on
extern bool lNewStoppow;                   //!< new stopping-power tables
extern bool lMCSLateralDisplacement;       //!< lateral displacement of multiple scattering on
extern bool lPenelopeLDA;        //!< lateral-displacement algorithm of the condensed-history scheme on
extern bool lDumpStoppingPower;  //!< write the stopping-power tables
extern bool macBoostOn;          //!< mass-attenuation table speed-up on
extern std::vector<std::vector<float>> MACtables;  //!< mass-attenuation tables, one per material [cm2/g]
extern std::vector<float> MACTAB;                  //!< mass-attenuation tables, flat [cm2/g]
extern int mactab_npmax;                           //!< points per mass-attenuation table
extern int mactab_nlut;                            //!< number of mass-attenuation tables
// Residual-range and residual-LET tables, one per material.
extern std::vector<PositiveDomainLUT1D> residualLETtables;       //!< LET [keV/um] versus residual range
extern std::vector<PositiveDomainLUT1D> residualRangetables;     //!< residual range [cm] versus energy
extern std::vector<PositiveDomainLUT1D> residualEvsRangetables;  //!< energy [MeV] versus residual range
extern std::vector<float> RESIDUALPROTONLET_TAB;       //!< residual proton LET tables, flat [keV/um]
extern std::vector<float> RESIDUALPROTONRANGE_TAB;     //!< residual proton range tables, flat [cm]
extern std::vector<float> RESIDUALPROTONEVSRANGE_TAB;  //!< residual proton energy versus range, flat [MeV]

//! A "varianceReduction" block was read (the iteration loop of tracking/variance_reduction.h runs; the
//! influence-matrix files refuse it).
extern bool lVarianceReduction;

}  // namespace brix
