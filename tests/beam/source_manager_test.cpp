// The source list and the thinning of the beam list by pencil-beam line.
#include "beam/source_manager.h"

#include <gtest/gtest.h>

#include "beam/pencil_beams.h"

using brix::penbeams;

namespace {

// Builds a beam on pencil-beam line `line` at (x, y, 0) with the given ID, leaving every other
// field at its default.
brix::PencilBeam spot(int line, float x, float y, const std::string& id) {
  brix::PencilBeam b;
  b.pbline = line;
  b.P = brix::vec3dRT(x, y, 0);
  b.ID = id;
  return b;
}

// Joins the IDs of the global penbeams in their current order, each followed by a space, so an
// expected string such as "a c e f " ends in a space.
std::string ids() {
  std::string s;
  for (const auto& b : penbeams) s += b.ID + " ";
  return s;
}

}  // namespace

TEST(SourceManager, ListsSourcesAndRefusesIndicesOutsideTheList) {
  brix::SourceManager m;
  EXPECT_EQ(m.getSource(0), nullptr);
  int a = 0, b = 0;
  m.add(reinterpret_cast<brix::Source*>(&a));
  m.add(reinterpret_cast<brix::Source*>(&b));
  EXPECT_EQ(m.numSources(), 2);
  EXPECT_EQ(m.getSource(1), reinterpret_cast<brix::Source*>(&b));
  // Only indices 0 to numSources()-1 give a pointer; -1 and 2 both fall outside a list of two.
  EXPECT_EQ(m.getSource(-1), nullptr);
  EXPECT_EQ(m.getSource(2), nullptr);
  testing::internal::CaptureStdout();
  m.info();
  // info numbers the sources from 1, not from 0.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "List of sources:\n 1: source ???\n 2: source ???\n");
  m.reset();
  EXPECT_EQ(m.numSources(), 0);
  EXPECT_EQ(brix::sourceManager.numSources(), 0) << "no run path adds a source";
}

TEST(FilterPBline, KeepsEachLinesSpotsAtTheGivenSpacing) {
  struct Case {
    double ds;
    const char* kept;
    const char* counts;
  };
  // Line 1: spots 0.5 cm apart along x; line 2: three spots along y, 0.4 cm apart.
  const Case cases[] = {
      {1.0, "a c e f ", "Num of pblines: 2\nOld count of pencilbeams 8\nNew count of pencilbeams 4\n"},
      {0.5, "a b c d e f h ", "Num of pblines: 2\nOld count of pencilbeams 8\nNew count of pencilbeams 7\n"},
      {0.4, "a b c d e f g h ", "Num of pblines: 2\nOld count of pencilbeams 8\nNew count of pencilbeams 8\n"},
      {0.0, "a b c d e f g h ", "Num of pblines: 2\nOld count of pencilbeams 8\nNew count of pencilbeams 8\n"},
      {5.0, "a f ", "Num of pblines: 2\nOld count of pencilbeams 8\nNew count of pencilbeams 2\n"},
  };
  for (const Case& c : cases) {
    // The list is rebuilt for every case because filterPBline thins the global penbeams in place.
    penbeams = {spot(1, 0, 0, "a"),   spot(1, 0.5f, 0, "b"), spot(1, 1.0f, 0, "c"), spot(1, 1.5f, 0, "d"),
                spot(1, 2.0f, 0, "e"), spot(2, 0, 3, "f"),    spot(2, 0, 3.4f, "g"), spot(2, 0, 3.8f, "h")};
    testing::internal::CaptureStdout();
    brix::filterPBline(c.ds);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ids(), c.kept) << c.ds;
    EXPECT_EQ(out, std::string("\n") + c.counts) << c.ds;
  }
}

TEST(FilterPBline, LeavesASingleBeamAlone) {
  penbeams = {spot(4, 1, 1, "only")};
  testing::internal::CaptureStdout();
  brix::filterPBline(2.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ids(), "only ");
  // Emptied so later tests start without this beam in the global list.
  penbeams.clear();
}
