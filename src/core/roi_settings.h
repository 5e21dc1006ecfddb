// Region of interest, dose prescription and optimiser settings.
#pragma once

#include <vector>

namespace brix {

extern std::vector<int> CT2PTVIdx;  //!< CT label of each target volume
extern std::vector<int> CT2OARIdx;  //!< CT label of each organ at risk
extern int nptv;                    //!< number of target volumes
extern int noar;                    //!< number of organs at risk
extern int ptvMask;                 //!< bit mask of the target volumes
extern int oarMask;                 //!< bit mask of the organs at risk
extern int roiType;                 //!< shape of the old-style region of interest
extern int binningDVH;              //!< bins of the dose-volume histograms
extern int optIterMax;              //!< largest number of optimiser iterations
extern float roiP1;                 //!< first shape parameter of the region of interest [cm]
extern float roiP2;                 //!< second shape parameter of the region of interest [cm]
extern float roiP3;                 //!< third shape parameter of the region of interest [cm]
extern float roiOffx;               //!< offset of the region of interest along x [cm]
extern float roiOffy;               //!< offset of the region of interest along y [cm]
extern float roiOffz;               //!< offset of the region of interest along z [cm]
extern float oarDefaultWeight;      //!< default weight of the organs at risk
extern double roiSmoothLen;         //!< smoothing length of the region of interest [cm]
extern double doseLevel;            //!< prescribed dose [Gy]
extern double optConv;              //!< convergence goal of the optimiser
extern double optScalingFactor;     //!< scaling factor of the optimiser
extern bool lOptimize;              //!< optimise the pencil-beam weights
extern bool lOptimizeOnly;          //!< run the optimiser only
extern bool lRecalculationMode;     //!< recalculation of a plan
extern bool lTPSMode;               //!< treatment-planning mode
extern bool lPencilBeamMode;        //!< pencil-beam mode
extern bool lSkimmerMode;           //!< spot-skimmer mode
extern bool lROIselect;             //!< select by region of interest
extern bool lloadCT;                //!< load a CT
extern bool lloadROI;               //!< load a region-of-interest file
extern bool lflipZCT;               //!< flip the CT along z
extern bool lWaterPhantom;          //!< water box phantom
extern bool lPhantomCanOverlap;     //!< the phantom may overlap other regions
extern bool lCTClipping;            //!< clip the CT
extern int nprimClipping;           //!< primaries of the clipping pass
extern bool ldensityripple;         //!< density ripple
extern bool lOldROIDefinitionFound; //!< the input defines an old-style region of interest ("roiType")

}  // namespace brix
