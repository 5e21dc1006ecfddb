// Radiobiological models: the interface every model implements, the constant-RBE model and the writer of
// the RBE result maps.
//
// The RBE manager fills the static per-voxel inputs (dose, photon alphaX and betaX, and for the LETd
// models the LETd) for one region at a time, then calls calculate() and save() of every model for that
// region. Results (RBE, alpha, beta) describe the region processed last.
//
// Maps are written to the folder "RBE" of the output directory, named regionID + ".RBE_" / ".DoseBio_" /
// ".alpha_" / ".beta_" + model name + ".mhd", each under its write switch (lRBE_write_RBE,
// lRBE_write_DoseBio, lRBE_write_Alpha, lRBE_write_Beta). Voxels outside the region's scoring mask are
// NaN. A region ID that would leave the output folder (a path separator or "..") is refused.
#pragma once

#include <string>
#include <vector>

namespace brix {

class RBEModel {
 public:
  std::vector<double> RBE;      //!< RBE per voxel of the current region
  std::vector<double> alpha;    //!< alpha per voxel [1/Gy]
  std::vector<double> beta;     //!< beta per voxel [1/Gy2]
  std::string name = "noname";  //!< model name, used in messages and file names
  bool fixedBeta = true;        //!< the model reads no beta tables (every model but LEMI and LEMIV)

  static std::vector<double> Dose;   //!< dose per voxel of the current region [Gy]
  static std::vector<float> AlphaX;  //!< photon alpha of the tissue per voxel [1/Gy]
  static std::vector<float> BetaX;   //!< photon beta of the tissue per voxel [1/Gy2]

  RBEModel() = default;
  virtual ~RBEModel() = default;

  //! Reads the model's parameters or tables from text (the model file, possibly empty); base: nothing.
  virtual void init(const char* text);
  //! Prints the model's description; base: nothing.
  virtual void info();
  //! Per-voxel results of the current region from the static inputs; base: nothing.
  virtual void calculate();
  //! Writes the result maps of the region (see above).
  virtual void save(std::string regionID);
  //! Per-step accumulation hook; base: nothing.
  virtual void scoreEnergyDeposition(int ipart, float T, float edep, int ivoxel);
};

//! The same RBE wherever the dose is positive.
class RBE_Constant : public RBEModel {
 public:
  float value = 1;  //!< the constant RBE

  explicit RBE_Constant(float v);

  //! Reads RBE_Constant (default 1) from the main input; an unreadable value ends the run.
  void init(const char* text) override;
  void info() override;
  //! RBE = value where the dose is positive, 0 elsewhere; alpha and beta untouched.
  void calculate() override;
  //! The RBE and biological-dose maps only.
  void save(std::string regionID) override;
};

//! True when a name taken from input can name a file inside the output directory: not empty, no path
//! separator, no "..".
bool isPlainOutputName(const std::string& name);

//! The path of an RBE map: outputDir/RBE/regionID + tag + name. A region ID holding a path separator or
//! ".." ends the run with a message naming it.
std::string rbeMapPath(const std::string& regionID, const std::string& tag, const std::string& name);

}  // namespace brix
