// Nuclear elastic scattering of protons: on hydrogen (proton-proton, which sets a recoil proton moving)
// and on heavier nuclei (the recoil energy is deposited on the spot and the proton is deflected).
//
// Cross sections [mb]: fits of proton-proton and proton-nucleus elastic data for H, C, O and Al; other
// elements blend two scalings of the oxygen fit, Coulomb-like below 10 MeV and (mass ratio)^0.9 above
// 70 MeV. Events follow two-body kinematics. Only protons scatter elastically in the transport; the
// carbon-on-hydrogen and neutron members and the neutron table loader are kept but no run path reaches
// them.
//
// Called from the tracking threads on their own steps; the only shared state written is the particle UID
// counter, under brix::secondaryList_mutex.
#pragma once

#include <vector>

namespace brix {

struct Step;

//! Elastic mass cross section [cm2/g] at A; with uid not null also the drawn target UID (or -1, no draw).
float Sigrho_tot_el(Step& step, int* uid);
//! Elastic cross section [mb] of the particle on element UID at kinetic energy T; 0 but for protons.
float getXsecEl(int particleIndex, int UID, float T);
//! Carries out an elastic event: protons on hydrogen (pp) or on another element (pX); carbon-12 on
//! hydrogen; a neutron ends its track.
void doDiscreteInteraction_NuclearElastic(Step& step, float& Tcutoff, int targetUID);
void nucl_elastic_pp(Step& step, float& Tcutoff);
void nucl_elastic_pX(Step& step, int targetUID);
void nucl_elastic_C12X(Step& step, int UID);
void nucl_elastic_nX(Step& step, int UID);
float getXsecEl_C12X(int UID, float T);  //!< carbon-12 on hydrogen [mb] (no run path)
float getXsecEl_nX(int UID, float T);    //!< 0
//! Centre-of-mass velocity of a projectile (mass m1, kinetic energy T) on a target of mass m2 at rest.
float betaCM(float m1, float T, float m2);
//! Loads the neutron elastic tables of "data/nuc/neutron" (working directory); 0, or 1 on a short read.
int initElasticNuclearInteractions();

extern std::vector<float> nX_Sigma_Elastic;        //!< 100,000 floats (not read by the transport)
extern std::vector<int> nX_Elastic_switchboard;    //!< 100,000 ints
extern int neutron_elastic_thetaL_nTables;         //!< largest switchboard entry + 1
extern std::vector<float> nX_Elastic_thetaL_ICDF;  //!< 32,701 floats per table

}  // namespace brix
