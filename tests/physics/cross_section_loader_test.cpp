// Activation cross-section tables: both text forms, every rejection text, the resampling onto the
// package's 0-300 MeV grid, and the built-in tables of the data repository.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/data_manager.h"
#include "core/verbosity.h"
#include "physics/cross_section_loader.h"
#include "../support/temp_dir.h"

namespace brix {
namespace {

CrossSectionLoader fromText(const std::string& text) {
  std::istringstream in(text);
  return CrossSectionLoader("table.txt", in);
}

// The reason a table is rejected, or "" when it loads.
std::string rejection(const std::string& text) {
  try {
    fromText(text);
  } catch (const CSFormatException& e) {
    EXPECT_EQ(e.fileName, "table.txt");
    return e.what();
  }
  return "";
}

TEST(CrossSectionLoader, EveryRejectionText) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"# E sigma\n1 2\n3 4\n", "Encountered non numerical value"},  // a comment sign on the first line
      {"5\n", "Unknown format for CS file"},                          // a single number
      {"", "Unknown format for CS file"},                             // no token at all
      {"1 2 3 4\n", "Unknown format for CS file"},                    // four tokens
      {"1 2\n", "CS file needs more than 2 points"},                  // one point
      {"1 2\n3 4\n3 5\n", "Energies must be ordered"},                // equal energies
      {"1 2\n3 4\n2 5\n", "Energies must be ordered"},                // falling energies
      {"1 2\nx 4\n", "Encountered non numerical value"},
      {"3 0 10\n1\n2\n", "Inconsistent number of points in file"},   // fewer values than N
      {"3 0 10\n1\n2\n3\n4\n", "Inconsistent number of points in file"},  // more
      {"3.0 0 10\n1\n2\n3\n", "For LUT format first value must be an integer"},
      {"1 0 10\n1\n", "CS file needs more than 2 points"},
      {"3 10 0\n1\n2\n3\n", "Emax must be greater than Emin"},
      {"3 0 10\n1\nabc\n3\n", "Encountered non numerical value"},
      {"-1 2\n3 4\n", "Energies must be positive"},
      {"1 -2\n3 4\n", "Cross sections must be positive"},
      {"1 0\n3 0\n", "No non-zero cross sections found"},
      {".5 1\n1 2\n", "Encountered non numerical value"},  // the first token must begin with an integer
      {"99999999999 1\n1e12 2\n", "Encountered non numerical value"},  // beyond the integer range
      {"1 1e50\n2 1\n", "Encountered non numerical value"},            // beyond single precision
      {"1x 2\n3 4\n", "Encountered non numerical value"},  // the first line's tokens are read whole
      // "nan" and "inf" read as numbers but order nothing: a NaN energy passed the ordering check.
      {"1 2\nnan 3\n4 5\n", "Encountered non numerical value"},
      {"1 2\n3 inf\n", "Encountered non numerical value"},
      {"3 0 inf\n1\n2\n3\n", "Encountered non numerical value"},
  };
  for (const Case& c : cases) EXPECT_EQ(rejection(c.text), c.reason) << c.text;
}

