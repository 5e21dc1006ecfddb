/* A host program that embeds the brix engine through its C interface: protons of one energy run along the
 * axis of a column of water, and the program prints the depth of the Bragg peak and of the distal 80 %
 * point (the protons' mean range), with the dose at the peak; when the protons reach past the column, it
 * says that no peak lies in it. Energies above the engine's proton tables are refused. Usage:
 *   BRIXDIR=/path/to/brix/installation myhost [energy in MeV, default 100] [number of protons, default 1000]
 * The engine's messages are discarded, its errors go to the standard error stream. */
#include <stdio.h>
#include <stdlib.h>

#include "brix_embedding.h"

#define LAYER 0.05f /* depth of a scoring layer [cm] */
#define NLAYERS 640 /* 32 cm of water: protons up to about 220 MeV stop in it */

static int fail(const char* call, int code) {
  fprintf(stderr, "myhost: %s returned %d\n", call, code);
  brixClose();
  return 1;
}

int main(int argc, char** argv) {
  const float energy = argc > 1 ? (float)atof(argv[1]) : 100.f;
  const int nprimaries = argc > 2 ? atoi(argv[2]) : 1000;
  if (!(energy > 0) || nprimaries < 1) {
    fprintf(stderr, "usage: myhost [energy in MeV > 0] [number of protons >= 1]\n");
    return 1;
  }
  brixRedirectOutput(NULL, NULL);
  brixRedirectError("cerr", NULL);
  /* NULL: the installation that BRIXDIR names. */
  int r = brixInit(NULL);
  if (r != 0) return fail("brixInit", r);

  /* A 10 x 10 cm column of water whose front face is at z = 0, scored in layers along z: the energy
   * deposit in slot 0 and the dose [Gy] in slot 1. */
  const float extent[3] = {10, 10, NLAYERS * LAYER}, pivot[3] = {0.5f, 0.5f, 0};
  const int voxels[3] = {1, 1, NLAYERS};
  const int water = brixMaterial_index("water");
  const int region = brixAddRegion("Water");
  if (region < 0) return fail("brixAddRegion", region);
  if ((r = brixSetRegion_extent(region, extent)) != 0) return fail("brixSetRegion_extent", r);
  if ((r = brixSetRegion_pivot(region, pivot)) != 0) return fail("brixSetRegion_pivot", r);
  if ((r = brixSetRegion_voxels(region, voxels)) != 0) return fail("brixSetRegion_voxels", r);
  if ((r = brixSetRegion_material(region, water)) != 0) return fail("brixSetRegion_material", r);
  if ((r = brixAddScorer(region, 2)) < 0) return fail("brixAddScorer", r);

  /* The protons start 1 cm before the water, in the vacuum of the Room, and run along +z:
   * rows of position [cm], direction and kinetic energy [MeV]. */
  float* rays = malloc(sizeof(float) * 7 * (size_t)nprimaries);
  if (rays == NULL) return fail("malloc", -2);
  for (int i = 0; i < nprimaries; ++i) {
    float* p = rays + 7 * i;
    p[0] = p[1] = 0;
    p[2] = -1;
    p[3] = p[4] = 0;
    p[5] = 1;
    p[6] = energy;
  }
  r = brixAddRays(2212, nprimaries, rays);
  free(rays);
  if (r != 0) return fail("brixAddRays", r);
  if ((r = brixTrackRays(0, -1)) != 0) return fail("brixTrackRays", r);

  static float edep[NLAYERS], dose[NLAYERS];
  if ((r = brixScorer_evaluate(region, 0)) != 0 || (r = brixGetScorer_buffer(region, 0, edep)) != 0)
    return fail("reading the energy deposit", r);
  if ((r = brixScorer_evaluate(region, 1)) != 0 || (r = brixGetScorer_buffer(region, 1, dose)) != 0)
    return fail("reading the dose", r);

  int peak = 0;
  for (int k = 1; k < NLAYERS; ++k)
    if (edep[k] > edep[peak]) peak = k;
  /* The distal 80 % point, linear between layer centres. */
  const float level = 0.8f * edep[peak];
  float r80 = -1;
  for (int k = peak; k + 1 < NLAYERS; ++k)
    if (edep[k + 1] < level) {
      r80 = LAYER * (k + 0.5f + (edep[k] - level) / (edep[k] - edep[k + 1]));
      break;
    }
  printf("%d protons of %g MeV in water\n", nprimaries, energy);
  /* Protons that stop inside the column leave next to nothing in its last layer (below a tenth of the
   * peak); protons that reach past its end still deposit there what they lose in crossing it. */
  if (r80 < 0 || edep[NLAYERS - 1] >= 0.1f * edep[peak]) {
    /* No fall-off inside the column: the peak lies past it. */
    printf("no Bragg peak in the %g cm of water: the protons reach past its end\n", NLAYERS * LAYER);
    brixClose();
    return 0;
  }
  printf("Bragg peak depth: %.3f cm\n", LAYER * (peak + 0.5f));
  printf("distal 80 %% depth: %.3f cm\n", r80);
  printf("dose at the peak: %g Gy (from all %d protons)\n", dose[peak], nprimaries);
  brixClose();
  return 0;
}
