// Set-up of the two optional scoring packages, activation and ionization detail: each is configured from
// its input block (or from an empty block "dummy", which gives its defaults) only when some region scores
// it; otherwise its blocks are consumed silently so that the final input check does not report them.
#include <iostream>
#include <string>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "input/parsed_block.h"
#include "physics/activation_manager.h"
#include "physics/ionization_detail_manager.h"
#include "tracking/step_scoring.h"

namespace brix {

namespace {

bool someRegionScores(int type) {
  for (const Region& r : regManager.regions)
    if (r.scorerManager.findScorer(type) >= 0) return true;
  return false;
}

template <typename Import>
void setUpPackage(int scorerType, const std::string& blockName, const char* notice, const std::string& secondBlock,
                  Import import) {
  if (!someRegionScores(scorerType)) {
    if (notice != nullptr) std::cout << notice << "\n";
    for (ParsedBlock* b = gBRIX.getNamedBlock(blockName, nullptr); b != nullptr; b = gBRIX.getNamedBlock(blockName, b)) {
    }
    return;
  }
  ParsedBlock* block = gBRIX.getNamedBlock(blockName, nullptr);
  if (block != nullptr) {
    import(block);
    if (gBRIX.getNamedBlock(blockName, block) != nullptr) {
      std::cerr << redcolor << secondBlock << normalcolor << std::endl;
      endProcess(kExitError, false);
    }
  } else {
    ParsedBlock dummy;
    dummy.init("dummy", "", 0, 0);
    import(&dummy);
  }
}

}  // namespace

void initActivation() {
  setUpPackage(activationScorer, "activation",
               Verbose[kVerbosityActivation] > 0 ? "no activation was requested" : nullptr,
               "Error: only one activation block is allowed in input file",
               [](ParsedBlock* b) {
                 ActivationManager::GetActivationManager().import(b);
                 activationScoreMatFn = [](int imat, float pathLength, float T, std::vector<float>& out) {
                   ActivationManager::GetActivationManager().ScoreMat(imat, pathLength, T, out);
                 };
               });
}

void initIonizationDetail() {
  setUpPackage(ionizationDetailScorer, "ionizationDetail", nullptr,
               "Error: only one IonizationDetail block is allowed in input file",
               [](ParsedBlock* b) {
                 ionizationDetailManager.import(b);
                 ionizationDetailScoreFn = [](Step& step, float l, float q, std::vector<float>& out) {
                   ionizationDetailManager.Score(step, l, q, out);
                 };
               });
}

}  // namespace brix
