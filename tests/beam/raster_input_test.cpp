/*
 * Tests for RasterInput, which parses a definition string and then loads a whitespace-separated
 * text file of particles into Ray records. The definition supplies the file, columns, units,
 * PID-to-particle associations, comment markers and skip, discard or import options. A fixture
 * writes each test's text to a temporary file, calls parseDefinition with a "file = ..." key in
 * front, then calls loadRasterFile_txt, so the definition is always parsed before loading. The
 * cases cover completing a direction from two cosines, unit factors, the kinetic energy derived in
 * momentum mode, discarding, skipping and UID numbering, the truncated report, and how bad
 * definitions, lines and files exit with code 1.
 */
#include "beam/raster_input.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/colors.h"
#include "materials/particle_table.h"
#include "support/regex_literal.h"
#include "support/temp_dir.h"

namespace {

using brix::RasterInput;

// Each test gets its own TempDir, so the r.txt written by one test never reaches another.
class Raster : public ::testing::Test {
 protected:
  // Disabling colouring keeps escape codes out of the output, so the EXPECT_EXIT patterns and
  // captured reports match as plain text.
  void SetUp() override {
    brix::disableOutputColoring();
    // Resetting before init rebuilds the particle table, so name2idx lookups do not depend on what
    // an earlier test left in it.
    brix::particleManager.reset();
    brix::particleManager.init();
  }
  // A raster of the given definition keys (file added) and file text.
  RasterInput load(const std::string& keys, const std::string& text) {
    // Every call rewrites the same r.txt, so one test can call load several times with different
    // text.
    brixtest::writeFile(tmp.file("r.txt"), text);
    RasterInput r;
    r.parseDefinition("file = " + tmp.file("r.txt") + "; " + keys);
    // Loading relies on the parsed definition for the file name, the column layout and the PID
    // map, so it must follow parseDefinition.
    r.loadRasterFile_txt();
    return r;
  }
  brixtest::TempDir tmp;
};

// Direction completion, unit conversions and the energy of p mode, one line each.
TEST_F(Raster, ModesUnitsAndDirections) {
  // The proton mass of the particle table: 1.00727 u x 931.494028 MeV/u = 938.270 MeV.
  const double mp = 1.00727 * 931.494028;
  // Each row holds the definition keys, one data line, and the expected x, direction and kinetic
  // energy. For example, cx = 0.6 and cy = 0 complete cz as sqrt(1 - 0.36) = 0.8.
  const struct {
    const char* keys;
    const char* line;
    float x, vx, vy, vz;
    double T;
  } cases[] = {
      {"columns=[ID,x,y,z,T,cx,cy]; units=[#,cm,cm,cm,MeV,#,#]; PID=[1:proton]", "1 1 2 3 100 0.6 0", 1, 0.6f, 0, 0.8f, 100},
      {"columns=[ID,x,y,z,T,cy,cz]; units=[#,cm,cm,cm,MeV,#,#]; PID=[1:proton]", "1 1 2 3 100 0 0.6", 1, 0.8f, 0, 0.6f, 100},
      {"columns=[ID,x,y,z,T,cx,cz]; units=[#,cm,cm,cm,MeV,#,#]; PID=[1:proton]", "1 1 2 3 100 0.6 0", 1, 0.6f, 0.8f, 0, 100},
      // millimetres and GeV: factors 0.1 and 1000
      {"columns=[ID,x,y,z,T,cx,cy]; units=[#,mm,mm,mm,GeV,#,#]; PID=[1:proton]", "1 10 20 30 0.15 0 0", 1, 0, 0, 1, 150},
      // p mode: |p| = 3 * 100 MeV/c... along (1,2,2)/3
      {"columns=[x,y,z,ID,px,py,pz]; units=[cm,cm,cm,#,MeV/c,MeV/c,MeV/c]; PID=[7:p]", "1 2 3 7 100 200 200", 1,
       1.f / 3, 2.f / 3, 2.f / 3, std::sqrt(300.0 * 300.0 + mp * mp) - mp},
  };
  for (const auto& c : cases) {
    const RasterInput r = load(c.keys, c.line);
    ASSERT_EQ(r.particles.size(), 1u) << c.keys;
    const brix::Ray& p = r.particles[0];
    EXPECT_NEAR(p.x.x, c.x, 1e-6) << c.keys;
    EXPECT_NEAR(p.v.x, c.vx, 1e-6) << c.keys;
    EXPECT_NEAR(p.v.y, c.vy, 1e-6) << c.keys;
    EXPECT_NEAR(p.v.z, c.vz, 1e-6) << c.keys;
    // p mode rounds the energy to single precision: 1e-4 MeV at 45 MeV.
    EXPECT_NEAR(p.T, c.T, 1e-4) << c.keys;
    // Each case maps its ID to a name that resolves to the proton, and "p" does too, so every
    // particle must carry the proton's index.
    EXPECT_EQ(p.iray, brix::particleManager.name2idx("proton"));
    // A particle read from the raster is a primary: generation 1, weight 1, and no parent (-1).
    EXPECT_EQ(p.generation, 1);
    EXPECT_EQ(p.wei, 1);
    EXPECT_EQ(p.parentUID, -1);
  }
  // The loop checks only x, so this checks the millimetre row's z: 30 mm times 0.1 gives 3 cm.
  EXPECT_NEAR(load(cases[3].keys, cases[3].line).particles[0].x.z, 3, 1e-6);
}

// Every data line uses up one UID, even when it is discarded. Line ID 9 takes UID 2, so the alpha
// gets 3 and the last proton gets 4. The header is dropped by numSkipNonEmpty=1, and blank and
// comment lines do not count.
TEST_F(Raster, DiscardsSkipsAndUIDs) {
  const std::string keys =
      "columns=[ID,x,y,z,T,cx,cy]; units=[#,cm,cm,cm,MeV,#,#]; PID=[1:proton, 2:alpha, 1:deuteron]; comments=[#,//]";
  const std::string text =
      "# header comment\n"
      "ID x y z T cx cy\n"   // skipped non-empty line
      "\n"
      "1 0 0 0 100 0 0\n"    // UID 1
      "   // indented comment\n"
      "9 0 0 0 5 0 0\n"      // unknown: discarded
      "2 0 0 0 400 0 0\n"    // UID 3: the third data line
      "1 0 0 0 50 0 0\n";
  const RasterInput r = load(keys + "; numSkipNonEmpty=1; discardUnknown = t", text);
  ASSERT_EQ(r.numImported, 3);
  EXPECT_EQ(r.numDiscarded, 1);
  EXPECT_EQ(r.particles[1].UID, 3);
  EXPECT_EQ(r.particles[2].UID, 4);
  EXPECT_EQ(r.particles[1].iray, brix::particleManager.name2idx("alpha"));
  EXPECT_EQ(r.particles[2].iray, brix::particleManager.name2idx("proton"));  // the first association wins
  // Counts follow the order of the PID associations: proton 2, alpha 1, deuteron 0. The proton
  // energy is 100 + 50 = 150 MeV.
  EXPECT_EQ(r.importedCount, (std::vector<int>{2, 1, 0}));
  EXPECT_DOUBLE_EQ(r.importedEnergy[0], 150);

  // importOnly=[2] keeps only ID 2, so the two ID-1 lines join the unknown ID 9 as discards,
  // giving 3.
  const RasterInput only = load(keys + "; numSkipNonEmpty=1; discardUnknown = t; importOnly = [2]", text);
  EXPECT_EQ(only.numImported, 1);
  EXPECT_EQ(only.numDiscarded, 3);
  // Skipping more non-empty lines than the file holds gives an empty import, not an error.
  EXPECT_EQ(load(keys + "; numSkipNonEmpty = 50", text).numImported, 0);

  const std::string withUID =
      "columns=[ID,x,y,z,T,cx,cy,UID]; units=[#,cm,cm,cm,MeV,#,#,#]; PID=[1:proton]";
  // A UID column replaces the number counted from the line.
  EXPECT_EQ(load(withUID, "1 0 0 0 1 0 0 777\n").particles[0].UID, 777);
}

// The file has 25 rows with x = 1 to 25 and T = 10 each. The report lists rows 1 to 10, then
// "...", then rows 16 to 25, and totals 25 x 10 = 250 MeV.
TEST_F(Raster, ReportShowsTheFirstAndLastTen) {
  std::string text;
  for (int i = 1; i <= 25; ++i) text += "1 " + std::to_string(i) + " 0 0 10 0 0\n";
  RasterInput r = load("columns=[ID,x,y,z,T,cx,cy]; units=[#,cm,cm,cm,MeV,#,#]; PID=[1:proton]", text);
  testing::internal::CaptureStdout();
  r.info();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Num of primary particles loaded from raster file: 25"), std::string::npos);
  // Rows by their x: 1 to 10, the gap, 16 to 25.
  auto row = [&out](int x) { return out.find(",   " + std::to_string(x) + ".000    0.000") != std::string::npos; };
  // Rows are matched by x printed with three decimals and y = 0.000, so row(10) cannot match row 1
  // or row 100.
  EXPECT_TRUE(row(10));
  EXPECT_NE(out.find("    ...\n"), std::string::npos);
  EXPECT_FALSE(row(11));
  EXPECT_FALSE(row(15));
  EXPECT_TRUE(row(16));
  EXPECT_TRUE(row(25));
  EXPECT_NE(out.find("Total kinetic energy of imported particles: 250 MeV"), std::string::npos);
}

// Each bad definition must exit with code 1, printing the common header and then its own message.
// The literal() calls escape regex characters such as brackets, and ".*" allows any text in
// between.
TEST_F(Raster, BadDefinitions) {
  const std::string t7 = "columns=[ID,x,y,z,T,cx,cy]; units=[#,cm,cm,cm,MeV,#,#]";
  const struct {
    std::string def;
    const char* message;
  } cases[] = {
      {"file = ; " + t7 + "; PID=[1:p]", "input raster filename is missing: "},
      {"file = f; columns=[ID,x,y,z,T,cx]; units=[#,cm,cm,cm,MeV]; PID=[1:p]",
       "number of columns and number of units do not match: \ncolumns = ID, x, y, z, T, cx\nunits   = #, cm, cm, cm, MeV"},
      {"file = f; columns=[ID,x,y,z,px,py]; units=[#,cm,cm,cm,MeV/c,MeV/c]; PID=[1:p]",
       "p input mode: the three components of momentum [px,py,pz] are needed"},
      {"file = f; columns=[ID,x,y,z,T,cx,cy,cz]; units=[#,cm,cm,cm,MeV,#,#,#]; PID=[1:p]",
       "T input mode: kinetic energy T and only two cosines are needed\ninstead I found three cosines"},
      {"file = f; columns=[ID,x,y,z,T,cx]; units=[#,cm,cm,cm,MeV,#]; PID=[1:p]",
       "T input mode: kinetic energy T and two of the cosines [cx,cy,cz] are needed\ninstead I found 1"},
      {"file = f; columns=[ID,x,y,T,cx,cy]; units=[#,cm,cm,MeV,#,#]; PID=[1:p]", "Error: mandatory parameter not found: z"},
      {"file = f; columns=[ID,x,y,z,T,cx,cy]; units=[#,cm,cm,parsec,MeV,#,#]; PID=[1:p]", "User unit not found!\nparsec"},
      {"file = f; columns=[ID,x,y,z,T,cx,cy]; units=[#,cm,cm,MeV,MeV,#,#]; PID=[1:p]",
       "User and internal units are not compatible!\nMeV <=> cm\nCheck user unit for column no. 4"},
      {"file = f; " + t7, "list of PID to particle associations is missing: "},
      {"file = f; " + t7 + "; PID=[1-p]", "PID association no. 1 is not correct: please check syntax"},
      {"file = f; " + t7 + "; PID=[1:p, x:p]", "PID association no. 2 is not correct: first parameter must be an integer"},
      {"file = f; " + t7 + "; PID=[1:unobtainium]", "Unknown particle or wrong name: unobtainium"},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(RasterInput().parseDefinition(c.def), ::testing::ExitedWithCode(1),
                brixtest::literal("Error in parsing rasterInput definition\n") + ".*" + brixtest::literal(c.message))
        << c.def;
  // The conflict check reports before the definition error.
  EXPECT_EXIT(RasterInput().parseDefinition("file = f; columns=[ID,x,y,z,T,px,cy]; units=[#,cm,cm,cm,MeV,#,#]"),
              ::testing::ExitedWithCode(1), "Conflicting parameters: T <=> px.*Error in parsing rasterInput definition");
}

TEST_F(Raster, BadLines) {
  const std::string keys = "columns=[ID,x,y,z,T,cx,cy]; units=[#,cm,cm,cm,MeV,#,#]; PID=[1:proton]";
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"1 0 0 0 1 0\n", "wrong number of columns in line no. 1 : \n1 0 0 0 1 0"},
      {"\n1.5 0 0 0 1 0 0\n", "ID must be an integer in line no. 2 : "},
      {"1 0 0 0 1e 0 0\n", "wrong numeric format in line no. 1 : "},
      {"2 0 0 0 1 0 0\n", "ID is not in the list of user ID in line no. 1 : \n2 0 0 0 1 0 0\nuse flag discardUnknown"},
      {"1 0 0 0 1 1.2 0\n", "cosines out of range in line no. 1 : "},
      {"1 0 0 0 1 0.8 0.8\n", "cosines out of range in line no. 1 : "},  // no third cosine
  };
  // Each bad line must exit with code 1, printing the reading-error header and then the message
  // naming the line.
  for (const auto& c : cases)
    EXPECT_EXIT(load(keys, c.text), ::testing::ExitedWithCode(1),
                brixtest::literal("Error in reading raster file for input\n") + ".*" + brixtest::literal(c.message))
        << c.text;
  // Lines count in the file as an editor counts them, comment lines and CRLF line ends included.
  EXPECT_EXIT(load(keys + "; comments=[#]", "# ID x y z T cx cy\r\n# a second comment\r\n1 0 0 0 1e 0 0\r\n"),
              ::testing::ExitedWithCode(1), brixtest::literal("wrong numeric format in line no. 3 : \n1 0 0 0 1e 0 0"));
  // A UID column must hold an integer, so 1.5 is refused like a non-integer ID.
  EXPECT_EXIT(load("columns=[ID,x,y,z,T,cx,cy,UID]; units=[#,cm,cm,cm,MeV,#,#,#]; PID=[1:proton]", "1 0 0 0 1 0 0 1.5\n"),
              ::testing::ExitedWithCode(1), brixtest::literal("primary UID must be an integer in line no. 1 : "));
  // Parsing accepts a file that does not exist; the error appears only when loading tries to open
  // it.
  RasterInput missing;
  missing.parseDefinition("file = " + tmp.file("none.txt") + "; " + keys);
  EXPECT_EXIT(missing.loadRasterFile_txt(), ::testing::ExitedWithCode(1),
              brixtest::literal("could not open input file: " + tmp.file("none.txt")));
}

// The global rasterInput's init reads the one particle and then exits with code 1. Its message
// gives the count read and says the transport cannot start.
TEST_F(Raster, AKeyThatCannotDriveTheTransportIsRefused) {
  brixtest::writeFile(tmp.file("r.txt"), "1 0 0 0 100 0 0\n");
  EXPECT_EXIT(brix::rasterInput.init("file = " + tmp.file("r.txt") +
                                     "; columns=[ID,x,y,z,T,cx,cy]; units=[#,cm,cm,cm,MeV,#,#]; PID=[1:proton]"),
              ::testing::ExitedWithCode(1), "rasterInput: 1 particles were read from .*cannot start the transport");
}

}  // namespace
