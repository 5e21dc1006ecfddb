// Phenomenological proton RBE models driven by the dose-averaged LET: each gives the linear-quadratic
// alpha and beta of a voxel from its LETd and the photon alphaX and betaX of the tissue, and from them
// the RBE at the voxel's dose by solving alphaX Dx + betaX Dx^2 = alpha D + beta D^2 for the photon dose Dx.
//
// Sources: Carabe-Fernandez et al., Int J Radiat Biol 83 (2007) 27; McNamara et al., Phys Med Biol 60
// (2015) 8399; Chen & Ahmad, Radiat Prot Dosim 149 (2012) 116; Wedenberg et al., Acta Oncol 52 (2013) 580;
// Wilkens & Oelfke, Phys Med Biol 49 (2004) 2811. Fitted to proton cell-survival data, roughly LETd 1-20
// keV/um; outside that range they extrapolate.
//
// LETd reaches the models in MeV/cm (the RBE manager multiplies the mass LETd of the scorer by the
// voxel's density) and the formulas use keV/um = 0.1 x MeV/cm. Below 1e-4 Gy the RBE takes its low-dose
// limit alpha/alphaX + (beta/alphaX) D. Inputs and results are single precision.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include "radiobiology/rbe_model.h"

namespace brix {

class RBE_LETdModel : public RBEModel {
 public:
  static std::vector<double> LETd;  //!< LETd per voxel of the current region [MeV/cm]

  RBE_LETdModel() { name = "GenericLETdModel"; }
  //! Fills RBE, alpha and beta for every voxel from the static inputs.
  void calculate() override;

 protected:
  //! Whether the model computes the voxel (else RBE, alpha and beta are 0).
  virtual bool applies(float D, float L, float alphaX, float betaX) const = 0;
  //! alpha and beta of the voxel; L in keV/um.
  virtual void alphaBeta(float L, float alphaX, float betaX, float& a, float& b) const = 0;
  //! RBE for D >= 1e-4 Gy.
  virtual float rbeAt(float D, float a, float b, float alphaX, float betaX) const;
  //! Called after each computed voxel (diagnostics); base: nothing.
  virtual void afterVoxel(std::size_t) {}
  //! Reads one float parameter from the main input; an unreadable or non-finite value ends the run.
  void readParam(const char* key, float& field, float def) const;
  //! Prints "RBE model: " name and each label followed by its value.
  void printParams(std::initializer_list<std::pair<const char*, float>> params) const;
};

class RBE_Carabe : public RBE_LETdModel {
 public:
  float p1 = 0.843f, p2 = 0.154f, p3 = 2.686f, p4 = 1.09f, p5 = 0.006f;
  RBE_Carabe() { name = "Carabe"; }
  void init(const char* text) override;
  void info() override;

 protected:
  bool applies(float D, float L, float alphaX, float betaX) const override;
  void alphaBeta(float L, float alphaX, float betaX, float& a, float& b) const override;
};

class RBE_McNamara : public RBE_LETdModel {
 public:
  float p0 = 0.99064f, p1 = 0.35605f, p2 = 1.1012f, p3 = -0.0038703f;
  RBE_McNamara() { name = "McNamara"; }
  void init(const char* text) override;
  void info() override;

 protected:
  bool applies(float D, float L, float alphaX, float betaX) const override;
  void alphaBeta(float L, float alphaX, float betaX, float& a, float& b) const override;
};

class RBE_Chen : public RBE_LETdModel {
 public:
  float lambda1 = 0.0013f, lambda2 = 0.045f, alpha1 = 0.1f;
  RBE_Chen() { name = "Chen"; }
  void init(const char* text) override;
  void info() override;

 protected:
  bool applies(float D, float L, float alphaX, float betaX) const override;
  void alphaBeta(float L, float alphaX, float betaX, float& a, float& b) const override;
  float rbeAt(float D, float a, float b, float alphaX, float betaX) const override;
  void afterVoxel(std::size_t i) override;
};

class RBE_Wedenberg : public RBE_LETdModel {
 public:
  float c1 = 0.434f;
  RBE_Wedenberg() { name = "Wedenberg"; }
  void init(const char* text) override;
  void info() override;

 protected:
  bool applies(float D, float L, float alphaX, float betaX) const override;
  void alphaBeta(float L, float alphaX, float betaX, float& a, float& b) const override;
};

class RBE_Wilkens : public RBE_LETdModel {
 public:
  float lambda = 0.02f, alpha0 = 0.1f;
  RBE_Wilkens() { name = "Wilkens"; }
  void init(const char* text) override;
  void info() override;
  void calculate() override;

 protected:
  bool applies(float D, float L, float alphaX, float betaX) const override;
  void alphaBeta(float L, float alphaX, float betaX, float& a, float& b) const override;
  float rbeAt(float D, float a, float b, float alphaX, float betaX) const override;
};

}  // namespace brix
