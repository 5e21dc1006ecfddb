#include "physics/ionization_detail_manager.h"

#include "core/fatal_error.h"
#include "geometry/region_manager.h"
#include "input/parsed_block.h"

namespace brix {

IonizationDetailManager ionizationDetailManager;

IonizationDetailManager::IonizationDetailManager() {
  for (int i = 1; i <= 20; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'f');
    perTrackLengthQuantities.push_back(name);
  }
}

std::string IonizationDetailManager::getComponentName(int k) const {
  if (k >= 0 && k < static_cast<int>(components.size())) return components[static_cast<std::size_t>(k)];
  std::string name = std::to_string(k);
  name.insert(0, 1, 'C');
  return name;
}

void initIonizationDetail() {
  bool asked = gBRIX.getNamedBlock("ionizationDetail", nullptr) != nullptr;
  for (const Region& r : regManager.regions)
    if (r.scorerManager.findScorer(ionizationDetailScorer) >= 0) asked = true;
  if (asked) stopNotAvailable("the ionization-detail package (an \"ionizationDetail\" block or scorer)");
}

}  // namespace brix
