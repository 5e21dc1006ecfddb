/* A C program that drives the engine through its embedding interface, as a planning system would. It
 * prints only "all checks passed" (or the failed checks): the engine's own messages must stay in its
 * sinks. Arguments: the installation directory (holding libBrix.data), an empty directory, a scratch file. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brix_embedding.h"

static int failures = 0;
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      printf("check failed (line %d): %s\n", __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

static int fileHolds(const char* path, const char* text) {
  char buf[4096] = {0};
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  return strstr(buf, text) != NULL;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const char* install = argv[1];
  const char* empty = argv[2];
  const char* scratch = argv[3];

  /* No repository: -11, and the message only in the error sink (silent until redirected). */
  CHECK(brixInit(empty) == -11);
  CHECK(brixRedirectError(scratch, NULL) == 0);
  CHECK(brixInit(empty) == -11);
  CHECK(brixRedirectError(NULL, NULL) == 0); /* closes the file */
  CHECK(fileHolds(scratch, "Error: could not find data file at "));

  CHECK(brixInit(install) == 0);
  CHECK(brix_NumRegions() == 1);
  CHECK(brixGetPThreads() == 1);
  CHECK(brixSetPThreads(0) == -1 && brixSetPThreads(65) == -1 && brixGetPThreads() == 1);
  CHECK(brixSetPThreads(64) == 0 && brixGetPThreads() == 64);
  CHECK(brixActivateMCS(1) == 0);
  CHECK(brixAddSearchPath(scratch) == -12);

  /* Regions. */
  CHECK(brixAddRegion("phantom") == 1);
  CHECK(brixAddRegion("Phantom") == -101);
  CHECK(brixRegion_index("PHANTOM") == 1);
  const float bad[3] = {1, 0, 1}, L[3] = {10, 10, 30};
  float got[3];
  CHECK(brixSetRegion_extent(1, L) == 0 && brixSetRegion_extent(1, bad) == -50);
  CHECK(brixGetRegion_extent(1, got) == 0 && got[2] == 30);
  const float pivotOK[3] = {0, 0, 1}, pivotBad[3] = {0, 0, 1.0001f};
  CHECK(brixSetRegion_pivot(1, pivotOK) == 0 && brixSetRegion_pivot(1, pivotBad) == -50);
  const int zero[3] = {1, 0, 1};
  CHECK(brixSetRegion_voxels(1, zero) == -51);
  CHECK(brixSetRegion_extent(7, L) == -100);
  const float f[3] = {0, 0, 1}, u[3] = {0, 1, 0}, O[3] = {1, 2, 3};
  CHECK(brixSetRegion_FoR(1, O, f, NULL, NULL, 0) == -53);
  CHECK(brixSetRegion_FoR(1, O, f, u, NULL, 0) == 0);
  float O2[3], l2[3];
  CHECK(brixGetRegion_FoR(1, O2, NULL, NULL, l2, 0) == 0 && O2[0] == 1 && O2[2] == 3 && l2[0] > 0.999f);
  CHECK(brixSetRegion_parent(0, 1) == -102);

  /* Scorers: dose brings an energy-deposit scorer first. */
  CHECK(brixAddScorer(1, 2) == 1 && brixAddScorer(1, 2) == 1 && brixAddScorer(1, 4) == -1);

  /* Materials. */
  const int water = brixMaterial_index("water");
  CHECK(water >= 0 && brix_NumMaterials() > water);
  CHECK(brixMaterial_index("unobtainium") == -200 && brixMaterial_info(-1) == -200);
  CHECK(brixSetRegion_material(1, water) == 0 && brixSetRegion_material(1, 99999) == -1);

  /* The region list holds UIDs 0 to 254: the 255th region is refused. */
  char name[32];
  int last = 0;
  for (int i = brix_NumRegions(); i < 255; ++i) {
    snprintf(name, sizeof name, "R%d", i);
    last = brixAddRegion(name);
  }
  CHECK(last == 254 && brix_NumRegions() == 255);
  CHECK(brixAddRegion("OneTooMany") == -104);

  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
