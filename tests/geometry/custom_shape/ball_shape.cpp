// A custom-region plugin shape for the tests: a ball of radius 4 cm centred in a box of 10 x 20 x 30 cm
// (region coordinates 0..L), 10 voxels per axis. test_setNumDebug chooses the sample count the shape
// reports (the tests leave numDebug out of the host's table to try the default).
#include <cmath>
#include <cstring>

namespace {

struct f3 {
  float x, y, z;
};

const float kCentre[3] = {5, 10, 15};
const float kRadius = 4;
int numDebug = 100;

}  // namespace

extern "C" {

void CustomRegion_name(char* buf) { std::strcpy(buf, "  Ball \t"); }

void CustomRegion_info(char* buf) { std::strcpy(buf, "ball of radius 4 cm"); }

void CustomRegion_init(float* size, int* nvoxels) {
  size[0] = 10;
  size[1] = 20;
  size[2] = 30;
  nvoxels[0] = nvoxels[1] = nvoxels[2] = 10;
}

int CustomRegion_numDebug() { return numDebug; }

void test_setNumDebug(int n) { numDebug = n; }

// Points on a spiral over the sphere.
void CustomRegion_spraySurface(int n, f3* pts) {
  for (int i = 0; i < n; ++i) {
    const double z = n > 1 ? 1 - 2.0 * i / (n - 1) : 0;
    const double r = std::sqrt(1 - z * z), phi = 2.399963229728653 * i;
    pts[i].x = static_cast<float>(kCentre[0] + kRadius * r * std::cos(phi));
    pts[i].y = static_cast<float>(kCentre[1] + kRadius * r * std::sin(phi));
    pts[i].z = static_cast<float>(kCentre[2] + kRadius * z);
  }
}

int CustomRegion_isInside(f3* p) {
  const double dx = p->x - kCentre[0], dy = p->y - kCentre[1], dz = p->z - kCentre[2];
  return dx * dx + dy * dy + dz * dz < double(kRadius) * kRadius ? 1 : 0;
}

// First crossing of the sphere ahead of x0 along dir (dir need not be a unit vector).
int CustomRegion_straightLineHitsSurface(f3* x0, f3* dir, f3* hit) {
  const double px = x0->x - kCentre[0], py = x0->y - kCentre[1], pz = x0->z - kCentre[2];
  const double a = double(dir->x) * dir->x + double(dir->y) * dir->y + double(dir->z) * dir->z;
  const double b = 2 * (px * dir->x + py * dir->y + pz * dir->z);
  const double c = px * px + py * py + pz * pz - double(kRadius) * kRadius;
  const double disc = b * b - 4 * a * c;
  if (a == 0 || disc < 0) return 0;
  double t = (-b - std::sqrt(disc)) / (2 * a);
  if (t < 0) t = (-b + std::sqrt(disc)) / (2 * a);
  if (t < 0) return 0;
  hit->x = static_cast<float>(x0->x + t * dir->x);
  hit->y = static_cast<float>(x0->y + t * dir->y);
  hit->z = static_cast<float>(x0->z + t * dir->z);
  return 1;
}

}  // extern "C"