// A fault of one value names its line and the value as written; cross sections above 10000 mb (five times
// the reaction cross section of the heaviest nuclei) are refused like negative ones.
TEST(CrossSectionLoader, FaultsNameTheirLineAndValue) {
  struct Case {
    const char* text;
    const char* reason;
    int line;
    const char* value;
  };
  const Case cases[] = {
      {"1 2\n3 4\n5 1e5\n", "Cross sections must be at most 10000 mb", 3, "100000"},
      {"1 2\n3 4\n5 -1\n", "Cross sections must be positive", 3, "-1"},
      {"3 0 10\n1\n2e4\n3\n", "Cross sections must be at most 10000 mb", 3, "20000"},
      {"1 2\n3 4\n2 5\n", "Energies must be ordered", 3, "2"},
      {"1 2\nx 4\n", "Encountered non numerical value", 2, "x"},
      {"1x 2\n3 4\n", "Encountered non numerical value", 1, "1x"},
      {"-1 2\n3 4\n", "Energies must be positive", 1, "-1"},
      {"3 10 0\n1\n2\n3\n", "Emax must be greater than Emin", 1, "0"},
      {"3 0 10\n1\n2\n", "Inconsistent number of points in file", 0, ""},
  };
  for (const Case& c : cases) {
    try {
      fromText(c.text);
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const CSFormatException& e) {
      EXPECT_STREQ(e.what(), c.reason) << c.text;
      EXPECT_EQ(e.line, c.line) << c.text;
      EXPECT_EQ(e.value, c.value) << c.text;
    }
  }
  EXPECT_EQ(rejection("1 2\n3 10000\n"), "");  // the largest cross section a table may give
}

