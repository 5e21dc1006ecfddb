// The activation package as the set-up and the result output reach it. The package itself (isotope
// production cross sections, target-atom weights) is not in this build: the set-up stops with "not
// available" when a run asks for activation, so no activation scorer reaches the output.
#pragma once

#include <string>
#include <vector>

namespace brix {

struct Region;

class ActivationManager {
 public:
  //! The run's activation manager; null while the package is not in this build.
  static ActivationManager* GetActivationManager();
  //! Target atoms per voxel: density * 6.0221409e-4 / mean atomic mass of the voxel's material.
  std::vector<float> getRescalingWeights(const Region& region);
  //! Name of produced isotope k (scorer component k).
  std::string getScorerName(int k);
};

//! Set-up step of the activation package: nothing when the run asks for no activation (no "activation"
//! block, no activation scorer); otherwise the run stops with "not available in this build".
void initActivation();

}  // namespace brix
