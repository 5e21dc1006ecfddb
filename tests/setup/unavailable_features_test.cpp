// The set-up's single point of refusal: what the input asks for and this build cannot do stops the run
// there, before any primary exists; a run that asks for nothing of the kind goes on.
#include <gtest/gtest.h>

#include <memory>

#include "core/output_switches.h"
#include "radiobiology/rbe_manager.h"
#include "radiobiology/rbe_model.h"
#include "setup/run_setup.h"

namespace brix {
namespace {

TEST(UnavailableFeatures, PluginRbeCalculationIsRefusedAtTheSetUp) {
  rbeManager.models.clear();
  useExternalRBEManager = true;
  refuseUnavailableFeatures();  // no RBE model: nothing to calculate, nothing refused
  rbeManager.models.push_back(std::make_unique<RBEModel>());
  EXPECT_EXIT(refuseUnavailableFeatures(), ::testing::ExitedWithCode(1),
              "not available in this build: the RBE calculation of a plugin\\. The run stops here\\.");
  useExternalRBEManager = false;
  refuseUnavailableFeatures();  // the built-in models run
  rbeManager.models.clear();
}

}  // namespace
}  // namespace brix
