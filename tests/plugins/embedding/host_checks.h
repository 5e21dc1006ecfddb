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

#endif
