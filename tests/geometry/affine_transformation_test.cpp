/*
 * Tests AffineTransformation and FoR: rotations against an independent Rodrigues formula, the
 * order in which chained calls apply, rescaling, inverses of long compositions, change of frame,
 * pre- and post-multiplication, the free functions applied to the matrix from forward(), and the
 * FoR setup cases with their return codes. Each chained call adds a step applied after the earlier
 * ones, so expected points are traced step by step. mapPoint and expectNear keep the checks short,
 * and tolerances grow to 1e-5 where several float steps add rounding.
 */
#include "geometry/affine_transformation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using brix::AffineTransformation;
using brix::vec3dRT;

constexpr float kTol = 2e-6f;  // a few ulp of single precision on unit-size numbers

void expectNear(const vec3dRT& a, const vec3dRT& b, float tol = kTol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// applyToPoint changes its argument in place, so mapPoint works on a copy and returns it.
vec3dRT mapPoint(const AffineTransformation& t, vec3dRT p) {
  t.applyToPoint(p);
  return p;
}

// Independent reference: rotation of p by angle a (double precision) about unit axis n (Rodrigues).
vec3dRT rodrigues(vec3dRT p, double nx, double ny, double nz, double a) {
  // Computes p cos a + (n x p) sin a + n (n . p)(1 - cos a) in double, where d is n . p and cx,
  // cy, cz are n x p.
  const double c = std::cos(a), s = std::sin(a);
  const double d = nx * p.x + ny * p.y + nz * p.z;
  const double cx = ny * p.z - nz * p.y, cy = nz * p.x - nx * p.z, cz = nx * p.y - ny * p.x;
  return vec3dRT(float(p.x * c + cx * s + nx * d * (1 - c)), float(p.y * c + cy * s + ny * d * (1 - c)),
                 float(p.z * c + cz * s + nz * d * (1 - c)));
}

TEST(AffineTransformation, RotationsAgreeWithRodriguesFormula) {
  const vec3dRT p(0.3f, -1.2f, 2.5f);
  struct Case {
    int axis;
    float angle;
  } cases[] = {{0, 0.7f}, {1, -1.3f}, {2, 2.9f}, {0, 3.14159265f}, {2, 1.5707963f}};
  for (const auto& c : cases) {
    AffineTransformation t;
    if (c.axis == 0) t.rotateX(c.angle);
    if (c.axis == 1) t.rotateY(c.angle);
    if (c.axis == 2) t.rotateZ(c.angle);
    // The bools convert to 0 or 1, giving the unit axis of the chosen rotation.
    const vec3dRT ref = rodrigues(p, c.axis == 0, c.axis == 1, c.axis == 2, c.angle);
    expectNear(mapPoint(t, p), ref, 1e-5f);
  }
}

TEST(AffineTransformation, DocumentedRotationAndOrderCases) {
  AffineTransformation z;
  // Positive angles turn counterclockwise looking down the axis: about z, x goes to y; about x, y
  // goes to z; about y, z goes to x.
  z.rotateZ(float(M_PI / 2));
  expectNear(mapPoint(z, vec3dRT(1, 0, 0)), vec3dRT(0, 1, 0));
  AffineTransformation x;
  x.rotateX_deg(90);
  expectNear(mapPoint(x, vec3dRT(0, 1, 0)), vec3dRT(0, 0, 1));
  AffineTransformation y;
  y.rotateY_deg(90);
  expectNear(mapPoint(y, vec3dRT(0, 0, 1)), vec3dRT(1, 0, 0));
  // Translation first, rotation after.
  AffineTransformation tr;
  tr.translate(1, 2, 3);
  tr.rotateZ_deg(90);
  // The origin first moves to (1, 2, 3); the 90 degree turn about z then sends (x, y) to (-y, x),
  // giving (-2, 1, 3).
  expectNear(mapPoint(tr, vec3dRT(0, 0, 0)), vec3dRT(-2, 1, 3), 1e-5f);
}

TEST(AffineTransformation, RescaleIgnoresZeroAndScalesTranslation) {
  AffineTransformation t;
  t.translate(1, 0, 0);
  AffineTransformation before = t;
  // A zero factor makes the whole call do nothing, shown by both matrices staying bit-identical.
  t.rescale(2, 0, 1);
  EXPECT_EQ(0, std::memcmp(t.M, before.M, sizeof(t.M)));
  EXPECT_EQ(0, std::memcmp(t.Minv, before.Minv, sizeof(t.Minv)));
  t.rescale(2, 2, 2);
  // Scaling applies after the earlier translation, so the shift of 1 along x doubles to 2.
  expectNear(mapPoint(t, vec3dRT(0, 0, 0)), vec3dRT(2, 0, 0));
  float q[3] = {2, 0, 0};
  t.applyInverseToPoint(q);
  EXPECT_NEAR(q[0], 0, kTol);
}

TEST(AffineTransformation, InverseUndoesEveryComposition) {
  AffineTransformation t;
  t.translate(1.5f, -2.f, 0.25f);
  t.rotateX(0.4f);
  t.flipY();
  t.rotateZ_deg(33);
  const float O[3] = {1, 2, 3};
  const float s = std::sqrt(0.5f);
  const float e1[3] = {s, s, 0}, e2[3] = {-s, s, 0}, e3[3] = {0, 0, 1};
  t.changeFoR(O, e1, e2, e3);
  t.translate(-4, 5, 6);
  // Each point is mapped and brought back with the inverse; vectors make the same round trip
  // through the vector functions.
  for (const vec3dRT& p : {vec3dRT(0, 0, 0), vec3dRT(1, -7, 3), vec3dRT(10, 10, -10)}) {
    vec3dRT q = mapPoint(t, p);
    float a[3] = {q.x, q.y, q.z};
    t.applyInverseToPoint(a);
    expectNear(vec3dRT(a[0], a[1], a[2]), p, 1e-5f);
    vec3dRT v = p;
    t.applyToVector(v);
    float b[3] = {v.x, v.y, v.z};
    t.applyInverseToVector(b);
    expectNear(vec3dRT(b[0], b[1], b[2]), p, 1e-5f);
  }
  AffineTransformation inv = t.inverse();
  // inverse() yields an M bit-identical to t's Minv.
  EXPECT_EQ(0, std::memcmp(inv.M, t.Minv, sizeof(inv.M)));
  EXPECT_EQ(0, inv.ID);
}

TEST(AffineTransformation, ChangeOfFrameAndComposition) {
  // Frame with origin O and axes e1, e2, e3 rotated about z by 30 degrees.
  const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  const float O[3] = {3, -1, 2}, e1[3] = {c, s, 0}, e2[3] = {-s, c, 0}, e3[3] = {0, 0, 1};
  AffineTransformation t;
  t.changeFoR(O, e1, e2, e3);
  // changeFoR maps world points to coordinates in the new frame: O goes to the origin and O + e2
  // to (0, 1, 0).
  expectNear(mapPoint(t, vec3dRT(3, -1, 2)), vec3dRT(0, 0, 0));
  expectNear(mapPoint(t, vec3dRT(3 - s, -1 + c, 2)), vec3dRT(0, 1, 0));

  AffineTransformation A, B;
  A.translate(1, 2, 3);
  A.rotateY(0.3f);
  B.rotateX(-0.8f);
  B.translate(0, 0, 5);
  const vec3dRT p(0.5f, 0.25f, -2);
  AffineTransformation pre = A;
  pre.premult(B);  // A then B
  // The references nest mapPoint calls in the order each product is expected to apply its factors.
  expectNear(mapPoint(pre, p), mapPoint(B, mapPoint(A, p)), 1e-5f);
  AffineTransformation post = A;
  post.postmult(B);  // B then A
  expectNear(mapPoint(post, p), mapPoint(A, mapPoint(B, p)), 1e-5f);
}

TEST(AffineTransformation, MatrixAppliersMatchMembers) {
  AffineTransformation t;
  t.rotateY(1.1f);
  t.translate(2, 3, 4);
  // forward() gives the matrix to the free functions, which take a pointer to it; their results
  // must match the member functions, and the point overload also takes a float[3].
  brix::AffineMatrix m = t.forward();
  vec3dRT p(1, 2, 3), v(1, 2, 3);
  brix::applyTransformToPoint(&m, p);
  expectNear(p, mapPoint(t, vec3dRT(1, 2, 3)));
  brix::applyTransformToVector(&m, v);
  vec3dRT w(1, 2, 3);
  t.applyToVector(w);
  expectNear(v, w);
  float a[3] = {1, 2, 3};
  brix::applyTransformToPoint(&m, a);
  EXPECT_FLOAT_EQ(a[0], p.x);
}

TEST(FoR, SetCases) {
  const float O[3] = {1, 2, 3};
  const float f[3] = {0, 0, 2}, u[3] = {0, 3, 0};
  // The given axes of length 2 and 3 come out unit length, and l is filled in as u x f = (1, 0,
  // 0).
  brix::FoR a(O, f, u, nullptr);
  EXPECT_EQ(a.status, 0);
  EXPECT_TRUE(a.complete);
  EXPECT_FLOAT_EQ(a.l[0], 1);
  EXPECT_FLOAT_EQ(a.u[1], 1);
  EXPECT_FLOAT_EQ(a.f[2], 1);

  brix::FoR b;
  EXPECT_EQ(b.status, -1);
  // Each failing set returns its own code: -53 with only one axis given, -56 when u is 0.001 off
  // perpendicular to f, -59 when the given l is opposite to u x f.
  EXPECT_EQ(b.set(O, f, nullptr, nullptr), -53);
  const float f1[3] = {0, 0, 1}, uBad[3] = {0, 1, 0.001f};
  EXPECT_EQ(b.set(O, f1, uBad, nullptr), -56);
  // The failed perpendicularity check also clears axesValid.
  EXPECT_FALSE(b.axesValid);
  const float u1[3] = {0, 1, 0}, lLeft[3] = {-1, 0, 0};
  EXPECT_EQ(b.set(O, f1, u1, lLeft), -59);
  // Without an origin the axes are accepted, but the frame is not complete.
  EXPECT_EQ(b.set(nullptr, f1, u1, nullptr), 0);
  EXPECT_FALSE(b.complete);
  EXPECT_TRUE(b.axesValid);
  EXPECT_EQ(b.status, -1);  // set does not change status
  const float zero[3] = {0, 0, 0};
  // A zero up vector is accepted and leaves every component of l at zero.
  EXPECT_EQ(b.set(O, f1, zero, nullptr), 0);
  EXPECT_EQ(b.l[0], 0);
  EXPECT_EQ(b.l[1], 0);
  EXPECT_EQ(b.l[2], 0);
  // up and left: front = left x up.
  const float l1[3] = {1, 0, 0};
  EXPECT_EQ(b.set(O, nullptr, u1, l1), 0);
  // (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
  EXPECT_FLOAT_EQ(b.f[2], 1);
  // front and left: up = front x left.
  EXPECT_EQ(b.set(O, f1, nullptr, l1), 0);
  // (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
  EXPECT_FLOAT_EQ(b.u[1], 1);
}

}  // namespace
