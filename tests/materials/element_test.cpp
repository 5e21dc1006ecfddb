/*
 * Checks the built-in element table and MaterialManager's element lookups. builtInElements must
 * give 84 entries in rising Z from H to U, skip Z 43, 61 and 84 to 89, and use UIDs of 7700 + Z.
 * Chosen rows are compared exactly, and masses are converted to atomic weights. After
 * loadElements, lookup by symbol is exact and case-sensitive, and an unknown symbol or UID ends
 * the process with status 1.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "materials/element.h"
#include "materials/material_manager.h"

namespace brix {
namespace {

TEST(ElementTable, EightyFourElementsInAscendingZWithoutTheGaps) {
  const std::vector<Element> list = builtInElements();
  ASSERT_EQ(list.size(), 84u);
  int previousZ = 0;
  for (const Element& e : list) {
    const int Z = static_cast<int>(e.Z);
    EXPECT_GT(Z, previousZ);
    // Removing Z 43, 61 and the six values 84 to 89 from 92 leaves exactly the 84 entries that
    // reach uranium.
    EXPECT_TRUE(Z != 43 && Z != 61 && (Z < 84 || Z > 89)) << e.symbol;
    // So Fe (Z 26) is 7726 and O (Z 8) is 7708, as the lookup test uses.
    EXPECT_EQ(e.UID, 7700 + Z);
    EXPECT_EQ(e.x, 1.f);
    EXPECT_EQ(e.w, 1.f);
    EXPECT_FALSE(e.isActive);
    previousZ = Z;
  }
  EXPECT_EQ(list.front().symbol, "H");
  EXPECT_EQ(list.back().symbol, "U");
}

TEST(ElementTable, RowsHoldTheTableValues) {
  struct Row {
    const char* symbol;
    int Z;
    float A, m;
  };
  const Row rows[] = {{"H", 1, 1.000115f, 938.8908f},    {"He", 2, 3.9999986f, 3728.4f},
                      {"C", 6, 12.0107f, 11187.929f},     {"O", 8, 16.00448f, 14903.351f},
                      {"Ar", 18, 39.985397f, 37211.137f}, {"Fe", 26, 55.90993f, 52019.418f},
                      {"Mo", 42, 96.054f, 89385.97f},     {"Ru", 44, 101.1598f, 94141.39f},
                      {"Sm", 62, 150.4481f, 140065.36f},  {"Pt", 78, 195.12012f, 181720.f},
                      {"Bi", 83, 209.f, 194664.f},        {"Th", 90, 232.f, 216142.06f},
                      {"U", 92, 237.97816f, 221722.52f}};
  const std::vector<Element> list = builtInElements();
  for (const Row& r : rows) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Element& e) { return e.symbol == r.symbol; });
    ASSERT_NE(it, list.end()) << r.symbol;
    // Z is stored as a float, so the expected integer is cast before the exact comparison.
    EXPECT_EQ(it->Z, static_cast<float>(r.Z)) << r.symbol;
    EXPECT_EQ(it->A, r.A) << r.symbol;
    EXPECT_EQ(it->m, r.m) << r.symbol;
  }
}

TEST(ElementTable, MassesGiveStandardAtomicWeights) {
  // m / 931.494028 MeV/u against IUPAC conventional atomic weights (H 1.00794, C 12.0107, O 15.9994,
  // Fe 55.845); single-precision masses hold 6-7 digits.
  const std::vector<Element> list = builtInElements();
  // Converts a mass in MeV to atomic mass units, or returns 0 for an unknown symbol, which would
  // fail every check below.
  auto amu = [&](const char* s) {
    for (const Element& e : list)
      if (e.symbol == s) return e.m / kMeVPerAmu;
    return 0.0;
  };
  EXPECT_NEAR(amu("H"), 1.00794, 5e-6);
  EXPECT_NEAR(amu("C"), 12.0107, 5e-5);
  EXPECT_NEAR(amu("O"), 15.9994, 5e-5);
  EXPECT_NEAR(amu("Fe"), 55.845, 5e-4);
}

TEST(ElementRecord, DefaultAndLayout) {
  Element e;
  EXPECT_EQ(e.UID, -1);
  EXPECT_EQ(e.Z, 0.f);
  EXPECT_EQ(e.x, 1.f);
  EXPECT_EQ(e.w, 1.f);
  EXPECT_EQ(e.symbol, "noelement");
  EXPECT_FALSE(e.isActive);
}

class ElementLookup : public ::testing::Test {
 protected:
  void SetUp() override { mm.loadElements(); }
  MaterialManager mm;
};

TEST_F(ElementLookup, BySymbolAndUID) {
  EXPECT_EQ(mm.standardElements.size(), 84u);
  EXPECT_EQ(mm.elements.size(), 84u);
  const Element fe = mm.getElement(std::string("Fe"));
  EXPECT_EQ(fe.Z, 26.f);
  EXPECT_EQ(fe.UID, 7726);
  EXPECT_EQ(mm.getElement(7708).symbol, "O");
  EXPECT_TRUE(mm.isElementDefined("Fe"));
  // A different letter case, a trailing blank, the empty string and the absent Tc and Po are all
  // unknown.
  for (const char* s : {"fe", "FE", "Fe ", "", "Tc", "Po"}) EXPECT_FALSE(mm.isElementDefined(s)) << s;
}

TEST_F(ElementLookup, UnknownSymbolOrUIDEndsTheRun) {
  EXPECT_EXIT(mm.getElement(std::string("fe")), ::testing::ExitedWithCode(1), "Error: element not found : fe");
  EXPECT_EXIT(mm.getElement(7743), ::testing::ExitedWithCode(1), "Error: element not found : UID = 7743");
  // 7743 and 7784 follow the 7700 + Z rule for Tc and Po, which the table leaves out.
  EXPECT_EXIT(mm.getElement(7784), ::testing::ExitedWithCode(1), "UID = 7784");
  // A manager that never called loadElements holds no elements, so even H is unknown.
  MaterialManager empty;
  EXPECT_FALSE(empty.isElementDefined("H"));
  EXPECT_EXIT(empty.getElement(std::string("H")), ::testing::ExitedWithCode(1), "element not found : H");
}

}  // namespace
}  // namespace brix
