#include "core/physics_settings.h"

namespace brix {

float WaterIonizPotential = 0;
float HUIonizPotential = 0;
float DeltarayProductionThreshold = 0;
// The scattering model and its width factor start at the input's defaults ("mcsMode" 6,
// "mcsSigmaCRescaleFactor" 1): code that drives the transport without reading an input (tests, embedding)
// scatters as a run does instead of tracking with zero-width scattering.
float mcsSigmaCRescaleFactor = 1;
float stoppowPathlengthCutoff = 0;
float stoppowDTmax = 0;
float userStepMaxLimiter = 0;
float Tstart = 0;
float Tend = 0;
int mcsMode = 6;
double sp_a = 0;
double sp_b = 0;
double sp_smax = 0;
double SP_A = 0;
double SP_B = 0;
bool lTracking_mcs = false;
bool lTracking_fluc = false;
bool lTracking_dEdx = false;
bool lTracking_nuc_el = false;
bool lTracking_nuc_elpp = false;
bool lTracking_nuc_elpO = false;
bool lTracking_nuc_inel = false;
bool lNewStoppow = false;
bool lMCSLateralDisplacement = false;
bool lPenelopeLDA = false;
bool lDumpStoppingPower = false;
bool macBoostOn = false;
std::vector<std::vector<float>> MACtables;
std::vector<float> MACTAB;
int mactab_npmax = 0;
int mactab_nlut = 0;
std::vector<PositiveDomainLUT1D> residualLETtables;
std::vector<PositiveDomainLUT1D> residualRangetables;
std::vector<PositiveDomainLUT1D> residualEvsRangetables;
std::vector<float> RESIDUALPROTONLET_TAB;
std::vector<float> RESIDUALPROTONRANGE_TAB;
std::vector<float> RESIDUALPROTONEVSRANGE_TAB;

bool lVarianceReduction = false;

}  // namespace brix
