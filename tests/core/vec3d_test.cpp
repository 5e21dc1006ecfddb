/*
 * Checks the five vector types, the free vector functions and Arr3d by their observable results.
 * Each vector type has its own static outMode that selects how operator<< prints it, and all of
 * them start in mode 3, the bracket form. The fixture's TearDown puts every mode back to 3, so a
 * test that changes a mode cannot affect the tests after it. The math tests trace cross, norm,
 * versor and triad on hand-checked numbers. The Arr3d tests cover its layout, with x varying
 * fastest, and what a move does to the source.
 */
#include "core/vec3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "core/arr3d.h"

namespace brix {
namespace {

// Restores the print modes of all five types after each test.
class VectorPrintTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The chained assignment sets all five statics at once. The modes are static, so they outlive
    // each fixture object, and without this reset a mode set by one test would carry into the
    // next.
    vec3dRT::outMode = vec3d::outMode = i3d::outMode = i3ds::outMode = ui3ds::outMode = 3;
  }
  // Any type with operator<< works here. Because each call uses a fresh stream, every value prints
  // with the default stream formatting.
  template <typename T>
  static std::string print(const T& v) {
    std::ostringstream os;
    os << v;
    return os.str();
  }
};

TEST_F(VectorPrintTest, AllTypesStartInBracketMode) {
  EXPECT_EQ(vec3dRT::getOutMode(), 3);
  EXPECT_EQ(vec3d::getOutMode(), 3);
  EXPECT_EQ(i3d::getOutMode(), 3);
  EXPECT_EQ(i3ds::getOutMode(), 3);
  EXPECT_EQ(ui3ds::getOutMode(), 3);
  EXPECT_EQ(print(vec3dRT(1, 2, 3)), "[1,2,3]");
  EXPECT_EQ(print(vec3d(1.5, -2, 3)), "[1.5,-2,3]");
  EXPECT_EQ(print(i3d{4, 5, 6}), "[4,5,6]");
  EXPECT_EQ(print(i3ds{-1, 2, 3}), "[-1,2,3]");
  EXPECT_EQ(print(ui3ds{65535, 0, 7}), "[65535,0,7]");
}

TEST_F(VectorPrintTest, EveryModeOfTheFloatVector) {
  struct Case {
    int mode;
    const char* expected;
  } cases[] = {{0, "1 2 3"}, {1, "1,2,3"}, {2, "1\t2\t3"}, {3, "[1,2,3]"}, {4, ""}, {-1, ""}};
  for (const Case& c : cases) {
    vec3dRT::outMode = c.mode;
    EXPECT_EQ(print(vec3dRT(1, 2, 3)), c.expected) << "mode " << c.mode;
  }
}

TEST_F(VectorPrintTest, ModesArePerTypeAndUseTheStreamFormatting) {
  i3d::outMode = 0;
  EXPECT_EQ(print(i3d{1, 2, 3}), "1 2 3");
  EXPECT_EQ(print(vec3dRT(1, 2, 3)), "[1,2,3]");  // other types untouched
  // Mode 7 is outside 0 to 3, so the print is empty, just as for 4 and -1 above.
  ui3ds::outMode = 7;
  EXPECT_EQ(print(ui3ds{1, 2, 3}), "");
  std::ostringstream os;
  // With precision 3, 1.23456 prints as 1.23. This shows the operator writes through the stream's
  // own format state rather than a fixed number of digits.
  os.precision(3);
  os << vec3d(1.23456, 0, 0);
  EXPECT_EQ(os.str(), "[1.23,0,0]");
}

