#include "physics/activation_manager.h"

#include "core/fatal_error.h"
#include "geometry/region_manager.h"
#include "input/parsed_block.h"

namespace brix {

ActivationManager* ActivationManager::GetActivationManager() { return nullptr; }

std::vector<float> ActivationManager::getRescalingWeights(const Region&) {
  stopNotAvailable("the activation package");
}

std::string ActivationManager::getScorerName(int) { stopNotAvailable("the activation package"); }

void initActivation() {
  bool asked = gBRIX.getNamedBlock("activation", nullptr) != nullptr;
  for (const Region& r : regManager.regions)
    if (r.scorerManager.findScorer(activationScorer) >= 0) asked = true;
  if (asked) stopNotAvailable("the activation package (an \"activation\" block or an activation scorer)");
}

}  // namespace brix
