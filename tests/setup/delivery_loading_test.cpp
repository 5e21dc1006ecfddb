/*
 * Tests loadDeliverySequence, which reads the directives of the parsed input block gBRIX into the
 * global deliveryManager. It keeps hierarchy commands (group, copy, set_parent) apart from the
 * directive list, and it appends "deliver: all" when no deliver directive was given. The fixture
 * resets the manager, the parsed block and the delivery verbosity around each test because all of
 * them are globals. load captures stdout so the notice about the default directive can be checked.
 */
#include "setup/delivery_loading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "beam/delivery_manager.h"
#include "core/colors.h"
#include "core/verbosity.h"
#include "input/parsed_block.h"

namespace {

using Lines = std::vector<std::string>;

class DeliveryLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    brix::disableOutputColoring();
    brix::deliveryManager = brix::DeliveryManager();
    // Level 3 is the level at which the default-directive notice is printed.
    brix::Verbose[brix::kVerbosityDelivery] = 3;
  }
  void TearDown() override {
    brix::deliveryManager = brix::DeliveryManager();
    brix::gBRIX = brix::ParsedBlock();
  }
  // Loads the sequence of the input text; returns what was printed.
  std::string load(const std::string& input) {
    brix::gBRIX = brix::ParsedBlock();
    brix::gBRIX.init("test", input, 1, 0);
    testing::internal::CaptureStdout();
    brix::loadDeliverySequence();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(DeliveryLoading, DefaultDeliveryIsAppended) {
  const struct {
    const char* input;
    Lines directives;
    Lines hierarchy;
    bool defaulted;
  } cases[] = {
      {"nprim = 10\n", {"deliver: all"}, {}, true},
      {"activate: A\ntransform: A rotate z 9\n", {"activate: A", "transform: A rotate z 9", "deliver: all"}, {}, true},
      {"save_scorers: x\ndeliver:  Field_1 ,pb 1 2\nactivate: B\n", {"save_scorers: x", "deliver:  Field_1 ,pb 1 2", "activate: B"}, {}, false},
      {"predelivery_script: a.sh\npostdelivery_script: b.sh\n",
       {"predelivery_script: a.sh", "postdelivery_script: b.sh", "deliver: all"}, {}, true},
      {"group: G A\ndeactivate: all\ncopy: X A\npostrun_script: p.py\nset_parent: A B\n",
       {"deactivate: all", "postrun_script: p.py", "deliver: all"}, {"group: G A", "copy: X A", "set_parent: A B"}, true},
  };
  for (const auto& c : cases) {
    // Reset for each case so that directives of an earlier case do not accumulate.
    brix::deliveryManager = brix::DeliveryManager();
    const std::string out = load(c.input);
    EXPECT_EQ(brix::deliveryManager.directives, c.directives) << c.input;
    EXPECT_EQ(brix::deliveryManager.hierarchyCommands, c.hierarchy) << c.input;
    // Only the third case names a deliver directive, so it alone gets no appended default and no
    // notice.
    EXPECT_EQ(out == "I've not found any delivering directive => appending default directive deliver: all\n",
              c.defaulted)
        << c.input << out;
  }
  brix::deliveryManager = brix::DeliveryManager();
  brix::Verbose[brix::kVerbosityDelivery] = 2;
  EXPECT_EQ(load(""), "");  // quiet below level 3
  EXPECT_EQ(brix::deliveryManager.directives, Lines{"deliver: all"});
}

TEST_F(DeliveryLoading, ManagerDefaultSequenceWhenNothingWasAdded) {
  brix::deliveryManager.init();
  // The default entries keep their trailing space and the double space after "deliver:", and the
  // comparison is exact.
  EXPECT_EQ(brix::deliveryManager.directives, (Lines{"activate: all ", "deliver:  all "}));
  brix::deliveryManager.init();  // only when empty
  EXPECT_EQ(brix::deliveryManager.directives.size(), 2u);
}

}  // namespace
