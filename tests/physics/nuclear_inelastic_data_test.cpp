// Nuclear parameter tables (read, preparation, interpolation at the corners, nearest-table choice) and
// event libraries (search path, size and event checks, the load report).
#include "physics/nuclear_inelastic_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>

#include "nuclear_fixtures.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

using brixtest::eventLibraryImage;
using brixtest::LibEvent;
using brixtest::LibFrag;
using brixtest::NuclearTest;

TEST_F(NuclearTest, TablesAreReadPreparedAndInterpolatedAtTheirCorners) {
  float t[kNucTableCapacity][kNucColumns] = {};
  std::string text;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < kNucColumns; ++c) {
      // Energies 10, 20, 30; the mean emitted numbers (3, 10) and the deuteron factor (5) within their
      // ranges.
      const double v = c == 0              ? 10.0 * (r + 1)
                       : c == 5            ? 0.25 * (r + 1)
                       : c == 3 || c == 10 ? r + 0.1 * c
                                           : 100.0 * r + c;
      text += std::to_string(v) + (c + 1 < kNucColumns ? " " : "\n");
    }
  text.pop_back();  // the last number ends the text: accepted
  std::string error;
  ASSERT_TRUE(readNucTable(text, t, 3, "T.txt", error)) << error;
  int n = 3;
  manipulateTable(t, n);
  EXPECT_EQ(n, 4);
  float out[kNucColumns];
  getNucParameters(t, n, 0.0f, out);  // zero energy: all zero
  for (float v : out) EXPECT_EQ(v, 0.0f);
  getNucParameters(t, n, 10.0f, out);  // the first file energy: the first row
  EXPECT_FLOAT_EQ(out[2], 2.0f);
  getNucParameters(t, n, 5.0f, out);  // below: linear from zero
  EXPECT_FLOAT_EQ(out[2], 1.0f);
  getNucParameters(t, n, 60.0f, out);  // twice the last energy: the last row, column 0 = T
  EXPECT_FLOAT_EQ(out[0], 60.0f);
  EXPECT_FLOAT_EQ(out[2], 202.0f);
  EXPECT_FLOAT_EQ(getNucParameter(t, n, 25.0f, 10), 0.5f * (2 + 3));
  // Rows cut short or a number long, rows missing, non-numeric and missing texts are refused naming the
  // file and the line: a row of another width would shift every value after it into the next column.
  const std::string firstRow = text.substr(0, text.find('\n') + 1);
  struct Case { std::string text; const char* expect; };
  for (const Case& c : {Case{text.substr(0, text.rfind(' ')), "line 3: a row of 10 numbers where its rows hold 11"},
                        Case{firstRow + "\n164\n" + text.substr(firstRow.size()), "line 3: a row of 1 number where"},
                        Case{firstRow.substr(0, firstRow.size() - 1) + " 7\n" + text.substr(firstRow.size()),
                             "line 1: a row of 12 numbers"},
                        Case{text + "\n" + firstRow, "line 4: a row more than the table's 3"},
                        Case{firstRow, "is short: 1 rows of 3"},
                        Case{"1 2 x", "holds a non-number: line 1, value 3"},
                        Case{"", "missing or empty"}}) {
    error.clear();
    EXPECT_FALSE(readNucTable(c.text, t, 3, "data/nuc/X.txt", error));
    EXPECT_NE(error.find("data/nuc/X.txt"), std::string::npos) << error;
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
}

