// Machine energy table: rows, the plain machine file and the nearest-row look-ups.
#include "beam/machine.h"

#include <gtest/gtest.h>

#include "support/regex_literal.h"
#include "support/temp_dir.h"

using brix::Machine;

namespace {

// Rows get the given Bragg peaks and energies, a FWHM of 0.5 and Eu equal to E / 12, without
// printing.
Machine table(const std::vector<double>& bp, const std::vector<double>& e) {
  Machine m;
  for (std::size_t i = 0; i < bp.size(); ++i) m.add(e[i], 0.5, bp[i], e[i] / 12, false);
  return m;
}

}  // namespace

TEST(Machine, AddPrintsTheNewRowOnlyWhenVerbose) {
  Machine m;
  testing::internal::CaptureStdout();
  m.add(150, 0.85, 15.7, 150, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  Machine fresh;
  testing::internal::CaptureStdout();
  fresh.add(150, 0.85, 15.7, 150, true);
  // The verbose line shows the 1-based row number, E, Eu, the Bragg peak with two decimals and the
  // FWHM with three.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\t   1\t     150\t     150\t 15.70\t 0.850\n");
  ASSERT_EQ(m.size(), 1);
  EXPECT_EQ(m.E[0], 150);
  EXPECT_EQ(m.FWHMiso[0], 0.85);
  EXPECT_EQ(m.BP[0], 15.7);
  EXPECT_EQ(m.Eu[0], 150);
}

TEST(Machine, LoadsAPlainFileInCentimetresConvertingOnlyItsOwnRows) {
  brixtest::TempDir tmp;
  Machine m;
  m.add(70, 1.2, 4.1, 70, false);  // a row in cm from before the file
  brixtest::writeFile(tmp.file("header.txt"), "# no E BP FWHM\n");
  brixtest::writeFile(tmp.file("m.txt"), "# no E BP FWHM\n3 150.0 157.0 8.5\n4 160.0\n177.0 8.0 oops 1 2 3\n");
  testing::internal::CaptureStdout();
  // A missing file named "none" loads nothing and does not stop the run, unlike the unreadable
  // path in the death test below, and a file of header comments adds no rows.
  m.loadFromFile("none");
  m.loadFromFile(tmp.file("header.txt").c_str());
  ASSERT_EQ(m.size(), 1);
  EXPECT_EQ(m.BP[0], 4.1) << "a row added before the file keeps its centimetres";
  EXPECT_EQ(m.FWHMiso[0], 1.2);
  m.loadFromFile(tmp.file("m.txt").c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  // "4 160.0 177.0 8.0" spans two lines and still reads as one record; the text after it ends the reading.
  ASSERT_EQ(m.size(), 3);
  EXPECT_EQ(m.BP[0], 4.1);
  EXPECT_EQ(m.E[1], 150);
  // File rows give the Bragg peak and FWHM in millimetres, divided by 10 here (157.0 becomes 15.7
  // and 8.5 becomes 0.85), and Eu is set to E.
  EXPECT_DOUBLE_EQ(m.BP[1], 15.7);
  EXPECT_DOUBLE_EQ(m.FWHMiso[1], 0.85);
  EXPECT_EQ(m.Eu[1], 150);
  EXPECT_DOUBLE_EQ(m.BP[2], 17.7);
  EXPECT_NE(out.find("Building Machine from file: " + tmp.file("m.txt")), std::string::npos);
  // The summary numbers the new rows from 2, after the row that was already there, and prints
  // their centimetre values.
  EXPECT_NE(out.find("\t2 150 15.7 0.85\n\t3 160 17.7 0.8\n\n"), std::string::npos) << out;
}

TEST(MachineDeathTest, UnreadableFileStopsWithItsName) {
  // The message goes to standard output; the death test reads it on the error stream.
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        Machine().loadFromFile("/nonexistent/machine.txt");
      },
      ::testing::ExitedWithCode(1), "Error: machine file not found: /nonexistent/machine\\.txt");
}

TEST(Machine, BraggPeakLookupsSearchTheWholeTable) {
  const Machine m = table({2, 4, 6, 8}, {70, 100, 125, 145});
  struct Case {
    double depth;
    int idx, nearest;
  };
  const Case cases[] = {
      {1.9, -1, -1}, {2, 0, 0}, {3, 1, 1},   // halfway between rows 0 and 1: the deeper row
      {2.9, 1, 0},   {5, 2, 2},              // halfway again
      {7, 3, 3},     {7.5, 3, 3},            // between the last two rows: answered, not refused
      {6.9, 3, 2},   {8, 3, 3},   {8.1, -1, -1},
  };
  for (const Case& c : cases) {
    // getBPidx returns the first row whose Bragg peak is at or beyond the depth (3 gives row 1, at
    // 4), and -1 outside the 2 to 8 span. getNearestBPidx picks the closer row (2.9 gives row 0),
    // takes the deeper row on a tie, and is also -1 outside.
    EXPECT_EQ(m.getBPidx(c.depth), c.idx) << c.depth;
    EXPECT_EQ(m.getNearestBPidx(c.depth), c.nearest) << c.depth;
  }
}

TEST(Machine, EnergyLookupsReachTheLastRowAndHandleSmallTables) {
  const Machine m = table({2, 4, 6, 8}, {100, 120, 140, 160});
  struct Case {
    double e;
    int idx;
  };
  const Case cases[] = {{50, 0}, {109, 0}, {110, 1}, {139, 2}, {151, 3}, {160, 3}, {400, 3}};
  for (const Case& c : cases) {
    // getEidx picks the nearest energy, takes the higher row on a tie (110 lies halfway between
    // 100 and 120 and gives row 1), and clamps below to row 0 and above to the last row (400 gives
    // row 3).
    EXPECT_EQ(m.getEidx(c.e), c.idx) << c.e;
  }
  EXPECT_EQ(m.getEuidx(m.Eu[2]), 2);
  EXPECT_EQ(m.getEuidx(m.Eu[3] + 1), 3);
  EXPECT_EQ(m.getEuidx(0), 0);
  const Machine empty;
  // An empty table answers -1 to every look-up.
  EXPECT_EQ(empty.getEidx(100), -1);
  EXPECT_EQ(empty.getBPidx(5), -1);
  EXPECT_EQ(empty.getNearestBPidx(5), -1);
  const Machine one = table({5}, {120});
  EXPECT_EQ(one.getEidx(10), 0);
  EXPECT_EQ(one.getEuidx(1000), 0);
  EXPECT_EQ(one.getBPidx(5), 0);
  EXPECT_EQ(one.getNearestBPidx(5), 0);
  // With one row, energy look-ups always give 0, but Bragg peak look-ups still refuse any depth
  // other than the row's own 5.
  EXPECT_EQ(one.getNearestBPidx(5.1), -1);
}
