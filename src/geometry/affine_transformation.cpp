/*
 * Each elementary step (translation, scaling, rotation, change of basis, reflection) is built as a
 * small matrix and applied to M and to Minv in step, so the inverse is kept exact without ever
 * being solved for. pre_mult and post_mult do every 4x4 product through a temporary, which allows
 * in-place updates. FoR::set normalises the given axes in double precision, derives a missing
 * third axis by a cross product, then checks orthogonality and handedness. The program-wide
 * transformation list and the CT transformation are defined here.
 */
#include "geometry/affine_transformation.h"

#include <cmath>
#include <cstring>

namespace brix {

const float IdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float deg2rad = static_cast<float>(M_PI / 180.0);

std::vector<AffineTransformation> affineTransformations;
AffineTransformation ctAffineTransformation;

namespace {

// Relies on float[4][4] being one contiguous block of 16 floats in row order.
void setIdentity(float m[4][4]) { std::memcpy(m, IdentityMatrix, sizeof(float) * 16); }

// 4x4 product r := a*b (r may not alias a or b).
void product(const float a[4][4], const float b[4][4], float r[4][4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[i][k] * b[k][j];
      r[i][j] = s;
    }
}

// Appends the 3x3 matrix R (rows) and post-multiplies the inverse by R^T.
void appendRotation(AffineTransformation& t, const float R[3][3]) {
  float A[4][4], At[4][4];
  setIdentity(A);
  setIdentity(At);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // A holds R and At its transpose; the transpose is R's inverse only when R is orthonormal.
      A[i][j] = R[i][j];
      At[j][i] = R[i][j];
    }
  // M := A*M and Minv := Minv*R^T, so the new step acts after the existing map and the inverse
  // undoes it first.
  pre_mult(t.M, A);
  post_mult(t.Minv, At);
}

void applyPoint(const float m[4][4], float p[3]) {
  const float x = p[0], y = p[1], z = p[2];
  for (int r = 0; r < 3; ++r) p[r] = m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3];
}

void applyVector(const float m[4][4], float v[3]) {
  const float x = v[0], y = v[1], z = v[2];
  // The translation column is multiplied by zero, so a direction is not shifted.
  for (int r = 0; r < 3; ++r) v[r] = m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3] * 0.f;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const float* a, const float* b, float* c) {
  // All three components are computed before any is written, so c may be the same array as a or b.
  const float cx = a[1] * b[2] - a[2] * b[1];
  const float cy = a[2] * b[0] - a[0] * b[2];
  const float cz = a[0] * b[1] - a[1] * b[0];
  c[0] = cx;
  c[1] = cy;
  c[2] = cz;
}

// In double: the squared length of a float vector with a component beyond about 1.8e19 overflows single
// precision (its axis would come out as zeros), and one below about 1e-19 underflows; in double every
// finite float vector keeps its length.
void normalise3(const float* in, float* out) {
  const double x = in[0], y = in[1], z = in[2];
  const double n = std::sqrt(x * x + y * y + z * z);
  // Example: (3, 4, 0) has n = 5 and becomes (0.6, 0.8, 0); a zero-length vector is copied
  // unchanged and stays zero.
  for (int i = 0; i < 3; ++i) out[i] = n > 0 ? static_cast<float>(in[i] / n) : in[i];
}

}  // namespace

void pre_mult(float a[4][4], const float b[4][4]) {
  float r[4][4];
  // product forbids aliasing, so the result goes to r and is then copied back into a.
  product(b, a, r);
  std::memcpy(a, r, sizeof(r));
}

void post_mult(float a[4][4], const float b[4][4]) {
  float r[4][4];
  product(a, b, r);
  std::memcpy(a, r, sizeof(r));
}

AffineTransformation::AffineTransformation() { identity(); }

void AffineTransformation::identity() {
  setIdentity(M);
  setIdentity(Minv);
}

void AffineTransformation::translate(float tx, float ty, float tz) {
  const float t[3] = {tx, ty, tz};
  // Since row 3 of M is (0, 0, 0, 1), T*M changes only the translation column.
  for (int r = 0; r < 3; ++r) M[r][3] += t[r];
  // Minv := Minv*T^-1, which adds -Minv[r][0..2]·t to column 3; with an identity Minv and t = (1,
  // 2, 3) column 3 becomes (-1, -2, -3).
  for (int r = 0; r < 3; ++r) Minv[r][3] -= Minv[r][0] * tx + Minv[r][1] * ty + Minv[r][2] * tz;
}

void AffineTransformation::rescale(float sx, float sy, float sz) {
  if (sx == 0 || sy == 0 || sz == 0) return;
  const float s[3] = {sx, sy, sz};
  // M := S*M scales whole rows; Minv := Minv*S^-1 divides columns 0-2, so sx = 2 doubles row 0 of
  // M and halves column 0 of Minv.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) M[r][c] *= s[r];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) Minv[r][c] /= s[c];
}

