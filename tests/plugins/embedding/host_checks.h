/* What the C hosts of the embedding tests share: the check that counts a failure and prints it, and whether
 * the host runs under a sanitizer (whose allocator and address reservations some checks cannot go with).
 * Each host prints "all checks passed" when `failures` is 0 at its end. */
#ifndef BRIX_TESTS_EMBEDDING_HOST_CHECKS_H
#define BRIX_TESTS_EMBEDDING_HOST_CHECKS_H

#include <stdio.h>

/* __has_feature is clang's; a compiler without it never reads the inner test. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_SANITIZER 1
#endif
#endif

static int failures = 0;
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      printf("check failed (line %d): %s\n", __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

/* n particles of energy T [MeV] starting 1 cm before the water region of the hosts (in the Room's vacuum,
 * the region's face at z = 0) and running along +z, as rows of 7 floats (position, direction, energy). */
static void fillRays(float* rays, int n, float T) {
  for (int i = 0; i < n; ++i) {
    float* p = rays + 7 * i;
    p[0] = p[1] = 0;
    p[2] = -1;
    p[3] = p[4] = 0;
    p[5] = 1;
    p[6] = T;
  }
}

/* A water region of 10 x 10 cm and n layers of the given depth [cm] from z = 0, scoring the energy deposit
 * (slot 0) and the dose (slot 1): its UID, or -1 when a call failed. Needs the embedding header. */
static inline int waterColumn(const char* name, int n, float layer) {
  const float L[3] = {10, 10, n * layer}, pivot[3] = {0.5f, 0.5f, 0};
  const int voxels[3] = {1, 1, n};
  const int region = brixAddRegion(name);
  const int ok = region > 0 && brixSetRegion_extent(region, L) == 0 && brixSetRegion_pivot(region, pivot) == 0 &&
                 brixSetRegion_voxels(region, voxels) == 0 &&
                 brixSetRegion_material(region, brixMaterial_index("water")) == 0 && brixAddScorer(region, 2) == 1;
  return ok ? region : -1;
}

/* Depth [cm] at which a depth deposit of n layers of the given depth [cm] falls to 80 % of its maximum
 * behind the peak (linear between layer centres), -1 when it does not within the layers: for a pristine
 * peak the distal 80 % point is the beam's mean range. */
static inline double distal80Depth(const float* e, int n, double layer) {
  int peak = 0;
  for (int k = 1; k < n; ++k)
    if (e[k] > e[peak]) peak = k;
  const double level = 0.8 * e[peak];
  for (int k = peak; k + 1 < n; ++k)
    if (e[k + 1] < level) return layer * (k + 0.5 + (e[k] - level) / (e[k] - e[k + 1]));
  return -1;
}

#endif