// The two-column form as measured tables are written: tokens after the second (an uncertainty) are not read,
// and an empty line ends the table, so a note after it is no part of it; lines after the end that read as
// rows are not read either, and the loader keeps where they stand for the warning of the activation
// package. A row cut short to one number, or a bad number inside the rows, is refused naming its line
// and the row. A table on a uniform grid keeps its rows of one number each, blank lines passed over.
TEST(CrossSectionLoader, TwoColumnTablesEndAtAnEmptyLineAndIgnoreFurtherColumns) {
  const struct {
    const char* text;
    int endLine, ignoredRowLine;
  } read[] = {
      {"1 10\n2 20\n3 30\n", 0, 0},
      {"1 10\n2 20 0.5\n3 30 0.7 mb\n", 0, 0},                      // an uncertainty column, a unit
      {"1 10\n2 20\n3 30\n\n# source: measured 2019\n", 4, 0},     // a note after the table
      {"1 10\n2 20\n3 30\n   \t\r\nsee 4 50\n", 4, 0},            // a blank line; words, not a row
      {"1 10\n2 20\n3 30\n\n# rows of 2018:\n4 40\n5 50\n", 4, 6},  // rows after the end
      {"1 10\n2 20\n3 30\nEND\n4 40\n", 4, 5},                    // a word of its own ends it too
  };
  for (const auto& k : read) {
    SCOPED_TRACE(k.text);
    const CrossSectionLoader a = fromText(k.text);
    ASSERT_TRUE(a.good());
    EXPECT_EQ(a.energies, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(a.crossSections, (std::vector<float>{10, 20, 30}));
    EXPECT_EQ(a.endLine, k.endLine);
    EXPECT_EQ(a.ignoredRowLine, k.ignoredRowLine);
  }
  // After the first line, characters after a number are ignored; tabs and CR separate tokens.
  const CrossSectionLoader b = fromText("0.5\t1\r\n1.5e1x 2\r\n");
  EXPECT_EQ(b.energies, (std::vector<float>{0.5f, 15.f}));
  EXPECT_EQ(b.GetFileName(), "table.txt");
  const CrossSectionLoader c = fromText("3 0 10\n1\n\n2\n3\n");
  EXPECT_EQ(c.energies, (std::vector<float>{0, 5, 10}));
  EXPECT_EQ(c.crossSections, (std::vector<float>{1, 2, 3}));

  const struct {
    const char* text;
    int line;
    const char* value;
    const char* reason;
  } cases[] = {
      {"1 10\n2 20\n164\n", 3, "164", "A row holds one number where the table's rows hold two"},
      {"1 10\n2 20\n3\n4 40\n", 3, "3", "A row holds one number"},
      {"1 10\n2 x20 0.5\n3 30\n", 2, "x20", "Encountered non numerical value"},
      {"1 10\n2 20 0.5\n1e50 30 0.7\n", 3, "1e50", "Encountered non numerical value"},
      {"1 10\n3 20 0.5\n2 30 0.7\n", 3, "2", "Energies must be ordered"},
      {"3 0 10\n1\n69.5 1\n3\n", 3, "69.5 1", "A row holds more than the one cross section"},
  };
  for (const auto& k : cases) {
    try {
      fromText(k.text);
      ADD_FAILURE() << k.text << " was accepted";
    } catch (const CSFormatException& e) {
      EXPECT_EQ(std::string(e.what()).rfind(k.reason, 0), 0u) << k.text << ": " << e.what();
      EXPECT_EQ(e.line, k.line) << k.text;
      EXPECT_EQ(e.value, k.value) << k.text;
    }
  }
  // The rows after an empty line are not read: with one row before it, the table has one point.
  EXPECT_EQ(rejection("1 10\n\n2 20\n3 30\n"), "CS file needs more than 2 points");
}

TEST(CrossSectionLoader, LutFormSpreadsThePointsEvenly) {
  const CrossSectionLoader a = fromText("3 0 10\n1\n2\n3\n");
  ASSERT_TRUE(a.good());
  EXPECT_EQ(a.energies, (std::vector<float>{0, 5, 10}));
  EXPECT_EQ(a.crossSections, (std::vector<float>{1, 2, 3}));
  const CrossSectionLoader b = fromText("3 10 10\n1\n2\n3\n");  // equal limits are accepted
  EXPECT_EQ(b.energies, (std::vector<float>{10, 10, 10}));
}

TEST(CrossSectionLoader, FilesAndStreams) {
  brixtest::TempDir dir;
  brixtest::writeFile(dir.file("cs.txt"), "10 5\n20 7\n");
  const CrossSectionLoader a(dir.file("cs.txt"));
  EXPECT_TRUE(a.good());
  EXPECT_EQ(a.GetFileName(), dir.file("cs.txt"));
  // A file saved with a byte-order mark (a Windows editor) reads as the plain one; the mark starting a later
  // row is a bad byte of it.
  for (const char* text : {"\xEF\xBB\xBF" "10 5\n20 7\n", "\xEF\xBB\xBF" "3 10 20\n5\n6\n7\n"}) {
    brixtest::writeFile(dir.file("bom.txt"), text);
    const CrossSectionLoader bom(dir.file("bom.txt"));
    EXPECT_TRUE(bom.good()) << text;
    EXPECT_EQ(bom.energies.front(), 10.f) << text;
  }
  brixtest::writeFile(dir.file("midline.txt"), "10 5\n\xEF\xBB\xBF" "20 7\n");
  EXPECT_THROW(CrossSectionLoader(dir.file("midline.txt")), CSFormatException);
  try {
    CrossSectionLoader b(dir.file("missing.txt"));
    FAIL() << "a missing file must be rejected";
  } catch (const CSFormatException& e) {
    EXPECT_STREQ(e.what(), "Unknown format for CS file");
    EXPECT_EQ(e.fileName, dir.file("missing.txt"));
  }
  std::istringstream failed("1 2\n3 4\n");
  failed.setstate(std::ios::failbit);
  CrossSectionLoader c;
  EXPECT_THROW(c.load("x", failed), std::runtime_error);
  // A second table read into a loader replaces the first.
  CrossSectionLoader d = fromText("1 10\n2 20\n");
  std::istringstream second("5 1\n6 2\n7 3\n");
  d.load("second.txt", second);
  EXPECT_EQ(d.energies, (std::vector<float>{5, 6, 7}));
  EXPECT_EQ(d.crossSections, (std::vector<float>{1, 2, 3}));
  EXPECT_THROW(CrossSectionLoader().GenerateLinearLUT(3, 0, 2, true), std::runtime_error);
}

TEST(CrossSectionLoader, ResamplingOntoThePackageGrid) {
  for (int& v : Verbose) v = 0;
  // 10 to 200 MeV, linear in between.
  const CrossSectionLoader a = fromText("10 100\n50 20\n200 60\n");
  EXPECT_THROW(a.GenerateLinearLUT(301, 0, 300, false), std::runtime_error);
  const std::vector<float> lut = a.GenerateLinearLUT(301, 0, 300, true);
  ASSERT_EQ(lut.size(), 301u);
  for (int E = 0; E < 10; ++E) EXPECT_EQ(lut[E], 0.f) << E;  // nothing below the table
  EXPECT_EQ(lut[10], 100.f);                                 // a grid energy on a table energy
  EXPECT_EQ(lut[50], 20.f);
  EXPECT_FLOAT_EQ(lut[30], 60.f);   // halfway from (10,100) to (50,20)
  EXPECT_FLOAT_EQ(lut[125], 40.f);  // halfway from (50,20) to (200,60)
  for (int E = 200; E <= 300; ++E) EXPECT_EQ(lut[E], 60.f) << E;  // held above the table
  // Inside the table no warning is needed and extrapolation may be refused.
  EXPECT_EQ(a.GenerateLinearLUT(2, 10, 200, false), (std::vector<float>{100, 60}));
  const std::vector<float> grid = CrossSectionLoader::UniformEnergyGrid(301, 0, 300);
  for (int k = 0; k <= 300; ++k) EXPECT_EQ(grid[k], float(k));
}

TEST(CrossSectionLoader, ExtrapolationWarnsAtVerbosityThree) {
  for (int& v : Verbose) v = 0;
  Verbose[kVerbosityActivation] = 3;
  const CrossSectionLoader a = fromText("10 1\n20 2\n");
  testing::internal::CaptureStdout();
  a.GenerateLinearLUT(301, 0, 300, true);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Warning: Cross sections from file: table.txt\n"
                 "will be extrapolated to fit energy range 0.0000 to 300.0000 MeV\n");
  Verbose[kVerbosityActivation] = 0;
}

