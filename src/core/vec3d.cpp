/*
 * Prints each of the five vector and index types through one template. It writes the three
 * components in the layout chosen by that type's own outMode, using the stream's formatting for
 * the numbers.
 */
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
    // A mode outside 0 to 3 writes nothing, yet the stream is still returned for chaining.
    default:
      break;
  }
  return os;
}

}  // namespace

// The template argument fixes the component type, so each type prints in its own precision and
// signedness.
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