TEST(VectorTypes, MembersReadAndWriteComponents) {
  vec3dRT v(1, 2, 3);
  v[1] = 5;
  EXPECT_EQ(v.y, 5);
  EXPECT_EQ(v[2], 3);
  // Here (1,5,3) / 2 gives (0.5,2.5,1.5). The float comparison allows for rounding.
  v /= 2;
  EXPECT_FLOAT_EQ(v.x, 0.5f);
  EXPECT_FLOAT_EQ(v.z, 1.5f);
  // Assigning a scalar sets all three components to that value.
  v = 4.0f;
  EXPECT_EQ(v.x, 4);
  EXPECT_EQ(v.y, 4);
  EXPECT_EQ(v.z, 4);
  v.set(7, 8, 9);
  const vec3dRT& cv = v;
  EXPECT_EQ(cv[0], 7);
  EXPECT_EQ(cv[1], 8);
  EXPECT_EQ(cv[2], 9);

  vec3d d(2, 4, 6);
  d /= 2;
  d[0] = -1;
  EXPECT_EQ(d.x, -1);
  EXPECT_EQ(d.y, 2);
  d = 0.25;
  EXPECT_EQ(d[2], 0.25);

  i3d n{3, 4, 5};
  n[2] = 9;
  EXPECT_EQ(n.z, 9);
  const i3ds s{-3, 4, 5};
  EXPECT_EQ(s[0], -3);

  // b starts as a copy of a. Changing only z is enough to make != true.
  ui3ds a{1, 2, 3}, b = a;
  EXPECT_FALSE(a != b);
  b.set(1, 2, 4);
  EXPECT_TRUE(a != b);
  EXPECT_EQ(b[2], 4);
}

TEST(VectorMath, CrossNormVersor) {
  vec3dRT c = cross(vec3dRT(1, 0, 0), vec3dRT(0, 1, 0));
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 0);
  EXPECT_EQ(c.z, 1);
  vec3d cd = cross(vec3d(1, 2, 3), vec3d(4, 5, 6));  // (2*6-3*5, 3*4-1*6, 1*5-2*4)
  EXPECT_EQ(cd.x, -3);
  EXPECT_EQ(cd.y, 6);
  EXPECT_EQ(cd.z, -3);

  // Both norms are exact: 9+16+144 = 169 gives 13, and 4+9+36 = 49 gives 7.
  EXPECT_FLOAT_EQ(norm(vec3dRT(3, 4, 12)), 13.0f);
  EXPECT_DOUBLE_EQ(norm(vec3d(2, 3, 6)), 7.0);

  vec3dRT u = versor(vec3dRT(0, 3, 4));
  EXPECT_FLOAT_EQ(u.y, 0.6f);
  EXPECT_FLOAT_EQ(u.z, 0.8f);
  // The test expects a zero vector back for a zero input, both in float and in double, rather than
  // a division by a zero norm.
  vec3dRT z = versor(vec3dRT(0, 0, 0));
  EXPECT_EQ(z.x, 0);
  EXPECT_EQ(z.y, 0);
  EXPECT_EQ(z.z, 0);
  vec3d zd = versor(vec3d(0, 0, 0));
  EXPECT_EQ(zd.x, 0);
}

// The what string labels which case and which axis failed, because the loops below share one body.
void expectVec(const vec3dRT& v, float x, float y, float z, const std::string& what) {
  EXPECT_NEAR(v.x, x, 1e-6f) << what;
  EXPECT_NEAR(v.y, y, 1e-6f) << what;
  EXPECT_NEAR(v.z, z, 1e-6f) << what;
}

TEST(VectorMath, TriadOnTheAxesAndTheZeroVector) {
  struct Case {
    vec3dRT v;
    vec3dRT e1, e2;
  } cases[] = {
      {vec3dRT(0, 0, 0), vec3dRT(0, 0, 0), vec3dRT(0, 0, 0)},
      {vec3dRT(0, 5, 0), vec3dRT(0, 0, -1), vec3dRT(-1, 0, 0)},
      {vec3dRT(0, -2, 0), vec3dRT(0, 0, 1), vec3dRT(-1, 0, 0)},
      {vec3dRT(0, 0, 1), vec3dRT(1, 0, 0), vec3dRT(0, 1, 0)},
      {vec3dRT(0, 0, 7), vec3dRT(1, 0, 0), vec3dRT(0, 1, 0)},  // v need not be normalised
  };
  for (const Case& c : cases) {
    vec3dRT e1, e2;
    std::ostringstream name;
    // The name is the vector in bracket mode, for example "[0,5,0]".
    name << c.v;
    triad(c.v, e1, e2);
    expectVec(e1, c.e1.x, c.e1.y, c.e1.z, "e1 of " + name.str());
    expectVec(e2, c.e2.x, c.e2.y, c.e2.z, "e2 of " + name.str());
  }
}

