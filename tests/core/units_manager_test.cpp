/*
 * Tests the global units table, whose 42 named entries each map to SI by a factor, and conv, which
 * rescales a value between two units. conv returns 0 on success, 1 for an unknown source, 2 for an
 * unknown target and 3 for units of different kinds, and leaves the value unchanged on failure.
 * Names are matched exactly, case included.
 */
#include "core/units_manager.h"

#include <gtest/gtest.h>

#include <set>

namespace brix {
namespace {

TEST(UnitsManager, TableHoldsFortyTwoDistinctUnits) {
  const auto& e = unitsManager.entries();
  ASSERT_EQ(e.size(), 42u);
  std::set<std::string> names;
  for (const siequiv& u : e) names.insert(u.name);
  EXPECT_EQ(names.size(), 42u);
  EXPECT_EQ(e.front().name, "m");
  EXPECT_EQ(e[15].name, "deg");  // the SI set ends with the two angle units
  EXPECT_EQ(e.back().name, "MeV/u");
}

TEST(UnitsManager, Conversions) {
  struct Case {
    const char* from;
    const char* to;
    double in;
    double out;
  } cases[] = {
      {"cm", "mm", 1, 10},
      {"MeV", "keV", 2, 2000},
      {"deg", "rad", 1, 0.017453292519943},
      {"MeV", "J", 250, 250 * 1.6022e-13},
      {"g", "kg", 1500, 1.5},
      {"us", "ns", 3, 3000},
      {"MeV/c", "GeV/c", 1000, 1},
      {"MeV/u", "MeV/u", 7, 7},
      {"rad", "#", 0.5, 0.5},
  };
  // Each conversion goes through SI factors, so results are checked to a relative 1e-12 rather
  // than exactly.
  for (const Case& c : cases) {
    double v = c.in;
    EXPECT_EQ(unitsManager.conv(c.from, c.to, v), 0) << c.from << " -> " << c.to;
    EXPECT_NEAR(v, c.out, 1e-12 * std::abs(c.out)) << c.from << " -> " << c.to;
  }
  double v = 1;
  unitsManager.conv("cm", "mm", v);
  // The result equals exactly the ratio of the two SI factors.
  EXPECT_EQ(v, 0.01 / 0.001);
}

TEST(UnitsManager, FailedConversionsLeaveTheValue) {
  struct Case {
    const char* from;
    const char* to;
    int code;
  } cases[] = {
      {"MeV", "kg", 3}, {"mev", "keV", 1}, {"MeV", "furlong", 2},  {"MeV/u", "MeV", 3},
      {"", "m", 1},     {"cm", "", 2},     {"nothing", "none", 1},
  };
  for (const Case& c : cases) {
    double v = 42;
    EXPECT_EQ(unitsManager.conv(c.from, c.to, v), c.code) << c.from << " -> " << c.to;
    EXPECT_EQ(v, 42);
  }
  // A manager assigned from a fresh default-constructed one still converts m to m, so default
  // construction already fills in the table.
  UnitsManager empty = unitsManager;
  empty = UnitsManager();
  double v = 1;
  EXPECT_EQ(empty.conv("m", "m", v), 0);
}

TEST(UnitsManager, LookupsAndAddedUnits) {
  EXPECT_TRUE(unitsManager.isUnit("#"));
  EXPECT_FALSE(unitsManager.isUnit(""));
  EXPECT_FALSE(unitsManager.isUnit("CM"));
  double f = -1;
  EXPECT_EQ(unitsManager.toSI("cm", f), 0);
  EXPECT_EQ(f, 0.01);
  // An unknown unit returns 1 and leaves the factor from the previous call.
  EXPECT_EQ(unitsManager.toSI("parsec", f), 1);
  EXPECT_EQ(f, 0.01);

  UnitsManager m;
  // in is defined by its factor to m, so it reaches mm through SI: 0.0254 / 0.001 = 25.4.
  m.addUnit("in", "m", 0.0254);
  double v = 1;
  EXPECT_EQ(m.conv("in", "mm", v), 0);
  EXPECT_DOUBLE_EQ(v, 25.4);
  // init() appends the table a second time; the first entry of each name still decides.
  m.init();
  // 85 counts the 42 entries from construction, the added in, and 42 more from init.
  EXPECT_EQ(m.entries().size(), 85u);
  v = 1;
  EXPECT_EQ(m.conv("cm", "mm", v), 0);
  EXPECT_EQ(v, 10);
}

}  // namespace
}  // namespace brix
