#include "core/vec3d.h"

#include <cmath>

namespace brix {

namespace {

// The four layouts of the vector types; T is the component type, printed with the stream's formatting.
template <typename T>
std::ostream& printTriple(std::ostream& os, int mode, T x, T y, T z) {
  switch (mode) {
    case 0:
      os << x << ' ' << y << ' ' << z;
      break;
    case 1:
      os << x << ',' << y << ',' << z;
      break;
    case 2:
      os << x << '\t' << y << '\t' << z;
      break;
    case 3:
      os << '[' << x << ',' << y << ',' << z << ']';
      break;
    default:
      break;
  }
  return os;
}

template <typename V, typename S>
V crossT(const V& a, const V& b) {
  S cx = a.y * b.z - a.z * b.y;
  S cy = a.z * b.x - a.x * b.z;
  S cz = a.x * b.y - a.y * b.x;
  return V(cx, cy, cz);
}

template <typename V, typename S>
V versorT(const V& a) {
  S n = norm(a);
  if (n > 0) return V(a.x / n, a.y / n, a.z / n);
  return a;
}

template <typename V, typename S>
void triadT(const V& v, V& e1, V& e2) {
  V e = versor(v);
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
  e1 = versor(a);
  e2 = cross(e, e1);
}

}  // namespace

vec3dRT cross(const vec3dRT& a, const vec3dRT& b) { return crossT<vec3dRT, float>(a, b); }
vec3d cross(const vec3d& a, const vec3d& b) { return crossT<vec3d, double>(a, b); }

float norm(const vec3dRT& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
double norm(const vec3d& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

vec3dRT versor(const vec3dRT& a) { return versorT<vec3dRT, float>(a); }
vec3d versor(const vec3d& a) { return versorT<vec3d, double>(a); }

void triad(const vec3dRT& v, vec3dRT& e1, vec3dRT& e2) { triadT<vec3dRT, float>(v, e1, e2); }
void triad(const vec3d& v, vec3d& e1, vec3d& e2) { triadT<vec3d, double>(v, e1, e2); }

std::ostream& operator<<(std::ostream& os, const vec3dRT& v) {
  return printTriple<float>(os, vec3dRT::outMode, v.x, v.y, v.z);
}
std::ostream& operator<<(std::ostream& os, const vec3d& v) {
  return printTriple<double>(os, vec3d::outMode, v.x, v.y, v.z);
}
std::ostream& operator<<(std::ostream& os, const i3d& v) {
  return printTriple<int>(os, i3d::outMode, v.x, v.y, v.z);
}
std::ostream& operator<<(std::ostream& os, const i3ds& v) {
  return printTriple<short>(os, i3ds::outMode, v.x, v.y, v.z);
}
std::ostream& operator<<(std::ostream& os, const ui3ds& v) {
  return printTriple<unsigned short>(os, ui3ds::outMode, v.x, v.y, v.z);
}

}  // namespace brix
