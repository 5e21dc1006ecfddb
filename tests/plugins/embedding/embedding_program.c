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

  /* Beams and particles: seven floats per particle (position, direction, kinetic energy). */
  const float rays[3 * 7] = {0, 0, -20, 0, 0, 1, 100, /* a proton of 100 MeV along z */
                             1, 2, -20, 0, 0, 5, 0,   /* unnormalised direction, T = 0: fine */
                             0, 0, -20, 0, 0, 2e-4f, 50};
  const float nullDir[7] = {0, 0, 0, 0, 0, 1e-5f, 100}, negT[7] = {0, 0, 0, 0, 0, 1, -0.001f};
  CHECK(brixCheckRays(2212, 3, rays) == 0 && brixCheckRays(2212, 0, rays) == 0);
  CHECK(brixCheckRays(2212, 1, NULL) == -29 && brixCheckRays(2212, -1, rays) == -20);
  CHECK(brixCheckRays(2212, 1, nullDir) == 1 && brixCheckRays(2212, 1, negT) == 1);
  CHECK(brixRedirectError(scratch, NULL) == 0);
  CHECK(brixCheckRays(2212, 1, nullDir) == 1);
  CHECK(brixRedirectError(NULL, NULL) == 0);
  CHECK(fileHolds(scratch, "error: brixCheckRays: rays[0] has inconsistencies:"));
  CHECK(fileHolds(scratch, " <== null vector???"));

  CHECK(brixGetNumRays() == 0);
  CHECK(brixAddRays(2212, 3, rays) == 0 && brixAddRays(2212, 2, rays) == 0 && brixGetNumRays() == 5);
  CHECK(brixAddRays(2212, -1, rays) == -20 && brixAddRays(2212, 1, NULL) == -29);
  CHECK(brixAddRays(999999, 1, rays) == -1 && brixGetNumRays() == 5); /* unknown particle code refused */

  CHECK(brix_NumBeams() == 0);
  CHECK(brixAddBeam(7) == 0 && brixAddBeam(0x12345) == 1 && brix_NumBeams() == 2);
  int ipart = -1;
  CHECK(brixSetBeam_particle(1, 2212) == 0 && brixGetBeam_particle(1, &ipart) == 0 && ipart != 2212 && ipart >= 0);
  CHECK(brixSetBeam_particle(1, 999999) == -1 && brixGetBeam_particle(1, &ipart) == 0 && ipart != 255);
  CHECK(brixSetBeam_particle(2, 2212) == -500 && brixGetBeam_particle(-1, &ipart) == -500);
  CHECK(brixGetBeam_numRays(0) == 0);
  CHECK(brixSetBeam_numRays(0, 500) == 500 && brixGetBeam_numRays(0) == 500);
  CHECK(brixAddBeam_rays(0, 2212, 3, rays) == 0 && brixGetBeam_numRays(0) == 3);
  CHECK(brixSetBeam_rays(0, 2212, 1, rays) == 0 && brixGetBeam_numRays(0) == 1);
  CHECK(brixSetBeam_rays(0, 2212, 1, NULL) == -29 && brixGetBeam_numRays(0) == 500); /* emptied anyway: back to the count */
  CHECK(brixAddBeam_rays(2, 2212, 1, rays) == -500 && brixSetBeam_rays(-1, 2212, 1, rays) == -500);
  CHECK(brixAddBeam_rays(0, 999999, 1, rays) == -1 && brixSetBeam_numRays(5, 1) == -500);
  CHECK(addRays(2212, 1, rays, 9) == -500 && brixGetBeam_numRays(9) == -500);

  /* Beam frames: a null left axis is completed as up x front; the frame region must exist. */
  const float bO[3] = {0, 0, 10}, bf[3] = {0, 0, -1}, bu[3] = {0, 1, 0}, skew[3] = {0, 0.5f, 1};
  float gO[3], gl[3], gf[3];
  CHECK(brixSetBeam_FoR(0, bO, bf, bu, NULL, 0) == 0);
  CHECK(brixGetBeam_FoR(0, gO, gf, NULL, gl, 0) == 0 && gO[2] == 10 && gf[2] == -1 && gl[0] < -0.999f);
  CHECK(brixSetBeam_FoR(0, bO, bf, NULL, NULL, 0) == -53 && brixSetBeam_FoR(0, bO, bf, skew, NULL, 0) == -56);
  CHECK(brixSetBeam_FoR(0, bO, bf, bu, NULL, 300) == -100 && brixSetBeam_FoR(3, bO, bf, bu, NULL, 0) == -500);
  CHECK(brixGetBeam_FoR(0, gO, gf, NULL, gl, -1) == -100 && brixGetBeam_FoR(3, gO, NULL, NULL, NULL, 0) == -500);
  CHECK(brixGetBeam_FoR(0, gO, gf, NULL, gl, 0) == 0 && gO[2] == 10); /* refused sets changed nothing */
  /* Region 1 sits at (1, 2, 3) with the global axes: a beam origin given in it lands shifted. */
  CHECK(brixSetBeam_FoR(1, bO, bf, bu, NULL, 1) == 0);
  CHECK(brixGetBeam_FoR(1, gO, NULL, NULL, NULL, 0) == 0 && gO[0] == 1 && gO[1] == 2 && gO[2] == 13);
  CHECK(brixGetBeam_FoR(1, gO, NULL, NULL, NULL, 1) == 0 && gO[0] == 0 && gO[1] == 0 && gO[2] == 10);

  /* Tracking ranges. */
  CHECK(brixTrackRays(0, 5) == -20 && brixTrackRays(3, 2) == -20 && brixTrackRays(-1, 2) == -20);
  CHECK(brixTrackBeams(-1, -1) == -500 && brixTrackBeams(2, -1) == -500 && brixTrackBeams(0, 2) == -20);
  CHECK(brixTrackBeams(1, 0) == -20);
  CHECK(brixResetRays() == 0 && brixTrackRays(0, -1) == -20);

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
