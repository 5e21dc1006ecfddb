/*
 * Checks how the delivery manager files input lines and turns the region-hierarchy commands
 * (group:, set_parent:, allowOverlapping:, copy:) into groups, master/child attachments, overlap
 * lists and new regions. SetUp builds a fresh plan with regions A, B, C, Gantry, Nozzle, Snout and
 * Couch, besides Room and Phantom. The run helper replaces the filed hierarchy commands with its
 * own lines and parses them at once. The parent and child links only appear after masters2children
 * runs on the parsed attachments. Bad input is checked with death tests that expect exit code 1
 * and an exact message.
 */
#include <gtest/gtest.h>

#include "support/regex_literal.h"

#include "beam/delivery_manager.h"
#include "beam/delivery_test_support.h"

namespace {

using brix::deliveryManager;
using brix::regManager;
using deliverytest::region;

class RegionHierarchy : public ::testing::Test {
 protected:
  void SetUp() override {
    deliverytest::freshPlan(
        "region: A ; L=[1,1,1]\nregion: B ; L=[1,1,1]\nregion: C ; L=[1,1,1]\n"
        "region: Gantry ; L=[50,50,50]\nregion: Nozzle ; L=[5,5,5]\nregion: Snout ; L=[2,2,2]\n"
        "region: Couch ; L=[20,2,20]\n");
  }
  // Runs the given hierarchy lines (and only those).
  void run(std::initializer_list<const char*> lines) {
    // add appends, so without this clear the lines of an earlier run in the same test would be
    // parsed again.
    deliveryManager.hierarchyCommands.clear();
    for (const char* l : lines) deliveryManager.add(l);
    deliveryManager.parseRegionHierarchyCommands();
  }
};

TEST_F(RegionHierarchy, LinesAreFiledApartFromTheDirectives) {
  for (const char* l : {"group: G A", "activate: A", "copy: X A", "deliver: all", "set_parent: Gantry Couch",
                        "allowOverlapping: A B", "add_searchpath: x"})
    deliveryManager.add(l);
  // Each line is filed by its keyword: group:, copy:, set_parent: and allowOverlapping: go to the
  // hierarchy commands, the rest to the directives, each list in input order.
  EXPECT_EQ(deliveryManager.hierarchyCommands,
            (std::vector<std::string>{"group: G A", "copy: X A", "set_parent: Gantry Couch", "allowOverlapping: A B"}));
  EXPECT_EQ(deliveryManager.directives, (std::vector<std::string>{"activate: A", "deliver: all", "add_searchpath: x"}));
}

TEST_F(RegionHierarchy, GroupsHoldRegionsOnly) {
  // Traced: G gets A and B (region names match in any case), H expands G to A, B and adds C, the
  // second G line replaces G with C alone, and D's duplicates collapse to one A, leaving three
  // groups.
  run({"group: G A b", "group: H G C", "group: G C", "group: D A a A"});
  EXPECT_EQ(deliveryManager.getGroupMembers("H"), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(deliveryManager.getGroupMembers("G"), (std::vector<std::string>{"C"}));  // replaced, H unchanged
  EXPECT_EQ(deliveryManager.getGroupMembers("D"), (std::vector<std::string>{"A"}));  // the region's own ID
  EXPECT_EQ(deliveryManager.groups.size(), 3u);
  EXPECT_TRUE(deliveryManager.isGroup("H"));
  EXPECT_FALSE(deliveryManager.isGroup("h"));  // group names are exact
  std::vector<brix::Region*> list;
  // The group's members are appended as region pointers in member order, so C comes third.
  deliveryManager.addGroup("H", list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]->ID, "C");

  std::vector<std::string> tokens{"H", "a", "Phantom", "c"};
  // Group names become their members, region names become the region's own ID and repeats are
  // dropped, so "a" and "c" vanish after H has supplied A and C, and order of first appearance is
  // kept.
  deliveryManager.expandGroups(tokens);
  EXPECT_EQ(tokens, (std::vector<std::string>{"A", "B", "C", "Phantom"}));
}

TEST_F(RegionHierarchy, BadGroupLines) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"group: G A G", "recursive groups are not allowed: \ngroup:  G A G"},
      {"group: G", "syntax error: not enough parameters: group name and at least one region are needed"},
      {"group:", "syntax error: empty line!"},
      {"group: G A,B", "not a region or a group: A,B"},
  };
  // Each line runs in its own death test, so a failing case leaves the fixture's state untouched.
  // In "A,B" no space follows the comma, so it stays one token that names neither a region nor a
  // group.
  for (const auto& c : cases)
    EXPECT_EXIT(run({c.line}), ::testing::ExitedWithCode(1), brixtest::literal(c.message)) << c.line;
  // Assigned directly so that the line, which has no colon after its keyword, reaches the parser
  // without going through add.
  deliveryManager.hierarchyCommands = {"group G A"};
  EXPECT_EXIT(deliveryManager.parseRegionHierarchyCommands(), ::testing::ExitedWithCode(1),
              brixtest::literal("Error in regionHierarchyCommands: syntax not correct at line\ngroup G A"));
}

