// Counts and switches of the material and particle set-up.
#pragma once

#include <string>

namespace brix {

extern int Nmat;                     //!< number of materials
extern int Npart;                    //!< number of particle types
extern bool lAllowHUClamping;        //!< CT numbers outside the calibration are clamped, not refused
extern bool lUseInternalHU2Mat;      //!< use the built-in HU-to-material calibration
extern bool isUsingMrHead;           //!< the built-in CT data set "MrHead" is in use
extern bool isProtonTherapy;         //!< the beams are protons
extern bool isElectroMagneticModel;  //!< electromagnetic-only physics model
extern bool isGeorayOnly;            //!< geometric rays only, no physics
extern int uidBaseHUMat;             //!< next UID handed to a material with an HU (starts at 10000, only grows)
extern int imat_Water;               //!< material index of water (first UID 3), -1 when absent
extern int imat_Air;                 //!< material index of air (first UID 4), -1 when absent
extern float compositionTolerance;   //!< allowed deviation of a material's fraction sums from 1

//! "HU" and the value printed with "%+d" right-aligned in 5 characters ("HU  +20", "HU-1000"): the name of
//! the material of a CT number.
std::string HU_to_String(int hu);

//! Mean excitation energy [eV] of a material or of water (keys WaterIpot, IonizPotential, HUIpot, a material's
//! Ipot): real materials span hydrogen (19.2) to uranium (890, ICRU 37 and 49). The range leaves a factor of
//! about twenty below and two above; the stopping-power tables built from a value above 5000 eV turn negative
//! within their energies, and a value near 0 gives the logarithm of the Bethe formula a range of its own.
inline constexpr double kMinMeanExcitationEnergy = 1;
inline constexpr double kMaxMeanExcitationEnergy = 2000;

inline constexpr int imat_Vacuum = 0;     //!< material index of vacuum after the active-material step
inline constexpr int imat_BlackHole = 1;  //!< material index of the perfect absorber

}  // namespace brix