TEST(VectorMath, TriadIsARightHandedOrthonormalSet) {
  // For each direction the loop checks unit lengths, that e, e1 and e2 are pairwise perpendicular,
  // that e1 has no y part, and that e1 x e2 equals versor(v).
  const vec3dRT dirs[] = {vec3dRT(1, 2, 3), vec3dRT(-0.3f, 0.1f, -5), vec3dRT(0.01f, 1, 0), vec3dRT(2, 0, 0)};
  for (const vec3dRT& v : dirs) {
    vec3dRT e1, e2;
    triad(v, e1, e2);
    vec3dRT e = versor(v);
    EXPECT_NEAR(norm(e1), 1, 1e-6);
    EXPECT_NEAR(norm(e2), 1, 1e-6);
    EXPECT_NEAR(e.x * e1.x + e.y * e1.y + e.z * e1.z, 0, 1e-6);
    EXPECT_NEAR(e.x * e2.x + e.y * e2.y + e.z * e2.z, 0, 1e-6);
    EXPECT_NEAR(e1.x * e2.x + e1.y * e2.y + e1.z * e2.z, 0, 1e-6);
    EXPECT_EQ(e1.y, 0);         // perpendicular to the y axis
    vec3dRT c = cross(e1, e2);  // right-handed: e1 x e2 = e
    EXPECT_NEAR(c.x, e.x, 1e-6);
    EXPECT_NEAR(c.y, e.y, 1e-6);
    EXPECT_NEAR(c.z, e.z, 1e-6);
  }
  // The double version agrees.
  vec3d e1(0, 0, 0), e2(0, 0, 0);
  triad(vec3d(1, 2, 3), e1, e2);
  // For v = (1,2,3), e1 must have no y part and be perpendicular to v. That gives e1 proportional
  // to (3,0,-1), since 3*1 + 0*2 - 1*3 = 0, and scaling it to unit length divides by sqrt(10).
  EXPECT_NEAR(e1.x, 3 / std::sqrt(10.0), 1e-12);
  EXPECT_NEAR(e1.z, -1 / std::sqrt(10.0), 1e-12);
}

TEST(Arr3dTest, FreshArrayIsEmptyAndResizeSetsStrides) {
  Arr3d<double> a;
  EXPECT_EQ(a.N, 0);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.nx + a.ny + a.nz, 0);
  // The resize gives N = 2*3*4 = 24 with strides 1, nx = 2 and nx*ny = 6. So index(i,j,k) = i + 2j
  // + 6k, and (1,2,3) maps to 1 + 4 + 18 = 23, which is the value written there.
  a.resize(2, 3, 4);
  EXPECT_EQ(a.N, 24);
  EXPECT_EQ(a.stride[0], 1);
  EXPECT_EQ(a.stride[1], 2);
  EXPECT_EQ(a.stride[2], 6);
  for (int64_t i = 0; i < a.N; ++i) a.data[i] = static_cast<double>(i);
  EXPECT_EQ(a(1, 2, 3), 23.0);
  EXPECT_EQ(a.index(1, 0, 0), 1);
  EXPECT_EQ(a.index(0, 1, 0), 2);
  EXPECT_EQ(a.index(0, 0, 1), 6);
  a.resize(1, 1, 2);  // releases the old data
  EXPECT_EQ(a.N, 2);

  Arr3d<int> c;
  c.resize(2, 2, 1);
  int* owned = c.data;
  Arr3d<int> d = std::move(c);  // moving hands the buffer over; the source is left empty
  EXPECT_EQ(d.data, owned);
  EXPECT_EQ(d.N, 4);
  // After the move the source has a null data pointer and N = 0, so the two objects never share
  // the buffer.
  EXPECT_EQ(c.data, nullptr);
  EXPECT_EQ(c.N, 0);
}

}  // namespace
}  // namespace brix