TEST_F(RegionHierarchy, MastersCarryTheirChildren) {
  // Both set_parent lines for Gantry end up in one list headed by the parent, and the group G
  // contributes its member Couch. A comma followed by a space separates names like a space does.
  run({"set_parent: Gantry, Nozzle Snout", "group: G Couch", "set_parent: Gantry G"});
  EXPECT_EQ(deliveryManager.attachments,
            (std::vector<std::vector<std::string>>{{"Gantry", "Couch", "Nozzle", "Snout"}}));
  // Lookups by ID ignore case. isAttached holds only for a child, never for the master itself.
  EXPECT_TRUE(deliveryManager.hasAttachedRegions("GANTRY"));
  EXPECT_TRUE(deliveryManager.isAttached("snout"));
  EXPECT_FALSE(deliveryManager.isAttached("Gantry"));
  EXPECT_EQ(deliveryManager.getAttachedRegions("gantry").size(), 3u);

  // Until this call the attachments are only lists of IDs; here they become parent indices and
  // child arrays.
  deliveryManager.masters2children();
  const brix::Region& gantry = region("Gantry");
  // A master without a parent of its own hangs under the Room at index 0.
  EXPECT_EQ(gantry.parIdx, 0);
  EXPECT_EQ(region("Nozzle").parIdx, gantry.ireg);
  EXPECT_EQ(region("Couch").parIdx, gantry.ireg);
  ASSERT_EQ(gantry.nchild, 3);
  EXPECT_EQ(gantry.children[0], region("Couch").ireg);
  // The Room's children: every region without a parent, in index order.
  const brix::Region& room = regManager.regions[0];
  // children is a plain array whose length is nchild.
  std::vector<int> roomChildren(room.children, room.children + room.nchild);
  std::vector<int> expected;
  // Nozzle, Snout and Couch are missing here because Gantry holds them.
  for (const char* id : {"Phantom", "A", "B", "C", "Gantry"}) expected.push_back(region(id).ireg);
  EXPECT_EQ(roomChildren, expected);
  EXPECT_EQ(room.parIdx, 255);
}

TEST_F(RegionHierarchy, BadSetParentLines) {
  const struct {
    std::vector<const char*> lines;
    const char* message;
  } cases[] = {
      {{"set_parent: Gantry Nozzle", "set_parent: Couch, Nozzle"}, "the region Nozzle belongs already to parent region Gantry"},
      {{"set_parent: Gantry"}, "not enough parameters: parent region and at least one other region are needed"},
      {{"group: G A", "set_parent: G B"}, "the referenced region is a group: G\ninstead it must be a single region"},
      {{"set_parent: Gantry Nowhere"}, "not a region: Nowhere"},
      {{"set_parent: Gantry gantry"}, "recursive set_parent directives are not allowed: \nset_parent:  Gantry gantry"},
      // A loop of masters and an attachment to the Room would break the region tree.
      {{"set_parent: Gantry Nozzle", "set_parent: Nozzle Gantry"}, "would make the region Gantry its own ancestor"},
      {{"set_parent: Room A"}, "the world region Room cannot be a parent"},
  };
  // Each case adds and parses inside its own death test, so the lines of earlier cases never pile
  // up in the parent process.
  for (const auto& c : cases) {
    std::vector<std::string> lines(c.lines.begin(), c.lines.end());
    EXPECT_EXIT(
        {
          for (const auto& l : lines) deliveryManager.add(l);
          deliveryManager.parseRegionHierarchyCommands();
        },
        ::testing::ExitedWithCode(1), brixtest::literal(c.message))
        << c.message;
  }
  // A parent that names no region when the links are rebuilt.
  run({"set_parent: Ghost A"});
  // The earlier run succeeded: parsing does not check that the parent exists, and the unknown
  // parent Ghost is only reported once the links are rebuilt.
  EXPECT_EXIT(deliveryManager.masters2children(), ::testing::ExitedWithCode(1),
              brixtest::literal("the parent region Ghost is not defined"));
}

TEST_F(RegionHierarchy, OverlapListsAndCopies) {
  // On the allowOverlapping lines each named region gets the indices of the others; "A a" names
  // one region twice and adds nothing, since a region is never listed against itself. On copy:,
  // the new name comes first and the source second.
  run({"allowOverlapping: A, B C", "allowOverlapping: A a", "copy: Phantom2, Phantom"});
  auto ids = [](const char* id) { return region(id).allowOverlapping; };
  const int a = region("A").ireg, b = region("B").ireg, c = region("C").ireg;
  EXPECT_EQ(ids("A"), (std::vector<int32_t>{b, c}));
  EXPECT_EQ(ids("B"), (std::vector<int32_t>{a, c}));
  EXPECT_EQ(ids("C"), (std::vector<int32_t>{a, b}));
  const brix::Region& copy = region("Phantom2");
  // The copy is appended as the last region and keeps the source's nn.
  EXPECT_EQ(copy.ireg, regManager.regions.size() - 1);
  EXPECT_EQ(copy.nn.x, region("Phantom").nn.x);

  // The child process inherits Phantom2 from the run above, so the repeated copy finds its new
  // name taken.
  EXPECT_EXIT(run({"copy: Phantom2 Phantom"}), ::testing::ExitedWithCode(1),
              brixtest::literal("copy: directive\nnew region exists already Phantom2"));
  EXPECT_EXIT(run({"copy: X Nowhere"}), ::testing::ExitedWithCode(1), brixtest::literal("not a region: Nowhere"));
  EXPECT_EXIT(run({"copy: X"}), ::testing::ExitedWithCode(1),
              brixtest::literal("not enough parameters: source and destination region names are needed"));
  EXPECT_EXIT(run({"allowOverlapping: A Nowhere"}), ::testing::ExitedWithCode(1),
              brixtest::literal("Region not found.\nOffending input: Nowhere"));
}

}  // namespace
