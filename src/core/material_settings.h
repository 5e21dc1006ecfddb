// Counts and switches of the material and particle set-up.
#pragma once

namespace brix {

extern int Nmat;                     //!< number of materials
extern int Npart;                    //!< number of particle types
extern bool lAllowHUClamping;        //!< CT numbers outside the calibration are clamped, not refused
extern bool lUseInternalHU2Mat;      //!< use the built-in HU-to-material calibration
extern bool isUsingMrHead;           //!< the built-in CT data set "MrHead" is in use
extern bool isProtonTherapy;         //!< the beams are protons
extern bool isElectroMagneticModel;  //!< electromagnetic-only physics model
extern bool isGeorayOnly;            //!< geometric rays only, no physics

}  // namespace brix
