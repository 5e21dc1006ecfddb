// The GPU engine's element table: the host's 84 elements, recomputed from natural compositions and weights.
#include "natural_elements.h"
#include "element_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace brix::nucdata {
namespace {

TEST(ElementTable, EightyFourElementsInAscendingZ) {
  ASSERT_EQ(elementTable().size(), 84u);
  std::set<int> missing = {43, 61, 84, 85, 86, 87, 88, 89};
  int prev = 0;
  for (const auto& e : elementTable()) {
    EXPECT_GT(e.Z, prev);
    EXPECT_EQ(missing.count(e.Z), 0u) << e.Z;
    prev = e.Z;
  }
  EXPECT_EQ(prev, 92);
}

// Mean mass numbers recomputed from the IUPAC natural compositions reproduce the fixed values to the printed
// digits (float equality up to one unit in the last place); the fixed masses are composition-weighted isotopic
// masses, which agree with the standard atomic weights to 1e-4 (ruthenium is the farthest, 5e-5).
TEST(ElementTable, CompositionsAndWeightsReproduceTheFixedValues) {
  int checked = 0;
  for (const auto& e : elementTable()) {
    if (e.isotopes.empty()) continue;
    ++checked;
    double sum = 0;
    for (const auto& i : e.isotopes) sum += i.abundance;
    EXPECT_NEAR(sum, 1.0, 1e-6) << e.symbol;
    float A = static_cast<float>(meanMassNumber(e.isotopes));
    EXPECT_LE(std::fabs(A - e.A), 2 * std::nextafter(e.A, 1e9f) - 2 * e.A) << e.symbol << " " << A;
    EXPECT_NEAR(e.atomicWeight * 931.494028 / e.m, 1.0, 1e-4) << e.symbol;
  }
  EXPECT_EQ(checked, 84);  // every element is recomputed
  EXPECT_EQ(elementByZ(1).A, 1.000115f);
  EXPECT_NEAR(elementByZ(1).m / 931.494028, 1.00794, 5e-6);
}

TEST(ElementTable, GpuArrayCarriesTheSameNumbers) {
  ASSERT_EQ(kBuiltinElementCount, 84);
  for (int i = 0; i < kBuiltinElementCount; ++i) {
    const auto& e = elementTable()[i];
    EXPECT_EQ(kBuiltinElements[i].Z, e.Z);
    EXPECT_EQ(kBuiltinElements[i].A, e.A) << e.symbol;
    EXPECT_EQ(kBuiltinElements[i].m, e.m) << e.symbol;
  }
  EXPECT_EQ(kBuiltinElements[1].A, 3.9999986f);  // helium, 3.999999 to seven digits
}

}  // namespace
}  // namespace brix::nucdata
