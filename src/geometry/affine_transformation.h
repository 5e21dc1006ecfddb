// Affine maps between Cartesian frames, and frames of reference built from user-given axes.
//
// Convention: matrices are 4x4 single precision, row-major, and act on column vectors. A point p maps to
// p'[r] = m[r][0]*p.x + m[r][1]*p.y + m[r][2]*p.z + m[r][3] (r = 0, 1, 2); a direction omits column 3.
// Row 3 is never read by an applier and every matrix built here keeps it at (0, 0, 0, 1).
//
// AffineTransformation keeps the forward matrix M and its inverse Minv in step through every operation,
// so nothing is ever inverted numerically. To "append" A means the new map applies A after the old one
// (M := A*M, Minv := Minv*A^-1); to "prepend" A means A acts first (M := M*A, Minv := A^-1*Minv).
//
// Frames: the three axes of a frame are left, up, front (l, u, f = the frame's x, y, z), stored in that
// order and right-handed. All lengths in cm; all arithmetic in single precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/vec3d.h"

namespace brix {

//! The bare 4x4 matrix of the region record, the set-up layouts and the device program (64 bytes).
struct AffineMatrix {
  union {
    float mat[4][4];  //!< row-major; element (r, c)
    float array[16];  //!< the same storage; element (r, c) at 4r + c
  };
};
static_assert(sizeof(AffineMatrix) == 64);

extern const float IdentityMatrix[16];  //!< the 4x4 identity
extern const float deg2rad;             //!< pi/180 rounded to single precision

//! a := b*a (in place in a).
void pre_mult(float a[4][4], const float b[4][4]);
//! a := a*b (in place in a).
void post_mult(float a[4][4], const float b[4][4]);

//! A forward map and its inverse, identified by an integer (host only).
struct AffineTransformation {
  int32_t ID = 0;     //!< identifier; 0 unless its creator sets one
  float M[4][4];      //!< forward matrix
  float Minv[4][4];   //!< inverse matrix, maintained alongside M

  AffineTransformation();

  void identity();  //!< M and Minv := identity; ID unchanged
  void eye() { identity(); }

  //! Appends the translation by t.
  void translate(float tx, float ty, float tz);
  void translate(const vec3dRT& t) { translate(t.x, t.y, t.z); }
  //! Appends diag(sx, sy, sz); does nothing at all when a factor is 0.
  void rescale(float sx, float sy, float sz);
  //! Append a right-handed rotation by a radians about the global x, y or z axis.
  void rotateX(float a);
  void rotateY(float a);
  void rotateZ(float a);
  //! The same with the angle in degrees (a*deg2rad in single precision).
  void rotateX_deg(float a) { rotateX(a * deg2rad); }
  void rotateY_deg(float a) { rotateY(a * deg2rad); }
  void rotateZ_deg(float a) { rotateZ(a * deg2rad); }
  //! Appends the 3x3 matrix with rows e1, e2, e3; the inverse is taken as its transpose (exact only for an
  //! orthonormal triple). The vectors are used as given.
  void changeOfBasis(const float e1[3], const float e2[3], const float e3[3]);
  //! translate(-O) then changeOfBasis(e1, e2, e3): a global point becomes its coordinates in the frame.
  void changeFoR(const float O[3], const float e1[3], const float e2[3], const float e3[3]);
  void changeFoR(const vec3dRT& O, const vec3dRT& e1, const vec3dRT& e2, const vec3dRT& e3);
  //! Appends T (T acts after this map).
  void premult(const AffineTransformation& T);
  //! Prepends T (T acts first).
  void postmult(const AffineTransformation& T);
  //! A new transformation with ID 0 and the two matrices exchanged.
  AffineTransformation inverse() const;
  //! Appends the reflection y -> -y.
  void flipY();

  void applyToPoint(vec3dRT& p) const;
  void applyToVector(vec3dRT& v) const;
  void applyInverseToPoint(float p[3]) const;
  void applyInverseToVector(float v[3]) const;

  //! The forward and inverse matrices as AffineMatrix records.
  AffineMatrix forward() const;
  AffineMatrix backward() const;
};

//! Hot-path appliers: p := m*p as a point, v := m*v as a direction (inputs read before any output is
//! written, so in-place use is exact).
inline void applyTransformToPoint(const AffineMatrix* m, vec3dRT& p) {
  const float x = p.x, y = p.y, z = p.z;
  const float(*a)[4] = m->mat;
  p.x = a[0][0] * x + a[0][1] * y + a[0][2] * z + a[0][3];
  p.y = a[1][0] * x + a[1][1] * y + a[1][2] * z + a[1][3];
  p.z = a[2][0] * x + a[2][1] * y + a[2][2] * z + a[2][3];
}
inline void applyTransformToPoint(const AffineMatrix* m, float p[3]) {
  const float x = p[0], y = p[1], z = p[2];
  const float(*a)[4] = m->mat;
  p[0] = a[0][0] * x + a[0][1] * y + a[0][2] * z + a[0][3];
  p[1] = a[1][0] * x + a[1][1] * y + a[1][2] * z + a[1][3];
  p[2] = a[2][0] * x + a[2][1] * y + a[2][2] * z + a[2][3];
}
inline void applyTransformToVector(const AffineMatrix* m, vec3dRT& v) {
  const float x = v.x, y = v.y, z = v.z;
  const float(*a)[4] = m->mat;
  v.x = a[0][0] * x + a[0][1] * y + a[0][2] * z;
  v.y = a[1][0] * x + a[1][1] * y + a[1][2] * z;
  v.z = a[2][0] * x + a[2][1] * y + a[2][2] * z;
}
inline void applyTransformToVector(const AffineMatrix* m, float v[3]) {
  const float x = v[0], y = v[1], z = v[2];
  const float(*a)[4] = m->mat;
  v[0] = a[0][0] * x + a[0][1] * y + a[0][2] * z;
  v[1] = a[1][0] * x + a[1][1] * y + a[1][2] * z;
  v[2] = a[2][0] * x + a[2][1] * y + a[2][2] * z;
}

//! A frame of reference built from an origin and two or three axes (host only). The first four members
//! have the layout of FoR_s (core/box3d.h), so origin and axes copy straight into a region's frame.
struct FoR {
  float O[3] = {0, 0, 0};  //!< origin [cm]
  float l[3] = {1, 0, 0};  //!< left axis (x), unit length
  float u[3] = {0, 1, 0};  //!< up axis (y), unit length
  float f[3] = {0, 0, 1};  //!< front axis (z), unit length
  bool complete = false;   //!< the last set succeeded and was given an origin
  bool hasOrigin = false;  //!< the last set was given an origin
  bool axesValid = false;  //!< the last set produced a valid basis
  int32_t status = -1;     //!< result of the set run by the constructor from vectors; -1 otherwise

  FoR() = default;
  //! Runs set with the same arguments and keeps its result in status.
  FoR(const float* O, const float* front, const float* up, const float* left);

  //! Builds the frame from an origin and the axes (null = not given; note the order front, up, left).
  //! 0 success; -53 fewer than two axes; -56 two axes not orthogonal within 1e-4; -59 three axes forming a
  //! left-handed basis. The third axis is derived by a cross product when only two are given.
  int set(const float* O, const float* front, const float* up, const float* left);
};

//! The named transformations of the input, in input order (IDs need not be distinct).
extern std::vector<AffineTransformation> affineTransformations;
//! The patient (CT) transformation; identity until the frame-of-reference file is read.
extern AffineTransformation ctAffineTransformation;

}  // namespace brix
