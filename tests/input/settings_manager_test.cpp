/*
 * Checks how SettingsManager turns "set" blocks of a parsed input into setting requests and how
 * info() lists them. import takes one block and echoes it to stdout when its second argument is
 * true; every setting name in the block becomes one request, while region and material entries
 * only narrow the requests and an ID leading a one-line block names them. reset() empties the
 * requests.
 */
#include "input/settings_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "input/parsed_block.h"

namespace brix {
namespace {

// Imports every "set" block in order, discards the echo, checks that the first block has no
// unparsed parameters left, then returns what info() prints.
std::string importAndList(SettingsManager& m, const std::string& text) {
  ParsedBlock root;
  root.init("gBRIX", text, 1, 0);
  testing::internal::CaptureStdout();
  for (ParsedBlock* b : root.getNamedBlockList("set")) m.import(b, true);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(root.getNamedBlock("set", nullptr)->checkUnparsedParameters(), 0);
  testing::internal::CaptureStdout();
  m.info();
  return testing::internal::GetCapturedStdout();
}

TEST(SettingsManager, ImportsRequestsInOrder) {
  SettingsManager m;
  // Particles and materials were not given, so they read "for all", while the regions entry limits
  // the one request.
  EXPECT_EQ(importAndList(m, "set: lTracking_nuc=false; regions=phantom"),
            "Settings requests:\n set: lTracking_nuc = false for all particles  for all materials  for regions = "
            "[phantom]\n");
  SettingsManager n;
  // The two one-line settings become two requests and the multi-line one a third; its value keeps
  // the space after "=", hence "=  3".
  EXPECT_EQ(importAndList(n, "set: a=1; b=2\nset<\n c = 3\n materials = ALL\nset>"),
            "Settings requests:\n"
            " set: a = 1 for all particles  for all materials  for all regions \n"
            " set: b = 2 for all particles  for all materials  for all regions \n"
            " set: c =  3 for all particles  for materials = [ALL] for all regions \n");
  ASSERT_EQ(n.requests.size(), 3u);
  EXPECT_EQ(n.requests[2].materials, (std::vector<std::string>{"ALL"}));
  // A one-line block may begin with its ID: it names the requests and is no setting.
  SettingsManager withID;
  EXPECT_EQ(importAndList(withID, "set: nucOff; lTracking_nuc=false; regions=Phantom"),
            "Settings requests:\n set: nucOff: lTracking_nuc = false for all particles  for all materials  for "
            "regions = [Phantom]\n");
  ASSERT_EQ(withID.requests.size(), 1u);
  EXPECT_EQ(withID.requests[0].setID, "nucOff");
  SettingsManager o;
  // A block with only region and material entries has no setting, so it adds no request.
  importAndList(o, "set: regions=all; materials=[a,b]");
  EXPECT_TRUE(o.requests.empty());
  n.reset();
  EXPECT_TRUE(n.requests.empty());
}

TEST(SettingsManager, ImportEchoesTheBlock) {
  ParsedBlock root;
  root.init("gBRIX", "set: a=1; a=2", 1, 0);
  SettingsManager m;
  testing::internal::CaptureStdout();
  m.import(root.getNamedBlock("set", nullptr), true);
  // The echo shows the block text and its setting names joined by "|"; the repeated name "a" still
  // gives two requests.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " a=1; a=2\nparNames = a|a\n");
  EXPECT_EQ(m.requests.size(), 2u);
}

}  // namespace
}  // namespace brix