// The built-in tables made by our generator load and hold their published peaks (issue notes: 12C(p,pn)11C
// ~91 mb at 25 MeV, 14N(p,a)11C ~250 mb near 7.5 MeV, 16O(p,pn)15O ~60 mb near 30 MeV). Tolerance 10 %:
// the resampled row is linear between the generator's points, which sit at the peaks.
TEST(CrossSectionLoader, BuiltInTablesLoadWithTheirPeaks) {
  for (int& v : Verbose) v = 0;
  DataManager repo;
  repo.init(std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data");
  struct Peak {
    const char* name;
    float E, sigma;
  };
  const Peak peaks[] = {{"cs_C_C11.txt", 25, 91},  {"cs_N_C11.txt", 7.5f, 250}, {"cs_N_N13.txt", 20, 12},
                        {"cs_O_C11.txt", 100, 11}, {"cs_O_N13.txt", 8, 60},     {"cs_O_O15.txt", 30, 60}};
  for (const Peak& p : peaks) {
    const std::string entry = std::string("data/activation/Geant4.10.06.03/BIC/") + p.name;
    std::istringstream text(repo.getTextFile(entry));
    ASSERT_FALSE(text.str().empty()) << entry;
    const CrossSectionLoader t(entry, text);
    ASSERT_TRUE(t.good()) << entry;
    const std::vector<float> lut = t.GenerateLinearLUT(3001, 0, 300, true);  // 0.1 MeV grid
    float peak = 0, Epeak = 0;
    for (int k = 0; k < 3001; ++k)
      if (lut[k] > peak) peak = lut[k], Epeak = 0.1f * k;
    EXPECT_NEAR(peak, p.sigma, 0.1f * p.sigma) << entry;
    EXPECT_NEAR(lut[static_cast<int>(p.E * 10 + 0.5f)], p.sigma, 0.1f * p.sigma) << entry << " peak at " << Epeak;
    EXPECT_EQ(lut[0], 0.f) << entry << ": nothing below the reaction threshold";
  }
}

}  // namespace
}  // namespace brix