// Values no reaction has are refused naming the table, the row, the column and the value: the transport
// would otherwise take a negative or infinite mean free path, or draw deuteron energies that never fit.
TEST_F(NuclearTest, TableValuesOutsideTheirRangesAreRefused) {
  const std::string row1 = "10 80 300 1.2 0 0.5 0 0 0 0.02 0.1\n";
  struct Case {
    std::string row2;
    const char* expect;
  };
  const Case cases[] = {
      {"20 80 nan 1.2 0 0.5 0 0 0 0.02 0.1", "holds a non-number: line 2, value 3"},  // as 1e39, beyond floats
      {"20 80 -5000 1.2 0 0.5 0 0 0 0.02 0.1",
       "row 2, column 3 (nonelastic cross section [mb]) = -5000 is negative"},
      {"20 80 1e30 1.2 0 0.5 0 0 0 0.02 0.1", "= 1e+30 lies above 10000 mb"},
      {"10 80 300 1.2 0 0.5 0 0 0 0.02 0.1", "row 2, column 1 (proton energy [MeV]) = 10 does not increase"},
      {"20 80 300 -1 0 0.5 0 0 0 0.02 0.1",
       "column 4 (mean number of emitted protons) = -1 lies outside 0 to 41"},
      {"20 80 300 1.2 0 1.5 0 0 0 0.02 0.1", "column 6 (deuteron energy factor) = 1.5 lies outside 0 to 1"},
      {"20 80 300 1.2 0 0.5 0 0 0 0.02 50", "column 11 (mean number of emitted deuterons) = 50 lies outside"},
  };
  float t[kNucTableCapacity][kNucColumns] = {};
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(
        readNucTable(row1 + c.row2 + "\n", t, 2, "data/nuc/O16.txt in /opt/brix/libBrix.data", error))
        << c.row2;
    EXPECT_NE(error.find("nuclear table 'data/nuc/O16.txt in /opt/brix/libBrix.data'"), std::string::npos)
        << error;
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
  std::string error;
  EXPECT_TRUE(readNucTable(row1 + "20 80 0 0 0 1 0 0 0 0.02 0\n", t, 2, "edges", error)) << error;
}

TEST_F(NuclearTest, ShippedTablesAndTargetsWithoutATableOfTheirOwn) {
  loadShippedTables();
  EXPECT_EQ(nEneCarb12, 38);
  EXPECT_EQ(nEneN14, 46);
  EXPECT_EQ(nEneO16, 37);
  EXPECT_EQ(nEneP31, 46);
  EXPECT_EQ(nEneCA40, 46);
  // The fixed carbon rows.
  EXPECT_EQ(Carbon12[1][2], 75.5657f);
  EXPECT_EQ(Carbon12[37][2], 209.48f);
  float out[kNucColumns], ref[kNucColumns];
  getNucParametersForTarget(7701, 100.0f, out);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  // Nearest mass number: Na (23) -> O16, S (32) -> P31, Fe (56) -> Ca40, Be (9) -> C12.
  struct Case { int uid; float (*table)[kNucColumns]; int n; };
  for (const Case& c : {Case{7711, Oxygen16, nEneO16}, Case{7716, Phosphorus31, nEneP31},
                        Case{7726, Calcium40, nEneCA40}, Case{7704, Carbon12, nEneCarb12},
                        Case{7708, Oxygen16, nEneO16}}) {
    getNucParametersForTarget(c.uid, 120.0f, out);
    getNucParameters(c.table, c.n, 120.0f, ref);
    for (int k = 0; k < kNucColumns; ++k) EXPECT_EQ(out[k], ref[k]) << c.uid << " column " << k;
  }
}

