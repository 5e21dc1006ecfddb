/* A C99 host that gives the frames of a region and of a beam axes of huge length (2e19 and 3.4e38 per
 * component, whose squared length overflows single precision): the engine takes them as the unit axes they
 * point along, refuses what is no direction (non-finite or null axes) with the header's codes, and the
 * tracking that follows ends well, with the Bragg peak where PSTAR's range puts it. It prints only "all
 * checks passed" (or the failed checks). Argument: the installation directory; it runs in a scratch
 * working directory. */
#include <math.h>
#include <stdio.h>

#include "brix_embedding.h"
#include "host_checks.h"

/* PSTAR (NIST) CSDA range of 100 MeV protons in water [g/cm2]; water's density is 1 g/cm3. */
#define CSDA_RANGE_100MEV 7.718
#define LAYER 0.1f /* [cm] */
#define NLAYERS 120
#define NPRIMARIES 300

/* The vector is the unit vector (x, y, z) within single-precision rounding. */
static int isUnit(const float* v, float x, float y, float z) {
  return fabsf(v[0] - x) < 1e-6f && fabsf(v[1] - y) < 1e-6f && fabsf(v[2] - z) < 1e-6f;
}

int main(int argc, char** argv) {
  static float rays[NPRIMARIES * 7], edep[NLAYERS];
  if (argc < 2) return 2;
  CHECK(brixRedirectOutput(NULL, NULL) == 0 && brixRedirectError(NULL, NULL) == 0);
  CHECK(brixInit(argv[1]) == 0);
  const int region = waterColumn("Water", NLAYERS, LAYER);
  CHECK(region == 1);
  const int beam = brixAddBeam(0);
  CHECK(beam == 0);

  /* Axes along z, y and x, of lengths from 2e19 to the largest float: the frames of the column as it
   * stands (front face at z = 0) and of a beam starting 1 cm before it. */
  const float O[3] = {0, 0, 0}, start[3] = {0, 0, -1};
  const float huge[][2][3] = {{{0, 0, 2e19f}, {0, 2e19f, 0}},
                              {{0, 0, 3.4e38f}, {0, 3.4e38f, 0}},
                              {{0, 0, 3.4e38f}, {0, 1, 0}}};
  float f[3], u[3], l[3];
  for (int k = 0; k < 3; ++k) {
    CHECK(brixSetRegion_FoR(region, O, huge[k][0], huge[k][1], NULL, 0) == 0);
    CHECK(brixGetRegion_FoR(region, NULL, f, u, l, 0) == 0);
    CHECK(isUnit(f, 0, 0, 1) && isUnit(u, 0, 1, 0) && isUnit(l, 1, 0, 0));
    CHECK(brixSetBeam_FoR(beam, start, huge[k][0], huge[k][1], NULL, 0) == 0);
    CHECK(brixGetBeam_FoR(beam, NULL, f, u, l, 0) == 0);
    CHECK(isUnit(f, 0, 0, 1) && isUnit(u, 0, 1, 0) && isUnit(l, 1, 0, 0));
  }
  /* A huge axis off the coordinate axes keeps its direction: (1e20, 0, 1e20) is 45 degrees from z. */
  const float slanted[3] = {1e20f, 0, 1e20f}, up[3] = {0, 1, 0};
  CHECK(brixSetBeam_FoR(beam, start, slanted, up, NULL, 0) == 0);
  CHECK(brixGetBeam_FoR(beam, NULL, f, NULL, NULL, 0) == 0);
  CHECK(isUnit(f, 0.70710678f, 0, 0.70710678f));

  /* What is no direction is refused, and the frames stay as they were. */
  const float infAxis[3] = {0, 0, INFINITY}, nanAxis[3] = {NAN, 0, 1}, nullAxis[3] = {0, 0, 1e-5f};
  CHECK(brixSetRegion_FoR(region, O, infAxis, up, NULL, 0) == -50);
  CHECK(brixSetRegion_FoR(region, O, nanAxis, up, NULL, 0) == -50);
  CHECK(brixSetRegion_FoR(region, O, nullAxis, up, NULL, 0) == -53);
  CHECK(brixSetBeam_FoR(beam, start, infAxis, up, NULL, 0) == -50);
  CHECK(brixSetBeam_FoR(beam, start, nullAxis, up, NULL, 0) == -53);
  CHECK(brixGetBeam_FoR(beam, NULL, f, NULL, NULL, 0) == 0 && isUnit(f, 0.70710678f, 0, 0.70710678f));

  /* The beam along the column's axis again, given with huge axes; its protons start at its origin. */
  CHECK(brixSetBeam_FoR(beam, start, huge[0][0], huge[0][1], NULL, 0) == 0);
  fillRays(rays, NPRIMARIES, 100);
  for (int i = 0; i < NPRIMARIES; ++i) rays[7 * i + 2] = 0; /* at the beam's origin, along its front */
  CHECK(brixAddBeam_rays(beam, 2212, NPRIMARIES, rays) == 0);
  CHECK(brixTrackBeams(0, -1) == 0);
  CHECK(brixScorer_evaluate(region, 0) == 0 && brixGetScorer_buffer(region, 0, edep) == 0);
  /* The distal 80 % point is the mean range: within 1 % of PSTAR's CSDA range (300 protons scatter it by
   * about 0.01 cm). */
  const double r80 = distal80Depth(edep, NLAYERS, LAYER);
  if (fabs(r80 - CSDA_RANGE_100MEV) > 0.01 * CSDA_RANGE_100MEV) printf("R80: %g cm\n", r80);
  CHECK(fabs(r80 - CSDA_RANGE_100MEV) <= 0.01 * CSDA_RANGE_100MEV);
  CHECK(brixClose() == 0);
  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