void AffineTransformation::rotateX(float a) {
  const float c = std::cos(a), s = std::sin(a);
  const float R[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
  appendRotation(*this, R);
}

void AffineTransformation::rotateY(float a) {
  const float c = std::cos(a), s = std::sin(a);
  const float R[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
  appendRotation(*this, R);
}

void AffineTransformation::rotateZ(float a) {
  const float c = std::cos(a), s = std::sin(a);
  const float R[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  appendRotation(*this, R);
}

void AffineTransformation::changeOfBasis(const float e1[3], const float e2[3], const float e3[3]) {
  // With e1, e2, e3 as rows, component i of the result is ei·p.
  const float R[3][3] = {{e1[0], e1[1], e1[2]}, {e2[0], e2[1], e2[2]}, {e3[0], e3[1], e3[2]}};
  appendRotation(*this, R);
}

void AffineTransformation::changeFoR(const float O[3], const float e1[3], const float e2[3], const float e3[3]) {
  // The translation must come first so the basis change acts on p - O, giving (e1·(p-O), e2·(p-O),
  // e3·(p-O)).
  translate(-O[0], -O[1], -O[2]);
  changeOfBasis(e1, e2, e3);
}

void AffineTransformation::changeFoR(const vec3dRT& O, const vec3dRT& e1, const vec3dRT& e2, const vec3dRT& e3) {
  const float o[3] = {O.x, O.y, O.z}, a[3] = {e1.x, e1.y, e1.z}, b[3] = {e2.x, e2.y, e2.z},
              c[3] = {e3.x, e3.y, e3.z};
  changeFoR(o, a, b, c);
}

void AffineTransformation::premult(const AffineTransformation& T) {
  // Appending: M := T.M*M and Minv := Minv*T.Minv.
  pre_mult(M, T.M);
  post_mult(Minv, T.Minv);
}

void AffineTransformation::postmult(const AffineTransformation& T) {
  // Prepending: M := M*T.M and Minv := T.Minv*Minv.
  post_mult(M, T.M);
  pre_mult(Minv, T.Minv);
}

AffineTransformation AffineTransformation::inverse() const {
  AffineTransformation r;
  r.ID = 0;
  std::memcpy(r.M, Minv, sizeof(M));
  std::memcpy(r.Minv, M, sizeof(M));
  return r;
}

void AffineTransformation::flipY() {
  // This matrix is its own transpose and its own inverse, so appendRotation keeps Minv exact.
  const float R[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  appendRotation(*this, R);
}

void AffineTransformation::applyToPoint(vec3dRT& p) const {
  float q[3] = {p.x, p.y, p.z};
  applyPoint(M, q);
  p.set(q[0], q[1], q[2]);
}

void AffineTransformation::applyToVector(vec3dRT& v) const {
  float q[3] = {v.x, v.y, v.z};
  applyVector(M, q);
  v.set(q[0], q[1], q[2]);
}

void AffineTransformation::applyInverseToPoint(float p[3]) const { applyPoint(Minv, p); }
void AffineTransformation::applyInverseToVector(float v[3]) const { applyVector(Minv, v); }

AffineMatrix AffineTransformation::forward() const {
  AffineMatrix m;
  std::memcpy(m.mat, M, sizeof(M));
  return m;
}

AffineMatrix AffineTransformation::backward() const {
  AffineMatrix m;
  std::memcpy(m.mat, Minv, sizeof(Minv));
  return m;
}

FoR::FoR(const float* O_, const float* front, const float* up, const float* left) {
  status = set(O_, front, up, left);
}

int FoR::set(const float* O_, const float* front, const float* up, const float* left) {
  // The flags are cleared first so that any early return leaves them false; O keeps its previous
  // value when no origin is given.
  complete = hasOrigin = axesValid = false;
  if (O_) {
    for (int i = 0; i < 3; ++i) O[i] = O_[i];
    hasOrigin = true;
  }
  const int given = (front ? 1 : 0) + (up ? 1 : 0) + (left ? 1 : 0);
  // Returns before any axis member is changed.
  if (given < 2) return -53;
  float fn[3] = {0, 0, 0}, un[3] = {0, 0, 0}, ln[3] = {0, 0, 0};
  if (front) normalise3(front, fn);
  if (up) normalise3(up, un);
  if (left) normalise3(left, ln);
  auto notOrthogonal = [](const float* a, const float* b) {
    const float d = std::fabs(dot3(a, b));
    // For unit vectors this allows a deviation from 90 degrees of about 1e-4 rad.
    return static_cast<double>(d) > 1e-4;
  };
  auto store = [](float* dst, const float* src) {
    for (int i = 0; i < 3; ++i) dst[i] = src[i];
  };
  if (given == 3) {
    // The axes are stored before the checks, so after a -56 or -59 return f, u and l hold the
    // normalised inputs while axesValid stays false.
    store(f, fn);
    store(u, un);
    store(l, ln);
    if (notOrthogonal(fn, un) || notOrthogonal(fn, ln) || notOrthogonal(un, ln)) return -56;
    float uxf[3];
    cross3(un, fn, uxf);
    // A right-handed frame has l = u×f; with u = (0,1,0) and f = (0,0,1), u×f = (1,0,0), so l =
    // (-1,0,0) gives -1 and fails.
    if (dot3(ln, uxf) < 0) return -59;
  } else if (front && up) {
    store(f, fn);
    store(u, un);
    // The derived axis has unit length only when the two given axes are orthogonal, which is
    // checked afterwards.
    cross3(un, fn, l);
    if (notOrthogonal(fn, un)) return -56;
  } else if (front && left) {
    store(f, fn);
    store(l, ln);
    // u = f×l; for f = (0,0,1) and l = (1,0,0) this is (0,1,0).
    cross3(fn, ln, u);
    if (notOrthogonal(fn, ln)) return -56;
  } else {
    store(u, un);
    store(l, ln);
    cross3(ln, un, f);
    if (notOrthogonal(un, ln)) return -56;
  }
  axesValid = true;
  complete = hasOrigin;
  return 0;
}

}  // namespace brix
