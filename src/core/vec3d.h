// Small vector and index types: positions, directions, grid sizes and voxel indices.
//
// The GPU engine and its device program declare the same three-component records for vec3dRT, i3d and
// ui3ds, so the component types and their order are fixed (pinned by the static_asserts below).
//
// Printing: every type prints itself in the layout chosen by its class-wide outMode:
//   0  "x y z"      1  "x,y,z"      2  "x<tab>y<tab>z"      3  "[x,y,z]" (the start value)
//   any other value prints nothing. No line end is written.
// The outMode statics are plain process-wide integers without a lock; a writer switches the mode of a
// type just before its own output (and puts it back when its format asks for it).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>

namespace brix {

// Three floats: positions [cm] and directions (direction cosines) of tracking, geometry and beams.
struct vec3dRT {
  float x, y, z;

  static inline int outMode = 3;  //!< print layout of every vec3dRT (0 to 3, see above)

  vec3dRT() = default;  // components left unset
  vec3dRT(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}

  void set(float xx, float yy, float zz) {
    x = xx;
    y = yy;
    z = zz;
  }
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  const float& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  vec3dRT& operator=(float s) {
    x = y = z = s;
    return *this;
  }
  vec3dRT& operator/=(float s) {
    x /= s;
    y /= s;
    z /= s;
    return *this;
  }
  static int getOutMode() { return outMode; }
};

// Three doubles: the double-precision vector. Built from its three components only.
struct vec3d {
  double x, y, z;

  static inline int outMode = 3;  //!< print layout of every vec3d (0 to 3, see above)

  vec3d(double xx, double yy, double zz) : x(xx), y(yy), z(zz) {}

  double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  const double& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  vec3d& operator=(double s) {
    x = y = z = s;
    return *this;
  }
  vec3d& operator/=(double s) {
    x /= s;
    y /= s;
    z /= s;
    return *this;
  }
  static int getOutMode() { return outMode; }
};

// Three 32-bit ints: grid sizes and voxel indices of grids. An aggregate: i3d{nx, ny, nz}.
struct i3d {
  int32_t x, y, z;

  static inline int outMode = 3;  //!< print layout of every i3d (0 to 3, see above)

  int32_t& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  const int32_t& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  static int getOutMode() { return outMode; }
};

//! Voxels of a grid of n.x * n.y * n.z (counts taken as non-negative).
inline std::size_t voxelCount(const i3d& n) { return std::size_t(n.x) * std::size_t(n.y) * std::size_t(n.z); }

// Three 16-bit ints: a short index triple.
struct i3ds {
  int16_t x, y, z;

  static inline int outMode = 3;  //!< print layout of every i3ds (0 to 3, see above)

  const int16_t& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  static int getOutMode() { return outMode; }
};

// Three 16-bit unsigned ints: the voxel index of a particle (currvxl of particle and step records).
struct ui3ds {
  uint16_t x, y, z;

  static inline int outMode = 3;  //!< print layout of every ui3ds (0 to 3, see above)

  void set(uint16_t xx, uint16_t yy, uint16_t zz) {
    x = xx;
    y = yy;
    z = zz;
  }
  const uint16_t& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  bool operator!=(const ui3ds& o) const { return x != o.x || y != o.y || z != o.z; }
  static int getOutMode() { return outMode; }
};

// Layouts shared with the GPU engine and its device program.
static_assert(sizeof(vec3dRT) == 12 && offsetof(vec3dRT, y) == 4 && offsetof(vec3dRT, z) == 8);
static_assert(sizeof(vec3d) == 24 && offsetof(vec3d, y) == 8 && offsetof(vec3d, z) == 16);
static_assert(sizeof(i3d) == 12 && offsetof(i3d, y) == 4 && offsetof(i3d, z) == 8);
static_assert(sizeof(i3ds) == 6 && offsetof(i3ds, y) == 2 && offsetof(i3ds, z) == 4);
static_assert(sizeof(ui3ds) == 6 && offsetof(ui3ds, y) == 2 && offsetof(ui3ds, z) == 4);

namespace vec3d_detail {
template <typename V, typename S>
inline V crossT(const V& a, const V& b) {
  S cx = a.y * b.z - a.z * b.y;
  S cy = a.z * b.x - a.x * b.z;
  S cz = a.x * b.y - a.y * b.x;
  return V(cx, cy, cz);
}
}  // namespace vec3d_detail

// Vector product a x b, in the precision of the type. Inline, like the helpers below: the step's
// scattering and geometry call them several times per step.
inline vec3dRT cross(const vec3dRT& a, const vec3dRT& b) { return vec3d_detail::crossT<vec3dRT, float>(a, b); }
inline vec3d cross(const vec3d& a, const vec3d& b) { return vec3d_detail::crossT<vec3d, double>(a, b); }

// Scalar product ax bx + ay by + az bz, in single precision (inline: geometry and scorers call it per step).
inline float dot(const vec3dRT& a, const vec3dRT& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Euclidean length sqrt(x^2 + y^2 + z^2), in the precision of the type.
inline float norm(const vec3dRT& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
inline double norm(const vec3d& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

namespace vec3d_detail {
template <typename V, typename S>
inline V versorT(const V& a) {
  S n = norm(a);
  if (n > 0) return V(a.x / n, a.y / n, a.z / n);
  return a;
}

template <typename V, typename S>
inline void triadT(const V& v, V& e1, V& e2) {
  V e = versorT<V, S>(v);
  V a(0, 0, 0);
  // A NaN component compares unequal to 0 and takes the first branch.
  if (e.x != 0 || e.z != 0) {
    a = V(e.z, 0, -e.x);
  } else if (e.y != 0) {
    a = V(0, e.z, -e.y);
  } else {
    e1 = V(0, 0, 0);
    e2 = V(0, 0, 0);
    return;
  }
  e1 = versorT<V, S>(a);
  e2 = crossT<V, S>(e, e1);
}
}  // namespace vec3d_detail

// a divided by its length when the length is greater than 0; otherwise a unchanged (so (0,0,0) stays).
inline vec3dRT versor(const vec3dRT& a) { return vec3d_detail::versorT<vec3dRT, float>(a); }
inline vec3d versor(const vec3d& a) { return vec3d_detail::versorT<vec3d, double>(a); }

// Two unit vectors e1, e2 that form with the direction of v the right-handed orthonormal set
// (v/|v|, e1, e2). Whenever v is not parallel to the y axis, e1 has no y component (it is perpendicular
// to v and to the y axis) and e2 lies in the plane of v and the y axis. v need not be normalised; for the
// zero vector e1 and e2 are zero.
inline void triad(const vec3dRT& v, vec3dRT& e1, vec3dRT& e2) { vec3d_detail::triadT<vec3dRT, float>(v, e1, e2); }
inline void triad(const vec3d& v, vec3d& e1, vec3d& e2) { vec3d_detail::triadT<vec3d, double>(v, e1, e2); }

// Print in the type's current outMode (see the top of this file).
std::ostream& operator<<(std::ostream& os, const vec3dRT& v);
std::ostream& operator<<(std::ostream& os, const vec3d& v);
std::ostream& operator<<(std::ostream& os, const i3d& v);
std::ostream& operator<<(std::ostream& os, const i3ds& v);
std::ostream& operator<<(std::ostream& os, const ui3ds& v);

}  // namespace brix