// A second initialisation (an embedded engine initialised again) reads the same tables: each read starts
// from the file's row count, not from the one the last preparation left.
TEST_F(NuclearTest, ASecondInitialisationReadsTheSameTables) {
  loadShippedTables();
  const std::vector<float> first(&Carbon12[0][0], &Carbon12[0][0] + 39 * kNucColumns);
  testing::internal::CaptureStdout();
  ASSERT_EQ(initInelasticNuclearInteractions(), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(nEneCarb12, 38);
  EXPECT_EQ(nEneCA40, 46);
  EXPECT_EQ(std::vector<float>(&Carbon12[0][0], &Carbon12[0][0] + 39 * kNucColumns), first);
}

// The rows the GPU engine is handed are the repository's numbers as read, without the rows the preparation
// adds; none while the package is off (or for a table that does not exist).
TEST_F(NuclearTest, RowsAsReadAreTheRepositorysNumbers) {
  loadShippedTables();
  testing::internal::CaptureStdout();
  ASSERT_EQ(initInelasticNuclearInteractions(), 0);
  testing::internal::GetCapturedStdout();
  const char* entries[kNucTableCount] = {"data/nuc/C12.txt", "data/nuc/N14.txt", "data/nuc/O16.txt",
                                         "data/nuc/P31.txt", "data/nuc/CA40.txt"};
  for (int k = 0; k < kNucTableCount; ++k) {
    SCOPED_TRACE(entries[k]);
    std::istringstream text(dataManager.getTextFile(entries[k]));
    std::vector<float> values;
    for (float v; text >> v;) values.push_back(v);
    int n = -1;
    const float* rows = nucTableRowsAsRead(k, n);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(std::size_t(n) * kNucColumns, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(rows[i], values[i]) << i;
  }
  int n = -1;
  EXPECT_EQ(nucTableRowsAsRead(5, n), nullptr);
  EXPECT_EQ(n, 0);
  lTracking_nuc_inel = false;
  ASSERT_EQ(initInelasticNuclearInteractions(), 0);
  n = -1;
  EXPECT_EQ(nucTableRowsAsRead(0, n), nullptr);
  EXPECT_EQ(n, 0);
}

TEST_F(NuclearTest, DisabledPackageReadsNothing) {
  lTracking_nuc_inel = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(initInelasticNuclearInteractions(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  Verbose[0] = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(initInelasticNuclearInteractions(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tnuclear inelastic interactions are disabled\n");
}

const std::vector<LibEvent> kEvents = {
    {150.0f, -10.0f, {{1, 1, 50.0f, 0.1f, 0.0f, 0.995f}, {0, 1, 30.0f, 0.0f, 0.0f, 1.0f}, {6, 11, 2.0f, 0, 0, 1}}},
    {150.0f, -5.0f, {{0, 0, 0.0f, 0, 0, 1}, {2, 4, 12.0f, 0.6f, 0.0f, 0.8f}}}};

TEST_F(NuclearTest, LibrariesAreFoundInTheWorkingDirectoryThenInTheInstallationAndReported) {
  brixtest::TempDir tmp;
  const std::string work = tmp.file("work"), install = tmp.file("install");
  std::filesystem::create_directories(work + "/data/nuc");
  std::filesystem::create_directories(install + "/data/nuc");
  brixtest::writeFile(work + "/data/nuc/libEvents_p_C12.dat", eventLibraryImage(10, 250, 5, 4, 12 + 24 * 3, kEvents));
  brixtest::writeFile(install + "/data/nuc/libEvents_p_C12.dat", eventLibraryImage(10, 200, 2, 2, 84, kEvents));
  brixtest::writeFile(install + "/data/nuc/libEvents_C12_O16.dat",
                      eventLibraryImage(60, 6000, 3, 2, 84, kEvents, brixtest::LibNuclei{6, 12, 8, 16}));
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(work);
  brixdir = install;
  testing::internal::CaptureStdout();
  char* slot = nullptr;
  char* other = nullptr;
  char* missing = nullptr;
  loadLib("libEvents_p_C12.dat", &slot);
  loadLib("libEvents_C12_O16.dat", &other);
  loadLib("libEvents_p_N14.dat", &missing);
  const std::string report = testing::internal::GetCapturedStdout();
  std::filesystem::current_path(old);
  ASSERT_NE(slot, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(missing, nullptr);  // silently absent
  myLibHeader h;
  std::memcpy(&h, slot, sizeof h);
  EXPECT_EQ(h.Ekmax, 250.0f);  // the working directory's copy wins
  std::memcpy(&h, other, sizeof h);
  EXPECT_EQ(h.Ekmax, 6000.0f);  // found under the installation
  EXPECT_NE(report.find("Loading events from library: libEvents_p_C12.dat\n"
                        "\tprojZ projA 1 1\n\ttargZ targA 6 12\n\tEkmin,Ekmax 10 250\n\tnbin 5\n"
                        "\tneventbin 4\n\teventSize 84\n"
                        "[00] Ek = 150.000000 ; nfrag = 3 ; Q = -10.000000\n\t 1 : 1 1 50.000000\n"
                        "\t 2 : 1 0 30.000000\n\t 3 : 11 6 2.000000\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("libEvents_p_N14"), std::string::npos);
  delete[] slot;
  delete[] other;
}

TEST_F(NuclearTest, LibraryChecksNameTheFileAndTheFault) {
  const std::string good = eventLibraryImage(10, 250, 5, 4, 84, kEvents);
  std::string error;
  EXPECT_TRUE(validateEventLibrary(good.data(), good.size(), "lib.dat", error)) << error;
  auto withInt = [&](std::size_t off, int32_t v) {
    std::string b = good;
    std::memcpy(&b[off], &v, 4);
    return b;
  };
  auto withFloat = [&](std::size_t off, float v) {
    std::string b = good;
    std::memcpy(&b[off], &v, 4);
    return b;
  };
  struct Case { std::string image; const char* expect; };
  const Case cases[] = {
      {good + "x", "do not match"},
      {good.substr(0, 30), "36-byte header"},
      {withInt(24, 0), "must be positive"},
      {withInt(32, 8), "below the 12-byte event header"},
      // 201326592 x 100663296 x 973078528 is 0 modulo 2^64: a bare header would pass.
      {[&] {
         std::string b = good.substr(0, 36);
         const int32_t counts[3] = {201326592, 100663296, 973078528};
         std::memcpy(&b[24], counts, 12);
         return b;
       }(),
       "do not match"},
      {withFloat(20, -1.0f), "energy range"},
      {withInt(36 + 8, 4), "declares 4 fragments"},
      {withInt(36 + 84 + 8, -1), "event 1 (bin 0, event 1) declares -1"},
      {withFloat(36 + 20, std::nanf("")), "fragment 1 (Z 1, A 1, Ek nan MeV"},
      // Values no fragment has (fragment 1 of event 0: Z at 48, A 52, Ek 56, direction 60-68).
      {[&] {
         std::string b = good;
         const float zero[3] = {0, 0, 0};
         std::memcpy(&b[60], zero, 12);
         return b;
       }(),
       "direction (0, 0, 0)): the direction cosines make a vector of length 0"},
      {withFloat(60, 1e30f), "make a vector of length 1e+30"},
      {withFloat(56, 1e30f),
       "Ek 1e+30 MeV, direction (0.1, 0, 0.995)): the kinetic energy lies "
       "outside 0 to 300"},
      {withFloat(56, -1.0f), "the kinetic energy lies outside"},
      {withInt(48, 200),
       "(Z 200, A 1, Ek 50 MeV, direction (0.1, 0, 0.995)): no particle has "
       "this charge and mass number"},
      {[&] {
         std::string b = withInt(48, 7);
         const int32_t A = 14;  // projectile p, target C12: at most Z 7, A 13
         std::memcpy(&b[52], &A, 4);
         return b;
       }(),
       "more charge or nucleons than projectile and target hold together (Z 7, A 13)"},
      {withInt(12, 0), "target (Z, A) = (0, 12) is no nucleus"},
      // Ekmax the smallest float: Ekmax / nbin rounds to 0 and the bin index would be infinite.
      {[&] {
         std::string b = withFloat(16, 0.0f);
         const float tiny = std::numeric_limits<float>::denorm_min();
         std::memcpy(&b[20], &tiny, 4);
         return b;
       }(),
       "round to zero"}};
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(validateEventLibrary(c.image.data(), c.image.size(), "data/nuc/lib.dat", error)) << c.expect;
    EXPECT_NE(error.find("data/nuc/lib.dat"), std::string::npos) << error;
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
}

// The sampling's choice of event: nbin equal bins from 0 to Ekmax (here 50 MeV wide), the event at
// u * neventbin within the bin; the top edges fall into the last bin and event, energies outside
// [Ekmin, Ekmax] pick none.
TEST_F(NuclearTest, EventRecordOfAnEnergyAndADeviate) {
  const std::string lib = eventLibraryImage(10, 250, 5, 4, 84, kEvents);
  struct Case { double T; float u; int bin, event; };
  const Case cases[] = {{10, 0, 0, 0},     {49.9, 0.3f, 0, 1}, {50, 0.5f, 1, 2},   {249.9, 0.99f, 4, 3},
                        {250, 1.0f, 4, 3}, {125, 0.25f, 2, 1}, {9.9, 0, -1, -1},   {250.1, 0, -1, -1}};
  for (const Case& c : cases) {
    const char* rec = eventLibraryRecord(lib.data(), c.T, c.u);
    if (c.bin < 0) {
      EXPECT_EQ(rec, nullptr) << c.T;
      continue;
    }
    EXPECT_EQ(rec, lib.data() + 36 + (c.bin * 4 + c.event) * 84) << c.T << " " << c.u;
  }
}

TEST_F(NuclearTest, LibraryOfTheWrongSizeStopsTheRun) {
  brixtest::TempDir work;
  std::filesystem::create_directories(work.file("data/nuc"));
  brixtest::writeFile(work.file("data/nuc/libEvents_p_O16.dat"),
                      eventLibraryImage(10, 250, 5, 4, 84, kEvents, brixtest::LibNuclei{1, 1, 8, 16}) + "x");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(work.str());
  char* slot = nullptr;
  EXPECT_EXIT(loadLib("libEvents_p_O16.dat", &slot), testing::ExitedWithCode(1),
              "");
  std::filesystem::current_path(old);
}

// A library's header must name the projectile and target of the slot its file name fills: a carbon-target
// library in the oxygen slot would give the reactions on oxygen carbon's fragments.
TEST_F(NuclearTest, LibraryOfOtherNucleiThanItsSlotIsRefused) {
  using brixtest::LibNuclei;
  struct Case {
    const char* name;
    LibNuclei header;
    const char* expect;  // empty: accepted
  };
  const Case cases[] = {
      {"libEvents_p_O16.dat", {1, 1, 8, 16}, ""},
      {"libEvents_C12_H1.dat", {6, 12, 1, 1}, ""},
      {"libEvents_C12_Ca40.dat", {6, 12, 20, 40}, ""},
      {"libEvents_test.dat", {1, 1, 6, 12}, ""},  // no slot's name: nothing to compare
      {"libEvents_p_O16.dat",
       {1, 1, 6, 12},
       "holds events of p on C12 (its header: projectile Z 1, A 1; target Z 6, A 12), but "
       "libEvents_p_O16.dat "
       "is the library of p on O16"},
      {"libEvents_p_O16.dat", {6, 12, 8, 16}, "holds events of C12 on O16"},
      {"libEvents_C12_O16.dat", {6, 12, 8, 17}, "holds events of C12 on O17"},  // another isotope
      {"libEvents_C12_H1.dat", {1, 1, 1, 1}, "holds events of p on p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = eventLibraryImage(10, 250, 5, 4, 84, kEvents, c.header);
    std::string error;
    const bool accepted = checkEventLibrarySlot(image.data(), c.name, "data/nuc/X.dat", error);
    EXPECT_EQ(accepted, *c.expect == '\0') << error;
    if (accepted) continue;
    EXPECT_NE(error.find("event library 'data/nuc/X.dat'"), std::string::npos) << error;
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
  // The loader stops the run naming the file (its report goes to the standard output, read here on the
  // error stream).
  brixtest::TempDir work;
  std::filesystem::create_directories(work.file("data/nuc"));
  brixtest::writeFile(work.file("data/nuc/libEvents_p_O16.dat"),
                      eventLibraryImage(10, 250, 5, 4, 84, kEvents));
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(work.str());
  char* slot = nullptr;
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        loadLib("libEvents_p_O16.dat", &slot);
      },
      testing::ExitedWithCode(1),
      "data/nuc/libEvents_p_O16.dat' holds events of p on C12.*library of p on O16");
  std::filesystem::current_path(old);
}

}  // namespace
}  // namespace brix
