// The RBE manager: creates the radiobiological models the input switches on, loads their files, switches
// on the per-voxel quantities they need during tracking (LETd, dose-weighted alpha and sqrt(beta)), and
// after tracking hands every RBE-requested region to every model, which computes and writes its maps.
//
// Model order (fixed, whatever the input order): Constant, Carabe, Chen, Wedenberg, Wilkens, McNamara,
// LEM1, LEMI, LEMIV, MKMPIDE; at most one of the last four (table-based) per run. Model files are read
// from rootDir (the folder "inp" of the input directory).
//
// LETd: the region's LETd scorer gives mass LETd [MeV cm2/g]; the models receive LETd in MeV/cm, the
// mass LETd times the voxel's density, so that a bone voxel is not treated as water.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "radiobiology/rbe_model.h"
#include "radiobiology/rbe_table_model.h"

namespace brix {

struct Region;

class RBEManager {
 public:
  std::vector<std::unique_ptr<RBEModel>> models;  //!< the models, in creation order
  float alphaX = 0.0722f;                         //!< default photon alpha of tissue [1/Gy] ("RBE_alphaX")
  float betaX = 0.0502f;                          //!< default photon beta of tissue [1/Gy2] ("RBE_betaX")
  std::string rootDir;                            //!< folder of the model parameter and table files
  RBE_TableModel* tableModel = nullptr;           //!< the table-based model in use, or null

  RBEManager() = default;

  void setRootDir(std::string dir) { rootDir = std::move(dir); }
  std::string getRootDir() const { return rootDir; }

  //! Creates and initialises the models from the main input (the argument is not used). Stops the run
  //! for an unreadable key, a missing table file or more than one table-based model.
  void init(const char* text = nullptr);
  //! Prints the manager and each model (radiobiology verbosity 3 or more).
  void info();
  //! Gives the region named Phantom the RBE request and every RBE-requested region the scorers the
  //! models read (energy deposit and dose; LETd with two components when LETd scoring is on; alpha/beta
  //! with two or three components when a table model scores). Nothing without a model. For the run set-up.
  void requestScorers();
  //! Computes and writes the RBE results of every model for every RBE-requested region. A region whose
  //! largest dose is below 0.01 Gy, far below a treatment fraction's, gets one warning naming it, that dose
  //! and the key N that scales it, when a model other than the constant one depends on the dose.
  void calculateRBE();
  //! Fills the static model inputs from region r: dose, LETd in MeV/cm, alphaX and betaX per voxel.
  void fillModelInputs(Region& r);
  //! alpha and sqrt(beta) of particle ipart at Tu [MeV/u] from the table model; 0 and 0 without one.
  void getRBE_alpha_sqrtBeta(int ipart, float Tu, float& alpha, float& sqrtBeta) const;

  // The table model's tables for the GPU engine; null without a table model.
  std::vector<int32_t>* getRBETB_partSwitchboard();
  std::vector<float>* getRBETB_Tumin();
  std::vector<float>* getRBETB_fLog2Idx();
  std::vector<std::vector<float>>* getRBETB_alphaTu();
  std::vector<std::vector<float>>* getRBETB_sqrtBetaTu();
};

extern RBEManager rbeManager;  //!< the program's RBE manager (defined with the other managers)

}  // namespace brix
